/*
 * Enciphers and deciphers 8-byte Blowfish blocks, either each on its own or in cipher block
 * chaining (CBC), where a plain block is XORed with the ciphered block before it. BlowfishInit
 * must run first, as it fills the key tables, the init vector and the chain value in the context.
 * The CBC functions start from that chain value and leave the last ciphered block in it, so
 * successive calls continue one stream. BlowfishReset rewinds the chain to begin another stream
 * under the same key.
 */
#include "db/engine/blowfish.h"

#include <cstring>

#include "platform/rtl/exception.h"

namespace tarn {

void BlowfishInit(TBlowfishContext& context, const void* key, std::size_t key_length,
                  const void* init_vector) {
  if (key_length == 0) throw rtl::Exception("The cipher key is empty");
  // A null init_vector leaves the zeros written here in place, so chaining then starts from an
  // all-zero block.
  std::memset(&context, 0, sizeof(context));
  if (init_vector != nullptr) std::memcpy(context.InitVector, init_vector, 8);
  std::memcpy(context.Chain, context.InitVector, 8);
  // The key schedule takes the key bytes cyclically, so keys shorter than the
  // customary 8 bytes work as well.  The weak-key answer is of no concern here:
  // the engine's keys are password digests and a weak key still enciphers.
  (void)blowfish_set_key(&context.Tables, key_length, static_cast<const uint8_t*>(key));
}

void BlowfishEncryptBlock(const TBlowfishContext& context, const void* input, void* output) {
  blowfish_encrypt(&context.Tables, kBlowfishBlockSize, static_cast<uint8_t*>(output),
                   static_cast<const uint8_t*>(input));
}

void BlowfishDecryptBlock(const TBlowfishContext& context, const void* input, void* output) {
  blowfish_decrypt(&context.Tables, kBlowfishBlockSize, static_cast<uint8_t*>(output),
                   static_cast<const uint8_t*>(input));
}

void BlowfishEncryptCBC(TBlowfishContext& context, const void* plain, void* output) {
  uint8_t block[8];
  XorBytes(plain, context.Chain, block, 8);
  blowfish_encrypt(&context.Tables, 8, block, block);
  std::memcpy(context.Chain, block, 8);
  std::memcpy(output, block, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const void* ciphered, void* output) {
  uint8_t saved[8];
  uint8_t block[8];
  // The ciphered block is set aside first because output may be the same memory as ciphered, and
  // it must still become the next chain value.
  std::memcpy(saved, ciphered, 8);
  blowfish_decrypt(&context.Tables, 8, block, saved);
  XorBytes(block, context.Chain, output, 8);
  std::memcpy(context.Chain, saved, 8);
}

void BlowfishEncryptCBCBlocks(TBlowfishContext& context, void* data, std::size_t count) {
  uint8_t* p = static_cast<uint8_t*>(data);
  uint64_t chain;
  std::memcpy(&chain, context.Chain, 8);
  for (std::size_t i = 0; i < count; ++i, p += 8) {
    uint64_t block;
    std::memcpy(&block, p, 8);
    block ^= chain;
    std::memcpy(p, &block, 8);
    blowfish_encrypt(&context.Tables, 8, p, p);
    std::memcpy(&chain, p, 8);
  }
  std::memcpy(context.Chain, &chain, 8);
}

void BlowfishDecryptCBCBlocks(TBlowfishContext& context, void* data, std::size_t count) {
  // Deciphering has no chain dependency, so batches go through the cipher in
  // one call and are then combined with the ciphered blocks before them.
  constexpr std::size_t kBatch = 64;
  uint8_t* p = static_cast<uint8_t*>(data);
  // Deciphering in place overwrites the ciphered blocks, yet each is needed to XOR the block after
  // it, so a batch is copied first. A count of 150 runs as batches of 64, 64 and 22, with chain
  // carrying the last ciphered block from one to the next.
  uint64_t saved[kBatch];
  uint64_t chain;
  std::memcpy(&chain, context.Chain, 8);
  while (count > 0) {
    const std::size_t n = count < kBatch ? count : kBatch;
    std::memcpy(saved, p, n * 8);
    blowfish_decrypt(&context.Tables, n * 8, p, p);
    for (std::size_t i = 0; i < n; ++i) {
      uint64_t block;
      std::memcpy(&block, p + i * 8, 8);
      block ^= chain;
      std::memcpy(p + i * 8, &block, 8);
      chain = saved[i];
    }
    p += n * 8;
    count -= n;
  }
  std::memcpy(context.Chain, &chain, 8);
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
