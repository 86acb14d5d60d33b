/*
 * Runs one client connection on a thread of its own, from the handshake to the close. Run
 * alternates between ReceiveRequest, which fills request_ from the socket, and ProcessRequest,
 * which has the derived class answer into reply_ and sends the result. While a handler waits for a
 * callback's answer, WaitCallbackResponse serves nested requests with messages of their own. Other
 * threads end a connection by setting a flag and shutting the socket down, which wakes the
 * receive; closing the socket is left to Run. The first exchange is always plain, and until the
 * login a deadline and a separate message limit apply.
 */
#include "db/server/base_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"
#include "platform/os/system_info.h"
#include "platform/rtl/exception.h"

namespace tarn {

namespace {

// The pieces an enciphered reply is sent in: one piece per 256 KB.  Pieces of
// 8 KB made the block read with cipher and level 1 slower (each is a send, and
// a wake-up and a poll for the client), not faster.
constexpr std::size_t kCipheredPiece = std::size_t{256} << 10;

// How long the wait for a request due at once (ExpectNextRequestSoon) tries
// without sleeping: the client's turn from the reply to its next request,
// its own wake-up included, with room to spare.
constexpr int kSoonRequestSpinUs = 50;

}  // namespace

std::string MessageOf(const std::exception& error) {
  if (const auto* e = dynamic_cast<const rtl::Exception*>(&error)) return e->Message();
  return error.what();
}

// The time allowed for the login counts from here, so the handshake and any delay before Run use
// it up too.
TBaseThread::TBaseThread(TDataServer& server, os::TTcpSocket socket, std::string remote_address)
    : server_(server),
      engine_(server.Engine()),
      socket_(std::move(socket)),
      remote_address_(std::move(remote_address)),
      request_(std::make_unique<TRemoteMessage>(engine_)),
      reply_(std::make_unique<TRemoteMessage>(engine_)),
      awaiting_since_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

TBaseThread::~TBaseThread() = default;

// A request that throws ends only this connection, through the inner handler; the outer one covers
// the handshake and receiving. EndConnection runs after either, and has its own handler so that
// the socket is closed and finished_ set even when it fails.
void TBaseThread::Run() {
  thread_id_ = os::GetThreadId();
  try {
    if (!terminated_ && socket_.IsOpen()) {
      cipher_ = server_.Cipher();
      StartConnection();
      while (!terminated_ && !closed_) {
        const TReceive r = ReceiveRequest();
        if (r != TReceive::Message) {
          // The exchange tells whether another thread, such as one in CloseAwaitingLogin, has
          // already closed the connection; the warning is logged only if this thread is the first.
          if (login_expired_ && !closed_.exchange(true))
            Log(TLogRecordKind::Warning, TLogSeverity::ConnectionRejected, "Connection closed, no login in time");
          CloseConnection();
          break;
        }
        try {
          ProcessRequest();
        } catch (const std::exception& e) {
          Log(TLogRecordKind::Error, TLogSeverity::Request,
              "Internal error processing request [" + MessageOf(e) + "]");
          CloseConnection();
        }
      }
    }
  } catch (const std::exception& e) {
    Log(TLogRecordKind::Error, TLogSeverity::Request,
        "Internal error receiving request [" + MessageOf(e) + "]");
    CloseConnection();
  }
  try {
    EndConnection();
  } catch (const std::exception& e) {
    Log(TLogRecordKind::Error, TLogSeverity::Request, "Internal error [" + MessageOf(e) + "]");
  }
  {
    // The lock keeps another thread's Shutdown from meeting a socket that is just being closed,
    // whose descriptor the system may hand out again.
    std::lock_guard<std::mutex> lock(socket_mutex_);
    socket_.Close();
  }
  // Set last, when this thread has finished with both the session and the socket.
  finished_ = true;
}

// The flag is set before the shutdown, so that the receive woken by it finds closed_ true and does
// not wait again.
void TBaseThread::CloseConnection() {
  closed_ = true;
  std::lock_guard<std::mutex> lock(socket_mutex_);
  socket_.Shutdown();
}

// Returns true only to the caller that closed the connection; a connection that is logged in or
// already closed gives false and is left alone.
bool TBaseThread::CloseAwaitingLogin() {
  if (logged_in_ || closed_.exchange(true)) return false;
  std::lock_guard<std::mutex> lock(socket_mutex_);
  socket_.Shutdown();
  return true;
}

void TBaseThread::Terminate() {
  terminated_ = true;
  CloseConnection();
}

// Converts the setting from seconds, so 60 becomes 60000. ReceiveRequest asks for it with each
// request, so a changed setting counts from the next one.
int TBaseThread::TimeoutMs() const {
  return static_cast<int>(server_.Configuration().GetSettings().IdleConnectionTimeout) * 1000;
}

// After the login the idle time-out holds. Before it, the wait is also cut to what is left until
// the deadline: with 30 s allowed, 29.5 s gone and an idle time-out of 60000 ms, the result is
// 500. A negative time-out sets no limit of its own. Once the time is up, login_expired_ is set,
// which Run uses to log the reason. A login time of 0 or less expires at once.
int TBaseThread::ReceiveWaitMs(int timeout_ms) {
  if (logged_in_) return timeout_ms;
  using namespace std::chrono;
  const auto deadline = AwaitingSince() + seconds(std::max(server_.LoginTimeout(), 0));
  const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
  if (left <= 0) {
    login_expired_ = true;
    return 0;
  }
  return timeout_ms < 0 ? static_cast<int>(left) : static_cast<int>(std::min<int64_t>(timeout_ms, left));
}

// Fills the buffer up to count bytes in total, including those already in it. If 150 bytes arrive
// when 20 are wanted, 130 go to pending_; a second call for a message of 100 takes 80 of them and
// leaves 50 for the next message. On failure the partial bytes stay in the buffer, from which
// ReceiveRequest tells a broken message from none.
bool TBaseThread::ReceiveExactly(std::vector<uint8_t>& buffer, std::size_t count, int timeout_ms,
                                 int spin_us) {
  // Bytes received past the previous message come first.
  if (!pending_.empty() && buffer.size() < count) {
    const std::size_t take = std::min(count - buffer.size(), pending_.size());
    buffer.insert(buffer.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
  }
  uint8_t chunk[4096];
  while (buffer.size() < count) {
    // A receive takes whatever has arrived, up to a chunk: a small request
    // comes whole with its first receive, and what lies beyond the message
    // waits in pending_ for the next one.  When nothing has arrived the
    // receive itself waits (at most the time-out), with no poll before it:
    // between a client's requests this thread waits in one call, not three.
    // Another thread's CloseConnection ends the wait (the end of the stream).
    if (closed_ || terminated_) return false;
    // Worked out anew before each receive, so bytes that trickle in do not extend the login
    // deadline.
    const int wait_ms = ReceiveWaitMs(timeout_ms);
    if (login_expired_) return false;
    // Only the first receive spins; the exchange sets the spin to 0 for those that follow.
    const ssize_t n = socket_.ReceiveSoon(chunk, sizeof chunk, std::exchange(spin_us, 0), wait_ms);
    if (n <= 0 && !logged_in_) ReceiveWaitMs(timeout_ms);  // notes a deadline that passed
    if (n <= 0 || closed_ || terminated_) return false;
    const std::size_t got = static_cast<std::size_t>(n);
    const std::size_t take = std::min(got, count - buffer.size());
    buffer.insert(buffer.end(), chunk, chunk + take);
    pending_.insert(pending_.end(), chunk + take, chunk + got);
  }
  return true;
}

// Reads the 20-byte prefix first, learns the total length from it, then reads the rest into the
// same buffer. Nothing means that no byte of a new message came, Broken that it stopped midway or
// did not decode.
TBaseThread::TReceive TBaseThread::ReceiveRequest() {
  if (closed_ || terminated_) return TReceive::Nothing;
  const int timeout = TimeoutMs();
  std::vector<uint8_t>& buffer = request_->ReceiveBuffer();
  buffer.clear();
  // The hint holds for one request only and is cleared as it is read.
  const int spin_us = std::exchange(next_request_soon_, false) ? kSoonRequestSpinUs : 0;
  if (!ReceiveExactly(buffer, 20, timeout, spin_us))
    return buffer.empty() ? TReceive::Nothing : TReceive::Broken;
  std::size_t total = 0;
  try {
    TRemoteDecodeOptions options;
    options.Signature = &engine_.EngineSignatureDigest();
    // The limit is applied to the announced length before the body is read, so an oversized
    // message is not collected first.
    options.MaxMessage = LoggedIn() ? kRemoteDefaultMaxMessage : kMessageLimitBeforeLogin;
    total = TRemoteMessage::CheckPrefix(buffer.data(), options);
  } catch (const std::exception&) {
    return TReceive::Broken;
  }
  if (!ReceiveExactly(buffer, total, timeout)) return TReceive::Broken;
  return UnpackRequest() ? TReceive::Message : TReceive::Broken;
}

bool TBaseThread::UnpackRequest() {
  try {
    TRemoteDecodeOptions options;
    options.Signature = &engine_.EngineSignatureDigest();
    // Both sides switch to the cipher after the first reply; ReplyPackOptions uses the same
    // condition and must stay in step with this one.
    options.Cipher = encrypted_ && !first_exchange_ ? &cipher_ : nullptr;
    options.MaxMessage = LoggedIn() ? kRemoteDefaultMaxMessage : kMessageLimitBeforeLogin;
    request_->Decode(options);
  } catch (const std::exception&) {
    return false;
  }
  const uint8_t b = request_->CompressionByte();
  // A byte below 10 is the level itself; otherwise the level is its tens part, so both 6 and 61
  // give 6. Replies are packed at this level.
  client_level_ = b < 10 ? b : b / 10;
  return true;
}

// Answers the message in request_. The two flags are cleared before the dispatch because handlers
// may set them for this request. A prepared answer is sent byte for byte in place of reply_, so it
// must already be a complete packed message.
void TBaseThread::ProcessRequest() {
  request_code_ = request_->Code();
  close_after_reply_ = false;
  next_request_soon_ = false;
  reply_->Reset(0);
  const std::vector<uint8_t>* prepared = ServePrepared();
  if (!prepared) DispatchRequest(request_code_);
  // A login starts the session's life; a logout gives the link a new
  // deadline for the next one.
  const bool logged_in = LoggedIn();
  if (logged_in_ && !logged_in)
    awaiting_since_ = std::chrono::steady_clock::now().time_since_epoch().count();
  // Updated only after the request is handled, so a connection still counts as awaiting login
  // while its login is being checked.
  logged_in_ = logged_in;
  // A ping gets no reply, and it does not count as the first exchange either.
  if (!terminated_ && !closed_ && request_code_ != REQUEST_PING) {
    const bool sent = prepared ? socket_.SendAll(prepared->data(), prepared->size()) : SendReply();
    if (!sent || close_after_reply_) CloseConnection();
    // Cleared after the send, because the first reply itself must still go out plain.
    first_exchange_ = false;
  }
  request_->Trim();
  reply_->Trim();
  // Runs after the reply has gone out, so the client does not wait for this work.
  if (!terminated_ && !closed_) PrepareNext();
}

// ---- Reading ------------------------------------------------------------------------

std::string TBaseThread::ReadExact(std::size_t length) {
  const std::string_view v = request_->ReadView(length);
  // A view shorter than asked means that the request has ended; raising here keeps the number
  // readers from making values out of partial bytes.
  if (v.size() != length) RaiseEngineError(TARN_UNCOMPRESS);
  return std::string(v);
}

namespace {
// The first byte is the lowest, so 34 12 gives 0x1234. The loop runs from the last byte down, and
// up to eight bytes fit.
uint64_t LittleEndian(const std::string& bytes) {
  uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(bytes[i]);
  return v;
}
}  // namespace

// Deciphers a block made of a length byte, the user, a length byte and the password. For "bob" and
// "pw" it has 7 bytes: n is 3, m is read at index 4 and is 2, and the password starts at index 5.
// Lengths that do not fit return a login with well_formed unset instead of raising an error. Bytes
// after the password are ignored.
TBaseThread::TLoginBlock TBaseThread::ReadLoginBlock() {
  const uint32_t length = ReadU32();
  // Two length bytes and two texts of at most 255 bytes make 512, the longest block possible.
  if (length > 512) RaiseEngineError(TARN_UNCOMPRESS);
  std::string block = ReadExact(length);
  engine_.DecryptBuffer(cipher_, block.data(), block.size());
  TLoginBlock login;
  if (block.empty()) return login;
  const std::size_t n = static_cast<uint8_t>(block[0]);
  // The second length byte must itself lie inside the block before it is read.
  if (1 + n >= block.size()) return login;
  const std::size_t m = static_cast<uint8_t>(block[1 + n]);
  if (2 + n + m > block.size()) return login;
  login.user = block.substr(1, n);
  login.password = block.substr(2 + n, m);
  login.well_formed = true;
  return login;
}

uint8_t TBaseThread::ReadU8() { return static_cast<uint8_t>(LittleEndian(ReadExact(1))); }
uint16_t TBaseThread::ReadU16() { return static_cast<uint16_t>(LittleEndian(ReadExact(2))); }
uint32_t TBaseThread::ReadU32() { return static_cast<uint32_t>(LittleEndian(ReadExact(4))); }
uint64_t TBaseThread::ReadU64() { return LittleEndian(ReadExact(8)); }
double TBaseThread::ReadDouble() {
  const uint64_t bits = ReadU64();
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
std::string TBaseThread::ReadText(std::size_t max_length) { return request_->ReadText(max_length); }
std::string TBaseThread::ReadBytes(std::size_t max_length) { return request_->ReadText(max_length); }

std::vector<std::string> TBaseThread::ReadTextList(std::size_t max_count, std::size_t max_length) {
  const uint32_t count = ReadU32();
  // The count is checked before the loop, so a request cannot announce an unbounded list.
  if (count > max_count) RaiseEngineError(TARN_UNCOMPRESS);
  std::vector<std::string> list;
  for (uint32_t i = 0; i < count; ++i) list.push_back(ReadText(max_length));
  return list;
}

// ---- Replies ------------------------------------------------------------------------

void TBaseThread::BeginReply(uint16_t result_code) { reply_->Reset(result_code); }

TRemotePackOptions TBaseThread::ReplyPackOptions() {
  TRemotePackOptions options;
  options.Signature = &engine_.EngineSignatureDigest();
  options.SessionLevel = client_level_;
  options.PeerVersion = static_cast<uint64_t>(client_version_ > 0 ? client_version_ : 0);
  options.Cipher = encrypted_ && !first_exchange_ ? &cipher_ : nullptr;
  return options;
}

// An enciphered reply goes out in pieces, each as soon as it is enciphered.
bool TBaseThread::SendReply() {
  if (closed_ || terminated_) return false;
  return reply_->PackAndSend(ReplyPackOptions(), kCipheredPiece, [&](const uint8_t* bytes, std::size_t count) {
    return socket_.SendAll(bytes, count);
  });
}

// BeginReply drops whatever the handler had already written, so the client gets the error alone.
// Exceptions that are not engine errors become TARN_REMOTEUNKNOWN. The four codes left out of the
// log concern single records and keys; they still reach the client.
void TBaseThread::ReplyError(const std::exception& error) {
  const auto* engine_error = dynamic_cast<const ETarnEngineError*>(&error);
  const uint16_t code = engine_error ? engine_error->ErrorCode() : TARN_REMOTEUNKNOWN;
  if (code != TARN_KEYORRECDELETED && code != TARN_NOCURRREC && code != TARN_RECNOTFOUND &&
      code != TARN_KEYVIOL)
    Log(TLogRecordKind::Error, TLogSeverity::Request, "Engine error [" + MessageOf(error) + "]");
  BeginReply(code);
  WriteErrorValues(*reply_, error);
}

// Both branches write eight texts in the same order, since the client reads them by position. Each
// is cut to 255 bytes. The line and column follow only for clients new enough to expect them.
void TBaseThread::WriteErrorValues(TRemoteMessage& m, const std::exception& error) const {
  const auto* engine_error = dynamic_cast<const ETarnEngineError*>(&error);
  int32_t first = 0, second = 0;
  if (engine_error) {
    const TEngineErrorContext& c = engine_error->Context();
    for (const std::string* text :
         {&c.UserName, &c.DatabaseName, &c.TableName, &c.FieldName, &c.IndexName, &c.Detail,
          &c.ProcedureName, &c.EventName}) {
      std::string value = text == &c.TableName ? ExtractBareFileName(*text, engine_.Settings.TableDataExtension)
                                               : *text;
      m.WriteText(std::string_view(value).substr(0, 255));
    }
    first = c.Line;
    second = c.Column;
  } else {
    // Five empty texts fill the places up to the index name, so that the message lands in the
    // sixth, where an engine error has its detail.
    for (int i = 0; i < 5; ++i) m.WriteText("");
    m.WriteText(std::string_view(MessageOf(error)).substr(0, 255));
    m.WriteText("");
    m.WriteText("");
  }
  if (client_version_ >= static_cast<int64_t>(kRemoteErrorIntegersVersion)) {
    m.WriteI32(first);
    m.WriteI32(second);
  }
}

void TBaseThread::ReplyConnected(uint32_t session_handle) {
  BeginReply(0);
  Reply().WriteU32(session_handle);
  Reply().WriteI64(kServerVersion);
  // This number stands before the server's ident, so a client older than 42300 would take it for
  // the start of that text.
  if (client_version_ >= 42300) Reply().WriteU32(1);
  Reply().WriteText(kServerIdent);
}

// Has the same layout as WriteErrorValues with empty values, so clients parse it like other
// errors. WaitCallbackResponse also uses it to refuse nested requests.
void TBaseThread::ReplyNotLoggedIn() {
  BeginReply(TARN_REMOTEINVREQUEST);
  for (int i = 0; i < 8; ++i) reply_->WriteText("");
  if (client_version_ >= static_cast<int64_t>(kRemoteErrorIntegersVersion)) {
    reply_->WriteI32(0);
    reply_->WriteI32(0);
  }
}

// ---- Callbacks ----------------------------------------------------------------------

bool TBaseThread::Callback(uint16_t kind, bool waits, const std::function<void(TRemoteMessage&)>& write,
                           const std::function<void(TRemoteMessage&)>& read) {
  if (callbacks_barred_) RaiseEngineError(TARN_REMOTEINVREQUEST);
  // A callback travels as a reply with its own code, so the handler's half-written reply is set
  // aside. TRestore puts it back on every way out, including an exception from write.
  auto saved = std::move(reply_);
  reply_ = std::make_unique<TRemoteMessage>(engine_);
  struct TRestore {
    TBaseThread& t;
    std::unique_ptr<TRemoteMessage>& saved;
    ~TRestore() { t.reply_ = std::move(saved); }
  } restore{*this, saved};
  reply_->Reset(TARN_REMOTECALLBACK);
  reply_->WriteU16(kind);
  if (write) write(*reply_);
  const bool sent = SendReply();
  // Without a wait, the caller only learns whether the message was sent. With one, a failed send
  // closes the connection, as no answer can follow.
  if (!waits) return sent;
  if (!sent) {
    CloseConnection();
    return false;
  }
  return WaitCallbackResponse(read);
}

// Serves the client's requests until its callback response arrives. True means that the response
// came and was read; a close, a broken message or an exception from read gives false.
bool TBaseThread::WaitCallbackResponse(const std::function<void(TRemoteMessage&)>& read) {
  // Nested requests get messages of their own, so that the waiting handler's
  // request and reply stay as they are.
  auto outer_request = std::move(request_);
  auto outer_reply = std::move(reply_);
  const uint16_t outer_code = request_code_;
  request_ = std::make_unique<TRemoteMessage>(engine_);
  reply_ = std::make_unique<TRemoteMessage>(engine_);
  struct TRestore {
    TBaseThread& t;
    std::unique_ptr<TRemoteMessage>& request;
    std::unique_ptr<TRemoteMessage>& reply;
    uint16_t code;
    ~TRestore() {
      t.request_ = std::move(request);
      t.reply_ = std::move(reply);
      t.request_code_ = code;
      --t.depth_;
    }
  } restore{*this, outer_request, outer_reply, outer_code};
  ++depth_;
  while (!terminated_ && !closed_) {
    if (ReceiveRequest() != TReceive::Message) return false;
    request_code_ = request_->Code();
    // Tested before the depth check, so that a response gets through at any depth.
    if (request_code_ == REQUEST_CALLBACKRESPONSE) {
      try {
        if (read) read(*request_);
      } catch (const std::exception&) {
        return false;
      }
      return true;
    }
    reply_->Reset(0);
    // A nested handler may start a callback of its own, so the depth is limited. Requests that
    // free objects are refused because the waiting handlers may still be using those objects.
    if (depth_ > kMaxCallbackDepth || FreesObjects(request_code_))
      ReplyNotLoggedIn();
    else
      DispatchRequest(request_code_);
    if (closed_ || terminated_) return false;
    if (request_code_ == REQUEST_PING) continue;
    if (!SendReply()) {
      CloseConnection();
      return false;
    }
  }
  return false;
}

// ---- Refused logins -----------------------------------------------------------------

void TBaseThread::DelayRefusedLogin(const std::string& user) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  // Refused notes the failure for this address and user and returns how long to hold back the
  // answer.
  const auto until = now + server_.LoginRefusals().Refused(remote_address_, user, now);
  // Sleeps in slices of at most 20 ms, so that a close or a termination ends the delay early; the
  // last slice is cut to the time left.
  while (!closed_ && !terminated_ && steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(20), until - steady_clock::now()));
}

void TBaseThread::ForgetRefusedLogins(const std::string& user) {
  server_.LoginRefusals().Accepted(remote_address_, user);
}

// ---- Log ----------------------------------------------------------------------------

TLogDetails TBaseThread::LogDetails() const {
  TLogDetails d;
  d.ClientVersion = client_version_;
  d.RemoteAddress = remote_address_;
  d.Encrypted = encrypted_;
  // A connection may log before it has a session; the user is then empty and the session id 0.
  d.UserName = session_ ? session_->UserName : std::string();
  d.RequestCode = request_code_;
  d.ThreadId = thread_id_;
  d.SessionId = session_ ? session_->Handle() : 0;
  return d;
}

void TBaseThread::Log(TLogRecordKind kind, TLogSeverity category, const std::string& message) {
  // The details are gathered at the moment of the call, so during a callback they carry the code
  // of the nested request.
  server_.Log(kind, category, message, LogDetails());
}

}  // namespace tarn
