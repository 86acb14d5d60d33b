// TRemoteMessage: one message of the client/server protocol, built or read.
// Client and server use the same codec.
//
// On the wire (integers little-endian): 16 bytes signature digest, 4 bytes total
// length, 1 byte compression, 2 bytes code, 4 bytes payload length as sent, the
// payload, zero padding up to the total, which is 27 + payload rounded up to a
// multiple of 8.  The payload is a row of values, each a 4-byte length n and n
// bytes.  When the connection is encrypted, the whole 8-byte blocks from offset
// 20 on are run through the session cipher (one CBC chain from a reset chaining
// value), so the last 4 bytes of every message stay as they are.
//
// Building: Reset(code), Write* the values, Pack; Bytes() is then the message.
// Reading: CheckPrefix on the first 20 bytes received (digest and total), then
// Decode the whole message; Read* take the values in order.  Every length that
// comes from the peer is checked before anything is copied or allocated: a
// malformed header or payload, and a value that is negative, runs past the end
// or is longer than its destination, raise TARN_UNCOMPRESS ("Error
// uncompressing data"); the transport turns failures inside a receive into a
// lost connection.  Decompression is capped at the message limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/codec/digest.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

class TAssistThread;
class TDataEngine;

// Version numbers: major x 10000 + minor x 100.
inline constexpr uint64_t kRemoteEngineVersion = 42500;
// Peers from this version on compress small payloads less (see RemoteCompressionLevel).
inline constexpr uint64_t kRemoteSmallPayloadVersion = 41100;
// Peers from this version on send two integers after the strings of an error.
inline constexpr uint64_t kRemoteErrorIntegersVersion = 40900;

inline constexpr std::size_t kRemoteHeaderSize = 27;
inline constexpr std::size_t kRemoteMinMessageSize = 32;
// The message buffers keep this size between calls.
inline constexpr std::size_t kRemoteBufferSize = 65528;
// The default limit of one message, on the wire and decompressed.
inline constexpr std::size_t kRemoteDefaultMaxMessage = std::size_t{256} << 20;

// The signature digest every peer accepts besides its own.
const TDigest& RemoteDefaultSignatureDigest();

// The level a payload of payload_length bytes is compressed at.
int RemoteCompressionLevel(std::size_t payload_length, int session_level, uint64_t peer_version);
// The compression byte for level used by a sender whose session level is session_level.
uint8_t RemoteCompressionByte(int level, int session_level);
// Whether a payload with this compression byte is compressed.
bool RemotePayloadCompressed(uint8_t compression_byte);
// The level a server answers a request with that carried this compression byte.
int RemoteReplyLevel(uint8_t request_compression_byte);

struct TRemotePackOptions {
  const TDigest* Signature = nullptr;  // the sender's engine signature digest
  int SessionLevel = 0;                // RemoteCompression of the sender
  uint64_t PeerVersion = kRemoteEngineVersion;
  TCryptoContext* Cipher = nullptr;  // set: encipher from offset 20
  bool operator==(const TRemotePackOptions&) const = default;
};

struct TRemoteDecodeOptions {
  const TDigest* Signature = nullptr;  // accepted besides the default digest
  TCryptoContext* Cipher = nullptr;    // set: decipher from offset 20
  std::size_t MaxMessage = kRemoteDefaultMaxMessage;
  TAssistThread* Assist = nullptr;     // set: may take a share of a long inflate
};

class TRemoteMessage {
 public:
  explicit TRemoteMessage(TDataEngine& engine);

  // ---- Building ----------------------------------------------------------------
  // Starts a request or reply with this code and no values.
  void Reset(uint16_t code);
  void SetCode(uint16_t code) { code_ = code; }
  uint16_t Code() const { return code_; }
  void WriteValue(const void* data, std::size_t length);
  void WriteU8(uint8_t v) { WriteValue(&v, 1); }
  void WriteBool(bool v) { WriteU8(v ? 1 : 0); }
  void WriteU16(uint16_t v);
  void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
  void WriteU32(uint32_t v);
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  void WriteU64(uint64_t v);
  void WriteI64(int64_t v) { WriteU64(static_cast<uint64_t>(v)); }
  void WriteText(std::string_view text) { WriteValue(text.data(), text.size()); }
  // Room for count more payload bytes, to be filled by the caller with
  // values framed as above (a block of them written at once); valid until
  // the next write.
  uint8_t* WriteRoom(std::size_t count) { return Grow(count); }
  // A list: a 4-byte count, then one text per entry.
  void WriteTextList(const std::vector<std::string>& texts);
  // Payload bytes written so far (before compression).
  std::size_t PayloadLength() const { return length_ - kRemoteHeaderSize; }
  // Compresses, frames, pads and enciphers; the message is then Bytes().
  void Pack(const TRemotePackOptions& options);
  // Packs two messages of one engine, as Pack packs each; with a cipher the
  // two are enciphered side by side (EncryptBufferPair).
  static void PackPair(TRemoteMessage& first, TRemoteMessage& second,
                       const TRemotePackOptions& options);
  // Pack, with the message handed to send as it is made: with a cipher, in
  // pieces of at most piece bytes (a multiple of 8), each enciphered just
  // before it goes, so that the receiver deciphers one piece while the next
  // is enciphered; without one, whole.  The bytes sent are Pack's.  False as
  // soon as send answers false (the rest is not sent).
  bool PackAndSend(const TRemotePackOptions& options, std::size_t piece,
                   const std::function<bool(const uint8_t*, std::size_t)>& send);
  // The offset from which a message is enciphered.
  static constexpr std::size_t kCipherOffset = 20;
  // Packed or received message bytes.
  const std::vector<uint8_t>& Bytes() const { return buffer_; }

  // ---- Reading -----------------------------------------------------------------
  // Checks the first 20 bytes of a message (digest, then total) and answers the
  // total; raises TARN_UNCOMPRESS for a foreign digest or a total that is below
  // 32, not a multiple of 8 or above max_message.
  static std::size_t CheckPrefix(const uint8_t* prefix, const TRemoteDecodeOptions& options);
  // The receive buffer: the transport appends the bytes it reads.
  std::vector<uint8_t>& ReceiveBuffer() { return buffer_; }
  // Decodes the message in the receive buffer: deciphers, reads the header,
  // decompresses the payload.  Raises TARN_UNCOMPRESS for a damaged message.
  void Decode(const TRemoteDecodeOptions& options);
  uint8_t CompressionByte() const { return compression_byte_; }
  // 27 + the payload length after decompression.
  std::size_t DecodedSize() const { return kRemoteHeaderSize + payload_size_; }
  bool AtEnd() const { return read_pos_ == payload_size_; }

  // Copies the next value into destination (at most capacity bytes) and
  // answers its length.
  std::size_t ReadValue(void* destination, std::size_t capacity);
  // The next value, which must be exactly length bytes long.
  void ReadExact(void* destination, std::size_t length);
  // Passes over the next value; answers its length.
  std::size_t SkipValue() { return ReadView(payload_size_).size(); }
  // The next value in place (valid until the buffer changes).
  std::string_view ReadView(std::size_t max_length);
  // Integers: the value must not be longer than the integer; a shorter one is
  // zero-extended.
  uint8_t ReadU8() { return static_cast<uint8_t>(ReadInteger(1)); }
  bool ReadBool() { return ReadU8() != 0; }
  uint16_t ReadU16() { return static_cast<uint16_t>(ReadInteger(2)); }
  int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
  uint32_t ReadU32() { return static_cast<uint32_t>(ReadInteger(4)); }
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
  uint64_t ReadU64() { return ReadInteger(8); }
  int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
  // A text of at most max_length characters (255: a short string).
  std::string ReadText(std::size_t max_length = 255);
  // A list as WriteTextList writes it; a hostile count ends at the message's
  // end (every entry needs its length), never in a huge allocation.
  std::vector<std::string> ReadTextList(std::size_t max_length = 255);

  // Back to the buffer size kept between calls (shrinks a large buffer); the
  // buffers a payload is inflated into and deflated into stay up to 256 KiB.
  void Trim();
  // Becomes a copy of the values of from that are not read yet (its code
  // too), to be read later like a reply of its own.
  void KeepUnread(const TRemoteMessage& from);
  // The same without a copy: the two messages exchange their buffers, so this
  // one reads from's unread values where they arrived, and from is left with
  // nothing to read, holding this one's old buffers for its next message.
  void TakeUnread(TRemoteMessage& from);
  // Bytes of values left to read, and where they lie (for a block of values
  // read at once, then passed with SkipBytes, at most BytesLeft()).
  std::size_t BytesLeft() const { return payload_size_ - read_pos_; }
  const uint8_t* UnreadBytes() const { return payload_ + read_pos_; }
  void SkipBytes(std::size_t count) { read_pos_ += count; }
  // Where the next value is read from; SetReadPosition goes back (or on) to
  // such a place, and raises TARN_UNCOMPRESS for one past the payload.
  std::size_t ReadPosition() const { return read_pos_; }
  void SetReadPosition(std::size_t position);

 private:
  // An integer value of at most size bytes.  A value of exactly that size,
  // as every peer writes them, is taken here, inline: records read ahead
  // bring a dozen integers each.  Any other goes through ReadView's checks.
  // The integer's bytes are loaded whole (GetLE*), not shifted in one by one.
  uint64_t ReadInteger(std::size_t size) {
    if (payload_size_ - read_pos_ >= 4 + size) {
      const uint8_t* at = payload_ + read_pos_;
      if (GetLE32(at) == size) {
        read_pos_ += 4 + size;
        switch (size) {
          case 1:
            return at[4];
          case 2:
            return GetLE16(at + 4);
          case 4:
            return GetLE32(at + 4);
          default:
            return GetLE32(at + 4) | (static_cast<uint64_t>(GetLE32(at + 8)) << 32);
        }
      }
    }
    return ReadOtherInteger(size);
  }
  uint64_t ReadOtherInteger(std::size_t size);
  // Makes room for count more bytes of the message being built and answers
  // where they go.
  uint8_t* Grow(std::size_t count);

  TDataEngine& engine_;
  // While a message is built, its bytes are the first length_ of the buffer;
  // the buffer is larger (it keeps its size between messages, so that a value
  // is written without growing it) until Pack cuts it to the message.
  std::vector<uint8_t> buffer_;
  std::size_t length_ = 0;
  // The decompressed payload, when there was one: its first payload_size_
  // bytes (the buffer is kept, and reused, from one message to the next).
  std::vector<uint8_t> inflated_;
  // The compressed payload as Pack makes it, before it is copied behind the
  // header: kept and reused without clearing from one message to the next
  // (a new output for each message was allocated and zero-filled to the
  // deflate bound, some 10 % more than the payload).
  std::vector<uint8_t> deflated_;
  const uint8_t* payload_ = nullptr;
  std::size_t payload_size_ = 0;
  std::size_t read_pos_ = 0;
  uint16_t code_ = 0;
  uint8_t compression_byte_ = 0;
};

}  // namespace tarn
