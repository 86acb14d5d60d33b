// MD5 of 8 messages at once in the 32-bit lanes of AVX2 registers.  Compiled
// for AVX2 in these functions only; called only on a processor that has it.
#include "db/engine/codec/digest_lanes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

namespace tarn {

namespace {

using TLanes = __m256i;

#define TARN_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

template <std::size_t kRound>
TARN_AVX2 TLanes Mix(TLanes b, TLanes c, TLanes d) {
  if constexpr (kRound == 0) return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
  if constexpr (kRound == 1) return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
  if constexpr (kRound == 2) return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
  if constexpr (kRound == 3) {
    return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
  }
}

// a = b + ((a + mix(b, c, d) + word + constant) <<< rotation), where a, b, c
// and d are the state words turned by one place each step.
template <std::size_t kStep>
TARN_AVX2 void Step(TLanes (&v)[4], const TLanes (&x)[16]) {
  constexpr std::size_t a = (4 - kStep % 4) % 4, b = (a + 1) % 4, c = (a + 2) % 4, d = (a + 3) % 4;
  constexpr int kLeft = kMd5Rotation[kStep];
  const TLanes early = _mm256_add_epi32(
      v[a], _mm256_add_epi32(x[kMd5Word[kStep]], _mm256_set1_epi32(static_cast<int>(kMd5Sine[kStep]))));
  const TLanes sum = _mm256_add_epi32(early, Mix<kStep / 16>(v[b], v[c], v[d]));
  const TLanes turned = _mm256_or_si256(_mm256_slli_epi32(sum, kLeft), _mm256_srli_epi32(sum, 32 - kLeft));
  v[a] = _mm256_add_epi32(v[b], turned);
}

template <std::size_t... kSteps>
TARN_AVX2 void Steps(TLanes (&v)[4], const TLanes (&x)[16], std::index_sequence<kSteps...>) {
  (Step<kSteps>(v, x), ...);
}

[[gnu::target("avx2")]] void Compress(TLanes (&state)[4], const TLanes (&x)[16]) {
  TLanes v[4] = {state[0], state[1], state[2], state[3]};
  Steps(v, x, std::make_index_sequence<64>{});
  for (int i = 0; i < 4; ++i) state[i] = _mm256_add_epi32(state[i], v[i]);
}

// out[w] = word w of the 8 rows r (8 words each): pairs of words, then quads,
// then 128-bit halves.
TARN_AVX2 void Transpose8(const TLanes (&r)[8], TLanes* out) {
  TLanes t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  // u[4g + m] holds, in its half h, word 4h + m of rows 4g to 4g + 3.
  TLanes u[8];
  for (int g = 0; g < 8; g += 4) {
    u[g] = _mm256_unpacklo_epi64(t[g], t[g + 2]);
    u[g + 1] = _mm256_unpackhi_epi64(t[g], t[g + 2]);
    u[g + 2] = _mm256_unpacklo_epi64(t[g + 1], t[g + 3]);
    u[g + 3] = _mm256_unpackhi_epi64(t[g + 1], t[g + 3]);
  }
  for (int m = 0; m < 4; ++m) {
    out[m] = _mm256_permute2x128_si256(u[m], u[4 + m], 0x20);
    out[4 + m] = _mm256_permute2x128_si256(u[m], u[4 + m], 0x31);
  }
}

// x[w] = word w of the block at offset in each of the 8 messages.
[[gnu::target("avx2")]] void LoadBlock(const uint8_t* const* messages, std::size_t offset, TLanes (&x)[16]) {
  TLanes low[8];
  TLanes high[8];
  for (int i = 0; i < 8; ++i) {
    low[i] = _mm256_loadu_si256(reinterpret_cast<const TLanes*>(messages[i] + offset));
    high[i] = _mm256_loadu_si256(reinterpret_cast<const TLanes*>(messages[i] + offset + 32));
  }
  Transpose8(low, x);
  Transpose8(high, x + 8);
}

// Each lane's digest (its a, b, c and d words, little-endian) stored whole:
// the state transposed into 128-bit parts, part h of put[m] being lane 4h + m.
TARN_AVX2 void PutDigests(const TLanes (&state)[4], TDigest* digests) {
  const TLanes ab_low = _mm256_unpacklo_epi32(state[0], state[1]);
  const TLanes ab_high = _mm256_unpackhi_epi32(state[0], state[1]);
  const TLanes cd_low = _mm256_unpacklo_epi32(state[2], state[3]);
  const TLanes cd_high = _mm256_unpackhi_epi32(state[2], state[3]);
  const TLanes put[4] = {_mm256_unpacklo_epi64(ab_low, cd_low), _mm256_unpackhi_epi64(ab_low, cd_low),
                         _mm256_unpacklo_epi64(ab_high, cd_high), _mm256_unpackhi_epi64(ab_high, cd_high)};
  for (int m = 0; m < 4; ++m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digests[m].data()), _mm256_castsi256_si128(put[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digests[4 + m].data()), _mm256_extracti128_si256(put[m], 1));
  }
}

#undef TARN_AVX2

}  // namespace

[[gnu::target("avx2")]] void DigestGroupAvx2(const uint8_t* const* messages, std::size_t length, TDigest* digests) {
  TLanes state[4];
  for (int i = 0; i < 4; ++i) state[i] = _mm256_set1_epi32(static_cast<int>(kMd5Start[i]));
  TLanes x[16];
  for (std::size_t offset = 0; offset + 64 <= length; offset += 64) {
    LoadBlock(messages, offset, x);
    Compress(state, x);
  }
  {
    const TLaneTail tail(messages, 8, length);
    for (std::size_t block = 0; block < tail.Blocks; ++block) {
      for (std::size_t w = 0; w < 16; ++w) {
        const std::size_t word = 16 * block + w;
        x[w] = word < tail.Filled ? _mm256_load_si256(reinterpret_cast<const TLanes*>(tail.Words[word]))
                                  : _mm256_set1_epi32(static_cast<int>(tail.Pad[word]));
      }
      Compress(state, x);
    }
  }
  PutDigests(state, digests);
}

}  // namespace tarn

#endif
