#include "db/engine/codec/digest.h"

#include <string.h>
#include <cstring>

#include "db/engine/codec/digest_lanes.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

void DigestInit(TDigestContext& context) { md5_init(&context.State); }

void DigestUpdate(TDigestContext& context, const void* data, std::size_t count) {
  if (count == 0) return;
  md5_update(&context.State, count, static_cast<const uint8_t*>(data));
}

void DigestFinal(TDigest& digest, TDigestContext& context) {
  md5_digest(&context.State, digest.size(), digest.data());
  // The context held the tail of the message; leave nothing of it behind.
  // explicit_bzero clears at memset speed and is not dropped as a dead store
  // (a byte loop through a volatile pointer cost a record hash a fifth of
  // its time).
  explicit_bzero(&context, sizeof(context));
}

TDigest DigestBuffer(const void* data, std::size_t count) {
  // One message whole: the full blocks are compressed where they lie, and
  // the tail with its padding (0x80, zeros, the length in bits) in one or
  // two blocks here, without a context's buffering (a record hash, some 100
  // bytes, takes a twelfth less time so).
  uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  const auto* p = static_cast<const uint8_t*>(data);
  std::size_t left = count;
  for (; left >= MD5_BLOCK_SIZE; left -= MD5_BLOCK_SIZE, p += MD5_BLOCK_SIZE) nettle_md5_compress(state, p);
  uint8_t tail[2 * MD5_BLOCK_SIZE] = {};
  if (left > 0) std::memcpy(tail, p, left);
  tail[left] = 0x80;
  const std::size_t size = left < MD5_BLOCK_SIZE - 8 ? MD5_BLOCK_SIZE : 2 * MD5_BLOCK_SIZE;
  const uint64_t bits = static_cast<uint64_t>(count) << 3;
  PutLE32(tail + size - 8, static_cast<uint32_t>(bits));
  PutLE32(tail + size - 4, static_cast<uint32_t>(bits >> 32));
  nettle_md5_compress(state, tail);
  if (size > MD5_BLOCK_SIZE) nettle_md5_compress(state, tail + MD5_BLOCK_SIZE);
  // The tail is part of the message: leave nothing of it behind.
  explicit_bzero(tail, sizeof(tail));
  TDigest digest;
  for (int i = 0; i < 4; ++i) PutLE32(digest.data() + 4 * i, state[i]);
  return digest;
}

void DigestBuffers(const uint8_t* const* messages, std::size_t length, std::size_t count, TDigest* digests) {
  DigestBuffersIn(BestDigestLanes(), messages, length, count, digests);
}

TDigest DigestString(std::string_view text) { return DigestBuffer(text.data(), text.size()); }

bool SameDigest(const void* a, const void* b) { return std::memcmp(a, b, 16) == 0; }

}  // namespace tarn
