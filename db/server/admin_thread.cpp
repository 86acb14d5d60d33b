/*
 * Answers the requests of a server's administration port. A request code is looked up in one
 * table, which names the handler and the connection state it needs; the handler reads its
 * arguments in wire order, acts on the configuration or on the server itself, and then begins the
 * reply. The errors raised here come before BeginReply, so a refused request leaves no
 * half-written reply. Related codes share a handler, which tests for the others and takes the
 * remaining one as its last branch. The session functions hand this thread's session to the
 * server, which creates, finds and removes it.
 */
#include "db/server/admin_thread.h"

#include <bit>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"
#include "platform/os/clock.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

// Applies to the allow list and the block list separately, when settings are read from a request.
constexpr std::size_t kMaxAddressPatterns = 4096;
// Lower values sent by a client are raised to this one in HandleSettings.
constexpr uint16_t kLeastIdleTimeout = 60;

}  // namespace

// The cast is unchecked. It relies on session_ having come from OpenSession or TakeUpSession,
// which get theirs from the server's administration calls.
TAdminSession* TAdminThread::AdminSession() const { return static_cast<TAdminSession*>(session_); }

const TRequestTable& TAdminThread::RequestTable() {
  using enum TRequestState;
  using T = TAdminThread;
  // Built on the first call and shared by all threads of this class afterwards; the language makes
  // that one initialization safe against concurrent first calls. A code added to a family's
  // handler needs its own branch there, or it runs into the last one: in HandleSessions that
  // branch removes a session. REQUEST_PING has no handler here and is accepted in any state.
  static const TRequestTable table({
      {REQUEST_CONNECTPARAMS, Serve<T, &T::HandleConnectParams>, Handshake},
      {REQUEST_PING, nullptr, Any},
      {REQUEST_RECONNECT, Serve<T, &T::HandleReconnect>, Handshake},
      {REQUEST_LOGIN, Serve<T, &T::HandleLogin>, Session},
      {REQUEST_LOGOUT, Serve<T, &T::HandleLogout>, LoggedIn},
      {REQUEST_SESSIONPARAMS, Serve<T, &T::HandleSessionParams>, LoggedIn},
      {REQUEST_GETUSERNAMES, Serve<T, &T::HandleUsers>, LoggedIn},
      {REQUEST_ADDUSER, Serve<T, &T::HandleUsers>, LoggedIn},
      {REQUEST_MODIFYUSER, Serve<T, &T::HandleUsers>, LoggedIn},
      {REQUEST_DELETEUSER, Serve<T, &T::HandleUsers>, LoggedIn},
      {REQUEST_GETUSER, Serve<T, &T::HandleUsers>, LoggedIn},
      {REQUEST_GETDBNAMES, Serve<T, &T::HandleDatabases>, LoggedIn},
      {REQUEST_ADDDB, Serve<T, &T::HandleDatabases>, LoggedIn},
      {REQUEST_MODIFYDB, Serve<T, &T::HandleDatabases>, LoggedIn},
      {REQUEST_DELETEDB, Serve<T, &T::HandleDatabases>, LoggedIn},
      {REQUEST_GETDB, Serve<T, &T::HandleDatabases>, LoggedIn},
      {REQUEST_GETDBUSERNAMES, Serve<T, &T::HandleDatabaseUsers>, LoggedIn},
      {REQUEST_ADDDBUSER, Serve<T, &T::HandleDatabaseUsers>, LoggedIn},
      {REQUEST_MODIFYDBUSER, Serve<T, &T::HandleDatabaseUsers>, LoggedIn},
      {REQUEST_DELETEDBUSER, Serve<T, &T::HandleDatabaseUsers>, LoggedIn},
      {REQUEST_GETDBUSER, Serve<T, &T::HandleDatabaseUsers>, LoggedIn},
      {REQUEST_GETPROCNAMES, Serve<T, &T::HandleProcedures>, LoggedIn},
      {REQUEST_ADDPROC, Serve<T, &T::HandleProcedures>, LoggedIn},
      {REQUEST_MODIFYPROC, Serve<T, &T::HandleProcedures>, LoggedIn},
      {REQUEST_DELETEPROC, Serve<T, &T::HandleProcedures>, LoggedIn},
      {REQUEST_GETPROC, Serve<T, &T::HandleProcedures>, LoggedIn},
      {REQUEST_GETPROCUSERNAMES, Serve<T, &T::HandleProcedureUsers>, LoggedIn},
      {REQUEST_ADDPROCUSER, Serve<T, &T::HandleProcedureUsers>, LoggedIn},
      {REQUEST_MODIFYPROCUSER, Serve<T, &T::HandleProcedureUsers>, LoggedIn},
      {REQUEST_DELETEPROCUSER, Serve<T, &T::HandleProcedureUsers>, LoggedIn},
      {REQUEST_GETPROCUSER, Serve<T, &T::HandleProcedureUsers>, LoggedIn},
      {REQUEST_GETEVENTNAMES, Serve<T, &T::HandleEvents>, LoggedIn},
      {REQUEST_ADDEVENT, Serve<T, &T::HandleEvents>, LoggedIn},
      {REQUEST_MODIFYEVENT, Serve<T, &T::HandleEvents>, LoggedIn},
      {REQUEST_DELETEEVENT, Serve<T, &T::HandleEvents>, LoggedIn},
      {REQUEST_GETEVENT, Serve<T, &T::HandleEvents>, LoggedIn},
      {REQUEST_MODIFYCONFIG, Serve<T, &T::HandleSettings>, LoggedIn},
      {REQUEST_GETCONFIG, Serve<T, &T::HandleSettings>, LoggedIn},
      {REQUEST_GETLOGCOUNT, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETLOGRECORD, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETSERVERNAME, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETSERVERDESC, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_STARTSERVER, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_STOPSERVER, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETUPTIME, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETMEMORYUSAGE, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETMAINPORT, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETADMINPORT, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETMAINADDRESS, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETADMINADDRESS, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETDATETIME, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETUTCDATETIME, Serve<T, &T::HandleServer>, LoggedIn},
      {REQUEST_GETSESSIONS, Serve<T, &T::HandleSessions>, LoggedIn},
      {REQUEST_GETCONNECTEDSESSIONS, Serve<T, &T::HandleSessions>, LoggedIn},
      {REQUEST_GETSESSIONINFO, Serve<T, &T::HandleSessions>, LoggedIn},
      {REQUEST_DISCONNECTSESSION, Serve<T, &T::HandleSessions>, LoggedIn},
      {REQUEST_REMOVESESSION, Serve<T, &T::HandleSessions>, LoggedIn},
  });
  return table;
}

// The request's parameters are left unread, and the reply is the bare result 0.
void TAdminThread::HandleSessionParams() { BeginReply(0); }

// ---- The port's side of the handshake ----------------------------------------------

TBaseSession* TAdminThread::OpenSession() { return server_.AddAdminSession(*this); }

// The handle comes from the client and names a session that already exists; the result tells the
// caller how the attempt went.
TReconnect TAdminThread::TakeUpSession(uint32_t handle) { return server_.ReconnectAdminSession(*this, handle); }

// No path returns false, so a refusal at this point could reach the caller only as an exception
// from the server.
bool TAdminThread::EnterSession(const std::string& user) {
  server_.LoginAdminSession(*AdminSession(), user);
  return true;
}

void TAdminThread::RemoveSession() { server_.RemoveAdminSession(AdminSession()); }

void TAdminThread::LeaveSession() { server_.DisconnectAdminSession(AdminSession()); }

// ---- Configuration ------------------------------------------------------------------

void TAdminThread::HandleUsers(uint16_t code) {
  TConfiguration& config = server_.Configuration();
  // Handled before the first read, because this request carries no user name while the others
  // begin with one.
  if (code == REQUEST_GETUSERNAMES) {
    std::vector<std::string> names;
    config.GetUserNames(names);
    BeginReply(0);
    Reply().WriteTextList(names);
    return;
  }
  const std::string name = ReadText(255);
  // The empty name is refused on adding alone. For the other codes it is looked up like any name
  // and ends in the error for an unknown user.
  if (code == REQUEST_ADDUSER && name.empty()) RaiseEngineError(TARN_REMOTEINVUSER);
  if (code == REQUEST_ADDUSER || code == REQUEST_MODIFYUSER) {
    const std::string password = ReadText(255);
    const std::string description = ReadText(255);
    const bool admin = ReadBool();
    // Clients before 40900 do not send this field, so reading it would run past their request.
    // They get 100, on modifying a user as well as on adding one.
    const uint16_t max_connections = client_version_ >= 40900 ? ReadU16() : 100;
    // The two calls return a plain false, and the request decides what it means: the name is taken
    // on adding, or missing on modifying.
    if (code == REQUEST_ADDUSER) {
      if (!config.AddUser(name, password, description, admin, max_connections))
        RaiseEngineError(TARN_REMOTEDUPUSER, {.UserName = name});
    } else if (!config.ModifyUser(name, password, description, admin, max_connections)) {
      RaiseEngineError(TARN_REMOTENOUSER, {.UserName = name});
    }
    return BeginReply(0);
  }
  if (code == REQUEST_DELETEUSER) {
    if (!config.DeleteUser(name)) RaiseEngineError(TARN_REMOTENOUSER, {.UserName = name});
    return BeginReply(0);
  }
  // What remains is REQUEST_GETUSER. The reply lists the fields in the order the add and modify
  // requests send them.
  TConfigUser user;
  if (!config.GetUser(name, user)) RaiseEngineError(TARN_REMOTENOUSER, {.UserName = name});
  BeginReply(0);
  Reply().WriteText(user.Password);
  Reply().WriteText(user.Description);
  Reply().WriteBool(user.Administrator);
  // The same version limit as on reading. An older client does not expect these two bytes, and as
  // they come last, leaving them out shifts nothing else.
  if (client_version_ >= 40900) Reply().WriteU16(user.MaxConnections);
}

void TAdminThread::HandleDatabases(uint16_t code) {
  TConfiguration& config = server_.Configuration();
  if (code == REQUEST_GETDBNAMES) {
    std::vector<std::string> names;
    config.GetDatabaseNames(session_->UserName, false, names);
    BeginReply(0);
    Reply().WriteTextList(names);
    return;
  }
  const std::string name = ReadText(255);
  // Two names are reserved besides the empty one, compared without regard to case, so "MEMORY" is
  // refused as well. The test is made on adding alone.
  if (code == REQUEST_ADDDB &&
      (name.empty() || rtl::SameText(name, "Memory") || rtl::SameText(name, "Remote_Query")))
    RaiseEngineError(TARN_REMOTEINVDB, {.DatabaseName = name});
  if (code == REQUEST_ADDDB || code == REQUEST_MODIFYDB) {
    const std::string description = ReadText(255);
    const std::string directory = ReadText(255);
    // Set by the configuration to tell a problem with the directory from one with the name, since
    // both make the call return false.
    bool directory_failed = false;
    const bool done = code == REQUEST_ADDDB
                          ? config.AddDatabase(name, description, directory, directory_failed)
                          : config.ModifyDatabase(name, description, directory, directory_failed);
    // The directory is tested first and gives the same error for both requests. Otherwise a
    // refused add means the name exists and a refused modify means it does not.
    if (!done)
      RaiseEngineError(directory_failed        ? TARN_REMOTEINVDB
                       : code == REQUEST_ADDDB ? TARN_REMOTEDUPDB
                                               : TARN_REMOTENODB,
                       {.DatabaseName = name});
    return BeginReply(0);
  }
  if (code == REQUEST_DELETEDB) {
    if (!config.DeleteDatabase(name)) RaiseEngineError(TARN_REMOTENODB, {.DatabaseName = name});
    return BeginReply(0);
  }
  std::string description, directory;
  if (!config.GetDatabase(name, description, directory))
    RaiseEngineError(TARN_REMOTENODB, {.DatabaseName = name});
  BeginReply(0);
  // The directory goes out before the description, the reverse of the order in which the add and
  // modify requests send them. Clients depend on this order.
  Reply().WriteText(directory);
  Reply().WriteText(description);
}

void TAdminThread::HandleDatabaseUsers(uint16_t code) {
  TConfiguration& config = server_.Configuration();
  // The database name leads each request of this family, the list request included, so it is read
  // before the code is looked at.
  const std::string database = ReadText(255);
  std::string description, directory;
  if (code == REQUEST_GETDBUSERNAMES) {
    std::vector<std::string> names;
    if (!config.GetDatabaseUserNames(database, names))
      RaiseEngineError(TARN_REMOTENODB, {.DatabaseName = database});
    BeginReply(0);
    Reply().WriteTextList(names);
    return;
  }
  // Shows only that the database exists; the description and directory are not used. Done before
  // the user name is read, so an unknown database is reported as such and not as an unknown user.
  if (!config.GetDatabase(database, description, directory))
    RaiseEngineError(TARN_REMOTENODB, {.DatabaseName = database});
  const std::string user = ReadText(255);
  // Both names go into the error values once, for use by the branches below.
  const TErrorValues context{.UserName = user, .DatabaseName = database};
  switch (code) {
    case REQUEST_ADDDBUSER: {
      if (user.empty()) RaiseEngineError(TARN_REMOTEINVDBUSER, context);
      // The rights are passed on as the 32-bit value received and are not interpreted here.
      const TConfigRights rights = ReadU32();
      if (!config.AddDatabaseUser(database, user, rights)) RaiseEngineError(TARN_REMOTEDUPDBUSER, context);
      return BeginReply(0);
    }
    case REQUEST_MODIFYDBUSER: {
      const TConfigRights rights = ReadU32();
      if (!config.ModifyDatabaseUser(database, user, rights)) RaiseEngineError(TARN_REMOTENODBUSER, context);
      return BeginReply(0);
    }
    case REQUEST_DELETEDBUSER:
      if (!config.DeleteDatabaseUser(database, user)) RaiseEngineError(TARN_REMOTENODBUSER, context);
      return BeginReply(0);
    // REQUEST_GETDBUSER, the one code of the family left.
    default: {
      TConfigRights rights = 0;
      if (!config.GetDatabaseUser(database, user, rights)) RaiseEngineError(TARN_REMOTENODBUSER, context);
      BeginReply(0);
      Reply().WriteU32(rights);
    }
  }
}

void TAdminThread::HandleProcedures(uint16_t code) {
  TConfiguration& config = server_.Configuration();
  if (code == REQUEST_GETPROCNAMES) {
    std::vector<std::string> names;
    // The session's own user name goes along with the query, as it does for the database names.
    config.GetProcedureNames(session_->UserName, true, names);
    BeginReply(0);
    Reply().WriteTextList(names);
    return;
  }
  const std::string name = ReadText(255);
  // The numbers below follow one scheme: 11299 for an empty name on adding, 11301 when an add is
  // refused, and 11300 when modify, delete or get does not find the procedure.
  const TErrorValues context{.ProcedureName = name};
  switch (code) {
    case REQUEST_ADDPROC: {
      // Raised before the description is read; the rest of the request is then left unread.
      if (name.empty()) RaiseEngineError(11299);
      const std::string description = ReadText(255);
      if (!config.AddProcedure(name, description)) RaiseEngineError(11301, context);
      return BeginReply(0);
    }
    case REQUEST_MODIFYPROC: {
      const std::string description = ReadText(255);
      if (!config.ModifyProcedure(name, description)) RaiseEngineError(11300, context);
      return BeginReply(0);
    }
    case REQUEST_DELETEPROC:
      if (!config.DeleteProcedure(name)) RaiseEngineError(11300, context);
      return BeginReply(0);
    // REQUEST_GETPROC, whose reply is the description alone, as the client already has the name.
    default: {
      std::string description;
      if (!config.GetProcedure(name, description)) RaiseEngineError(11300, context);
      BeginReply(0);
      Reply().WriteText(description);
    }
  }
}

void TAdminThread::HandleProcedureUsers(uint16_t code) {
  TConfiguration& config = server_.Configuration();
  const std::string procedure = ReadText(255);
  std::string description;
  // The list request ends after the procedure name, so it is answered before the user name is
  // read.
  if (code == REQUEST_GETPROCUSERNAMES) {
    std::vector<std::string> names;
    if (!config.GetProcedureUserNames(procedure, names))
      RaiseEngineError(11300, {.ProcedureName = procedure});
    BeginReply(0);
    Reply().WriteTextList(names);
    return;
  }
  const std::string user = ReadText(255);
  const TErrorValues context{.UserName = user, .ProcedureName = procedure};
  // This test comes before the one for the procedure, so adding an empty user to an unknown
  // procedure gives 11302 and not 11300. HandleDatabaseUsers has the opposite order, where the
  // unknown database is reported first.
  if (code == REQUEST_ADDPROCUSER && user.empty()) RaiseEngineError(11302);
  // The description serves no purpose beyond this call. The lookup keeps an unknown procedure
  // (11300) apart from a user it has no entry for (11303).
  if (!config.GetProcedure(procedure, description)) RaiseEngineError(11300, context);
  switch (code) {
    case REQUEST_ADDPROCUSER: {
      const TConfigRights rights = ReadU32();
      // A refused add means that the user is already entered for this procedure, hence 11304 and
      // not the 11303 of the other branches.
      if (!config.AddProcedureUser(procedure, user, rights)) RaiseEngineError(11304, context);
      return BeginReply(0);
    }
    case REQUEST_MODIFYPROCUSER: {
      const TConfigRights rights = ReadU32();
      if (!config.ModifyProcedureUser(procedure, user, rights)) RaiseEngineError(11303, context);
      return BeginReply(0);
    }
    case REQUEST_DELETEPROCUSER:
      if (!config.DeleteProcedureUser(procedure, user)) RaiseEngineError(11303, context);
      return BeginReply(0);
    default: {
      TConfigRights rights = 0;
      if (!config.GetProcedureUser(procedure, user, rights)) RaiseEngineError(11303, context);
      BeginReply(0);
      Reply().WriteU32(rights);
    }
  }
}

void TAdminThread::HandleEvents(uint16_t code) {
  TConfiguration& config = server_.Configuration();
  if (code == REQUEST_GETEVENTNAMES) {
    std::vector<std::string> names;
    config.GetEventNames(names);
    BeginReply(0);
    Reply().WriteTextList(names);
    return;
  }
  const std::string name = ReadText(255);
  const TErrorValues context{.EventName = name};
  // Adding and modifying send the same fields, so one reading sequence serves both, and the code
  // matters again only for the empty name, the call and its error. The reads have to stay in this
  // order, since each one takes the next bytes of the request.
  if (code == REQUEST_ADDEVENT || code == REQUEST_MODIFYEVENT) {
    if (code == REQUEST_ADDEVENT && name.empty()) RaiseEngineError(11305);
    // LastRun is not among the fields read and keeps its initial value here, although the reply to
    // REQUEST_GETEVENT ends with it.
    TConfigEvent event;
    event.Description = ReadText(255);
    const uint8_t kind = ReadU8();
    // The byte comes from the client, so its range is tested before the cast; Monthly is the
    // greatest kind accepted.
    if (kind > static_cast<uint8_t>(TScheduleKind::Monthly)) RaiseEngineError(TARN_UNCOMPRESS);
    event.RunType = static_cast<TScheduleKind>(kind);
    event.StartDate = ReadDouble();
    event.EndDate = ReadDouble();
    event.StartTime = ReadDouble();
    event.EndTime = ReadDouble();
    event.Interval = ReadU16();
    // One byte per day, where a value other than 0 counts as set. The months follow the same form
    // with twelve bytes.
    const std::string days = ReadExact(7);
    for (std::size_t i = 0; i < 7; ++i) event.DaysOfWeek[i] = days[i] != 0;
    event.DayOfMonth = ReadU8();
    event.WeekdayInMonth = ReadU8();
    const std::string months = ReadExact(12);
    for (std::size_t i = 0; i < 12; ++i) event.Months[i] = months[i] != 0;
    const bool done = code == REQUEST_ADDEVENT ? config.AddEvent(name, event) : config.ModifyEvent(name, event);
    // 11307 stands for a refused add and 11306 for an event that is not found, which delete and
    // get raise too.
    if (!done) RaiseEngineError(code == REQUEST_ADDEVENT ? 11307 : 11306, context);
    return BeginReply(0);
  }
  if (code == REQUEST_DELETEEVENT) {
    if (!config.DeleteEvent(name)) RaiseEngineError(11306, context);
    return BeginReply(0);
  }
  TConfigEvent event;
  if (!config.GetEvent(name, event)) RaiseEngineError(11306, context);
  BeginReply(0);
  TRemoteMessage& r = Reply();
  r.WriteText(event.Description);
  r.WriteU8(static_cast<uint8_t>(event.RunType));
  // A double travels as its eight bytes in a 64-bit integer, without conversion. The order matches
  // the four ReadDouble calls above.
  for (double v : {event.StartDate, event.EndDate, event.StartTime, event.EndTime})
    r.WriteU64(std::bit_cast<uint64_t>(v));
  r.WriteU16(event.Interval);
  // The flags are turned into bytes of exactly 0 or 1, so the wire format does not depend on how
  // TConfigEvent stores them.
  uint8_t days[7], months[12];
  for (std::size_t i = 0; i < 7; ++i) days[i] = event.DaysOfWeek[i] ? 1 : 0;
  for (std::size_t i = 0; i < 12; ++i) months[i] = event.Months[i] ? 1 : 0;
  r.WriteValue(days, 7);
  r.WriteU8(event.DayOfMonth);
  r.WriteU8(event.WeekdayInMonth);
  r.WriteValue(months, 12);
  // Sent last, after the fields a client can set itself.
  r.WriteU64(std::bit_cast<uint64_t>(event.LastRun));
}

void TAdminThread::HandleSettings(uint16_t code) {
  TConfiguration& config = server_.Configuration();
  if (code == REQUEST_GETCONFIG) {
    std::vector<std::string> allow, block;
    // The settings come back by value, while the two address lists are filled through the
    // pointers.
    const TConfigSettings s = config.GetSettings(&allow, &block);
    BeginReply(0);
    TRemoteMessage& r = Reply();
    r.WriteBool(s.LoginsDisabled);
    // The order of this list is the wire order and has to match the five ReadU16 calls of the
    // modify branch.
    for (uint16_t v : {s.ConnectionLimit, s.IdleConnectionTimeout, s.SessionSweepInterval,
                       s.DisconnectedSessionLifetime, s.DisconnectedSessionLimit})
      r.WriteU16(v);
    r.WriteText(s.SessionTempPath);
    r.WriteTextList(allow);
    r.WriteTextList(block);
    return;
  }
  // The request replaces the settings as a whole: the members shown here are each read from it,
  // with no merging with the stored ones, so a client has to send them all. Separate statements
  // keep the reads in wire order.
  TConfigSettings s;
  s.LoginsDisabled = ReadBool();
  s.ConnectionLimit = ReadU16();
  // 0 and 30 both become 60, while 300 stays as sent. The client is not told that its value was
  // raised.
  s.IdleConnectionTimeout = std::max(ReadU16(), kLeastIdleTimeout);
  s.SessionSweepInterval = ReadU16();
  s.DisconnectedSessionLifetime = ReadU16();
  s.DisconnectedSessionLimit = ReadU16();
  s.SessionTempPath = ReadText(255);
  const std::vector<std::string> allow = ReadTextList(kMaxAddressPatterns);
  const std::vector<std::string> block = ReadTextList(kMaxAddressPatterns);
  config.SetSettings(s, allow, block);
  // Told after the configuration holds the new settings, so that the server does not pick up the
  // old ones. The reply follows both calls.
  server_.SettingsChanged();
  BeginReply(0);
}

// ---- Server and sessions ------------------------------------------------------------

void TAdminThread::HandleServer(uint16_t code) {
  // This first switch takes the codes that read an argument or do work that may fail, so that
  // their reply begins after the work is done. The plain queries leave through default and share
  // the reply begun below.
  switch (code) {
    case REQUEST_GETLOGCOUNT: {
      const int32_t count = server_.GetLogCount();
      BeginReply(0);
      Reply().WriteI32(count);
      return;
    }
    case REQUEST_GETLOGRECORD: {
      const int32_t number = ReadI32();
      const TLogRecord record = server_.GetLogRecord(number);
      BeginReply(0);
      // The record goes out as its bytes in memory, so the layout of TLogRecord is part of the
      // protocol: a member added, resized or moved changes what clients receive.
      Reply().WriteValue(&record, sizeof record);
      return;
    }
    case REQUEST_STARTSERVER:
      server_.StartServer();
      return BeginReply(0);
    case REQUEST_STOPSERVER:
      server_.StopServer();
      // The reply is begun once StopServer has returned, so the result 0 means that the stop went
      // through without an exception.
      return BeginReply(0);
    default:
      break;
  }
  BeginReply(0);
  TRemoteMessage& r = Reply();
  // The codes left send one value each. Their types are fixed by the protocol: names and addresses
  // as text, ports as 32-bit integers, the up time as a 64-bit integer, and date values as the
  // bits of a double.
  switch (code) {
    case REQUEST_GETSERVERNAME: r.WriteText(server_.Name()); break;
    case REQUEST_GETSERVERDESC: r.WriteText(server_.Description()); break;
    case REQUEST_GETUPTIME: r.WriteI64(server_.GetUpTime()); break;
    case REQUEST_GETMEMORYUSAGE: r.WriteU64(std::bit_cast<uint64_t>(0.0)); break;
    case REQUEST_GETMAINPORT: r.WriteI32(server_.MainPort()); break;
    case REQUEST_GETADMINPORT: r.WriteI32(server_.AdminPort()); break;
    case REQUEST_GETMAINADDRESS: r.WriteText(server_.MainAddress()); break;
    case REQUEST_GETADMINADDRESS: r.WriteText(server_.AdminAddress()); break;
    case REQUEST_GETDATETIME: r.WriteU64(std::bit_cast<uint64_t>(server_.Now())); break;
    // REQUEST_GETUTCDATETIME. The time is read from the system clock directly, whereas the case
    // above asks the server for its own.
    default: r.WriteU64(std::bit_cast<uint64_t>(static_cast<double>(os::CurrentUtcDateTime()))); break;
  }
}

void TAdminThread::HandleSessions(uint16_t code) {
  switch (code) {
    case REQUEST_GETSESSIONS: {
      // The number is fetched before the reply begins, as in the other branches, so an exception
      // from the server finds no reply under way.
      const int32_t n = server_.GetSessionCount();
      BeginReply(0);
      Reply().WriteI32(n);
      return;
    }
    case REQUEST_GETCONNECTEDSESSIONS: {
      const int32_t n = server_.GetConnectedSessionCount();
      BeginReply(0);
      Reply().WriteI32(n);
      return;
    }
    case REQUEST_GETSESSIONINFO: {
      TSessionInfo info;
      // The argument is a signed session number, not the 32-bit handle that the reply returns.
      const bool found = server_.GetSessionInfo(ReadI32(), info);
      BeginReply(0);
      TRemoteMessage& r = Reply();
      r.WriteBool(found);
      // A session that is not found is an ordinary answer and no error. The reply then ends after
      // the single false, so a client has to test the flag before reading further.
      if (!found) return;
      r.WriteU32(info.Handle);
      r.WriteU64(std::bit_cast<uint64_t>(info.CreationTime));
      r.WriteU64(std::bit_cast<uint64_t>(info.LastContact));
      r.WriteText(info.UserName);
      r.WriteText(info.CurrentAddress);
      r.WriteBool(info.Encrypted);
      r.WriteText(info.LastAddress);
      return;
    }
    case REQUEST_DISCONNECTSESSION: {
      // The outcome travels as a flag: a false from the server is reported to the client and
      // raises nothing.
      const bool done = server_.AdminDisconnectSession(ReadU32());
      BeginReply(0);
      Reply().WriteBool(done);
      return;
    }
    // REQUEST_REMOVESESSION, which differs from the case above in the server call alone. Since it
    // is the default branch, a code routed to this handler without a case of its own would remove
    // a session.
    default: {
      const bool done = server_.AdminRemoveSession(ReadU32());
      BeginReply(0);
      Reply().WriteBool(done);
    }
  }
}

}  // namespace tarn
