/*
 * Runs a session's conversation with its server over one transport: it opens the link, exchanges a
 * handshake, logs in, and then carries requests and their replies. Most operations are thin
 * wrappers round Call, which locks, reconnects if needed, lets the caller write the request,
 * exchanges it through Exchange, serves callbacks and lets the caller read the reply.
 * request_lock_ guards the shared message buffers, and it is taken again by nested calls such as
 * Call, Reconnect and Disconnect, so it has to be re-entrant. Connect comes before Login, and a
 * successful Login is what allows the ping timer to start. The ping shares the transport but gives
 * way whenever another thread holds the lock.
 */
#include "db/engine/remote/remote_client.h"

#include <mutex>
#include <random>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/codec/digest.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/remote/remote_database_calls.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/protocol/request_codes.h"
#include "platform/os/system_info.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// Servers from these versions on read or send one value more.
constexpr uint64_t kServerValueVersion = 42300;
// Compared with the server's version inside the write callbacks. A server below the limit must not
// be sent the extra value, since the request layout is purely positional.
constexpr uint64_t kKeepTablesOpenVersion = 41700;
constexpr uint64_t kTransactionTablesVersion = 40600;
constexpr int kLoginTries = 3;

// Leaves the message buffers at their resting size when a call ends.
class TTrimOnExit {
 public:
  // Where a method takes request_lock_ itself, this object is declared after the lock guard.
  // Destruction runs in reverse order, so the buffers are trimmed while the lock is still held,
  // also when an exception leaves the method.
  explicit TTrimOnExit(TRemoteTransport& transport) : transport_(transport) {}
  ~TTrimOnExit() { transport_.TrimBuffers(); }

 private:
  TRemoteTransport& transport_;
};

// The cap of 255 bytes lets a length fit the single length byte used in the login block. It cuts
// bytes, not characters.
std::string ShortText(const std::string& text) { return text.substr(0, 255); }

}  // namespace

// At most 15 bytes of the computer name are kept, so the process ID that follows is not cut off by
// the final limit.
std::string RemoteClientIdent() {
  return ShortText(os::GetComputerNameText().substr(0, 15) + std::to_string(os::GetProcessId()));
}

// The static is initialised once, on the first call, and that is thread-safe in C++. Later calls
// return the same value, so a reconnect sends the token the first handshake sent. Zero is drawn
// again.
uint32_t RemoteClientToken() {
  static const uint32_t token = [] {
    std::random_device source;
    uint32_t value = 0;
    while (value == 0) value = source();
    return value;
  }();
  return token;
}

std::vector<uint8_t> RemoteLoginBlock(TDataEngine& engine, const std::string& user,
                                      const std::string& password, TCryptoContext& cipher) {
  const std::string u = ShortText(user), p = ShortText(password);
  // Two length bytes are added and the sum is rounded up to a multiple of 8. A 5-byte user and a
  // 6-byte password give 13, and (13 + 7) & ~7 = 16. Two empty texts still give one block of 8.
  const std::size_t size = (u.size() + p.size() + 2 + 7) & ~std::size_t{7};
  std::vector<uint8_t> block(size, 0);
  // With those lengths, byte 0 holds 5, bytes 1 to 5 the user, byte 6 holds 6, bytes 7 to 12 the
  // password, and bytes 13 to 15 stay zero as padding.
  block[0] = static_cast<uint8_t>(u.size());
  std::copy(u.begin(), u.end(), block.begin() + 1);
  block[1 + u.size()] = static_cast<uint8_t>(p.size());
  std::copy(p.begin(), p.end(), block.begin() + 2 + static_cast<std::ptrdiff_t>(u.size()));
  engine.EncryptBuffer(cipher, block.data(), block.size());
  return block;
}

TRemoteClient& MakeRemoteClient(TDataSession& session) {
  auto client = std::make_unique<TRemoteClient>(session);
  // The reference is taken before the move, because client is null once ownership has passed to
  // the session.
  TRemoteClient& result = *client;
  session.InstallRemote(std::move(client));
  return result;
}

// Settings and Hooks are declared before transport_ in the class, so they are already constructed
// when they are passed to it here. Reordering the members would break that.
TRemoteClient::TRemoteClient(TDataSession& session)
    : session_(session), transport_(session.Engine, Settings, Hooks), handshake_(session.Engine) {
  Hooks.OnPassword = [this] { return session_.RequestPassword(); };
}

TRemoteClient::~TRemoteClient() {
  StopPing();
  Disconnect();
}

// While connected, the call is ignored without an error. The setting goes into the handshake, so a
// change in mid-connection would no longer match what the server was told.
void TRemoteClient::SetEncryption(bool on) {
  if (!Connected()) Settings.Encryption = on;
}

void TRemoteClient::SetEncryptionPassword(const std::string& password) {
  if (!Connected()) Settings.EncryptionPassword = ShortText(password);
}

// ---- Connection -------------------------------------------------------------------

void TRemoteClient::Connect() {
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  if (transport_.Connected()) return;
  // A new connection forgets an earlier wish not to be asked about reconnecting, and the session
  // ID of the previous server session.
  stop_asking_ = false;
  server_session_id_ = 0;
  transport_.Open(TTraceEvent::Connect);
  try {
    // The cipher context is keyed with the digest of the password, not the password itself. It
    // must exist before Login, which enciphers the login block with it.
    const TDigest digest = DigestString(Settings.EncryptionPassword);
    transport_.Cipher = session_.Engine.CryptoInit(digest.data(), digest.size());
  } catch (...) {
    // Any failure while connecting is reported as the connect error with the address.
    Disconnect();
    transport_.RaiseWithAddress(TARN_REMOTECONNECT);
  }
  ConnectParams();
}

void TRemoteClient::ExchangeHandshake(uint16_t code) {
  {
    transport_.Handshake = true;
    // The flag is reset on leaving the block, whether normally or by an exception. Left set, it
    // would make later ordinary requests go out as handshakes.
    rtl::TScopeEnd done([this] { transport_.Handshake = false; });
    // The handshake has its own message instead of using transport_.Request(). Exchange may
    // reconnect while a packed request is waiting to be sent again, and building the handshake in
    // that buffer would destroy it.
    handshake_.Reset(code);
    handshake_.WriteU64(kRemoteEngineVersion);
    // Only a reconnect names the server session to resume. The field sits between the version and
    // the encryption flag, so the order of these writes is part of the protocol.
    if (code == REQUEST_RECONNECT) handshake_.WriteU32(server_session_id_);
    handshake_.WriteBool(Settings.Encryption);
    handshake_.WriteText(RemoteClientIdent());
    handshake_.WriteU32(RemoteClientToken());
    transport_.Pack(handshake_);
    transport_.Send(handshake_);
    transport_.Receive();
  }
  // The link is closed before the error is raised, so the caller does not find a half-opened
  // connection that passes for a connected one.
  if (const uint16_t refused = transport_.ReplyCode(); refused != 0) {
    Disconnect();
    transport_.RaiseWithAddress(refused);
  }
}

void TRemoteClient::ConnectParams() {
  TTrimOnExit trim(transport_);
  ExchangeHandshake(REQUEST_CONNECTPARAMS);
  TRemoteMessage& reply = transport_.Reply();
  // A reply that is too short or otherwise fails to read throws from the lines below, and the
  // connection is then closed instead of staying open with incomplete session data.
  rtl::TScopeFail disconnect([this] { Disconnect(); });
  server_session_id_ = reply.ReadU32();
  transport_.ServerVersion = reply.ReadU64();
  // The value is read only when the server's version says it was sent. Reading it from an older
  // server would take the start of the identification text for a number.
  server_value_ = transport_.ServerVersion >= kServerValueVersion ? reply.ReadU32() : 0;
  reply.ReadText(255);  // the server's identification, not used
}

void TRemoteClient::Disconnect() {
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  transport_.Close();
}

void TRemoteClient::Reconnect() {
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  // Once the hook has set stop_asking_ and declined, later attempts abort here without calling it
  // again, until Connect clears the flag.
  if (stop_asking_) rtl::Abort();
  // Without a hook the reconnect goes ahead unasked. If the hook agrees, a stop_asking_ it set at
  // the same time is cleared, so the next loss of the link asks again.
  if (Hooks.OnReconnect) {
    bool go_on = true;
    Hooks.OnReconnect(go_on, stop_asking_);
    if (!go_on) rtl::Abort();
    stop_asking_ = false;
  }
  ReconnectNow();
}

// Opens the link and resumes the session by its ID. The cipher, server version and login state
// from the first connection are kept, and no login is sent.
void TRemoteClient::ReconnectNow() {
  transport_.Open(TTraceEvent::Reconnect);
  ExchangeHandshake(REQUEST_RECONNECT);
}

// ---- Login and logout -------------------------------------------------------------

void TRemoteClient::SendLogin() {
  // The block's size is written before its bytes. The refusal code is not examined here: Login
  // reads it from the transport after this returns.
  TRemoteMessage& request = transport_.Request();
  request.Reset(REQUEST_LOGIN);
  const std::vector<uint8_t> block =
      RemoteLoginBlock(session_.Engine, Settings.User, Settings.Password, transport_.Cipher);
  request.WriteU32(static_cast<uint32_t>(block.size()));
  request.WriteValue(block.data(), block.size());
  transport_.Pack();
  transport_.Send();
  transport_.Receive();
}

// Sends the stored name and password, or asks OnLogin first when either is empty. An invalid-login
// refusal clears both, so the next round asks. The third refusal disconnects and raises: starting
// with empty settings the hook is called up to three times, starting with filled ones up to twice.
void TRemoteClient::Login() {
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  TTrimOnExit trim(transport_);
  bool ask = Settings.User.empty() || Settings.Password.empty();
  int refusals = 0;
  for (;;) {
    if (ask && (Settings.User.empty() || Settings.Password.empty())) {
      // A missing hook counts as a refusal to go on, so empty credentials without a hook end in
      // the invalid-login error instead of being sent.
      const bool go_on = Hooks.OnLogin && Hooks.OnLogin(Settings.User, Settings.Password);
      Settings.User = ShortText(Settings.User);
      Settings.Password = ShortText(Settings.Password);
      if (!go_on) {
        Disconnect();
        transport_.RaiseWithAddress(TARN_REMOTEINVLOGIN);
      }
    }
    SendLogin();
    const uint16_t code = transport_.ReplyCode();
    if (code == 0) {
      logged_in_ = true;
      StartPing();
      return;
    }
    // Any other refusal would not be cured by a different name or password, so it ends the login
    // at once, with the server's own code.
    if (code != TARN_REMOTEINVLOGIN) {
      Disconnect();
      transport_.RaiseWithAddress(code, Settings.User);
    }
    Settings.User.clear();
    Settings.Password.clear();
    if (++refusals == kLoginTries) {
      Disconnect();
      transport_.RaiseWithAddress(TARN_REMOTEINVLOGIN);
    }
    ask = true;
  }
}

void TRemoteClient::Logout() {
  if (!logged_in_) return;
  StopPing();
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  try {
    TTrimOnExit trim(transport_);
    // This stands inside the try because reconnecting can throw, for example when the hook
    // declines. That must not escape from Logout.
    EnsureConnected();
    transport_.Request().Reset(REQUEST_LOGOUT);
    transport_.Pack();
    try {
      // No reply is awaited. If the send fails, the packed request is still in the buffer and goes
      // out once more after a reconnect.
      transport_.Send();
    } catch (const rtl::Exception&) {
      Reconnect();
      transport_.Send();
    }
  } catch (...) {
    // Logging out never fails: the session ends disconnected either way.
  }
  logged_in_ = false;
  Disconnect();
}

// The server reads these values by position, so their order and widths must stay as they are.
void TRemoteClient::SendSessionParams() {
  Call(REQUEST_SESSIONPARAMS, [&](TRemoteMessage& m) {
    m.WriteBool(session_.ForceBufferFlush);
    m.WriteBool(session_.StrictChangeDetection);
    m.WriteU8(session_.LockRetryCount);
    m.WriteI16(session_.LockWaitTime);
    m.WriteU8(static_cast<uint8_t>(session_.LockProtocol));
    m.WriteU16(session_.ProgressSteps);
  });
}

// Before login there is nothing to tell the server: the values are read from the session when
// SendSessionParams is called.
void TRemoteClient::SessionParamsChanged() {
  if (logged_in_) SendSessionParams();
}

// ---- Ping -------------------------------------------------------------------------

void TRemoteClient::SetRemotePing(bool on) {
  if (on == ping_) return;
  ping_ = on;
  if (on)
    StartPing();
  else
    StopPing();
}

void TRemoteClient::SetRemotePingInterval(uint16_t seconds) {
  if (seconds == ping_interval_) return;
  ping_interval_ = seconds;
  // Restarts the timer so that the new interval takes effect at once. StartPing does nothing
  // unless the client is logged in with pinging switched on.
  StartPing();
}

void TRemoteClient::StartPing() {
  if (!logged_in_ || !ping_) return;
  // The timer is stopped before its interval and handler are replaced. Seconds become
  // milliseconds, so 60 gives 60000, and the largest uint16_t value, 65535, gives 65535000, which
  // fits an int32_t.
  StopPing();
  ping_timer_.SetInterval(static_cast<int32_t>(ping_interval_) * 1000);
  ping_timer_.SetOnTimer([this](TThreadTimer*) { Ping(); });
  ping_timer_.SetEnabled(true);
}

void TRemoteClient::StopPing() { ping_timer_.SetEnabled(false); }

// A busy session needs no keep-alive: the tick is skipped.  A lost connection
// is left for the next call to restore on its own thread.
void TRemoteClient::Ping() {
  // The lock is only tried, never waited for, so a long request does not hold up the timer's
  // thread.
  std::unique_lock<os::TCriticalSection> lock(request_lock_, std::try_to_lock);
  if (!lock.owns_lock() || !transport_.Connected()) return;
  TTrimOnExit trim(transport_);
  transport_.Pinging = true;
  try {
    transport_.Request().Reset(REQUEST_PING);
    transport_.Pack();
    transport_.SendUnanswered(transport_.Request());
  } catch (...) {
    // A failed ping means a dead link: it is closed, and the next request reports it.
    transport_.Close();
  }
  // Reached after success and after a failure alike, since the handler above swallows the
  // exception.
  transport_.Pinging = false;
}

// ---- The call pattern -------------------------------------------------------------

int TRemoteClient::Exchange() {
  // Separates the two kinds of failure. False means Send itself threw, and the request may be
  // repeated; true means only the reply is missing.
  bool delivered = false;
  try {
    transport_.Send();
    delivered = true;
    return transport_.Receive();
  } catch (const rtl::Exception&) {
    if (delivered) {
      // The server has the request: it is never sent twice.
      if (!transport_.Connected()) Reconnect();
      // The caller still gets the original error even when the reconnect succeeded, since the
      // outcome of the request is unknown. If Reconnect throws, its exception is raised instead.
      throw;
    }
  }
  // This second attempt is outside the try, so another failure goes straight to the caller and
  // there is no third.
  Reconnect();
  transport_.Send();
  return transport_.Receive();
}

void TRemoteClient::Call(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
                         const std::function<void(TRemoteMessage&)>& read,
                         const TRemoteCallbackServer& callbacks) {
  // Held until the reply has been read, because write and read work directly on the transport's
  // shared messages. Both therefore run under the lock.
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  TTrimOnExit trim(transport_);
  EnsureConnected();
  transport_.ProgressStep = session_.GetProgressStep();
  TRemoteMessage& request = transport_.Request();
  request.Reset(code);
  // An empty write is allowed and sends a request with no values. It runs after EnsureConnected,
  // so it can rely on ServerVersion when choosing what to write.
  if (write) write(request);
  transport_.Pack();
  int kind = Exchange();
  // A result of 0 or more is a callback kind that the caller must serve, while a negative one
  // means the final reply is in. One request can bring several callbacks before its reply.
  while (kind >= 0) {
    if (!callbacks || !callbacks(static_cast<TRemoteCallbackKind>(kind), transport_)) {
      // The server waits for an answer nobody here can give: the connection
      // cannot go on.
      Disconnect();
      transport_.RaiseWithAddress(TARN_REMOTECALLBACKERR);
    }
    kind = transport_.Receive();
  }
  // An error reply raises here, so read sees only the values of a successful one.
  transport_.CheckReplyError();
  if (read) read(transport_.Reply());
}

// ---- A request sent ahead ---------------------------------------------------------

void TRemoteClient::SendAhead(const TReadAheadOwner* owner, uint16_t code,
                              const std::function<void(TRemoteMessage&)>& write,
                              const TRemoteCallbackServer& callbacks) {
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  TTrimOnExit trim(transport_);
  // Unlike Call, this does not reconnect. Reading ahead is optional work, and the owner's later
  // Call restores the link when the data is really needed.
  if (!transport_.Connected()) return;
  transport_.ProgressStep = session_.GetProgressStep();
  TRemoteMessage& request = transport_.Request();
  request.Reset(code);
  // Called without a test for empty, so write must hold a function here; an empty std::function
  // would throw.
  write(request);
  transport_.Pack();
  try {
    transport_.SendAhead(owner, callbacks);
  } catch (const ETarnEngineError&) {
    // The link is gone (Send closed it): the owner's next call reconnects.
  }
}

bool TRemoteClient::TakeAhead(const TReadAheadOwner* owner, const std::function<void(TRemoteMessage&)>& read) {
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  // A null owner is rejected first, since it could otherwise compare equal to an outstanding owner
  // that is null.
  if (!owner || transport_.OutstandingOwner() != owner) return false;
  TTrimOnExit trim(transport_);
  // A result of 0 or more is a callback that was not served while receiving. The server would go
  // on waiting for its answer, so the connection is given up.
  if (transport_.ReceiveOutstanding() >= 0) {
    Disconnect();
    transport_.RaiseWithAddress(TARN_REMOTECALLBACKERR);
  }
  // An error reply is not raised here. The owner repeats the request with Call, which raises the
  // error if it occurs again.
  if (!transport_.Connected() || transport_.ReplyCode() != 0) return false;
  if (read) read(transport_.Reply());
  return true;
}

void TRemoteClient::DropAhead(const TReadAheadOwner* owner) {
  std::lock_guard<os::TCriticalSection> lock(request_lock_);
  // The owner test keeps one reader from discarding a request that another has sent ahead.
  if (!owner || transport_.OutstandingOwner() != owner) return;
  TTrimOnExit trim(transport_);
  transport_.SettleOutstanding();
}

// ---- Session operations -----------------------------------------------------------

void TRemoteClient::AddPassword(const std::string& text) {
  Call(REQUEST_ADDPASSWORD, [&](TRemoteMessage& m) { m.WriteText(text); });
}

void TRemoteClient::RemovePassword(const std::string& text) {
  Call(REQUEST_DELPASSWORD, [&](TRemoteMessage& m) { m.WriteText(text); });
}

// The empty braces make an empty write function, which Call skips, so the request carries its code
// alone.
void TRemoteClient::RemoveAllPasswords() { Call(REQUEST_DELALLPASSWORDS, {}); }

TRemoteSession::TOpenedDatabase TRemoteClient::OpenDataDir(const std::string& name,
                                                           bool keep_tables_open) {
  TOpenedDatabase opened;
  Call(
      REQUEST_OPENDATADIR,
      [&](TRemoteMessage& m) {
        m.WriteText(name);
        if (ServerVersion() >= kKeepTablesOpenVersion) m.WriteBool(keep_tables_open);
      },
      [&](TRemoteMessage& r) {
        // The handle comes before the read-only flag in the reply. If the call raises, read does
        // not run and nothing is returned.
        opened.Handle = r.ReadI32();
        opened.ReadOnly = r.ReadBool();
      });
  return opened;
}

void TRemoteClient::CloseDataDir(const TDataDirectory& database) {
  Call(REQUEST_CLOSEDATADIR, [&](TRemoteMessage& m) { m.WriteI32(database.RemoteHandle); });
}

void TRemoteClient::GetTableNames(const TDataDirectory& database, std::vector<std::string>& names) {
  Call(
      REQUEST_GETTABLENAMES, [&](TRemoteMessage& m) { m.WriteI32(database.RemoteHandle); },
      [&](TRemoteMessage& r) { names = r.ReadTextList(); });
}

void TRemoteClient::StartTransaction(const TDataDirectory& database,
                                     const std::vector<std::string>* table_list) {
  Call(REQUEST_STARTTRANS, [&](TRemoteMessage& m) {
    m.WriteI32(database.RemoteHandle);
    // An older server gets the handle alone, and a table list passed by the caller is not sent to
    // it.
    if (ServerVersion() < kTransactionTablesVersion) return;
    // A null list is sent as an empty one, because a newer server expects the value to be present.
    m.WriteTextList(table_list ? *table_list : std::vector<std::string>());
  });
}

void TRemoteClient::CommitTransaction(const TDataDirectory& database, bool force_os_flush,
                                      bool end_transaction) {
  Call(REQUEST_COMMITTRANS, [&](TRemoteMessage& m) {
    // On the wire end_transaction comes before force_os_flush, the reverse of the parameter order.
    // Both are booleans, so the compiler would not notice a swap.
    m.WriteI32(database.RemoteHandle);
    m.WriteBool(end_transaction);
    m.WriteBool(force_os_flush);
  });
}

void TRemoteClient::RollbackTransaction(const TDataDirectory& database) {
  Call(REQUEST_ROLLBACKTRANS, [&](TRemoteMessage& m) { m.WriteI32(database.RemoteHandle); });
}

bool TRemoteClient::TableExists(const TDataDirectory& database, const std::string& name) {
  // This and the three operations below hand the client itself to free functions and return their
  // result unchanged.
  return RemoteTableExists(*this, database, name);
}

bool TRemoteClient::Backup(TDataDirectory& database, const std::string& file_name,
                           const std::string& description, bool log_wanted, bool progress_wanted,
                           const std::vector<std::string>& tables, int level) {
  return RemoteBackup(*this, database, file_name, description, log_wanted, progress_wanted, tables,
                      level);
}

bool TRemoteClient::GetBackupInfo(const TDataDirectory& database, const std::string& file_name,
                                  std::string& description, std::vector<std::string>& tables,
                                  double& backup_time) {
  return RemoteGetBackupInfo(*this, database, file_name, description, tables, backup_time);
}

bool TRemoteClient::Restore(TDataDirectory& database, const std::string& file_name,
                            const std::vector<std::string>& tables, bool log_wanted,
                            bool progress_wanted) {
  return RemoteRestore(*this, database, file_name, tables, log_wanted, progress_wanted);
}

}  // namespace tarn
