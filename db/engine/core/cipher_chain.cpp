#include "db/engine/core/cipher_chain.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/engine/codec/assist_thread.h"
#include "db/engine/codec/blowfish.h"
#include "db/engine/core/data_engine.h"
#include "platform/rtl/exception.h"

namespace tarn {

namespace {

// Blocks in a slice: a few microseconds of work, so that the last slice of
// either thread keeps the other waiting briefly, while taking one costs
// nothing beside it.
constexpr std::size_t kSliceBlocks = 256;
// A shorter run is deciphered by the caller alone.
constexpr std::size_t kSharedBlocks = 8 * kSliceBlocks;

// A run of blocks cut into slices, each with its chaining value (the
// ciphered block before it, copied before any slice is deciphered in place);
// whoever runs it takes slices until none is left.
class TDecipherSlices final : public TAssistTask {
 public:
  TDecipherSlices(const TBlowfishContext& context, uint8_t* data, std::size_t count)
      : context_(context), data_(data), count_(count),
        slices_((count + kSliceBlocks - 1) / kSliceBlocks), chains_(slices_ * kBlowfishBlockSize) {
    std::memcpy(chains_.data(), context.Chain, kBlowfishBlockSize);
    for (std::size_t i = 1; i < slices_; ++i)
      std::memcpy(chains_.data() + i * kBlowfishBlockSize,
                  data + (i * kSliceBlocks - 1) * kBlowfishBlockSize, kBlowfishBlockSize);
  }
  void Run() noexcept override {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= slices_) return;
      const std::size_t first = i * kSliceBlocks;
      BlowfishDecryptCBCBlocksFrom(context_, chains_.data() + i * kBlowfishBlockSize,
                                   data_ + first * kBlowfishBlockSize,
                                   std::min(kSliceBlocks, count_ - first));
    }
  }

 private:
  const TBlowfishContext& context_;
  uint8_t* data_;
  std::size_t count_;
  std::size_t slices_;
  std::vector<uint8_t> chains_;
  std::atomic<std::size_t> next_{0};
};

void DecipherShared(TAssistThread& assist, TBlowfishContext& context, uint8_t* data,
                    std::size_t count) {
  uint8_t last[kBlowfishBlockSize];
  std::memcpy(last, data + (count - 1) * kBlowfishBlockSize, kBlowfishBlockSize);
  TDecipherSlices slices(context, data, count);
  assist.Start(slices);
  slices.Run();
  // Every slice is taken once this returns, and the thread's is done.
  assist.Finish();
  std::memcpy(context.Chain, last, kBlowfishBlockSize);
}

}  // namespace

TCipherChain::~TCipherChain() {
  try {
    if (TEngineHooks* hooks = engine_.HookFor(TEngineEvent::CryptoReset)) {
      hooks->CryptoReset(context_);
    } else if (context_.IsBlowfish()) {
      BlowfishReset(context_.Blowfish());
    }
  } catch (...) {
    // A reset hook that fails leaves its own context as it is; the chain
    // ends here whatever it did.
  }
}

void TCipherChain::Run(void* piece, std::size_t length) {
  const bool encipher = direction_ == TCipherDirection::Encipher;
  TEngineHooks* hooks =
      engine_.HookFor(encipher ? TEngineEvent::EncryptBlock : TEngineEvent::DecryptBlock);
  uint8_t* bytes = static_cast<uint8_t*>(piece);
  const std::size_t blocks = length / kBlowfishBlockSize;
  if (hooks != nullptr) {
    for (std::size_t i = 0; i < blocks; ++i) {
      uint8_t* block = bytes + i * kBlowfishBlockSize;
      if (encipher)
        hooks->EncryptBlock(context_, block);
      else
        hooks->DecryptBlock(context_, block);
    }
  } else if (blocks > 0) {
    if (!context_.IsBlowfish()) throw rtl::Exception("Invalid cipher context");
    if (encipher) {
      BlowfishEncryptCBCBlocks(context_.Blowfish(), bytes, blocks);
    } else if (assist_ && blocks >= kSharedBlocks) {
      DecipherShared(*assist_, context_.Blowfish(), bytes, blocks);
    } else {
      BlowfishDecryptCBCBlocks(context_.Blowfish(), bytes, blocks);
    }
  }
}

void EncryptBufferPair(TDataEngine& engine, TCryptoContext& context, void* first,
                       std::size_t first_length, void* second, std::size_t second_length) {
  if (engine.HookFor(TEngineEvent::EncryptBlock) != nullptr ||
      engine.HookFor(TEngineEvent::CryptoReset) != nullptr || !context.IsBlowfish()) {
    engine.EncryptBuffer(context, first, first_length);
    engine.EncryptBuffer(context, second, second_length);
    return;
  }
  TBlowfishContext& blowfish = context.Blowfish();
  BlowfishReset(blowfish);
  BlowfishEncryptCBCPair(blowfish, first, first_length / kBlowfishBlockSize, second,
                         second_length / kBlowfishBlockSize);
}

}  // namespace tarn
