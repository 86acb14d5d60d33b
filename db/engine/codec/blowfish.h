// Blowfish block cipher (64-bit blocks, 16 rounds, variable key) and the
// cipher-block-chaining steps of the engine.
//
// TBlowfishContext is the engine's 4,184-byte cipher context: initialisation
// vector, chaining value, then the keyed tables.  The chaining value lives in the
// context, so one context must not run CBC steps on two threads at once; the
// engine resets it (BlowfishReset) after every buffer, so each buffer is an
// independent CBC chain from the initialisation vector (zero in every engine use).
// Blocks read and write their two 32-bit halves most significant byte first.
#pragma once

#include <nettle/blowfish.h>

#include <cstddef>
#include <cstdint>

namespace tarn {

struct TBlowfishContext {
  uint8_t InitVector[8];
  uint8_t Chain[8];
  blowfish_ctx Tables;  // the four S-boxes, then the P-array
};
static_assert(sizeof(TBlowfishContext) == 4184, "the cipher context is 4,184 bytes");

inline constexpr std::size_t kBlowfishBlockSize = 8;

// Keys the context with key_length bytes of key (taken cyclically; at least one
// byte, bytes beyond the 72nd unused) and sets initialisation vector and chaining
// value to the 8 bytes at init_vector, or to zeros when it is null.  Raises
// rtl::Exception "The cipher key is empty" for a key of 0 bytes.
void BlowfishInit(TBlowfishContext& context, const void* key, std::size_t key_length,
                  const void* init_vector = nullptr);

// One block through the cipher; input and output may be the same 8 bytes.
void BlowfishEncryptBlock(const TBlowfishContext& context, const void* input, void* output);
void BlowfishDecryptBlock(const TBlowfishContext& context, const void* input, void* output);

// output := encrypt(plain XOR chain); chain := output.
void BlowfishEncryptCBC(TBlowfishContext& context, const void* plain, void* output);
// output := decrypt(ciphered) XOR chain; chain := ciphered as it was on entry.
void BlowfishDecryptCBC(TBlowfishContext& context, const void* ciphered, void* output);

// The same steps over count whole blocks in place (the chain runs on from the
// context's chaining value and is left there).
void BlowfishEncryptCBCBlocks(TBlowfishContext& context, void* data, std::size_t count);
void BlowfishDecryptCBCBlocks(TBlowfishContext& context, void* data, std::size_t count);
// count blocks deciphered in place as BlowfishDecryptCBCBlocks does, from
// the chaining value at chain (8 bytes, read before any block is written)
// instead of the context's, which is only read: several threads may
// decipher parts of one chain with one context at once.
void BlowfishDecryptCBCBlocksFrom(const TBlowfishContext& context, const void* chain, void* data,
                                  std::size_t count);
// Two independent chains enciphered in place side by side, first_count
// blocks at first and second_count at second, each from the context's
// chaining value (which stays as it is): the bytes of a run of
// BlowfishEncryptCBCBlocks over each from that value, in about the time of
// the longer one alone.
void BlowfishEncryptCBCPair(const TBlowfishContext& context, void* first, std::size_t first_count,
                            void* second, std::size_t second_count);

// chain := initialisation vector.
void BlowfishReset(TBlowfishContext& context);

// destination[i] := source1[i] XOR source2[i] for i below count.
void XorBytes(const void* source1, const void* source2, void* destination, std::size_t count);

}  // namespace tarn
