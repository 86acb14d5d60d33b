#include "db/engine/codec/digest_lanes.h"

#include <string.h>

#include "db/engine/codec/le_bytes.h"

namespace tarn {

namespace {

// A left-over group runs in a wide path when it fills at least this many of
// its lanes; fewer messages go one at a time.  A group of 16 takes about the
// time of 2 messages one at a time, a group of 8 that of 2.7 (and the
// instructions of 1.9).
constexpr std::size_t kFewestInGroup = 3;

using TGroupDigest = void (*)(const uint8_t* const* messages, std::size_t length, TDigest* digests);

// A wide path's group digest and its lane count; none for one at a time.
struct TGroupPath {
  TGroupDigest Digest = nullptr;
  std::size_t Lanes = 1;
};

TGroupPath GroupPath(TDigestLanes lanes) {
  switch (lanes) {
#if defined(__x86_64__) || defined(__i386__)
    case TDigestLanes::Avx512:
      return {DigestGroupAvx512, 16};
    case TDigestLanes::Avx2:
      return {DigestGroupAvx2, 8};
#endif
    default:
      return {};
  }
}

// Digests the first count messages; the lanes beyond them repeat the first.
void DigestPartGroup(TGroupDigest group, std::size_t lanes, const uint8_t* const* messages, std::size_t length,
                     std::size_t count, TDigest* digests) {
  const uint8_t* filled[kMaxDigestLanes];
  TDigest out[kMaxDigestLanes];
  for (std::size_t i = 0; i < lanes; ++i) filled[i] = messages[i < count ? i : 0];
  group(filled, length, out);
  for (std::size_t i = 0; i < count; ++i) digests[i] = out[i];
}

}  // namespace

bool DigestLanesSupported(TDigestLanes lanes) {
  switch (lanes) {
    case TDigestLanes::Scalar:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case TDigestLanes::Avx2:
      return __builtin_cpu_supports("avx2");
    case TDigestLanes::Avx512:
      return __builtin_cpu_supports("avx512f");
#else
    case TDigestLanes::Avx2:
    case TDigestLanes::Avx512:
      return false;
#endif
  }
  return false;
}

TDigestLanes BestDigestLanes() {
  static const TDigestLanes best = DigestLanesSupported(TDigestLanes::Avx512) ? TDigestLanes::Avx512
                                   : DigestLanesSupported(TDigestLanes::Avx2) ? TDigestLanes::Avx2
                                                                              : TDigestLanes::Scalar;
  return best;
}

void DigestBuffersIn(TDigestLanes lanes, const uint8_t* const* messages, std::size_t length, std::size_t count,
                     TDigest* digests) {
  const TGroupPath path = GroupPath(lanes);
  std::size_t i = 0;
  if (path.Digest != nullptr) {
    for (; count - i >= path.Lanes; i += path.Lanes) path.Digest(messages + i, length, digests + i);
    if (count - i >= kFewestInGroup) {
      DigestPartGroup(path.Digest, path.Lanes, messages + i, length, count - i, digests + i);
      return;
    }
  }
  for (; i < count; ++i) digests[i] = DigestBuffer(messages[i], length);
}

TLaneTail::TLaneTail(const uint8_t* const* messages, std::size_t lanes, std::size_t length) {
  const std::size_t at = length & ~std::size_t{63};  // where the tail begins
  const std::size_t left = length - at;
  const std::size_t whole = left / 4;  // words of message bytes only
  const std::size_t part = left % 4;   // message bytes in the word of the 0x80
  const uint32_t mark = 0x80u << (8 * part);
  Blocks = left < 56 ? 1 : 2;
  Filled = whole + (part > 0 ? 1 : 0);
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const uint8_t* p = messages[lane] + at;
    for (std::size_t w = 0; w < whole; ++w) Words[w][lane] = GetLE32(p + 4 * w);
  }
  if (part > 0) {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      const uint8_t* p = messages[lane];
      uint32_t word = 0;
      if (length >= 4) {
        // The last four bytes of the message hold the word's part at their top.
        word = GetLE32(p + length - 4) >> (8 * (4 - part));
      } else {
        for (std::size_t b = 0; b < part; ++b) word |= static_cast<uint32_t>(p[b]) << (8 * b);
      }
      Words[whole][lane] = word | mark;
    }
  }
  std::memset(Pad, 0, sizeof(Pad));
  if (part == 0) Pad[whole] = mark;
  const uint64_t bits = static_cast<uint64_t>(length) << 3;
  Pad[16 * Blocks - 2] = static_cast<uint32_t>(bits);
  Pad[16 * Blocks - 1] = static_cast<uint32_t>(bits >> 32);
}

TLaneTail::~TLaneTail() {
  // The words of message bytes: a run may hold secrets too.
  explicit_bzero(Words, Filled * sizeof(Words[0]));
}

}  // namespace tarn
