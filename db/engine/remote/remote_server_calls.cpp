/*
 * Sends the session's server-wide requests and turns each reply into a plain return value.
 * Requests without values share three helpers, Names, Text and DateTime, which differ only in how
 * they read the reply; the others write their own values. Results start out empty or zero and are
 * filled by the reply lambda while Call runs, which is why the lambdas may capture locals by
 * reference.
 */
#include "db/engine/remote/remote_server_calls.h"

#include <bit>

#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/remote_param_list.h"
#include "db/engine/protocol/request_codes.h"

namespace tarn {

namespace {

// The server's "change password" request has no name of its own.
constexpr uint16_t kChangeUserPasswordCode = 840;

// The empty writer sends a request with no values, and the reply is one counted list of texts.
std::vector<std::string> Names(TRemoteClient& client, uint16_t code) {
  std::vector<std::string> names;
  client.Call(code, {}, [&](TRemoteMessage& r) { names = r.ReadTextList(); });
  return names;
}

std::string Text(TRemoteClient& client, uint16_t code) {
  std::string text;
  client.Call(code, {}, [&](TRemoteMessage& r) { text = r.ReadText(255); });
  return text;
}

rtl::TDateTime DateTime(TRemoteClient& client, uint16_t code) {
  rtl::TDateTime value = 0;
  // The eight bytes are the bit pattern of a double, so they are reinterpreted and not converted
  // as an integer.
  client.Call(code, {}, [&](TRemoteMessage& r) { value = std::bit_cast<double>(r.ReadU64()); });
  return value;
}

}  // namespace

void RemoteDeleteAllMemoryTables(TRemoteClient& client, const std::string& name) {
  // No reply reader is given, since this request returns no values.
  client.Call(REQUEST_DELALLMEMTABLES, [&](TRemoteMessage& m) { m.WriteText(name); });
}

void RemoteChangeUserPassword(TRemoteClient& client, const std::string& user,
                              const std::string& new_password) {
  client.Call(kChangeUserPasswordCode, [&](TRemoteMessage& m) {
    // Both values are texts, so nothing but their order tells the user from the new password.
    m.WriteText(user);
    m.WriteText(new_password);
  });
}

std::vector<std::string> RemoteGetDatabaseNames(TRemoteClient& client) {
  return Names(client, REQUEST_GETDBNAMES);
}

std::vector<std::string> RemoteGetProcedureNames(TRemoteClient& client) {
  return Names(client, REQUEST_GETPROCNAMES);
}

uint32_t RemoteGetDatabaseUserRights(TRemoteClient& client, const std::string& database,
                                     const std::string& user) {
  // The mask is returned as the server sent it, with no bits tested or removed here.
  uint32_t rights = 0;
  client.Call(
      REQUEST_GETDBUSER,
      [&](TRemoteMessage& m) {
        m.WriteText(database);
        m.WriteText(user);
      },
      [&](TRemoteMessage& r) { rights = r.ReadU32(); });
  return rights;
}

std::string RemoteGetServerName(TRemoteClient& client) { return Text(client, REQUEST_GETSERVERNAME); }

std::string RemoteGetServerDescription(TRemoteClient& client) {
  return Text(client, REQUEST_GETSERVERDESC);
}

rtl::TDateTime RemoteGetServerDateTime(TRemoteClient& client) {
  return DateTime(client, REQUEST_GETDATETIME);
}

rtl::TDateTime RemoteGetServerUtcDateTime(TRemoteClient& client) {
  return DateTime(client, REQUEST_GETUTCDATETIME);
}

void RemoteCallServerProcedure(TRemoteClient& client, const std::string& name,
                               const TProcedureParams& params, TProcedureParams& results) {
  client.Call(
      REQUEST_PROCEDURE,
      [&](TRemoteMessage& m) {
        // The name must precede the parameter list, since the receiver reads it first. The reply
        // has no name and is a parameter list alone, read into results.
        m.WriteText(name);
        WriteRemoteParams(m, params);
      },
      [&](TRemoteMessage& r) { ReadRemoteParams(r, results); });
}

}  // namespace tarn
