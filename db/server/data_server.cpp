/*
 * Runs the data and admin listeners of a database server and keeps the sessions behind them. Each
 * listener has an acceptor thread, which gives a connection it keeps a thread of its own, listed
 * in links_ until it is joined. A logged-in session can outlive its connection: it stays detached
 * until its client reconnects or, for data sessions, the sweep timer removes it. A second timer
 * starts due scheduled events on separate threads. Links, data sessions, admin sessions, event
 * threads and the log have a mutex each, and threads are joined with the list mutexes released,
 * except for event threads that are already done.
 */
#include "db/server/data_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "db/engine/codec/digest.h"
#include "db/server/base_thread.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/server/admin_thread.h"
#include "db/server/scheduled_events.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "platform/os/clock.h"
#include "platform/os/os_error.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace tarn {

namespace {

// Gives the peer's numeric address, or an empty string when the socket has no peer to ask for or
// the family is neither IPv4 nor IPv6.
std::string PeerAddress(const os::TTcpSocket& socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket.Descriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  // Sized for the longest IPv6 text, which also fits IPv4, and zeroed so that another family
  // yields an empty string.
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

// Order matters here: the configuration gets its log, file name and password before Load, and the
// timers start last because their callbacks read the loaded settings.
TDataServer::TDataServer(TDataEngine& engine, const TServerSettings& settings, TServerClock clock)
    : engine_(engine), settings_(settings), clock_(std::move(clock)) {
  // A caller may pass its own clock to control session ages, event times and uptime; without one
  // the system time is used.
  if (!clock_) clock_ = [] { return rtl::Now(); };
  main_.Address = settings_.MainAddress;
  main_.Port = settings_.MainPort;
  admin_.Address = settings_.AdminAddress;
  admin_.Port = settings_.AdminPort;
  const std::string password =
      settings_.EncryptionPassword.empty() ? std::string(kDefaultConfigPassword) : settings_.EncryptionPassword;
  // At most the first 255 bytes of the password enter the digest. Moving that cut would change the
  // key for longer passwords.
  const TDigest key = DigestString(password.substr(0, 255));
  cipher_ = engine_.CryptoInit(key.data(), key.size());

  configuration_.SetLog([this](const std::string& message) {
    Log(TLogRecordKind::Error, TLogSeverity::Configuration, message);
  });
  configuration_.SetFileName(settings_.ConfigFileName);
  configuration_.SetPassword(settings_.ConfigPassword.empty() ? std::string(kDefaultConfigPassword)
                                                              : settings_.ConfigPassword);
  configuration_.Load();
  configuration_.CheckSessionTempPath();

  sweep_timer_.SetOnTimer([this](TThreadTimer*) { RemoveDeadSessions(); });
  sweep_timer_.SetInterval(SweepIntervalMs());
  sweep_timer_.SetEnabled(true);
  event_timer_.SetOnTimer([this](TThreadTimer*) { CheckScheduledEvents(); });
  // In milliseconds: events are looked at once a minute, so one may start up to about a minute
  // after it falls due.
  event_timer_.SetInterval(60000);
  event_timer_.SetEnabled(true);
}

// Takes things down in order of dependence. The timers go off before the events are joined, since
// a tick could start another one, and the connections end before the sessions are freed, since the
// serving threads still use them.
TDataServer::~TDataServer() {
  event_timer_.SetEnabled(false);
  sweep_timer_.SetEnabled(false);
  WaitForEvents();
  try {
    StopServer();
  } catch (...) {
    // A destructor must not throw; the connections are closed below in any case.
  }
  try {
    StopAdminServer();
  } catch (...) {
    // A destructor must not throw; the connections are closed below in any case.
  }
  CloseAllConnections();
  // Saved after the event and connection threads have been joined, so changes they made to the
  // configuration are included.
  configuration_.Save();
  FreeSessions();
  std::lock_guard<std::mutex> lock(admin_mutex_);
  admin_sessions_.clear();
}

// ---- Listeners ----------------------------------------------------------------------

void TDataServer::StartServer() {
  if (!stopped_) return;
  const std::string port = std::to_string(main_.Port);
  Log(TLogRecordKind::Information, TLogSeverity::ServerStart,
      main_.Address.empty() ? "Starting server on all addresses and port " + port
                            : "Starting server on address " + main_.Address + " and port " + port);
  try {
    // The listener comes first: if it cannot open its port, stopped_ stays true and a later
    // StartServer can try again.
    StartListener(TPort::Main);
    start_time_ = Now();
    stopped_ = false;
    engine_.DoServerStart();
  } catch (const std::exception& e) {
    Log(TLogRecordKind::Error, TLogSeverity::ServerStart,
        "Internal error starting server [" + MessageOf(e) + "]");
    // The failure is logged and still reaches the caller, who must not take the server for
    // running.
    throw;
  }
}

void TDataServer::StopServer() {
  if (stopped_) return;
  const std::string port = std::to_string(main_.Port);
  Log(TLogRecordKind::Information, TLogSeverity::ServerStop,
      main_.Address.empty() ? "Stopping server on all addresses and port " + port
                            : "Stopping server on address " + main_.Address + " and port " + port);
  // Set before the listener stops, so GetUpTime already answers -1 and GetConnectedSessionCount 0
  // while the connections are being closed.
  stopped_ = true;
  StopListener(TPort::Main);
  engine_.DoServerStop();
}

void TDataServer::StartAdminServer() {
  // The admin side has no flag like stopped_; whether its listener is active is its whole state.
  // It runs independently of the data server.
  if (admin_.Active) return;
  const std::string port = std::to_string(admin_.Port);
  Log(TLogRecordKind::Information, TLogSeverity::ServerStart,
      admin_.Address.empty() ? "Starting admin server on all addresses and port " + port
                             : "Starting admin server on address " + admin_.Address + " and port " + port);
  try {
    StartListener(TPort::Admin);
  } catch (const std::exception& e) {
    Log(TLogRecordKind::Error, TLogSeverity::ServerStart,
        "Internal error starting admin server [" + MessageOf(e) + "]");
    throw;
  }
}

void TDataServer::StopAdminServer() {
  if (!admin_.Active) return;
  const std::string port = std::to_string(admin_.Port);
  Log(TLogRecordKind::Information, TLogSeverity::ServerStop,
      admin_.Address.empty() ? "Stopping admin server on all addresses and port " + port
                             : "Stopping admin server on address " + admin_.Address + " and port " + port);
  StopListener(TPort::Admin);
}

void TDataServer::StartListener(TPort port) {
  TListener& l = port == TPort::Main ? main_ : admin_;
  // An empty address means all IPv4 addresses of the machine.
  const std::string address = l.Address.empty() ? std::string("0.0.0.0") : l.Address;
  if (!l.Socket.Listen(address, l.Port, 64)) {
    // Read at once, before another system call can overwrite the error number.
    const int error = os::GetLastSocketError();
    const std::string where = address + ":" + std::to_string(l.Port) + " (" + std::strerror(error) + ")";
    TErrorValues values;
    values.RemoteName = where;
    RaiseEngineError(TARN_REMOTECONNECT, values);
  }
  // With port 0 the system picks a free port; the real number is kept here, so a later restart
  // asks for the same one.
  l.Port = l.Socket.Port();
  // Must be cleared before the thread starts: after an earlier stop it is still true, and
  // AcceptLoop would return at once.
  l.Stop = false;
  l.Active = true;
  l.Acceptor = std::thread([this, port] { AcceptLoop(port); });
}

// Ends one listener and its connections, leaving the other port's alone. On return the acceptor
// and the serving threads of this port have been joined.
void TDataServer::StopListener(TPort port) {
  TListener& l = port == TPort::Main ? main_ : admin_;
  if (!l.Active) return;
  l.Stop = true;
  // The acceptor is joined before its socket closes, so Accept does not run on a closed socket.
  // From here on no new link can appear for this port, which makes the sweep of links_ below
  // complete.
  if (l.Acceptor.joinable()) l.Acceptor.join();
  l.Socket.Close();
  l.Active = false;
  std::list<std::pair<TPort, TLink>> ending;
  {
    // All links are told to terminate before the first is joined, so they wind down side by side.
    // The joins wait until the mutex is free again, because the other listener's acceptor needs
    // it.
    std::lock_guard<std::mutex> lock(links_mutex_);
    for (auto& [p, link] : links_)
      if (p == port) link.Thread->Terminate();
    for (auto it = links_.begin(); it != links_.end();) {
      if (it->first == port) {
        // The iterator steps on before its node leaves the list. Splicing moves the node without
        // copying it, so the thread object stays where its runner expects it.
        ending.splice(ending.end(), links_, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& [p, link] : ending)
    if (link.Runner.joinable()) link.Runner.join();
}

// Ends the connections of both ports in the same two steps as StopListener, but stops no acceptor,
// so the listeners have to be stopped first.
void TDataServer::CloseAllConnections() {
  std::list<std::pair<TPort, TLink>> ending;
  {
    std::lock_guard<std::mutex> lock(links_mutex_);
    for (auto& [p, link] : links_) link.Thread->Terminate();
    ending.splice(ending.end(), links_);
  }
  for (auto& [p, link] : ending)
    if (link.Runner.joinable()) link.Runner.join();
}

// Joins and frees the links whose threads have finished. With all set it takes running ones too,
// and then waits for them to end by themselves, since it does not tell them to terminate.
void TDataServer::ReapLinks(bool all) {
  std::list<std::pair<TPort, TLink>> ended;
  {
    std::lock_guard<std::mutex> lock(links_mutex_);
    for (auto it = links_.begin(); it != links_.end();) {
      if (all || it->second.Thread->Finished()) {
        ended.splice(ended.end(), links_, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& [p, link] : ended)
    if (link.Runner.joinable()) link.Runner.join();
}

// How many links of a port may wait for a login at once: half the admin links, or for data the
// connection limit, but no fewer than kMinPendingLinks.
int TDataServer::PendingLinkShare(bool admin) {
  if (admin) return kAdminLinks / 2;
  return std::max(kMinPendingLinks, static_cast<int>(configuration_.GetSettings().ConnectionLimit));
}

// Makes room for a newcomer by closing the link that has waited longest for its login. With a
// share of 100 and 99 waiting nothing happens; with 100 waiting the oldest is closed. Links that
// have logged in are not touched.
void TDataServer::ClosePendingBeyondShare(TPort port) {
  const int share = PendingLinkShare(port == TPort::Admin);
  TLogDetails details;
  {
    std::lock_guard<std::mutex> lock(links_mutex_);
    int pending = 0;
    TBaseThread* oldest = nullptr;
    for (auto& [p, link] : links_) {
      if (p != port || !link.Thread->AwaitsLogin()) continue;
      ++pending;
      if (!oldest || link.Thread->AwaitingSince() < oldest->AwaitingSince()) oldest = link.Thread.get();
    }
    // One that reached its deadline meanwhile has closed itself: either way
    // a place is free.
    if (pending < share || !oldest || !oldest->CloseAwaitingLogin()) return;
    // The address is copied under the lock, because the link may be reaped as soon as the mutex is
    // released.
    details.RemoteAddress = oldest->RemoteAddress();
  }
  Log(TLogRecordKind::Warning, TLogSeverity::ConnectionRejected,
      "Connection closed, too many connections waiting for a login", details);
}

// Counts links that have finished but are not yet reaped as well, which is why AcceptLoop reaps
// before it counts.
int TDataServer::LinkCount(TPort port) {
  std::lock_guard<std::mutex> lock(links_mutex_);
  return static_cast<int>(std::count_if(links_.begin(), links_.end(),
                                        [port](const auto& entry) { return entry.first == port; }));
}

void TDataServer::AcceptLoop(TPort port) {
  TListener& l = port == TPort::Main ? main_ : admin_;
  while (!l.Stop) {
    // The wait is limited so that the loop gets to look at Stop even when no client comes.
    os::TTcpSocket socket = l.Socket.Accept(100);
    // Done on each pass, with or without a new client, so ended threads do not pile up on a quiet
    // server.
    ReapLinks(false);
    if (!socket.IsOpen()) continue;
    // Worked out afresh for each connection, so a changed ConnectionLimit holds from the next one
    // on. A limit of 100 gives 100 places for logged-in users, the share for those still waiting,
    // and kExtraDataLinks on top.
    const int limit = port == TPort::Main ? configuration_.GetSettings().ConnectionLimit +
                                                PendingLinkShare(false) + kExtraDataLinks
                                          : kAdminLinks;
    // Read before the socket moves into its thread object, and needed for the rejection message
    // too.
    const std::string address = PeerAddress(socket);
    ClosePendingBeyondShare(port);
    if (LinkCount(port) >= limit) {
      TLogDetails details;
      details.RemoteAddress = address;
      Log(TLogRecordKind::Warning, TLogSeverity::ConnectionRejected,
          "Connection rejected, max connections reached", details);
      continue;  // the socket closes here
    }
    std::unique_ptr<TBaseThread> thread;
    if (port == TPort::Main) {
      thread = std::make_unique<TServerThread>(*this, std::move(socket), address);
    } else {
      thread = std::make_unique<TAdminThread>(*this, std::move(socket), address);
    }
    // Moving the unique_ptr into the list does not move the object, so this pointer stays good.
    // The object is freed only after its runner has been joined.
    TBaseThread* raw = thread.get();
    std::lock_guard<std::mutex> lock(links_mutex_);
    links_.emplace_back(port, TLink{std::move(thread), std::thread([raw] { raw->Run(); })});
  }
}

// Gives whole seconds since the start, or -1 while stopped.
int32_t TDataServer::GetUpTime() const {
  if (stopped_) return -1;
  // Times are in days, hence the 86400. The small addition keeps rounding from losing a second: a
  // difference that comes out as 9.9999997 must give 10, not 9.
  return static_cast<int32_t>((Now() - start_time_) * 86400.0 + 1e-6);
}

// ---- Log ----------------------------------------------------------------------------

void TDataServer::Log(TLogRecordKind kind, TLogSeverity category, const std::string& message,
                      const TLogDetails& details) {
  // The record is built before the lock is taken, so only the engine's call is serialized. The
  // request name is looked up only when there is a code or the message is about a request.
  const TLogRecord record = MakeLogRecord(Now(), kind, category, message, details,
                                          details.RequestCode || category == TLogSeverity::Request
                                              ? engine_.GetRequestName(details.RequestCode)
                                              : std::string());
  std::lock_guard<std::mutex> lock(log_mutex_);
  engine_.DoServerLogEvent(record);
}

int32_t TDataServer::GetLogCount() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return engine_.DoServerLogCount();
}

// Counting and reading lock separately, so the log may change between GetLogCount and this call.
TLogRecord TDataServer::GetLogRecord(int32_t number) {
  TLogRecord record;
  std::lock_guard<std::mutex> lock(log_mutex_);
  engine_.DoServerLogRecord(number, record);
  return record;
}

// ---- Data sessions ------------------------------------------------------------------

TServerSession* TDataServer::AddSession(TServerThread& thread) {
  // Creates a session for a new connection. It has no user name yet, and that is what makes
  // DisconnectSession free it if the client leaves before logging in.
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  sessions_.push_back(std::make_unique<TServerSession>(*this));
  TServerSession* session = sessions_.back().get();
  session->Attach(thread);
  thread.BindHooks(*session);
  // Counts attached sessions whether logged in or not, unlike LoggedInCount. Each attach adds one
  // and each detach of an attached session takes one away.
  ++connected_count_;
  session->DoConnect();
  return session;
}

bool TDataServer::LoginSession(TServerSession& session, const std::string& user) {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  // The check and the naming happen under one lock, so two logins at the same moment cannot both
  // take the last place. With a limit of 100, the login that finds 100 others is refused.
  if (LoggedInCount() >= configuration_.GetSettings().ConnectionLimit) return false;
  session.UserName = user;
  // The handle tells several sessions of one user apart: bob with handle 7 becomes "bob_7".
  session.Engine().SessionName = user + "_" + std::to_string(session.Handle());
  session.DoLogin();
  return true;
}

TDataServer::TReconnect TDataServer::ReconnectSession(TServerThread& thread, uint32_t handle) {
  // Gives a detached session back to its client. The handle alone is not enough: client id and
  // process number must match, and a mismatch gets the same answer as an unknown handle.
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  for (auto& s : sessions_) {
    if (s->Handle() != handle) continue;
    if (s->UserName.empty() || s->RemoveWhenDetached || !rtl::SameText(s->ClientId, thread.ClientId()) ||
        s->ProcessNumber != thread.ProcessNumber())
      return TReconnect::NotFound;
    if (s->IsAttached()) {
      // The old connection still holds the session, perhaps because its end has not been noticed
      // yet. It is closed, and the client can try again once its thread has detached the session.
      s->Thread->CloseConnection();
      return TReconnect::Busy;
    }
    s->Attach(thread);
    thread.BindHooks(*s);
    ++connected_count_;
    s->DoReconnect();
    return TReconnect::Attached;
  }
  return TReconnect::NotFound;
}

// The caller must hold sessions_mutex_ and drop its iterators afterwards, since the erase shifts
// the vector.
void TDataServer::FreeSession(std::vector<std::unique_ptr<TServerSession>>::iterator it) {
  try {
    // Destroyed ahead of the erase, so that a failure caught here is logged and the empty slot
    // still goes.
    it->reset();
  } catch (const std::exception& e) {
    Log(TLogRecordKind::Error, TLogSeverity::Disconnect,
        "Internal error removing session [" + MessageOf(e) + "]");
  }
  sessions_.erase(it);
}

bool TDataServer::DisconnectSession(TServerSession* session) {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  // Only the pointer value is compared, so a session that was already freed is simply not found
  // and the answer is false.
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [session](const auto& s) { return s.get() == session; });
  if (it == sessions_.end()) return false;
  // Counted before Detach, because afterwards the session no longer tells that it was attached.
  if (session->IsAttached()) --connected_count_;
  // Set by AdminRemoveSession. Without a name the session is freed below and cannot be
  // reconnected; a named one stays in the list for ReconnectSession.
  if (session->RemoveWhenDetached) session->UserName.clear();
  session->Detach();
  if (session->UserName.empty()) FreeSession(it);
  return true;
}

// Frees the session whether or not it is logged in, where DisconnectSession would keep a logged-in
// one for reconnecting.
bool TDataServer::RemoveSession(TServerSession* session) {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [session](const auto& s) { return s.get() == session; });
  if (it == sessions_.end()) return false;
  session->UserName.clear();
  if (session->IsAttached()) --connected_count_;
  session->Detach();
  FreeSession(it);
  return true;
}

// Only a preview: the place can be gone a moment later, so LoginSession checks the limit again.
bool TDataServer::CanAcceptConnection() {
  const uint16_t limit = configuration_.GetSettings().ConnectionLimit;
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  return LoggedInCount() < limit;
}

// Links that wait for a login are bounded by their share instead.
int TDataServer::LoggedInCount() {
  // LoginSession and CanAcceptConnection already hold this mutex when they call, so it has to be
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  return static_cast<int>(std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) {
    return s->IsAttached() && !s->UserName.empty();
  }));
}

int32_t TDataServer::GetSessionCount() {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  return static_cast<int32_t>(sessions_.size());
}

int32_t TDataServer::GetConnectedSessionCount() {
  if (stopped_) return 0;
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  return connected_count_;
}

// n counts from 1, so 1 reads the first element; anything outside the list gives false. Positions
// shift when a session is freed, so a caller should go on with the handle.
bool TDataServer::GetSessionInfo(int32_t n, TSessionInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  if (n < 1 || n > static_cast<int32_t>(sessions_.size())) return false;
  const TServerSession& s = *sessions_[static_cast<std::size_t>(n - 1)];
  info.Handle = s.Handle();
  info.CreationTime = s.CreationTime;
  info.LastContact = s.LastContact;
  info.UserName = s.UserName;
  info.CurrentAddress = s.CurrentAddress;
  info.LastAddress = s.LastAddress;
  info.Encrypted = s.Encrypted;
  return true;
}

bool TDataServer::AdminDisconnectSession(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  for (auto& s : sessions_) {
    if (s->Handle() != handle) continue;
    // The serving thread ends the connection and leaves the session dead.
    if (s->IsAttached()) s->Thread->CloseConnection();
    // Also true for a session that was already detached: the handle was found and there is nothing
    // left to close.
    return true;
  }
  return false;
}

bool TDataServer::AdminRemoveSession(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    TServerSession* s = it->get();
    if (s->Handle() != handle) continue;
    if (s->IsAttached()) {
      // The serving thread still uses the session, so it is not freed here. The flag is set before
      // the connection closes, so that DisconnectSession sees it and frees the session then.
      s->RemoveWhenDetached = true;
      s->Thread->CloseConnection();
    } else {
      // The user's connection is given back while the session still has the name.
      configuration_.RemoveUserConnection(s->UserName);
      s->UserName.clear();
      s->Detach();
      FreeSession(it);
    }
    return true;
  }
  return false;
}

void TDataServer::RemoveDeadSessions() {
  const TConfigSettings settings = configuration_.GetSettings();
  // A dead session keeps locks and a transaction: it goes once its client has
  // been silent for the idle time-out (or the configured lifetime, if shorter).
  double lifetime = settings.IdleConnectionTimeout;
  // The shorter time wins: 300 seconds idle and a lifetime of 43200 give 300. A lifetime of 0
  // leaves the idle time-out alone in charge.
  if (settings.DisconnectedSessionLifetime != 0)
    lifetime = std::min<double>(lifetime, settings.DisconnectedSessionLifetime);
  // One that holds a transaction or locks goes sooner: every writer its locks
  // keep out would wait for it.
  const double grace = std::max(settings_.DeadSessionGrace, 0);
  const double now = Now();
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  // Freeing a session invalidates the iterators, so after each removal the scan starts again from
  // the front, with a new count of the dead.
  for (bool removed = true; removed;) {
    removed = false;
    int dead = 0;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      TServerSession* s = it->get();
      if (s->IsAttached()) continue;
      ++dead;
      const double age = (now - s->LastContact) * 86400.0;
      // The age is tested first, so HoldsLocks is asked only past the grace. With a grace of 30, a
      // session silent for 40 seconds that holds locks goes, though the lifetime may be 300.
      const bool blocking = age > grace && s->HoldsLocks();
      // The limit works by list order, not by age: with a limit of 64 the 65th detached session
      // found is removed, however recently its client was heard.
      if (dead <= settings.DisconnectedSessionLimit && age <= lifetime && !blocking) continue;
      TLogDetails details;
      details.RemoteAddress = s->LastAddress;
      details.UserName = s->UserName;
      details.SessionId = s->Handle();
      Log(TLogRecordKind::Warning, TLogSeverity::DeadSession,
          blocking ? "Dead session holding locks rolled back and removed" : "Dead session removed", details);
      s->DoLogout();
      FreeSession(it);
      removed = true;
      break;
    }
  }
}

void TDataServer::FreeSessions() {
  std::lock_guard<std::recursive_mutex> lock(sessions_mutex_);
  while (!sessions_.empty()) {
    try {
      sessions_.pop_back();
    } catch (...) {
      // A session failing as it goes is gone all the same; the rest must still be freed.
    }
  }
  // The sessions were dropped without being detached one by one, so the count is reset here.
  connected_count_ = 0;
}

// ---- Admin sessions -----------------------------------------------------------------

uint32_t TDataServer::NewAdminHandle() {
  // Each thread has its own generator, seeded once at first use.
  static thread_local std::mt19937 generator{std::random_device{}()};
  for (;;) {
    // Keeps 31 bits, so the handle stays positive in a signed 32-bit field. The mask can produce
    // 0, as from 0x80000000, and then another number is drawn.
    const uint32_t id = generator() & 0x7fffffffu;
    if (id == 0) continue;
    // Walks the session list without locking, so the caller must hold admin_mutex_, as
    // AddAdminSession does.
    if (std::none_of(admin_sessions_.begin(), admin_sessions_.end(),
                     [id](const auto& s) { return s->Handle() == id; }))
      return id;
  }
}

TAdminSession* TDataServer::AddAdminSession(TAdminThread& thread) {
  std::lock_guard<std::mutex> lock(admin_mutex_);
  admin_sessions_.push_back(std::make_unique<TAdminSession>(*this, NewAdminHandle()));
  TAdminSession* session = admin_sessions_.back().get();
  session->Attach(thread);
  return session;
}

void TDataServer::LoginAdminSession(TAdminSession& session, const std::string& user) {
  // Other threads read the name under this mutex when they look for a session to reconnect.
  std::lock_guard<std::mutex> lock(admin_mutex_);
  session.UserName = user;
}

// Follows ReconnectSession's rules for admin sessions: only a logged-in session of the same client
// and process is found, and one still attached has its old connection closed and answers Busy.
TDataServer::TReconnect TDataServer::ReconnectAdminSession(TAdminThread& thread, uint32_t handle) {
  std::lock_guard<std::mutex> lock(admin_mutex_);
  for (auto& s : admin_sessions_) {
    if (s->Handle() != handle) continue;
    if (s->UserName.empty() || !rtl::SameText(s->ClientId, thread.ClientId()) ||
        s->ProcessNumber != thread.ProcessNumber())
      return TReconnect::NotFound;
    if (s->IsAttached()) {
      s->Thread->CloseConnection();
      return TReconnect::Busy;
    }
    s->Attach(thread);
    return TReconnect::Attached;
  }
  return TReconnect::NotFound;
}

void TDataServer::DisconnectAdminSession(TAdminSession* session) {
  std::lock_guard<std::mutex> lock(admin_mutex_);
  auto it = std::find_if(admin_sessions_.begin(), admin_sessions_.end(),
                         [session](const auto& s) { return s.get() == session; });
  if (it == admin_sessions_.end()) return;
  session->Detach();
  // A logged-in admin session stays in the list for its client to reconnect; one that never logged
  // in goes at once.
  if (session->UserName.empty()) admin_sessions_.erase(it);
}

void TDataServer::RemoveAdminSession(TAdminSession* session) {
  std::lock_guard<std::mutex> lock(admin_mutex_);
  auto it = std::find_if(admin_sessions_.begin(), admin_sessions_.end(),
                         [session](const auto& s) { return s.get() == session; });
  if (it == admin_sessions_.end()) return;
  session->UserName.clear();
  session->Detach();
  admin_sessions_.erase(it);
}

// To be called after the settings change, because the timer keeps its old interval otherwise. The
// sweep reads its other limits anew each time.
void TDataServer::SettingsChanged() { sweep_timer_.SetInterval(SweepIntervalMs()); }

// The sweep runs at least as often as the grace of dead sessions that hold
// locks (also where SessionSweepInterval 0 turns the sweep off), so that
// such a session goes within twice its grace.
int TDataServer::SweepIntervalMs() {
  // An interval of 30 with a grace of 10 gives 10000 ms, and so does an interval of 0 with that
  // grace. With a grace of 0 the interval stands as configured.
  int seconds = configuration_.GetSettings().SessionSweepInterval;
  const int grace = settings_.DeadSessionGrace;
  if (grace > 0 && (seconds <= 0 || grace < seconds)) seconds = grace;
  return seconds * 1000;
}

// ---- Scheduled events ---------------------------------------------------------------

void TDataServer::CheckScheduledEvents() {
  // Works on a copy of the names, so an event deleted meanwhile just fails GetEvent and is
  // skipped.
  std::vector<std::string> names;
  configuration_.GetEventNames(names);
  const double now = Now();
  for (const std::string& name : names) {
    TConfigEvent event;
    if (!configuration_.GetEvent(name, event) || event.Running) continue;
    if (EventDue(event, now)) StartScheduledEvent(name);
  }
}

void TDataServer::StartScheduledEvent(const std::string& name) {
  // Marked running before its thread starts, so that the next check never
  // starts it twice.
  configuration_.SetEventRunning(name, true, Now());
  std::lock_guard<std::mutex> lock(events_mutex_);
  // Threads whose event ended are joined here, so the list stays short.
  for (auto it = event_threads_.begin(); it != event_threads_.end();) {
    // Done is set as the thread's last step, so this join hardly waits although events_mutex_ is
    // held.
    if (*it->Done) {
      it->Runner.join();
      it = event_threads_.erase(it);
    } else {
      ++it;
    }
  }
  // Shared between the list and the thread, so the flag keeps its place when the vector moves or
  // erases its elements.
  auto done = std::make_shared<std::atomic<bool>>(false);
  event_threads_.push_back({done, std::thread([this, name, done] {
                              RunScheduledEvent(name);
                              *done = true;
                            })});
}

// Runs on the event's own thread, where an exception that got out would end the whole process;
// failures are therefore logged here.
void TDataServer::RunScheduledEvent(const std::string& name) {
  const TLogDetails none;
  try {
    Log(TLogRecordKind::Information, TLogSeverity::ScheduledEvent, "Scheduled event " + name + " started");
    // The engine's handler has to report completion; if it leaves this alone, the run is logged as
    // not completed and the event's last run stays as it was.
    bool completed = false;
    engine_.DoServerScheduledEvent(name, completed);
    if (completed) {
      configuration_.SetEventCompleted(name);
      Log(TLogRecordKind::Information, TLogSeverity::ScheduledEvent,
          "Scheduled event " + name + " completed");
    } else {
      Log(TLogRecordKind::Warning, TLogSeverity::ScheduledEvent,
          "Scheduled event " + name + " did not complete");
    }
  } catch (const std::exception& e) {
    Log(TLogRecordKind::Error, TLogSeverity::ScheduledEvent,
        "Scheduled event " + name + " error [" + MessageOf(e) + "]");
  }
  // Reached after success and after a logged error alike. If the mark stayed, CheckScheduledEvents
  // would skip the event from then on.
  configuration_.SetEventRunning(name, false, Now());
}

// Takes the whole list under the lock and joins outside it, so a long event does not keep
// events_mutex_ held.
void TDataServer::WaitForEvents() {
  std::vector<TEventThread> threads;
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    threads.swap(event_threads_);
  }
  for (TEventThread& t : threads)
    if (t.Runner.joinable()) t.Runner.join();
}

// ---- Engine hooks -------------------------------------------------------------------

void* TDataServer::NotifyConnect(bool encrypted, const std::string& address) {
  // The pointer the engine returns is its own data for the session, handed back to it by the later
  // notifications.
  return engine_.DoServerConnect(encrypted, address);
}
void TDataServer::NotifyReconnect(bool encrypted, const std::string& address, void* user_data) {
  engine_.DoServerReconnect(encrypted, address, user_data);
}
void TDataServer::NotifyLogin(const std::string& user, void* user_data) {
  engine_.DoServerLogin(user, user_data);
}
// Passed by reference, so the engine can change or clear its pointer at logout.
void TDataServer::NotifyLogout(void*& user_data) { engine_.DoServerLogout(user_data); }
void TDataServer::NotifyDisconnect(void* user_data, const std::string& address) {
  engine_.DoServerDisconnect(user_data, address);
}

// Registers a factory, so the engine can create this server through TEngineServer without knowing
// the class. Servers made this way get no clock and use the system time.
void InstallDataServer(TDataEngine& engine) {
  engine.SetServerFactory([](TDataEngine& e, const TServerSettings& s) -> std::unique_ptr<TEngineServer> {
    return std::make_unique<TDataServer>(e, s);
  });
}

}  // namespace tarn
