#include "db/engine/codec/blowfish.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/rtl/exception.h"

namespace tarn {

void BlowfishInit(TBlowfishContext& context, const void* key, std::size_t key_length,
                  const void* init_vector) {
  if (key_length == 0) throw rtl::Exception("The cipher key is empty");
  std::memset(&context, 0, sizeof(context));
  if (init_vector != nullptr) std::memcpy(context.InitVector, init_vector, 8);
  std::memcpy(context.Chain, context.InitVector, 8);
  // The key schedule takes the key bytes cyclically, so keys shorter than the
  // customary 8 bytes work as well.  The weak-key answer is of no concern here:
  // the engine's keys are password digests and a weak key still enciphers.
  (void)blowfish_set_key(&context.Tables, key_length, static_cast<const uint8_t*>(key));
}

namespace {

// The cipher's rounds over the keyed tables (nettle's key schedule fills
// them): the same output as nettle's block functions, with the halves kept in
// registers across the blocks of a chain and, when deciphering, eight
// independent blocks in flight at once (each round's table look-ups wait on
// the one before, so one block alone leaves the processor idle).
inline uint32_t Feistel(const blowfish_ctx& t, uint32_t x) {
  return ((t.s[0][x >> 24] + t.s[1][(x >> 16) & 0xff]) ^ t.s[2][(x >> 8) & 0xff]) + t.s[3][x & 0xff];
}

inline uint32_t LoadHalf(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void StoreHalf(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline void Encipher(const blowfish_ctx& t, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= t.p[i];
    r ^= Feistel(t, l);
    r ^= t.p[i + 1];
    l ^= Feistel(t, r);
  }
  left = r ^ t.p[17];
  right = l ^ t.p[16];
}

inline void Decipher(const blowfish_ctx& t, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= t.p[i];
    r ^= Feistel(t, l);
    r ^= t.p[i - 1];
    l ^= Feistel(t, r);
  }
  left = r ^ t.p[0];
  right = l ^ t.p[1];
}

// Deciphers the lanes' blocks side by side, round by round.
template <std::size_t... K>
inline void DecipherLanes(const blowfish_ctx& t, uint32_t* left, uint32_t* right,
                          std::index_sequence<K...>) {
  uint32_t l[] = {left[K]...};
  uint32_t r[] = {right[K]...};
  for (int i = 17; i > 1; i -= 2) {
    ((l[K] ^= t.p[i]), ...);
    ((r[K] ^= Feistel(t, l[K])), ...);
    ((r[K] ^= t.p[i - 1]), ...);
    ((l[K] ^= Feistel(t, r[K])), ...);
  }
  ((left[K] = r[K] ^ t.p[0]), ...);
  ((right[K] = l[K] ^ t.p[1]), ...);
}

constexpr std::size_t kLanes = 8;

// A CBC encipher chain between blocks.  Each block waits on the one before,
// so the time is the length of the chain of rounds: the halves stay in
// registers, and every XOR with a subkey or with the next plaintext is made
// while the round before it runs, off that chain.  A round is then
// r := (r ^ p[i]) ^ F(l) with the subkey taken first; the first subkey goes
// into the block's input with the plaintext, and the last one into the
// chain, which the next block takes in one XOR with its plaintext and the
// first subkey.  L and R are the chaining value's halves, swapped and R
// without the last subkey, as the rounds of a block leave them.
struct TEncipherChain {
  uint32_t L, R;
  TEncipherChain(const blowfish_ctx& t, const uint8_t* chain)
      : L(LoadHalf(chain + 4)), R(LoadHalf(chain) ^ t.p[17]) {}
  void Store(const blowfish_ctx& t, uint8_t* chain) const {
    StoreHalf(chain, R ^ t.p[17]);
    StoreHalf(chain + 4, L);
  }
};

// count blocks of each lane's chain enciphered in place at p[lane], the
// lanes side by side round by round (one chain alone leaves the processor
// waiting on each round's look-ups); p[lane] ends past them.
template <std::size_t... K>
inline void EncipherChains(const blowfish_ctx& t, TEncipherChain* chains, uint8_t** p,
                           std::size_t count, std::index_sequence<K...>) {
  const uint32_t first = t.p[0], last = t.p[17];
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t x[] = {(chains[K].R ^ (LoadHalf(p[K]) ^ last ^ first))...};
    uint32_t y[] = {(chains[K].L ^ LoadHalf(p[K] + 4))...};
#pragma GCC unroll 8
    for (int k = 1; k < 17; k += 2) {
      ((y[K] = (y[K] ^ t.p[k]) ^ Feistel(t, x[K])), ...);
      ((x[K] = (x[K] ^ t.p[k + 1]) ^ Feistel(t, y[K])), ...);
    }
    // The block's output: y ^ p[17], then x.
    ((chains[K].R = y[K]), ...);
    ((chains[K].L = x[K]), ...);
    (StoreHalf(p[K], y[K] ^ last), ...);
    (StoreHalf(p[K] + 4, x[K]), ...);
    ((p[K] += 8), ...);
  }
}

}  // namespace

void BlowfishEncryptBlock(const TBlowfishContext& context, const void* input, void* output) {
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t l = LoadHalf(in), r = LoadHalf(in + 4);
  Encipher(context.Tables, l, r);
  uint8_t* out = static_cast<uint8_t*>(output);
  StoreHalf(out, l);
  StoreHalf(out + 4, r);
}

void BlowfishDecryptBlock(const TBlowfishContext& context, const void* input, void* output) {
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t l = LoadHalf(in), r = LoadHalf(in + 4);
  Decipher(context.Tables, l, r);
  uint8_t* out = static_cast<uint8_t*>(output);
  StoreHalf(out, l);
  StoreHalf(out + 4, r);
}

void BlowfishEncryptCBC(TBlowfishContext& context, const void* plain, void* output) {
  uint8_t block[8];
  XorBytes(plain, context.Chain, block, 8);
  BlowfishEncryptBlock(context, block, block);
  std::memcpy(context.Chain, block, 8);
  std::memcpy(output, block, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const void* ciphered, void* output) {
  uint8_t saved[8];
  uint8_t block[8];
  std::memcpy(saved, ciphered, 8);
  BlowfishDecryptBlock(context, saved, block);
  XorBytes(block, context.Chain, output, 8);
  std::memcpy(context.Chain, saved, 8);
}

void BlowfishEncryptCBCBlocks(TBlowfishContext& context, void* data, std::size_t count) {
  TEncipherChain chain(context.Tables, context.Chain);
  uint8_t* p = static_cast<uint8_t*>(data);
  EncipherChains(context.Tables, &chain, &p, count, std::index_sequence<0>{});
  chain.Store(context.Tables, context.Chain);
}

void BlowfishEncryptCBCPair(const TBlowfishContext& context, void* first, std::size_t first_count,
                            void* second, std::size_t second_count) {
  const blowfish_ctx& t = context.Tables;
  TEncipherChain chains[] = {{t, context.Chain}, {t, context.Chain}};
  uint8_t* p[] = {static_cast<uint8_t*>(first), static_cast<uint8_t*>(second)};
  const std::size_t both = std::min(first_count, second_count);
  EncipherChains(t, chains, p, both, std::index_sequence<0, 1>{});
  // The rest of the longer one alone.
  const std::size_t longer = first_count > second_count ? 0 : 1;
  EncipherChains(t, &chains[longer], &p[longer], std::max(first_count, second_count) - both,
                 std::index_sequence<0>{});
}

namespace {

// count blocks deciphered in place at p, the chaining value's halves in cl
// and cr on entry and left there (the last ciphered block) on return.
void DecipherChain(const blowfish_ctx& t, uint8_t* p, std::size_t count, uint32_t& cl, uint32_t& cr) {
  // No block's deciphering waits on another's: eight go through the rounds
  // together (four left the processor waiting on the look-ups), each then
  // combined with the ciphered block before it.
  for (; count >= kLanes; count -= kLanes, p += 8 * kLanes) {
    uint32_t l[kLanes], r[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
      l[k] = LoadHalf(p + 8 * k);
      r[k] = LoadHalf(p + 8 * k + 4);
    }
    uint32_t pl[kLanes], pr[kLanes];
    std::memcpy(pl, l, sizeof l);
    std::memcpy(pr, r, sizeof r);
    DecipherLanes(t, pl, pr, std::make_index_sequence<kLanes>{});
    for (std::size_t k = 0; k < kLanes; ++k) {
      StoreHalf(p + 8 * k, pl[k] ^ cl);
      StoreHalf(p + 8 * k + 4, pr[k] ^ cr);
      cl = l[k];
      cr = r[k];
    }
  }
  for (; count > 0; --count, p += 8) {
    uint32_t l = LoadHalf(p), r = LoadHalf(p + 4);
    const uint32_t saved_l = l, saved_r = r;
    Decipher(t, l, r);
    StoreHalf(p, l ^ cl);
    StoreHalf(p + 4, r ^ cr);
    cl = saved_l;
    cr = saved_r;
  }
}

}  // namespace

void BlowfishDecryptCBCBlocks(TBlowfishContext& context, void* data, std::size_t count) {
  uint32_t cl = LoadHalf(context.Chain), cr = LoadHalf(context.Chain + 4);
  DecipherChain(context.Tables, static_cast<uint8_t*>(data), count, cl, cr);
  StoreHalf(context.Chain, cl);
  StoreHalf(context.Chain + 4, cr);
}

void BlowfishDecryptCBCBlocksFrom(const TBlowfishContext& context, const void* chain, void* data,
                                  std::size_t count) {
  const uint8_t* c = static_cast<const uint8_t*>(chain);
  uint32_t cl = LoadHalf(c), cr = LoadHalf(c + 4);
  DecipherChain(context.Tables, static_cast<uint8_t*>(data), count, cl, cr);
}

void BlowfishReset(TBlowfishContext& context) {
  std::memcpy(context.Chain, context.InitVector, 8);
}

void XorBytes(const void* source1, const void* source2, void* destination, std::size_t count) {
  const uint8_t* a = static_cast<const uint8_t*>(source1);
  const uint8_t* b = static_cast<const uint8_t*>(source2);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace tarn
