// MD5 message digest (RFC 1321) of the engine.
//
// TDigest is the 16-byte MD5 value in RFC 1321 byte order.  The engine signature
// in table and message headers, password check values and cipher keys, record
// hashes and the compressed-copy marker are all digests made here.  The routines
// keep no state; a TDigestContext belongs to one caller and is wiped (all zero)
// once DigestFinal has written the digest.
#pragma once

#include <nettle/md5.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarn {

using TDigest = std::array<uint8_t, 16>;

struct TDigestContext {
  md5_ctx State;
};

void DigestInit(TDigestContext& context);
void DigestUpdate(TDigestContext& context, const void* data, std::size_t count);
// Writes the digest of everything passed to DigestUpdate and wipes the context.
void DigestFinal(TDigest& digest, TDigestContext& context);

// Digest of count bytes.
TDigest DigestBuffer(const void* data, std::size_t count);
// The digests of count messages of one length: digests[i] is the digest of
// the length bytes at messages[i].  A run of record hashes goes through here:
// it is digested 16 or 8 messages at a time in vector lanes where the
// processor has them (digest_lanes.h), several times faster than one by one.
void DigestBuffers(const uint8_t* const* messages, std::size_t length, std::size_t count, TDigest* digests);
// Digest of the string's characters (no length byte, no terminator).
TDigest DigestString(std::string_view text);
// True when the 16 bytes at a and b are equal.
bool SameDigest(const void* a, const void* b);

}  // namespace tarn
