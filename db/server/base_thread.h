// TBaseThread: the thread of one client connection, on the data port
// (TServerThread) or the admin port (TAdminThread).
//
// Run serves the connection's requests one after another until the client
// goes, a message is broken, IdleConnectionTimeout passes without a byte, the
// server's LoginTimeout passes before the handshake and login are through
// (counted from the connection, and again from a logout), or another thread
// closes the connection (CloseConnection: the socket is shut down, the
// descriptor stays with this thread).  Reading is bounded: the
// first 20 bytes are checked before anything is allocated, the buffer grows
// only as bytes arrive, a message may not exceed 64 KiB before login, and
// every wait, also in the middle of a message, ends after the time-out.
//
// A handler reads its values with the exact-width readers below (a value of
// another width is 15002), builds its reply with BeginReply and the reply's
// writers and leaves sending to Run.  While a handler waits for the answer to
// a callback (WaitCallbackResponse) the thread serves the client's other
// requests, nested at most four deep; requests that would free an object a
// waiting handler may use are refused with 11308 meanwhile.
//
// Both ports share the handshake (handshake.h) and the dispatch: each port
// gives a table of its requests (request_table.h) with the state and the
// right each needs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/protocol/remote_message.h"
#include "db/server/handshake.h"
#include "db/server/request_table.h"
#include "db/server/server_log.h"
#include "platform/os/tcp_socket.h"

namespace tarn {

class TBaseSession;
class TDataServer;

inline constexpr std::size_t kMessageLimitBeforeLogin = 64 * 1024;
inline constexpr int kMaxCallbackDepth = 4;
// Wrong logins (or a non-administrator's) one link may try before it is closed.
inline constexpr int kLoginTriesPerConnection = 3;

class TBaseThread {
 public:
  TBaseThread(TDataServer& server, os::TTcpSocket socket, std::string remote_address);
  virtual ~TBaseThread();
  TBaseThread(const TBaseThread&) = delete;
  TBaseThread& operator=(const TBaseThread&) = delete;

  // The thread's body: serves the connection to its end.
  void Run();
  // Ends the connection from any thread; the serving thread notices at once.
  void CloseConnection();
  // Closes the connection when it still waits for a login; true when this
  // call closed it (not the thread itself, at its deadline, nor another).
  bool CloseAwaitingLogin();
  // Closes and keeps the thread from serving anything more.
  void Terminate();
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  // Whether the connection is still open without a logged-in session, and
  // since when it waits for one (for the server's share of such links).
  bool AwaitsLogin() const { return !logged_in_ && !closed_ && !terminated_ && !finished_; }
  std::chrono::steady_clock::time_point AwaitingSince() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(awaiting_since_.load()));
  }

  // The connection's facts, fixed once the handshake is through.
  const std::string& RemoteAddress() const { return remote_address_; }
  const std::string& ClientId() const { return client_id_; }
  uint32_t ProcessNumber() const { return process_number_; }
  bool Encrypted() const { return encrypted_; }
  int64_t ClientVersion() const { return client_version_; }
  uint32_t ThreadId() const { return thread_id_; }
  TBaseSession* Session() const { return session_; }
  void SetSession(TBaseSession* session) { session_ = session; }
  TDataServer& Server() { return server_; }

 protected:
  enum class TReceive { Nothing, Message, Broken };

  virtual void StartConnection() {}
  // Logs the end, gives back the user's connection and leaves the session
  // (handshake.cpp); a port that holds more ends that first.
  virtual void EndConnection();
  // Serves one request whose code and values are in Request(), by its entry
  // in the port's table (request_table.h, request_table.cpp).
  void DispatchRequest(uint16_t code);
  virtual const TRequestTable& Requests() const = 0;
  // Whether the code frees an object, refused while a callback waits.
  bool FreesObjects(uint16_t code) const;
  // The right of the request being served, the first time it is asked for
  // (the first database the request names must grant it); else nothing.
  std::optional<TDatabaseRight> TakeRequestRight();
  bool LoggedIn() const;
  // A reply made before its request came: ServePrepared answers its packed
  // bytes when the request received is the one they answer (they go instead
  // of a dispatch), else nullptr.  PrepareNext runs once a reply has gone,
  // before the wait for the next request.
  virtual const std::vector<uint8_t>* ServePrepared() { return nullptr; }
  virtual void PrepareNext() {}

  // ---- Requests -------------------------------------------------------------------
  TReceive ReceiveRequest();
  // Said by a handler whose client sends its next request as soon as it has
  // the reply (a walk read ahead that goes on): the wait for that request
  // first tries for a few microseconds without sleeping.
  void ExpectNextRequestSoon() { next_request_soon_ = true; }
  TRemoteMessage& Request() { return *request_; }
  uint16_t RequestCode() const { return request_code_; }
  uint8_t ReadU8();
  bool ReadBool() { return ReadU8() != 0; }
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
  uint64_t ReadU64();
  int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
  double ReadDouble();
  std::string ReadText(std::size_t max_length = 255);
  std::string ReadBytes(std::size_t max_length);
  // A value of exactly length bytes.
  std::string ReadExact(std::size_t length);
  // The user name and password of a LOGIN request: a length (at most 512), then
  // an enciphered block of two texts each led by its length byte.  A block
  // that does not hold both texts is not well formed.
  struct TLoginBlock {
    std::string user;
    std::string password;
    bool well_formed = false;
  };
  TLoginBlock ReadLoginBlock();
  // A count followed by that many texts; the count is at most max_count.
  std::vector<std::string> ReadTextList(std::size_t max_count, std::size_t max_length = 255);

  // ---- Replies --------------------------------------------------------------------
  void BeginReply(uint16_t result_code = 0);
  TRemoteMessage& Reply() { return *reply_; }
  void ReplyError(const std::exception& error);
  // The values of an error reply after its code: eight texts of the error's
  // context, then (for newer clients) its two integers.
  void WriteErrorValues(TRemoteMessage& m, const std::exception& error) const;
  void ReplyNotLoggedIn();
  // The answer to an accepted CONNECT: the new session's handle, the server's
  // version, for newer clients a 1, and the server's ident.
  void ReplyConnected(uint32_t session_handle);
  void CloseAfterReply() { close_after_reply_ = true; }
  // Makes message the one the handlers' writers write to, and the reply
  // being built the caller's (a prepared reply is built aside this way).
  void SwapReply(std::unique_ptr<TRemoteMessage>& message) { reply_.swap(message); }
  // The options the reply to the request just received is packed with.
  TRemotePackOptions ReplyPackOptions();
  // The compression level replies to the last request are packed at.
  int ReplyLevel() const { return client_level_; }

  // ---- Callbacks ------------------------------------------------------------------
  // Sends a callback of kind with the values write() adds.  A waiting kind
  // then waits for the client's answer and hands it to read(); the result
  // says whether it came.  A failed send of a waiting kind closes the
  // connection.  The handler's own reply is kept aside meanwhile.
  bool Callback(uint16_t kind, bool waits, const std::function<void(TRemoteMessage&)>& write,
                const std::function<void(TRemoteMessage&)>& read = {});
  int CallbackDepth() const { return depth_; }
  // Set while a reply is made before its request: the client waits for
  // nothing then, so a callback raises 11308 instead of going out.
  bool callbacks_barred_ = false;

  // ---- The handshake both ports share (handshake.h, handshake.cpp) -----------------
  void HandleConnectParams();
  void HandleReconnect();
  void HandleLogin();
  void HandleLogout();
  // The port's side of it: its rules and where its sessions live.
  virtual const THandshakeRules& HandshakeRules() const = 0;
  // A new session of the port, attached to this thread.
  virtual TBaseSession* OpenSession() = 0;
  // Attaches this thread to the detached session of that handle.
  virtual TReconnect TakeUpSession(uint32_t handle) = 0;
  // Gives the session its user; false (nothing changed) when the port is full.
  virtual bool EnterSession(const std::string& user) = 0;
  // Logout: the session is freed and the connection closed.
  virtual void RemoveSession() = 0;
  // The connection ended: a logged-in session stays for a reconnect.
  virtual void LeaveSession() = 0;

  // A refused login of the user: its reply waits as the server's memory of
  // refusals says (the wait ends early when the connection closes).
  void DelayRefusedLogin(const std::string& user);
  // A login of the user was accepted: its refusals are forgotten.
  void ForgetRefusedLogins(const std::string& user);

  TLogDetails LogDetails() const;
  void Log(TLogRecordKind kind, TLogSeverity category, const std::string& message);

  TDataServer& server_;
  TDataEngine& engine_;
  int64_t client_version_ = 0;
  bool encrypted_ = false;
  bool first_exchange_ = true;
  std::string client_id_;
  uint32_t process_number_ = 0;
  TCryptoContext cipher_;
  TBaseSession* session_ = nullptr;

 private:
  void ProcessRequest();
  // Decodes the received request; false for a broken one.
  bool UnpackRequest();
  // Packs the reply and sends it; false when it could not go.
  bool SendReply();
  bool WaitCallbackResponse(const std::function<void(TRemoteMessage&)>& read);
  // The first receive spins for up to spin_us microseconds before it waits.
  bool ReceiveExactly(std::vector<uint8_t>& buffer, std::size_t count, int timeout_ms,
                      int spin_us = 0);
  int TimeoutMs() const;
  // The wait of one receive: the idle time-out, or less until the login
  // deadline while no one is logged in (0 once it passed).
  int ReceiveWaitMs(int timeout_ms);

  std::mutex socket_mutex_;  // Shutdown from other threads against the final Close
  os::TTcpSocket socket_;
  std::string remote_address_;
  // Bytes received beyond the message read last: the start of the next one.
  std::vector<uint8_t> pending_;
  std::unique_ptr<TRemoteMessage> request_;
  std::unique_ptr<TRemoteMessage> reply_;
  uint16_t request_code_ = 0;
  int client_level_ = 0;
  bool close_after_reply_ = false;
  bool next_request_soon_ = false;
  int depth_ = 0;
  uint32_t thread_id_ = 0;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> finished_{false};
  // Set by this thread after each request; read by the acceptor.
  std::atomic<bool> logged_in_{false};
  std::atomic<std::chrono::steady_clock::rep> awaiting_since_{0};
  bool login_expired_ = false;
  // Whether the connection is in the state a request needs.
  bool Admits(TRequestState state) const;
  // The entry of the request being served, and whether its right was taken.
  struct TServing {
    const TRequest* Request = nullptr;
    bool RightTaken = false;
  };
  TServing serving_;
  int refused_logins_ = 0;
  // The session's user took one of its connections for this link.
  bool holds_user_connection_ = false;
};

// An exception's message: the engine's own text, else what().
std::string MessageOf(const std::exception& error);

}  // namespace tarn
