#include "db/engine/digest.h"

#include <string.h>
#include <cstring>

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
  TDigestContext context;
  DigestInit(context);
  DigestUpdate(context, data, count);
  TDigest digest;
  DigestFinal(digest, context);
  return digest;
}

TDigest DigestString(std::string_view text) { return DigestBuffer(text.data(), text.size()); }

bool SameDigest(const void* a, const void* b) { return std::memcmp(a, b, 16) == 0; }

}  // namespace tarn
