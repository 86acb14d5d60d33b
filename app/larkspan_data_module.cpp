/*
 * Sets up the wizard's session, database, look-up query and address table as components owned by
 * one module, points them at a folder or a server, and answers name look-ups from AddressBook. The
 * constructor only lays down defaults; ConnectAddressBook applies the settings kept in Wizard()
 * and has to succeed before the look-ups and OpenAddressBook work on the configured database.
 * DoesContactExist goes through EntriesNamed, so both share one query and its current state. On a
 * server OpenAddressBook may run ConnectAddressBook again, so connecting must also work on a
 * session already used.
 */
#include "app/larkspan_data_module.h"

#include "app/connection_settings.h"
#include "app/larkspan_demo_database.h"
#include "app/program_files.h"
#include "app/run_aside.h"
#include "app/wizard_log.h"
#include "app/wizard_state.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "platform/data/field.h"
#include "platform/os/system_info.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"

namespace app {

namespace {
// Ties the query and the table to DBLarkspanDatabase, so all three must carry the same name. The
// server's own name for the database is kRemoteDatabase.
constexpr const char* kDatabaseName = "Larkspan";

// What a server's refusal means for the wizard's own fixed login, and what to
// do about it ("" when there is nothing to add).
std::string RemoteAdvice(tarn::TEngineErrorCode code, int port) {
  // Each text starts with a blank line because the caller appends it directly to the engine's
  // message; the empty default leaves that message as it is.
  switch (code) {
    case tarn::TARN_REMOTEENCRYPTREQ:
      return "\n\nThe wizard connects without encryption.  Check that MainPort in LARKSPAN.INI (" +
             std::to_string(port) +
             ") is the server's main port, not its administration port, and that the server takes "
             "unencrypted connections.";
    case tarn::TARN_REMOTEINVLOGIN:
      return std::string("\n\nThe wizard logs in to the server as user ") + kRemoteUser +
             " with its own password; the server needs that user (see the README: Larkspan on a database server).";
    case tarn::TARN_REMOTENODB:
      return std::string("\n\nThe server says so also when the user ") + kRemoteUser +
             " may not read the database.  The wizard opens the database " + kRemoteDatabase + " as " + kRemoteUser +
             ": publish it under that name and give the user its rights (see the README: Larkspan on a database "
             "server).";
    default:
      return {};
  }
}

}  // namespace

TdmLarkspan::TdmLarkspan(rtl::TComponent* owner) : rtl::TComponent(owner) {
  // The login page reaches the module through this global pointer; a module made later takes it
  // over.
  dmLarkspan = this;
  SetName("dmLarkspan");
  {
    rtl::LoadingScope loading;
    DBLarkspanSession = loading.Add(new tarn::TTarnSession(this));
    DBLarkspanSession->SetName("DBLarkspanSession");
    DBLarkspanSession->SetAutoSessionName(true);
    DBLarkspanSession->SetSessionType(tarn::TSessionType::stLocal);
    // Only a starting value: the session begins as local, and a remote connect sets the port from
    // MainPort before opening.
    DBLarkspanSession->SetRemotePort(12001);
    DBLarkspanSession->SetRemotePing(true);
    DBLarkspanSession->SetRemotePingInterval(60);
    DBLarkspanSession->SetActive(true);
    DBLarkspanDatabase = loading.Add(new tarn::TTarnDatabase(this));
    DBLarkspanDatabase->SetName("DBLarkspanDatabase");
    DBLarkspanDatabase->SetDatabaseName(kDatabaseName);
    DBLarkspanDatabase->SetRemoteDatabase(kRemoteDatabase);
    DBLarkspanDatabase->SetKeepTablesOpen(false);
    // The folder it was designed on; ConnectAddressBook replaces it.
    DBLarkspanDatabase->SetDirectory(os::GetTempDirectory());
    DBLarkspanDatabase->SetConnected(true);
    qryDoesContactExist = loading.Add(new tarn::TTarnQuery(this));
    qryDoesContactExist->SetName("qryDoesContactExist");
    qryDoesContactExist->SetDatabaseName(kDatabaseName);
    qryDoesContactExist->SetMaxRowCount(-1);
    // The parameter is compared with LOWER(Name), so it must arrive already in lower case. There
    // is no ORDER BY: the order of several matches, and so the one DoesContactExist picks, is the
    // engine's.
    qryDoesContactExist->SetSQL("select *\nfrom AddressBook\nwhere LOWER(Name) = :PFullname");
    // Its stored parameter.
    tarn::TTarnParam* name = qryDoesContactExist->Params().AddParam();
    // Must match :PFullname in the SQL and the name EntriesNamed asks for.
    name->SetName("PFullname");
    name->SetDataType(data::ftString);
    tblAddressBook = loading.Add(new tarn::TTarnTable(this));
    tblAddressBook->SetName("tblAddressBook");
    tblAddressBook->SetDatabaseName(kDatabaseName);
    tblAddressBook->SetTableName("AddressBook");
  }
  // The session names itself, so the name is asked for here and not written as a constant.
  qryDoesContactExist->SetSessionName(DBLarkspanSession->SessionName());
  tblAddressBook->SetSessionName(DBLarkspanSession->SessionName());
  CS = CreateWizardLogger(this);
}

TdmLarkspan::~TdmLarkspan() {
  // Destroying an older module must not clear the pointer of a newer one.
  if (dmLarkspan == this) dmLarkspan = nullptr;
}

// Writes error only when it answers false. Closing the old session and applying the settings
// happen outside the try block, so an exception from those steps reaches the caller instead.
bool TdmLarkspan::ConnectAddressBook(std::string& error) {
  const TConnectionSettings& s = Wizard().Connection;
  DBLarkspanSession->Close();
  if (s.ConnectionMode == 0) {
    DBLarkspanDatabase->SetDirectory(FolderPath(s.DataDirectory, Wizard().ProgramFolder));
    DBLarkspanSession->SetSessionType(tarn::TSessionType::stLocal);
  } else {
    DBLarkspanSession->SetSessionType(tarn::TSessionType::stRemote);
    DBLarkspanSession->SetRemotePort(MainPortNumber(s.MainPort));
    DBLarkspanSession->SetRemoteUser(kRemoteUser);
    DBLarkspanSession->SetRemotePassword(kRemotePassword);
    DBLarkspanDatabase->SetRemoteDatabase(kRemoteDatabase);
    if (s.UseServerIP) {
      DBLarkspanSession->SetRemoteAddress(s.ServerIP);
      DBLarkspanSession->SetRemoteHost("");
    } else {
      DBLarkspanSession->SetRemoteHost(s.ServerHost);
    }
  }
  try {
    DBLarkspanSession->SetPrivateDir(os::GetTempDirectory());
    DBLarkspanSession->Open();
    // Enciphered tables cannot be read without it, so it is added on every connect, before the
    // database opens.
    DBLarkspanSession->AddPassword(kLarkspanTablePassword);
    DBLarkspanDatabase->Open();
  } catch (const tarn::ETarnEngineError& e) {
    // The port is worked out as for the connection, so the advice names the one really tried. With
    // TARN_REMOTENODB, for example, the user sees the engine's message, a blank line and the hint
    // about publishing the database. Other exceptions, below, give their message alone.
    error = e.what() + RemoteAdvice(e.ErrorCode(), MainPortNumber(s.MainPort));
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

namespace {

// The server no longer has this session, or the link to it is gone.
bool ServerSessionGone(const tarn::ETarnEngineError& e) {
  // Only these two codes make OpenAddressBook log in again; it passes other errors on.
  return e.ErrorCode() == tarn::TARN_REMOTECONNECT || e.ErrorCode() == tarn::TARN_REMOTECOMMLOST;
}

}  // namespace

// Reconnects at most once: the last Open stands outside the try block, so a second failure goes to
// the caller.
void TdmLarkspan::OpenAddressBook() {
  if (Wizard().Connection.ConnectionMode == 0) {
    tblAddressBook->Open();
    return;
  }
  try {
    // Opened afresh, so that a session the server has lost shows here and
    // not in the middle of the import.
    tblAddressBook->Close();
    tblAddressBook->Open();
    return;
  } catch (const tarn::ETarnEngineError& e) {
    if (!ServerSessionGone(e)) throw;
    CS->SendString("Reconnect", e.what());
  }
  // Both variables are filled by reference inside RunAside and read straight after it, which
  // relies on the work being finished when RunAside returns.
  std::string error;
  bool connected = false;
  // A server that takes the connection and keeps silent holds this up to
  // its handshake deadline: the window stays alive meanwhile.
  RunAside([&] { connected = ConnectAddressBook(error); });
  if (!connected)
    throw rtl::Exception("The connection to the Larkspan database server was lost (the server may have been "
                         "restarted), and logging in to it again failed: " + error +
                         "  Check that the server runs, then import again.");
  tblAddressBook->Open();
}

// address_id is written in both cases and becomes 0 when nobody has the name.
bool TdmLarkspan::DoesContactExist(const std::string& full_name, std::int32_t& address_id) {
  const std::vector<TAddressEntry> named = EntriesNamed(full_name);
  const bool found = !named.empty();
  address_id = found ? named.front().AddressID : 0;
  CS->SendBoolean("Result", found);
  CS->SendInteger("ARecID", address_id);
  return found;
}

std::vector<TAddressEntry> TdmLarkspan::EntriesNamed(const std::string& full_name) {
  tarn::TTarnQuery& q = *qryDoesContactExist;
  // The previous call leaves the query open, so it is closed before it gets a new name.
  if (q.Active()) q.Close();
  if (keep_lookup_prepared_) q.SetPrepared(true);
  // "ANNA Berg" becomes "anna berg", which equals LOWER(Name) for a stored "Anna Berg".
  q.ParamByName("PFullname")->SetAsString(rtl::AnsiLowerCase(full_name));
  q.Open();
  CS->SendString("AFullname", full_name);
  // Without a row there is no name to read, so an empty string is traced.
  CS->SendString("Name", q.IsEmpty() ? std::string() : q.FieldByName("Name")->AsString());
  CS->SendInteger("qryDoesContactExist.RecordCount", q.RecordCount());
  std::vector<TAddressEntry> named;
  for (q.First(); !q.Eof(); q.Next()) named.push_back(ReadAddressEntry(q));
  // Leaves the query open on its first match, as it stood before the loop.
  q.First();
  return named;
}

// Called from TLookupRun's destructor, where an escaping exception would end the program; hence
// the catch-all below.
void TdmLarkspan::EndLookupRun() {
  // Cleared first, so the run is over even if giving back the hold throws. The flag is not a
  // count: with nested runs, the inner one's end would stop the preparing for the outer one too.
  keep_lookup_prepared_ = false;
  // An open query keeps its statement until it closes; a closed one lets it go.
  try {
    qryDoesContactExist->SetDatabaseHold(tarn::THoldReason::hrPreparedQuery, false);
  } catch (...) {
    // Giving the database back to its session does not fail in practice; the
    // query's next Close or destruction lets go of it in any case.
  }
}

}  // namespace app
