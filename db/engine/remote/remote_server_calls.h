// Session calls that only a database server answers: in-memory tables of the
// client, the user's own password and rights, the databases and procedures the
// user may use, server facts and server procedures.  Each is one request by
// the call pattern of TRemoteClient and raises the server's error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/core/engine_hooks.h"
#include "platform/rtl/datetime.h"

namespace tarn {

class TRemoteClient;

// Deletes every in-memory table file under name (the client's id names them all).
void RemoteDeleteAllMemoryTables(TRemoteClient& client, const std::string& name);
// Changes the password of the session's own user.
void RemoteChangeUserPassword(TRemoteClient& client, const std::string& user,
                              const std::string& new_password);
// The databases the user may read, the procedures the user may execute.
std::vector<std::string> RemoteGetDatabaseNames(TRemoteClient& client);
std::vector<std::string> RemoteGetProcedureNames(TRemoteClient& client);
// The user's rights on a database (bits 0..10).
uint32_t RemoteGetDatabaseUserRights(TRemoteClient& client, const std::string& database,
                                     const std::string& user);
std::string RemoteGetServerName(TRemoteClient& client);
std::string RemoteGetServerDescription(TRemoteClient& client);
rtl::TDateTime RemoteGetServerDateTime(TRemoteClient& client);
rtl::TDateTime RemoteGetServerUtcDateTime(TRemoteClient& client);
// Runs a server procedure; its progress reaches the client's
// OnProcedureProgress hook, which may ask it to stop.
void RemoteCallServerProcedure(TRemoteClient& client, const std::string& name,
                               const TProcedureParams& params, TProcedureParams& results);

}  // namespace tarn
