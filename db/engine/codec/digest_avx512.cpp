// MD5 of 16 messages at once in the 32-bit lanes of AVX-512F registers: each
// step's mixing function is one three-input logic instruction and its rotation
// one rotate.  Compiled for AVX-512F in these functions only; called only on a
// processor that has it.
#include "db/engine/codec/digest_lanes.h"

#if defined(__x86_64__) || defined(__i386__)

// GCC 12 warns of the "undefined" sources its intrinsics pass and never read.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <utility>

namespace tarn {

namespace {

using TLanes = __m512i;

#define TARN_AVX512 [[gnu::target("avx512f"), gnu::always_inline]] inline

template <std::size_t kRound>
TARN_AVX512 TLanes Mix(TLanes b, TLanes c, TLanes d) {
  // The truth tables of (b ? c : d), (d ? b : c), b ^ c ^ d and c ^ (b | ~d).
  constexpr int kTable[4] = {0xca, 0xe4, 0x96, 0x39};
  // A named constant: without optimisation the intrinsic is a macro whose
  // argument must be an integer constant expression, not an array element.
  constexpr int kLogic = kTable[kRound];
  return _mm512_ternarylogic_epi32(b, c, d, kLogic);
}

// a = b + ((a + mix(b, c, d) + word + constant) <<< rotation), where a, b, c
// and d are the state words turned by one place each step.
template <std::size_t kStep>
TARN_AVX512 void Step(TLanes (&v)[4], const TLanes (&x)[16]) {
  constexpr std::size_t a = (4 - kStep % 4) % 4, b = (a + 1) % 4, c = (a + 2) % 4, d = (a + 3) % 4;
  const TLanes early = _mm512_add_epi32(
      v[a], _mm512_add_epi32(x[kMd5Word[kStep]], _mm512_set1_epi32(static_cast<int>(kMd5Sine[kStep]))));
  const TLanes sum = _mm512_add_epi32(early, Mix<kStep / 16>(v[b], v[c], v[d]));
  constexpr int kLeft = kMd5Rotation[kStep];
  v[a] = _mm512_add_epi32(v[b], _mm512_rol_epi32(sum, kLeft));
}

template <std::size_t... kSteps>
TARN_AVX512 void Steps(TLanes (&v)[4], const TLanes (&x)[16], std::index_sequence<kSteps...>) {
  (Step<kSteps>(v, x), ...);
}

[[gnu::target("avx512f")]] void Compress(TLanes (&state)[4], const TLanes (&x)[16]) {
  TLanes v[4] = {state[0], state[1], state[2], state[3]};
  Steps(v, x, std::make_index_sequence<64>{});
  for (int i = 0; i < 4; ++i) state[i] = _mm512_add_epi32(state[i], v[i]);
}

// x[w] = word w of the block at offset in each of the 16 messages: the rows
// loaded whole and transposed (pairs of words, then quads, then 128-bit parts).
[[gnu::target("avx512f")]] void LoadBlock(const uint8_t* const* messages, std::size_t offset, TLanes (&x)[16]) {
  TLanes r[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm512_loadu_si512(messages[i] + offset);
  TLanes t[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  // u[4g + m] holds, in its 128-bit part p, word 4p + m of rows 4g to 4g + 3.
  TLanes u[16];
  for (int g = 0; g < 16; g += 4) {
    u[g] = _mm512_unpacklo_epi64(t[g], t[g + 2]);
    u[g + 1] = _mm512_unpackhi_epi64(t[g], t[g + 2]);
    u[g + 2] = _mm512_unpacklo_epi64(t[g + 1], t[g + 3]);
    u[g + 3] = _mm512_unpackhi_epi64(t[g + 1], t[g + 3]);
  }
  for (int m = 0; m < 4; ++m) {
    const TLanes low01 = _mm512_shuffle_i32x4(u[m], u[4 + m], 0x44);
    const TLanes high01 = _mm512_shuffle_i32x4(u[m], u[4 + m], 0xee);
    const TLanes low23 = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0x44);
    const TLanes high23 = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0xee);
    x[m] = _mm512_shuffle_i32x4(low01, low23, 0x88);
    x[4 + m] = _mm512_shuffle_i32x4(low01, low23, 0xdd);
    x[8 + m] = _mm512_shuffle_i32x4(high01, high23, 0x88);
    x[12 + m] = _mm512_shuffle_i32x4(high01, high23, 0xdd);
  }
}

// Each lane's digest (its a, b, c and d words, little-endian) stored whole:
// the state transposed into 128-bit parts, part h of put[m] being lane 4h + m.
TARN_AVX512 void PutDigests(const TLanes (&state)[4], TDigest* digests) {
  const TLanes ab_low = _mm512_unpacklo_epi32(state[0], state[1]);
  const TLanes ab_high = _mm512_unpackhi_epi32(state[0], state[1]);
  const TLanes cd_low = _mm512_unpacklo_epi32(state[2], state[3]);
  const TLanes cd_high = _mm512_unpackhi_epi32(state[2], state[3]);
  const TLanes put[4] = {_mm512_unpacklo_epi64(ab_low, cd_low), _mm512_unpackhi_epi64(ab_low, cd_low),
                         _mm512_unpacklo_epi64(ab_high, cd_high), _mm512_unpackhi_epi64(ab_high, cd_high)};
  for (int m = 0; m < 4; ++m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digests[m].data()), _mm512_castsi512_si128(put[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digests[4 + m].data()), _mm512_extracti32x4_epi32(put[m], 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digests[8 + m].data()), _mm512_extracti32x4_epi32(put[m], 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digests[12 + m].data()), _mm512_extracti32x4_epi32(put[m], 3));
  }
}

#undef TARN_AVX512

}  // namespace

[[gnu::target("avx512f")]] void DigestGroupAvx512(const uint8_t* const* messages, std::size_t length,
                                                  TDigest* digests) {
  TLanes state[4];
  for (int i = 0; i < 4; ++i) state[i] = _mm512_set1_epi32(static_cast<int>(kMd5Start[i]));
  TLanes x[16];
  for (std::size_t offset = 0; offset + 64 <= length; offset += 64) {
    LoadBlock(messages, offset, x);
    Compress(state, x);
  }
  {
    const TLaneTail tail(messages, 16, length);
    for (std::size_t block = 0; block < tail.Blocks; ++block) {
      for (std::size_t w = 0; w < 16; ++w) {
        const std::size_t word = 16 * block + w;
        x[w] = word < tail.Filled ? _mm512_load_si512(tail.Words[word])
                                  : _mm512_set1_epi32(static_cast<int>(tail.Pad[word]));
      }
      Compress(state, x);
    }
  }
  PutDigests(state, digests);
}

}  // namespace tarn

#endif
