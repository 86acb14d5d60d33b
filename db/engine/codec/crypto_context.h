// TCryptoContext: one cipher context as a block of bytes owned by its holder.
//
// The engine's own contexts hold a TBlowfishContext (4,184 bytes); a context
// built by an installed cipher hook holds whatever that hook put there, and the
// engine only passes it back to the hook.  Copying a context copies its bytes
// (the server gives each connection its own copy).  The Blowfish accessors are
// declared here but defined beside the cipher, so that only the files that work
// the cipher include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

struct TBlowfishContext;

class TCryptoContext {
 public:
  TCryptoContext() = default;
  // A zero-filled block of size bytes.
  explicit TCryptoContext(std::size_t size) : words_((size + 7) / 8, 0), size_(size) {}

  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(words_.data()); }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(words_.data()); }

  // True when the block holds the engine's own Blowfish context.
  bool IsBlowfish() const;
  // The block as the engine's Blowfish context (only when IsBlowfish()).
  TBlowfishContext& Blowfish();
  const TBlowfishContext& Blowfish() const;

 private:
  std::vector<uint64_t> words_;  // 8-byte aligned storage
  std::size_t size_ = 0;
};

}  // namespace tarn
