// The handshake both ports share (handshake.h): TBaseThread's connect,
// reconnect, login, logout and end of a connection.
#include <chrono>
#include <thread>

#include "db/engine/core/data_engine.h"
#include "db/server/base_thread.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"

namespace tarn {

namespace {

// How long a reconnect waits for the old connection to let its session go.
constexpr auto kReconnectWait = std::chrono::seconds(30);
// At this step a reconnect makes about 150 tries in the 30 seconds.
constexpr auto kReconnectStep = std::chrono::milliseconds(200);

}  // namespace

// A session exists from the connect onwards, but its user name stays empty until a login succeeds,
// so both are tested.
bool TBaseThread::LoggedIn() const { return session_ && !session_->UserName.empty(); }

// Reads the whole message first, then applies the checks in order; the first that fails decides
// the code. A refused client gets its reply before the link closes, and no session is opened for
// it.
void TBaseThread::HandleConnectParams() {
  client_version_ = ReadI64();
  encrypted_ = ReadBool();
  client_id_ = ReadText(255);
  process_number_ = ReadU32();
  const THandshakeRules& rules = HandshakeRules();
  uint16_t refused = 0;
  // Only the major version counts: 42500 / 10000 is 4 and passes, while 39999 gives 3 and 50000
  // gives 5, and both are refused.
  if (client_version_ / 10000 != 4) {
    refused = TARN_REMOTEVERSION;
    Log(TLogRecordKind::Warning, TLogSeverity::ConnectionRejected,
        "Connection rejected, incorrect client version");
  } else if ((rules.AlwaysEncrypted || server_.EncryptedOnly()) && !encrypted_) {
    refused = TARN_REMOTEENCRYPTREQ;
    Log(TLogRecordKind::Warning, TLogSeverity::ConnectionRejected, rules.Connect.EncryptionRequired);
  } else if (rules.ConnectionLimit && !server_.CanAcceptConnection()) {
    refused = TARN_REMOTEMAXCONNECT;
    Log(TLogRecordKind::Warning, TLogSeverity::ConnectionRejected, rules.Connect.MaxConnections);
  } else if (!server_.Configuration().IsAddressAllowed(RemoteAddress())) {
    refused = TARN_REMOTEADDRESSBLOCK;
    Log(TLogRecordKind::Warning, TLogSeverity::AddressBlocked, rules.Connect.AddressBlocked);
  }
  if (refused) {
    BeginReply(refused);
    CloseAfterReply();
    return;
  }
  TBaseSession* session = OpenSession();
  Log(TLogRecordKind::Information, TLogSeverity::Connect, rules.Connect.Accepted);
  ReplyConnected(session->Handle());
}

// Attaches this connection to an existing session, which keeps its user name, so no new login is
// needed. The connection and address checks come first, so a refused client cannot disturb the
// session's present link.
void TBaseThread::HandleReconnect() {
  client_version_ = ReadI64();
  const uint32_t handle = ReadU32();
  encrypted_ = ReadBool();
  client_id_ = ReadText(255);
  process_number_ = ReadU32();
  const THandshakeRules& rules = HandshakeRules();
  auto refuse = [&](uint16_t code, TLogSeverity category, const char* text) {
    TLogDetails details = LogDetails();
    // This connection has no session yet, so the handle the client asked for is put in the log
    // record.
    details.SessionId = handle;
    server_.Log(TLogRecordKind::Warning, category, text, details);
    return code;
  };
  uint16_t refused = 0;
  if ((rules.AlwaysEncrypted || server_.EncryptedOnly()) && !encrypted_) {
    refused = refuse(TARN_REMOTEENCRYPTREQ, TLogSeverity::ConnectionRejected, rules.Reconnect.EncryptionRequired);
  } else if (rules.ConnectionLimit && !server_.CanAcceptConnection()) {
    refused = refuse(TARN_REMOTEMAXCONNECT, TLogSeverity::ConnectionRejected, rules.Reconnect.MaxConnections);
  } else if (!server_.Configuration().IsAddressAllowed(RemoteAddress())) {
    refused = refuse(TARN_REMOTEADDRESSBLOCK, TLogSeverity::AddressBlocked, rules.Reconnect.AddressBlocked);
  } else {
    // The old connection is closed and lets go of the session; the wait for
    // that is bounded.
    const auto deadline = std::chrono::steady_clock::now() + kReconnectWait;
    TReconnect r;
    // The first try is made before the deadline is looked at. Busy means the old connection still
    // holds the session; a server thread told to terminate stops waiting early.
    while ((r = TakeUpSession(handle)) == TReconnect::Busy && std::chrono::steady_clock::now() < deadline &&
           !Terminated())
      std::this_thread::sleep_for(kReconnectStep);
    if (r != TReconnect::Attached) {
      // A wait that ran out gets the same answer as a handle that was not found.
      refused = refuse(TARN_REMOTECONNECT, TLogSeverity::SessionNotFound, rules.Reconnect.SessionNotFound);
    } else if (!server_.Configuration().AddUserConnection(session_->UserName)) {
      // The old connection gave back its place in the user's count when it ended, so this one must
      // take a new place. When none is free the flag stays false, and EndConnection will not give
      // back a place never taken.
      refused = TARN_REMOTEMAXCONNECT;
      Log(TLogRecordKind::Warning, TLogSeverity::ConnectionRejected,
          "Connection rejected, max user connections reached");
    } else {
      holds_user_connection_ = true;
      Log(TLogRecordKind::Information, TLogSeverity::Reconnect, rules.Reconnect.Accepted);
    }
  }
  BeginReply(refused);
  if (refused) CloseAfterReply();
}

// The checks that only look come before the steps that take something, so an early refusal has
// nothing to undo. Refusals because of a limit or disabled logins do not count as wrong tries.
void TBaseThread::HandleLogin() {
  const TLoginBlock login = ReadLoginBlock();
  const std::string& user = login.user;
  const THandshakeRules& rules = HandshakeRules();
  TConfiguration& config = server_.Configuration();
  auto log = [&](TLogSeverity category, const char* text) {
    TLogDetails details = LogDetails();
    // The session has no user name before the login succeeds, so the name that was tried is filled
    // in here.
    details.UserName = user;
    server_.Log(TLogRecordKind::Warning, category, text, details);
  };
  // Guessing costs a connection every third try.
  auto count_wrong_try = [&] {
    if (++refused_logins_ >= kLoginTriesPerConnection) CloseAfterReply();
  };
  if (rules.LoginsMayBeDisabled && config.GetSettings().LoginsDisabled) {
    log(TLogSeverity::LoginDenied, "Login denied");
    BeginReply(TARN_REMOTENOLOGIN);
  } else if (!login.well_formed || !config.CheckLogin(user, login.password)) {
    log(TLogSeverity::InvalidLogin, rules.InvalidLogin);
    DelayRefusedLogin(user);
    BeginReply(TARN_REMOTEINVLOGIN);
    count_wrong_try();
  } else if (rules.AdministratorsOnly && !config.IsAdminUser(user)) {
    log(TLogSeverity::InvalidLogin, rules.InvalidLogin);
    // The password was right here, so the reply is not delayed, but the try still counts towards
    // closing the connection.
    BeginReply(TARN_REMOTENOTADMIN);
    count_wrong_try();
  } else if (!config.AddUserConnection(user)) {
    log(TLogSeverity::ConnectionRejected, "Connection rejected, max user connections reached");
    BeginReply(TARN_REMOTEMAXCONNECT);
  } else if (!EnterSession(user)) {
    // The user's place was taken one step earlier and the flag is not yet set, so it must be given
    // back here or it would stay counted.
    config.RemoveUserConnection(user);
    log(TLogSeverity::ConnectionRejected, "Connection rejected, max connections reached");
    BeginReply(TARN_REMOTEMAXCONNECT);
  } else {
    holds_user_connection_ = true;
    ForgetRefusedLogins(user);
    Log(TLogRecordKind::Information, TLogSeverity::Login, rules.LoggedIn);
    BeginReply(0);
  }
}

void TBaseThread::HandleLogout() {
  Log(TLogRecordKind::Information, TLogSeverity::Logout, "Logout");
  // The name is read from the session, so this must come before RemoveSession. Clearing the flag
  // keeps EndConnection from giving the place back a second time.
  if (holds_user_connection_) server_.Configuration().RemoveUserConnection(session_->UserName);
  holds_user_connection_ = false;
  RemoveSession();
}

void TBaseThread::EndConnection() {
  Log(TLogRecordKind::Information, TLogSeverity::Disconnect, HandshakeRules().Closed);
  // A connection refused at the connect has no session, and logging its end is all there is to do.
  if (!session_) return;
  // The place is given back before the session is let go. A reconnect waiting for this session
  // takes a place as soon as it is attached, and with a user limit of 1 the reverse order could
  // refuse it.
  if (holds_user_connection_) server_.Configuration().RemoveUserConnection(session_->UserName);
  holds_user_connection_ = false;
  LeaveSession();
}

}  // namespace tarn
