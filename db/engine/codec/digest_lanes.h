// Multi-lane MD5: a run of messages of one length digested several at a time,
// each message in its own 32-bit lane of the vector registers.  MD5 is one long
// chain of dependent steps, so a single message leaves the processor mostly
// idle; 8 (AVX2) or 16 (AVX-512F) independent messages side by side cost little
// more than one.  DigestBuffers takes the widest path this processor supports,
// chosen once; DigestBuffersIn runs a given path (the tests run each).  The
// wide paths are compiled for their instruction sets function by function, so
// the program still runs on any x86-64 (and elsewhere with the scalar path).
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/engine/codec/digest.h"

namespace tarn {

enum class TDigestLanes : uint8_t { Scalar, Avx2, Avx512 };

// True when this processor and its operating system can run the path.
bool DigestLanesSupported(TDigestLanes lanes);
// The widest path this processor supports, probed on the first call.
TDigestLanes BestDigestLanes();
// DigestBuffers through the given (supported) path: whole groups of the
// path's lane count, then what is left over in one group whose spare lanes
// repeat a message, or one at a time when only one or two are left.
void DigestBuffersIn(TDigestLanes lanes, const uint8_t* const* messages, std::size_t length, std::size_t count,
                     TDigest* digests);

// --- Shared by the wide paths (digest_avx2.cpp, digest_avx512.cpp) ---

inline constexpr std::size_t kMaxDigestLanes = 16;

// The padded tail of a group's messages (their bytes after the last whole
// block, 0x80, zeros, the length in bits), one or two blocks of it, word by
// word.  The first Filled words hold message bytes: Words[w][lane] is word w
// of that lane's tail, so a word of every lane loads as one vector.  The
// words after them are the same in every lane: Pad[w].  The message words
// are wiped when the tail goes.
struct TLaneTail {
  alignas(64) uint32_t Words[16][kMaxDigestLanes];
  uint32_t Pad[32];
  std::size_t Blocks = 0;  // 1 or 2
  std::size_t Filled = 0;

  TLaneTail(const uint8_t* const* messages, std::size_t lanes, std::size_t length);
  ~TLaneTail();
  TLaneTail(const TLaneTail&) = delete;
  TLaneTail& operator=(const TLaneTail&) = delete;
};

// Exactly 8 or 16 messages of one length; only on a processor that runs them.
void DigestGroupAvx2(const uint8_t* const* messages, std::size_t length, TDigest* digests);
void DigestGroupAvx512(const uint8_t* const* messages, std::size_t length, TDigest* digests);

// The 64 steps of MD5: the message word each adds, its left rotation and its
// constant (the integer part of 2^32 * |sin(step + 1)|).
// clang-format off
inline constexpr uint8_t kMd5Word[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    1, 6, 11, 0,  5,  10, 15, 4,  9,  14, 3,  8,  13, 2,  7,  12,
    5, 8, 11, 14, 1,  4,  7,  10, 13, 0,  3,  6,  9,  12, 15, 2,
    0, 7, 14, 5,  12, 3,  10, 1,  8,  15, 6,  13, 4,  11, 2,  9};
inline constexpr uint8_t kMd5Rotation[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
// clang-format on
inline constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
inline constexpr uint32_t kMd5Start[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

}  // namespace tarn
