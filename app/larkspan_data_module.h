// TdmLarkspan: the wizard's way to the Larkspan database, either a folder of
// table files (ConnectionMode 0) or a database server (any other mode), as
// LARKSPAN.INI says.
//
// ConnectAddressBook closes the session, sets it up from the connection
// settings (local: the database on DataDirectory, taken relative to the
// program's folder; remote: the server at ServerIP or ServerHost, port
// MainPort (12005 when it is not a number), database "LarkspanRemote", user
// "LarkspanUser"), then opens the session, adds Larkspan's table password and
// opens the database.  A failure there answers false with the exception's
// message.  DoesContactExist looks AddressBook up by name without regard to
// case (LOWER(Name) against the name folded by the same routine as the
// engine's LOWER) and answers the first match's AddressID; EntriesNamed
// answers every match with its owner and flags (address_entry.h), in the same
// order.  Their errors reach the caller.  While a TLookupRun lasts (an import's loop) the look-up stays
// prepared between calls, so each call only runs it with the new name; the
// run's end lets the statement go with the query's next Close.  Trace values
// go to the module's logger, stored disabled.
//
// OpenAddressBook opens AddressBook for an import.  On a server the session
// of the login may be gone since (the server was restarted: it refuses to
// resume the session; or it went away: the link is lost); the module then
// connects and logs in again by itself with the same settings and fixed
// remote login, and opens the table on the new session.  When that fails the
// error says what was tried and what to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/address_entry.h"
#include "platform/rtl/component.h"

namespace beacon {
class TBeaconLogger;
}
namespace tarn {
class TTarnDatabase;
class TTarnQuery;
class TTarnSession;
class TTarnTable;
}  // namespace tarn

namespace app {

inline constexpr const char* kRemoteUser = "LarkspanUser";
inline constexpr const char* kRemotePassword = "tinderbox";
inline constexpr const char* kRemoteDatabase = "LarkspanRemote";

class TdmLarkspan : public rtl::TComponent {
 public:
  explicit TdmLarkspan(rtl::TComponent* owner);
  ~TdmLarkspan() override;
  std::string ClassName() const override { return "TdmLarkspan"; }

  bool ConnectAddressBook(std::string& error);
  bool DoesContactExist(const std::string& full_name, std::int32_t& address_id);
  std::vector<TAddressEntry> EntriesNamed(const std::string& full_name);
  void OpenAddressBook();

  // Look-ups made while one lasts share one prepared statement.
  class TLookupRun {
   public:
    explicit TLookupRun(TdmLarkspan& module) : module_(module) { module_.keep_lookup_prepared_ = true; }
    ~TLookupRun() { module_.EndLookupRun(); }
    TLookupRun(const TLookupRun&) = delete;
    TLookupRun& operator=(const TLookupRun&) = delete;

   private:
    TdmLarkspan& module_;
  };

  tarn::TTarnSession* DBLarkspanSession = nullptr;
  tarn::TTarnDatabase* DBLarkspanDatabase = nullptr;
  tarn::TTarnQuery* qryDoesContactExist = nullptr;
  tarn::TTarnTable* tblAddressBook = nullptr;
  beacon::TBeaconLogger* CS = nullptr;

 private:
  void EndLookupRun();
  bool keep_lookup_prepared_ = false;
};

}  // namespace app
