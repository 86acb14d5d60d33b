// TDataServer: the database server of a server engine: the data and admin
// listeners, the connection threads, the registries of data and admin
// sessions, the configuration, the two timers and the log.
//
// Each listener runs an accept loop on a thread of its own; each accepted
// connection gets a thread of its own, kept in the server's list and joined
// when it ends or when the listener stops (never detached).  Accepts are
// bounded.  Links that wait for their login (closed after LoginTimeout) have
// a share of their own, PendingLinkShare: a connection beyond it closes the
// one that has waited longest, so links that never send cannot keep others
// out.  Logged-in links count against ConnectionLimit: the handshake and the
// login refuse beyond it with their own error, whatever waits for a login.
// Beside both the data port serves at most 16 links more (those closing),
// the admin port 16 links in all; a connection beyond is closed at once.
// Refused logins for one user name from one address wait a growing delay
// before their replies (login_refusals.h).
//
// Sessions: every data session is owned by the list; a thread that serves one
// holds a pointer to it.  Only the serving thread or, for a detached session,
// the holder of the list lock frees a session; an administrator's removal of
// an attached session marks it and closes its connection, and the serving
// thread removes it when the connection ends.  The dead-session sweep removes
// detached sessions beyond DisconnectedSessionLimit and those detached for
// longer than IdleConnectionTimeout (or DisconnectedSessionLifetime when that
// is shorter), and, after DeadSessionGrace, those that hold a transaction or
// locks others may wait for: their transactions are rolled back with their
// engine sessions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/protocol/thread_timer.h"
#include "db/server/configuration.h"
#include "db/server/handshake.h"
#include "db/server/login_refusals.h"
#include "db/server/server_log.h"
#include "platform/os/tcp_socket.h"

namespace tarn {

class TBaseThread;
class TServerThread;
class TAdminThread;
class TBaseSession;
class TServerSession;
class TAdminSession;

inline constexpr char kServerIdent[] = "Tarn Server425";
inline constexpr int kExtraDataLinks = 16;
inline constexpr int kAdminLinks = 16;
// The fewest links waiting for a login the data port keeps.
inline constexpr int kMinPendingLinks = 8;

// What the server reads of the clock: the local date and time.  Tests give
// their own.
using TServerClock = std::function<double()>;

struct TSessionInfo {
  uint32_t Handle = 0;
  double CreationTime = 0, LastContact = 0;
  std::string UserName, CurrentAddress, LastAddress;
  bool Encrypted = false;
};

class TDataServer : public TEngineServer {
 public:
  TDataServer(TDataEngine& engine, const TServerSettings& settings, TServerClock clock = {});
  ~TDataServer() override;

  // ---- Listeners -------------------------------------------------------------------
  // Start raises (and logs "Internal error starting server [...]") when the
  // port cannot be bound.
  void StartServer() override;
  void StopServer() override;
  void StartAdminServer() override;
  void StopAdminServer() override;
  // The bound ports (a setting of 0 binds a free one).
  int32_t MainPort() const { return main_.Port; }
  int32_t AdminPort() const { return admin_.Port; }
  bool Stopped() const { return stopped_; }
  const std::string& MainAddress() const { return main_.Address; }
  const std::string& AdminAddress() const { return admin_.Address; }
  // Ends every connection and joins its thread (bounded by the threads
  // themselves: each wait in them ends once its socket is shut down).
  void CloseAllConnections();

  // ---- Facts -----------------------------------------------------------------------
  TDataEngine& Engine() { return engine_; }
  TConfiguration& Configuration() { return configuration_; }
  const TCryptoContext& Cipher() const { return cipher_; }
  bool EncryptedOnly() const { return settings_.EncryptedOnly; }
  int32_t LoginTimeout() const { return settings_.LoginTimeout; }
  TLoginRefusals& LoginRefusals() { return login_refusals_; }
  const std::string& Name() const { return settings_.ServerName; }
  const std::string& Description() const { return settings_.ServerDescription; }
  double Now() const { return clock_(); }
  int32_t GetUpTime() const;

  // ---- Log -------------------------------------------------------------------------
  void Log(TLogRecordKind kind, TLogSeverity category, const std::string& message,
           const TLogDetails& details = {});
  int32_t GetLogCount();
  TLogRecord GetLogRecord(int32_t number);

  // ---- Data sessions -----------------------------------------------------------------
  TServerSession* AddSession(TServerThread& thread);
  // False (nothing changed) when ConnectionLimit logged-in links are served.
  bool LoginSession(TServerSession& session, const std::string& user);
  using TReconnect = tarn::TReconnect;
  TReconnect ReconnectSession(TServerThread& thread, uint32_t handle);
  // The end of a connection: a logged-in session stays as a dead session.
  bool DisconnectSession(TServerSession* session);
  // Logout: the session is freed.
  bool RemoveSession(TServerSession* session);
  // Whether fewer than ConnectionLimit logged-in links are served.
  bool CanAcceptConnection();
  // How many links of the port may wait for a login at once, beside the
  // logged-in ones: as many as ConnectionLimit (at least kMinPendingLinks),
  // so that as many clients as may work can log in at once; on the admin
  // port half its links.
  int PendingLinkShare(bool admin);
  int32_t GetSessionCount();
  int32_t GetConnectedSessionCount();
  bool GetSessionInfo(int32_t n, TSessionInfo& info);
  // Admin requests on a session by handle: disconnect leaves it dead, remove
  // frees it; an attached one is marked and its connection closed.
  bool AdminDisconnectSession(uint32_t handle);
  bool AdminRemoveSession(uint32_t handle);
  // The sweep of dead sessions (the timer calls it; tests may too).
  void RemoveDeadSessions();
  void FreeSessions();

  // ---- Admin sessions ----------------------------------------------------------------
  TAdminSession* AddAdminSession(TAdminThread& thread);
  void LoginAdminSession(TAdminSession& session, const std::string& user);
  TReconnect ReconnectAdminSession(TAdminThread& thread, uint32_t handle);
  void DisconnectAdminSession(TAdminSession* session);
  void RemoveAdminSession(TAdminSession* session);

  // The settings changed: the sweep timer takes the new interval.
  void SettingsChanged();

  // ---- Scheduled events ----------------------------------------------------------------
  // The minute check (the event timer calls it; tests may too): starts each
  // due event on a thread of its own.
  void CheckScheduledEvents();
  // Joins the event threads that ran (all of them, waiting for running ones).
  void WaitForEvents();

  // ---- Hooks of the engine -------------------------------------------------------------
  void* NotifyConnect(bool encrypted, const std::string& address);
  void NotifyReconnect(bool encrypted, const std::string& address, void* user_data);
  void NotifyLogin(const std::string& user, void* user_data);
  void NotifyLogout(void*& user_data);
  void NotifyDisconnect(void* user_data, const std::string& address);

 private:
  struct TLink {
    std::unique_ptr<TBaseThread> Thread;
    std::thread Runner;
  };
  struct TListener {
    std::string Address;
    int32_t Port = 0;
    os::TTcpListener Socket;
    std::thread Acceptor;
    std::atomic<bool> Stop{false};
    bool Active = false;
  };
  enum class TPort { Main, Admin };

  void StartListener(TPort port);
  void StopListener(TPort port);
  void AcceptLoop(TPort port);
  void ReapLinks(bool all);
  int LinkCount(TPort port);
  // Makes room for one more link waiting for a login: when the port's share
  // is taken, the one that has waited longest is closed.
  void ClosePendingBeyondShare(TPort port);
  int LoggedInCount();
  int SweepIntervalMs();
  void FreeSession(std::vector<std::unique_ptr<TServerSession>>::iterator it);
  uint32_t NewAdminHandle();
  void StartScheduledEvent(const std::string& name);
  void RunScheduledEvent(const std::string& name);

  TDataEngine& engine_;
  TServerSettings settings_;
  TServerClock clock_;
  TCryptoContext cipher_;
  TConfiguration configuration_;
  TListener main_, admin_;
  std::atomic<bool> stopped_{true};
  double start_time_ = 0;

  std::mutex links_mutex_;
  std::list<std::pair<TPort, TLink>> links_;

  std::recursive_mutex sessions_mutex_;
  std::vector<std::unique_ptr<TServerSession>> sessions_;
  int32_t connected_count_ = 0;
  std::mutex admin_mutex_;
  std::vector<std::unique_ptr<TAdminSession>> admin_sessions_;
  std::mutex log_mutex_;

  std::mutex events_mutex_;
  struct TEventThread {
    std::shared_ptr<std::atomic<bool>> Done;
    std::thread Runner;
  };
  std::vector<TEventThread> event_threads_;

  TLoginRefusals login_refusals_;

  TThreadTimer sweep_timer_;
  TThreadTimer event_timer_;
};

// Installs the server's factory on the engine: a server engine then makes a
// TDataServer when it is activated.
void InstallDataServer(TDataEngine& engine);

}  // namespace tarn
