// TRemoteTransport: the connection of a remote session to its database server
// and the exchange of one request and its reply.
//
// Open connects within min(Timeout, 30 s) and raises TARN_REMOTECONNECT on
// failure, naming address and port; Close disconnects.  While the handshake
// travels a reply has min(Timeout, HandshakeTimeout) seconds to start and
// each of its pieces to arrive; past that the link is closed and
// TARN_REMOTECONNECT raised (OnTimeout is not asked).  Send packs nothing: the caller builds and packs
// Request() (Pack applies the session's compression, the server's version and,
// outside the handshake, the cipher), and Send writes it in pieces of at most
// 64 KiB with progress reports (0 %, then whenever the percentage grew by the
// session's step, and 100 % once at the end; the same for receiving); any failure disconnects and raises
// TARN_REMOTECOMMLOST.  Receive reads one reply: no byte for Timeout seconds,
// also in the middle of a message, asks OnTimeout (no hook: disconnect and
// TARN_REMOTECOMMLOST; the hook declines: disconnect and a silent abort); a
// foreign digest, a bad length, a short or damaged message disconnect and raise
// TARN_REMOTECOMMLOST, and nothing is allocated beyond what arrived (capped at
// MaxMessage).  Server callbacks of kind 0 (a table password) and 7 (progress
// of a server procedure) are answered here; any other kind is handed back to
// the caller, which answers with SendCallbackResponse and calls Receive again.
// RaiseReplyError raises the server's error with the server's address first.
//
// A request may be sent ahead (SendAhead): its reply is read later, by its
// owner (ReceiveOutstanding) or, dropped, by the next Send before it writes a
// byte, so every request gets its own reply whoever sends it.  Only a message
// the server answers nothing (SendUnanswered: PING) passes an outstanding
// reply, which stays to be read.  Open and Close forget an outstanding reply.
//
// A receive takes what has arrived up to 64 KiB; bytes past the message read
// wait in the transport's inbox for the next Receive (Open and Close drop them).
//
// A long reply on an enciphered or compressed link is deciphered and inflated
// by the caller's thread and an assist thread of the transport's own
// (TAssistThread: started with the first such reply, joined by Close).
// After a long reply the next request's reply is expected long too (a walk
// of record blocks), and the assist thread is woken when the request goes.
//
// The caller holds the session lock around every use; Open and Close included.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/codec/assist_thread.h"
#include "db/engine/codec/crypto_context.h"
#include "db/engine/core/read_ahead_owner.h"
#include "db/engine/protocol/remote_message.h"
#include "platform/os/tcp_socket.h"
#include "platform/rtl/datetime.h"

namespace tarn {

class TDataEngine;

// What the session component writes before Connect.
struct TRemoteSettings {
  std::string Host;                    // wins over Address when set
  std::string Address = "127.0.0.1";
  int32_t Port = 12005;
  std::string Service;                 // names the port when set
  std::string User, Password;
  bool Encryption = false;
  std::string EncryptionPassword = "quarrystone";
  uint8_t Compression = 0;             // 0-9
  uint16_t Timeout = 300;              // seconds without a byte of a reply
  // Seconds a server has to answer the handshake (CONNECTPARAMS, RECONNECT),
  // at most Timeout: a port that takes connections and never answers is not
  // a database server, and nobody should wait RemoteTimeout to learn it.
  uint16_t HandshakeTimeout = 30;
  bool Trace = false;
  std::size_t MaxMessage = kRemoteDefaultMaxMessage;
};

enum class TTraceEvent : uint8_t { Connect, Reconnect, Disconnect, RequestSent, ReplyReceived };

struct TTraceRecord {
  rtl::TDateTime DateTime = 0;
  TTraceEvent Event = TTraceEvent::Connect;
  uint32_t ElapsedMs = 0;
  bool Encryption = false;
  uint8_t Compression = 0;
  std::string Host, Address;
  int32_t Port = 0;
  std::string Service, User;
  uint16_t RequestCode = 0;
  std::string RequestName;
  uint32_t RequestSize = 0;
  uint16_t ReplyCode = 0;
  std::string ReplyName;
  uint32_t ReplySize = 0;
};

// The application's hooks; each may be empty.
struct TRemoteHooks {
  // Changes user and password in place; false stops asking.
  std::function<bool(std::string& user, std::string& password)> OnLogin;
  std::function<void(bool& stay_connected)> OnTimeout;
  std::function<void(int64_t bytes, int percent)> OnSendProgress, OnReceiveProgress;
  std::function<void(const TTraceRecord&)> OnTrace;
  std::function<void(bool& go_on, bool& stop_asking)> OnReconnect;
  std::function<void(const std::string& status, int percent, bool& abort)> OnProcedureProgress;
  // A table needs a password: true when one was supplied.
  std::function<bool()> OnPassword;
};

// Callback kinds the server interleaves with a reply.
enum class TRemoteCallbackKind : uint16_t {
  Password = 0,
  FilterRecord = 1,
  Progress = 2,
  QueryProgress = 3,
  SteppedProgress = 4,
  LogMessage = 5,
  DataLost = 6,
  ProcedureProgress = 7,
  CachedUpdateError = 8,
};

class TRemoteTransport;
class TCipherChain;

// Serves the callback kinds a call's own object answers (a cursor's filter,
// progress, log, data-lost and cached-update callbacks): reads the callback's
// values from the reply and answers through the transport when the kind wants a
// response.  Answers false for a kind it does not serve, which ends the call
// with the reply's error.
using TRemoteCallbackServer = std::function<bool(TRemoteCallbackKind kind, TRemoteTransport& transport)>;

class TRemoteTransport {
 public:
  TRemoteTransport(TDataEngine& engine, const TRemoteSettings& settings, const TRemoteHooks& hooks);

  // ---- Connection -----------------------------------------------------------------
  // Connects (trace event 0 or 1); on failure disconnects and raises 11280.
  void Open(TTraceEvent event);
  // Closes the socket (trace event 2 when it was open).
  void Close();
  bool Connected() const { return socket_.IsOpen(); }
  // RemoteHost when set, else RemoteAddress: the context of every remote error.
  std::string ServerAddress() const;

  // ---- One exchange ---------------------------------------------------------------
  TRemoteMessage& Request() { return request_; }
  TRemoteMessage& Reply() { return reply_; }
  // Packs a message built by the caller (Request() unless told otherwise).
  void Pack(TRemoteMessage& message);
  void Pack() { Pack(request_); }
  // Sends a packed request, after reading and dropping an outstanding reply;
  // failure: disconnect, 11276.  A failure while dropping that reply leaves
  // the link closed and raises what it raised.
  void Send(const TRemoteMessage& message);
  void Send() { Send(request_); }
  // Sends a packed message the server never answers, past an outstanding reply.
  void SendUnanswered(const TRemoteMessage& message);
  // Reads replies until one is for the caller; answers the callback kind when
  // that reply is a callback the caller serves (code 11284), else -1.
  int Receive();
  // Answers the callback being served: a message of code 780 with the values
  // write() adds.
  void SendCallbackResponse(const std::function<void(TRemoteMessage&)>& write);
  uint16_t ReplyCode() const { return reply_.Code(); }
  // Reads the error strings and integers of the reply and raises its code.
  [[noreturn]] void RaiseReplyError();
  void CheckReplyError() {
    if (reply_.Code() != 0) RaiseReplyError();
  }
  // Raises code with the server's address (and user) as context.
  [[noreturn]] void RaiseWithAddress(uint16_t code, const std::string& user = {}) const;
  // Closes the link and raises TARN_REMOTECONNECT with the server's address
  // and port (or service), so that the message says where nothing answered.
  [[noreturn]] void RaiseCannotConnect();
  // The request and reply buffers back to their resting size.
  void TrimBuffers();

  // ---- A request sent ahead -------------------------------------------------------
  // Sends the packed Request() as Send does; its reply becomes owner's
  // outstanding reply, whose callbacks `callbacks` serves.
  void SendAhead(const TReadAheadOwner* owner, const TRemoteCallbackServer& callbacks);
  // The owner of the outstanding reply; nullptr when there is none.
  const TReadAheadOwner* OutstandingOwner() const { return outstanding_owner_; }
  // Reads the outstanding reply into Reply(), serving its callbacks, and
  // answers the callback kind nothing served (-1: none).  Nothing is
  // outstanding afterwards; a link lost meanwhile answers -1 (not connected).
  // The reply is due within microseconds, the server having worked on it
  // since it was sent: its first receive spins briefly before it sleeps.
  int ReceiveOutstanding();
  // Reads and drops the outstanding reply, if any; a callback nobody serves
  // closes the link (the server waits for an answer).
  void SettleOutstanding();

  // ---- State the session keeps ----------------------------------------------------
  uint64_t ServerVersion = 0;
  // Set while CONNECTPARAMS or RECONNECT travel: those are never enciphered.
  bool Handshake = false;
  // Set while a ping travels: the progress hooks stay silent.
  bool Pinging = false;
  // The session cipher, built at connect from the encryption password.
  TCryptoContext Cipher;
  // The least percentage between two progress reports (the session's).
  int ProgressStep = 5;

 private:
  bool Ciphered() const { return settings_.Encryption && !Handshake && !Cipher.Empty(); }
  // One receive into data: what has arrived, else what comes after a wait
  // (a time-out asks OnTimeout); while reply_due_soon_ is set (it is cleared
  // here) the wait first spins briefly.
  ssize_t ReceiveSome(uint8_t* data, std::size_t count);
  // Waits for the next message's first bytes and takes them into the inbox.
  void FillInbox();
  // Reads exactly count bytes into the reply buffer at offset, the inbox's
  // first; false on failure.  With a chain, the whole blocks are deciphered
  // as they arrive.
  bool ReceiveExactly(std::size_t offset, std::size_t count, std::size_t total,
                      TCipherChain* chain);
  void ReceiveOne();
  // The assist thread for a reply of total bytes, started here when there is
  // none yet; nullptr for a short reply, one neither enciphered nor
  // compressed, when the caller may run on one processor only, or when no
  // thread can be started.
  TAssistThread* AssistFor(std::size_t total);
  [[noreturn]] void Lost();
  // Writes a packed message as it stands.
  void Write(const TRemoteMessage& message);
  void Trace(TTraceEvent event, uint32_t started, uint16_t request_code, uint32_t request_size,
             uint16_t reply_code, uint32_t reply_size);
  void Progress(const std::function<void(int64_t, int)>& hook, int64_t bytes, int percent);

  TDataEngine& engine_;
  const TRemoteSettings& settings_;
  const TRemoteHooks& hooks_;
  os::TTcpSocket socket_;
  TRemoteMessage request_;
  TRemoteMessage reply_;
  TRemoteMessage response_;  // callback responses
  int last_percent_ = 0;
  const TReadAheadOwner* outstanding_owner_ = nullptr;
  TRemoteCallbackServer outstanding_callbacks_;
  bool reply_due_soon_ = false;
  // Bytes received past the message being read: [inbox_begin_, inbox_end_).
  std::vector<uint8_t> inbox_;
  std::size_t inbox_begin_ = 0, inbox_end_ = 0;
  std::unique_ptr<TAssistThread> assist_;
  bool long_reply_ = false;  // the last reply was assisted
};

}  // namespace tarn
