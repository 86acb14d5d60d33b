#include "db/engine/protocol/remote_transport.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "db/engine/core/cipher_chain.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/protocol/request_codes.h"
#include "platform/os/clock.h"
#include "platform/os/os_error.h"
#include "platform/os/system_info.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

constexpr std::size_t kPiece = 65536;
// What one receive may take beyond the message being read.
constexpr std::size_t kInboxSize = 65536;
constexpr std::size_t kPrefixSize = 20;  // digest and total
constexpr int kMaxConnectSeconds = 30;
// How long the wait for a reply sent ahead tries without sleeping: the rest
// of the server's work on it once the caller has used up the reply before.
constexpr int kDueReplySpinUs = 50;
// A reply this long is deciphered and inflated with the assist thread.
constexpr std::size_t kAssistedReply = 16 * 1024;

}  // namespace

TRemoteTransport::TRemoteTransport(TDataEngine& engine, const TRemoteSettings& settings,
                                   const TRemoteHooks& hooks)
    : engine_(engine), settings_(settings), hooks_(hooks), request_(engine), reply_(engine),
      response_(engine) {}

// ---- Connection -------------------------------------------------------------------

void TRemoteTransport::Open(TTraceEvent event) {
  const uint32_t started = os::CurrentTickCount();
  Close();
  const os::TTcpEndpoint endpoint{settings_.Host, settings_.Address, settings_.Port,
                                  settings_.Service};
  const int seconds =
      settings_.Timeout == 0 ? kMaxConnectSeconds : std::min<int>(settings_.Timeout, kMaxConnectSeconds);
  if (!socket_.Connect(endpoint, seconds * 1000)) {
    engine_.SetLastSocketError(os::GetLastSocketError());
    RaiseCannotConnect();
  }
  Trace(event, started, 0, 0, 0, 0);
}

void TRemoteTransport::Close() {
  outstanding_owner_ = nullptr;
  outstanding_callbacks_ = nullptr;
  inbox_begin_ = inbox_end_ = 0;
  assist_.reset();
  long_reply_ = false;
  if (!socket_.IsOpen()) return;
  const uint32_t started = os::CurrentTickCount();
  socket_.Shutdown();
  socket_.Close();
  Trace(TTraceEvent::Disconnect, started, 0, 0, 0, 0);
}

std::string TRemoteTransport::ServerAddress() const {
  return settings_.Host.empty() ? settings_.Address : settings_.Host;
}

// ---- Errors -----------------------------------------------------------------------

void TRemoteTransport::RaiseWithAddress(uint16_t code, const std::string& user) const {
  const std::string address = ServerAddress();
  engine_.RaiseError(code, {.RemoteName = address, .UserName = user});
}

void TRemoteTransport::RaiseCannotConnect() {
  Close();
  const std::string where = settings_.Service.empty() ? std::to_string(settings_.Port) : settings_.Service;
  engine_.RaiseError(TARN_REMOTECONNECT, {.RemoteName = ServerAddress() + ":" + where});
}

void TRemoteTransport::Lost() {
  engine_.SetLastSocketError(os::GetLastSocketError());
  Close();
  RaiseWithAddress(TARN_REMOTECOMMLOST);
}

void TRemoteTransport::RaiseReplyError() {
  std::string s[8];
  for (std::string& text : s) text = reply_.ReadText(255);
  int32_t first = 0, second = 0;
  if (ServerVersion >= kRemoteErrorIntegersVersion) {
    first = reply_.ReadI32();
    second = reply_.ReadI32();
  }
  const std::string address = ServerAddress();
  engine_.RaiseError(reply_.Code(), {.RemoteName = address,
                                     .UserName = s[0],
                                     .DatabaseName = s[1],
                                     .TableName = s[2],
                                     .FieldName = s[3],
                                     .IndexName = s[4],
                                     .Detail = s[5],
                                     .ProcedureName = s[6],
                                     .EventName = s[7],
                                     .Line = first,
                                     .Column = second});
}

// ---- Hooks ------------------------------------------------------------------------

void TRemoteTransport::Progress(const std::function<void(int64_t, int)>& hook, int64_t bytes,
                                int percent) {
  if (Pinging || !hook) return;
  if (percent == 0 && bytes == 0) {
    last_percent_ = 0;
  } else if (percent < 100) {
    if (percent < last_percent_ + ProgressStep) return;
    last_percent_ = percent;
  }
  hook(bytes, percent);
}

void TRemoteTransport::Trace(TTraceEvent event, uint32_t started, uint16_t request_code,
                             uint32_t request_size, uint16_t reply_code, uint32_t reply_size) {
  if (!settings_.Trace || !hooks_.OnTrace) return;
  try {
    TTraceRecord r;
    r.DateTime = rtl::Now();
    r.Event = event;
    r.ElapsedMs = os::ElapsedTicks(started, os::CurrentTickCount());
    r.Encryption = settings_.Encryption;
    r.Compression = settings_.Compression;
    r.Host = settings_.Host;
    r.Address = settings_.Address;
    r.Port = settings_.Port;
    r.Service = settings_.Service;
    r.User = settings_.User;
    if (event == TTraceEvent::RequestSent) {
      r.RequestCode = request_code;
      r.RequestName = RequestName(request_code);
      r.RequestSize = request_size;
    }
    if (event == TTraceEvent::ReplyReceived) {
      r.ReplyCode = reply_code;
      r.ReplyName = reply_code == 0 ? std::string() : engine_.GetErrorName(reply_code);
      r.ReplySize = reply_size;
    }
    hooks_.OnTrace(r);
  } catch (...) {
    // A failing trace hook never disturbs the exchange.
  }
}

// ---- Sending ----------------------------------------------------------------------

void TRemoteTransport::Pack(TRemoteMessage& message) {
  message.Pack({.Signature = &engine_.EngineSignatureDigest(),
                 .SessionLevel = settings_.Compression,
                 .PeerVersion = ServerVersion,
                 .Cipher = Ciphered() ? &Cipher : nullptr});
}

void TRemoteTransport::Send(const TRemoteMessage& message) {
  SettleOutstanding();
  Write(message);
}

void TRemoteTransport::SendUnanswered(const TRemoteMessage& message) { Write(message); }

void TRemoteTransport::Write(const TRemoteMessage& message) {
  const uint32_t started = os::CurrentTickCount();
  const std::vector<uint8_t>& bytes = message.Bytes();
  const std::size_t total = bytes.size();
  try {
    Progress(hooks_.OnSendProgress, 0, 0);
    if (long_reply_ && assist_) assist_->Expect();
    std::size_t sent = 0;
    while (sent < total) {
      const std::size_t piece = std::min(total - sent, kPiece);
      if (!socket_.SendAll(bytes.data() + sent, piece)) Lost();
      sent += piece;
      Progress(hooks_.OnSendProgress, static_cast<int64_t>(sent),
               static_cast<int>(sent * 100 / total));
    }
  } catch (...) {
    // Any failure while sending is reported as the lost connection.
    Lost();
  }
  Trace(TTraceEvent::RequestSent, started, message.Code(), static_cast<uint32_t>(total), 0, 0);
}

void TRemoteTransport::SendCallbackResponse(const std::function<void(TRemoteMessage&)>& write) {
  response_.Reset(REQUEST_CALLBACKRESPONSE);
  write(response_);
  Pack(response_);
  Write(response_);
}

// ---- A request sent ahead ---------------------------------------------------------

void TRemoteTransport::SendAhead(const TReadAheadOwner* owner, const TRemoteCallbackServer& callbacks) {
  Send(request_);
  outstanding_owner_ = owner;
  outstanding_callbacks_ = callbacks;
}

int TRemoteTransport::ReceiveOutstanding() {
  outstanding_owner_ = nullptr;
  const TRemoteCallbackServer callbacks = std::move(outstanding_callbacks_);
  outstanding_callbacks_ = nullptr;
  if (!Connected()) return -1;
  struct TDueSoon {
    bool& due;
    explicit TDueSoon(bool& d) : due(d) { due = true; }
    ~TDueSoon() { due = false; }
  } due_soon(reply_due_soon_);
  try {
    int kind = Receive();
    while (kind >= 0 && callbacks && callbacks(static_cast<TRemoteCallbackKind>(kind), *this))
      kind = Receive();
    return kind;
  } catch (const ETarnEngineError&) {
    // A lost link (Receive closed it) is the next call's to restore;
    // anything else is a fault of this connection.
    if (Connected()) throw;
    return -1;
  }
}

void TRemoteTransport::SettleOutstanding() {
  if (!outstanding_owner_) return;
  // On a failure the replies no longer follow the requests: this link cannot go on.
  rtl::TScopeFail close([this] { Close(); });
  if (ReceiveOutstanding() >= 0) Close();
}

// ---- Receiving --------------------------------------------------------------------

ssize_t TRemoteTransport::ReceiveSome(uint8_t* data, std::size_t count) {
  // One receive takes what has arrived and, when nothing has, waits for the
  // first byte itself (no poll before it, nor a receive finding nothing):
  // a reply the client waits for costs one call.  Each time-out asks
  // OnTimeout whether to go on waiting.
  const int seconds = Handshake ? std::min(settings_.Timeout, settings_.HandshakeTimeout) : settings_.Timeout;
  const int timeout_ms = seconds * 1000;
  const int spin_us = std::exchange(reply_due_soon_, false) ? kDueReplySpinUs : 0;
  for (;;) {
    const ssize_t n = socket_.ReceiveSoon(data, count, spin_us, timeout_ms);
    if (n != os::TTcpSocket::kNothingYet) return n;
    if (Handshake && socket_.IsOpen()) RaiseCannotConnect();
    if (!socket_.IsOpen() || !hooks_.OnTimeout) Lost();
    bool stay_connected = false;
    hooks_.OnTimeout(stay_connected);
    if (!stay_connected) {
      Close();
      rtl::Abort();
    }
  }
}

void TRemoteTransport::FillInbox() {
  if (inbox_.empty()) inbox_.resize(kInboxSize);
  const ssize_t n = ReceiveSome(inbox_.data(), inbox_.size());
  if (n <= 0) Lost();
  inbox_begin_ = 0;
  inbox_end_ = static_cast<std::size_t>(n);
}

bool TRemoteTransport::ReceiveExactly(std::size_t offset, std::size_t count, std::size_t total,
                                      TCipherChain* chain) {
  std::vector<uint8_t>& buffer = reply_.ReceiveBuffer();
  std::size_t got = 0;
  std::size_t deciphered = 0;
  while (got < count) {
    const std::size_t want = count - got;
    if (inbox_begin_ == inbox_end_ && want < kInboxSize) {
      // A receive takes whatever has arrived, up to the inbox: a reply
      // usually comes whole with the receive of its first bytes, and what
      // lies beyond it waits in the inbox for the next one.
      if (inbox_.empty()) inbox_.resize(kInboxSize);
      const ssize_t n = ReceiveSome(inbox_.data(), inbox_.size());
      if (n <= 0) return false;
      inbox_begin_ = 0;
      inbox_end_ = static_cast<std::size_t>(n);
    }
    std::size_t n = 0;
    if (inbox_begin_ < inbox_end_) {
      n = std::min(want, inbox_end_ - inbox_begin_);
      const uint8_t* from = inbox_.data() + inbox_begin_;
      buffer.insert(buffer.end(), from, from + n);
      inbox_begin_ += n;
    } else {
      // A long rest goes straight into the message; the buffer grows only
      // by what is about to arrive.
      const std::size_t piece = std::min(want, kPiece);
      buffer.resize(offset + got + piece);
      const ssize_t received = ReceiveSome(buffer.data() + offset + got, piece);
      if (received <= 0) return false;
      n = static_cast<std::size_t>(received);
      buffer.resize(offset + got + n);
    }
    got += n;
    if (chain) {
      // The whole blocks that have arrived are deciphered while the sender
      // enciphers the next piece.
      const std::size_t whole = got & ~std::size_t{7};
      try {
        chain->Run(buffer.data() + offset + deciphered, whole - deciphered);
      } catch (...) {
        // A failing cipher step: the message cannot be read.
        Lost();
      }
      deciphered = whole;
    }
    if (total > 0)
      Progress(hooks_.OnReceiveProgress, static_cast<int64_t>(offset + got),
               static_cast<int>((offset + got) * 100 / total));
  }
  return true;
}

void TRemoteTransport::ReceiveOne() {
  const uint32_t started = os::CurrentTickCount();
  // The reply's first bytes are waited for before its progress starts.
  if (inbox_begin_ == inbox_end_) FillInbox();
  Progress(hooks_.OnReceiveProgress, 0, 0);
  // The message is deciphered as it arrives (the server sends an enciphered
  // one in pieces), so Decode finds it plain.
  TRemoteDecodeOptions options{.Signature = &engine_.EngineSignatureDigest(),
                               .Cipher = nullptr,
                               .MaxMessage = settings_.MaxMessage};
  std::vector<uint8_t>& buffer = reply_.ReceiveBuffer();
  buffer.clear();
  if (!ReceiveExactly(0, kPrefixSize, 0, nullptr)) Lost();
  std::size_t total = 0;
  try {
    total = TRemoteMessage::CheckPrefix(buffer.data(), options);
  } catch (...) {
    // A reply prefix that cannot be read is reported as the lost connection.
    Lost();
  }
  static_assert(kPrefixSize == TRemoteMessage::kCipherOffset);
  TAssistThread* const assist = AssistFor(total);
  long_reply_ = assist != nullptr;
  options.Assist = assist;
  std::optional<TCipherChain> chain;
  if (Ciphered()) chain.emplace(engine_, Cipher, TCipherDirection::Decipher, assist);
  if (!ReceiveExactly(kPrefixSize, total - kPrefixSize, total, chain ? &*chain : nullptr)) Lost();
  try {
    reply_.Decode(options);
  } catch (...) {
    // A reply that cannot be decoded is reported as the lost connection.
    Lost();
  }
  Trace(TTraceEvent::ReplyReceived, started, 0, 0, reply_.Code(),
        static_cast<uint32_t>(reply_.DecodedSize()));
}

TAssistThread* TRemoteTransport::AssistFor(std::size_t total) {
  if (total < kAssistedReply || (!Ciphered() && settings_.Compression == 0)) return nullptr;
  // On one processor a second thread would only take turns with this one.
  if (!assist_ && os::ProcessorsAvailable() > 1) {
    try {
      assist_ = std::make_unique<TAssistThread>();
    } catch (const std::system_error&) {
      return nullptr;
    }
  }
  return assist_.get();
}

int TRemoteTransport::Receive() {
  for (;;) {
    ReceiveOne();
    if (reply_.Code() != TARN_REMOTECALLBACK) return -1;
    const auto kind = static_cast<TRemoteCallbackKind>(reply_.ReadU16());
    if (kind == TRemoteCallbackKind::Password) {
      const bool supplied = hooks_.OnPassword ? hooks_.OnPassword() : false;
      SendCallbackResponse([&](TRemoteMessage& m) { m.WriteBool(supplied); });
    } else if (kind == TRemoteCallbackKind::ProcedureProgress) {
      const std::string status = reply_.ReadText(255);
      const int percent = static_cast<int>(reply_.ReadU32());
      bool abort = reply_.ReadBool();
      if (hooks_.OnProcedureProgress) hooks_.OnProcedureProgress(status, percent, abort);
      SendCallbackResponse([&](TRemoteMessage& m) { m.WriteBool(abort); });
    } else {
      return static_cast<int>(kind);
    }
  }
}

void TRemoteTransport::TrimBuffers() {
  request_.Trim();
  reply_.Trim();
}

}  // namespace tarn
