#include "db/engine/protocol/remote_message.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/cipher_chain.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

namespace {

constexpr std::size_t kTotalOffset = 16;
constexpr std::size_t kCompressionOffset = 20;
constexpr std::size_t kCodeOffset = 21;
constexpr std::size_t kPayloadLengthOffset = 23;

// The inflated payload's buffer kept between calls: four times the message
// buffer kept, as far as an inflate's first guess of the output goes.
constexpr std::size_t kKeptInflatedSize = std::size_t{256} << 10;

std::size_t RoundedTotal(std::size_t payload_length) {
  return (kRemoteHeaderSize + payload_length + 7) & ~std::size_t{7};
}

}  // namespace

const TDigest& RemoteDefaultSignatureDigest() {
  static const TDigest digest = DigestString("MCSCDV_MJP");
  return digest;
}

int RemoteCompressionLevel(std::size_t payload_length, int session_level, uint64_t peer_version) {
  if (session_level == 0 || peer_version < kRemoteSmallPayloadVersion) return session_level;
  if (payload_length <= 16) return 0;
  if (payload_length <= 1024) return 1;
  return session_level;
}

uint8_t RemoteCompressionByte(int level, int session_level) {
  return static_cast<uint8_t>(level == session_level ? level : level + 10 * session_level);
}

bool RemotePayloadCompressed(uint8_t compression_byte) {
  return compression_byte < 10 ? compression_byte != 0 : compression_byte % 10 != 0;
}

int RemoteReplyLevel(uint8_t request_compression_byte) {
  return request_compression_byte < 10 ? request_compression_byte : request_compression_byte / 10;
}

TRemoteMessage::TRemoteMessage(TDataEngine& engine) : engine_(engine) {
  buffer_.reserve(kRemoteBufferSize);
  Reset(0);
}

uint8_t* TRemoteMessage::Grow(std::size_t count) {
  const std::size_t at = length_;
  length_ += count;
  // Grown ahead by up to the size kept between calls, so that a run of small
  // values does not grow it each time.
  if (length_ > buffer_.size())
    buffer_.resize(std::max(length_, std::min(2 * buffer_.size(), length_ + kRemoteBufferSize)));
  return buffer_.data() + at;
}

// ---- Building ---------------------------------------------------------------------

// The header is written whole by Pack; the buffer keeps the size it has.
void TRemoteMessage::Reset(uint16_t code) {
  code_ = code;
  length_ = kRemoteHeaderSize;
  if (buffer_.size() < kRemoteHeaderSize) buffer_.resize(kRemoteHeaderSize);
}

// A value's length and bytes are written in place, in room the kept buffer
// usually has already (two inserts cost more than the bytes of the small
// values most messages are made of).
void TRemoteMessage::WriteValue(const void* data, std::size_t length) {
  uint8_t* value = Grow(4 + length);
  PutLE32(value, static_cast<uint32_t>(length));
  if (length > 0) std::memcpy(value + 4, data, length);
}

void TRemoteMessage::WriteU16(uint16_t v) {
  uint8_t b[2];
  PutLE16(b, v);
  WriteValue(b, 2);
}

void TRemoteMessage::WriteU32(uint32_t v) {
  uint8_t b[4];
  PutLE32(b, v);
  WriteValue(b, 4);
}

void TRemoteMessage::WriteU64(uint64_t v) {
  uint8_t b[8];
  PutLE32(b, static_cast<uint32_t>(v));
  PutLE32(b + 4, static_cast<uint32_t>(v >> 32));
  WriteValue(b, 8);
}

void TRemoteMessage::WriteTextList(const std::vector<std::string>& texts) {
  WriteU32(static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) WriteText(text);
}

void TRemoteMessage::Pack(const TRemotePackOptions& options) {
  std::size_t payload_length = PayloadLength();
  const int level = RemoteCompressionLevel(payload_length, options.SessionLevel, options.PeerVersion);
  if (level > 0) {
    payload_length =
        engine_.CompressInto(buffer_.data() + kRemoteHeaderSize, payload_length, level, deflated_);
    length_ = kRemoteHeaderSize;
    std::memcpy(Grow(payload_length), deflated_.data(), payload_length);
  }
  const std::size_t total = RoundedTotal(payload_length);
  const std::size_t end = length_;
  Grow(total - end);
  std::memset(buffer_.data() + end, 0, total - end);
  buffer_.resize(total);
  uint8_t* header = buffer_.data();
  std::memcpy(header, options.Signature ? options.Signature->data()
                                        : RemoteDefaultSignatureDigest().data(),
              16);
  PutLE32(header + kTotalOffset, static_cast<uint32_t>(total));
  header[kCompressionOffset] = RemoteCompressionByte(level, options.SessionLevel);
  PutLE16(header + kCodeOffset, code_);
  PutLE32(header + kPayloadLengthOffset, static_cast<uint32_t>(payload_length));
  if (options.Cipher)
    engine_.EncryptBuffer(*options.Cipher, header + kCipherOffset, total - kCipherOffset);
}

void TRemoteMessage::PackPair(TRemoteMessage& first, TRemoteMessage& second,
                              const TRemotePackOptions& options) {
  TRemotePackOptions plain = options;
  plain.Cipher = nullptr;
  first.Pack(plain);
  second.Pack(plain);
  if (options.Cipher)
    EncryptBufferPair(first.engine_, *options.Cipher, first.buffer_.data() + kCipherOffset,
                      first.buffer_.size() - kCipherOffset, second.buffer_.data() + kCipherOffset,
                      second.buffer_.size() - kCipherOffset);
}

bool TRemoteMessage::PackAndSend(const TRemotePackOptions& options, std::size_t piece,
                                 const std::function<bool(const uint8_t*, std::size_t)>& send) {
  TRemotePackOptions plain = options;
  plain.Cipher = nullptr;
  Pack(plain);
  uint8_t* bytes = buffer_.data();
  const std::size_t total = buffer_.size();
  if (!options.Cipher) return send(bytes, total);
  // One chain over the pieces: the bytes are those of one run over the whole.
  TCipherChain chain(engine_, *options.Cipher, TCipherDirection::Encipher);
  std::size_t sent = 0;
  while (sent < total) {
    const std::size_t start = std::max(sent, kCipherOffset);
    const std::size_t end = std::min(total, start + piece);
    chain.Run(bytes + start, end - start);
    if (!send(bytes + sent, end - sent)) return false;
    sent = end;
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------------

std::size_t TRemoteMessage::CheckPrefix(const uint8_t* prefix, const TRemoteDecodeOptions& options) {
  const bool known = SameDigest(prefix, RemoteDefaultSignatureDigest().data()) ||
                     (options.Signature && SameDigest(prefix, options.Signature->data()));
  const int32_t total = GetLE32s(prefix + kTotalOffset);
  if (!known || total < static_cast<int32_t>(kRemoteMinMessageSize) || total % 8 != 0 ||
      static_cast<std::size_t>(total) > options.MaxMessage)
    GetEngine().RaiseError(TARN_UNCOMPRESS);
  return static_cast<std::size_t>(total);
}

void TRemoteMessage::Decode(const TRemoteDecodeOptions& options) {
  payload_ = nullptr;
  payload_size_ = 0;
  read_pos_ = 0;
  if (buffer_.size() < kRemoteMinMessageSize) engine_.RaiseError(TARN_UNCOMPRESS);
  const std::size_t total = CheckPrefix(buffer_.data(), options);
  if (total != buffer_.size()) engine_.RaiseError(TARN_UNCOMPRESS);
  uint8_t* header = buffer_.data();
  if (options.Cipher)
    engine_.DecryptBuffer(*options.Cipher, header + kCipherOffset, total - kCipherOffset);
  compression_byte_ = header[kCompressionOffset];
  code_ = GetLE16(header + kCodeOffset);
  const int32_t sent_length = GetLE32s(header + kPayloadLengthOffset);
  if (sent_length < 0 || static_cast<std::size_t>(sent_length) > total - kRemoteHeaderSize)
    engine_.RaiseError(TARN_UNCOMPRESS);
  if (RemotePayloadCompressed(compression_byte_)) {
    // Into the payload buffer kept from the message before, neither cleared
    // nor allocated again: only the first payload_size_ bytes are the payload.
    payload_size_ = engine_.DecompressInto(header + kRemoteHeaderSize,
                                           static_cast<std::size_t>(sent_length),
                                           options.MaxMessage - kRemoteHeaderSize, inflated_,
                                           options.Assist);
    payload_ = inflated_.data();
  } else {
    payload_ = header + kRemoteHeaderSize;
    payload_size_ = static_cast<std::size_t>(sent_length);
  }
}

std::string_view TRemoteMessage::ReadView(std::size_t max_length) {
  const std::size_t left = payload_size_ - read_pos_;
  if (left < 4) engine_.RaiseError(TARN_UNCOMPRESS);
  const int32_t length = GetLE32s(payload_ + read_pos_);
  if (length < 0 || static_cast<std::size_t>(length) > left - 4 ||
      static_cast<std::size_t>(length) > max_length)
    engine_.RaiseError(TARN_UNCOMPRESS);
  std::string_view value(reinterpret_cast<const char*>(payload_ + read_pos_ + 4),
                         static_cast<std::size_t>(length));
  read_pos_ += 4 + static_cast<std::size_t>(length);
  return value;
}

std::size_t TRemoteMessage::ReadValue(void* destination, std::size_t capacity) {
  std::string_view value = ReadView(capacity);
  if (!value.empty()) std::memcpy(destination, value.data(), value.size());
  return value.size();
}

void TRemoteMessage::ReadExact(void* destination, std::size_t length) {
  if (ReadValue(destination, length) != length) engine_.RaiseError(TARN_UNCOMPRESS);
}

uint64_t TRemoteMessage::ReadOtherInteger(std::size_t size) {
  std::string_view value = ReadView(size);
  uint64_t result = 0;
  for (std::size_t i = value.size(); i-- > 0;)
    result = (result << 8) | static_cast<uint8_t>(value[i]);
  return result;
}

std::string TRemoteMessage::ReadText(std::size_t max_length) {
  return std::string(ReadView(max_length));
}

std::vector<std::string> TRemoteMessage::ReadTextList(std::size_t max_length) {
  std::vector<std::string> texts;
  for (uint32_t n = ReadU32(); n > 0; --n) texts.push_back(ReadText(max_length));
  return texts;
}

void TRemoteMessage::Trim() {
  if (buffer_.capacity() > kRemoteBufferSize) {
    std::vector<uint8_t>().swap(buffer_);
    buffer_.reserve(kRemoteBufferSize);
  }
  // The inflated payload's buffer stays while it is no larger than the first
  // guess of an inflate from a message the kept buffer holds: let go after
  // every call, each compressed reply of a walk allocated and cleared it anew
  // (four times its compressed bytes) before inflating into it.
  if (inflated_.capacity() > kKeptInflatedSize) std::vector<uint8_t>().swap(inflated_);
  // The same for the compressed payload's.
  if (deflated_.capacity() > kKeptInflatedSize) std::vector<uint8_t>().swap(deflated_);
  payload_ = nullptr;
  payload_size_ = 0;
  read_pos_ = 0;
  buffer_.assign(kRemoteHeaderSize, 0);
  length_ = kRemoteHeaderSize;
}

void TRemoteMessage::SetReadPosition(std::size_t position) {
  if (position > payload_size_) engine_.RaiseError(TARN_UNCOMPRESS);
  read_pos_ = position;
}

void TRemoteMessage::KeepUnread(const TRemoteMessage& from) {
  if (&from == this) return;
  const uint8_t* unread = from.payload_ ? from.payload_ + from.read_pos_ : nullptr;
  inflated_.assign(unread, unread + (from.payload_size_ - from.read_pos_));
  buffer_.assign(kRemoteHeaderSize, 0);
  length_ = kRemoteHeaderSize;
  payload_ = inflated_.data();
  payload_size_ = inflated_.size();
  read_pos_ = 0;
  code_ = from.code_;
  compression_byte_ = 0;
}

void TRemoteMessage::TakeUnread(TRemoteMessage& from) {
  if (&from == this) return;
  // A vector's storage goes with it in a swap: the unread values stay where
  // they are, now in this message's buffer (or decompressed payload).
  const uint8_t* unread = from.payload_ ? from.payload_ + from.read_pos_ : nullptr;
  const std::size_t left = from.payload_size_ - from.read_pos_;
  buffer_.swap(from.buffer_);
  inflated_.swap(from.inflated_);
  length_ = buffer_.size();
  payload_ = unread;
  payload_size_ = left;
  read_pos_ = 0;
  code_ = from.code_;
  compression_byte_ = 0;
  from.length_ = 0;
  from.payload_ = nullptr;
  from.payload_size_ = 0;
  from.read_pos_ = 0;
}

}  // namespace tarn
