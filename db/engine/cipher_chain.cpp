#include "db/engine/cipher_chain.h"

#include <cstdint>
#include <cstring>

#include "db/engine/blowfish.h"
#include "db/engine/data_engine.h"
#include "db/engine/decipher_helper.h"
#include "platform/rtl/exception.h"

namespace tarn {

namespace {

// Deciphers count blocks in place, the back half on the helper's thread.
// The back half chains from the front's last ciphered block, copied by Post
// before the front is deciphered over it; the chaining value left is the
// last ciphered block of all, as one run leaves it.
void DecipherSplit(TBlowfishContext& context, uint8_t* bytes, std::size_t count,
                   TDecipherHelper& helper) {
  const std::size_t front = count / 2;
  uint8_t last[kBlowfishBlockSize];
  std::memcpy(last, bytes + (count - 1) * kBlowfishBlockSize, sizeof last);
  uint8_t* back = bytes + front * kBlowfishBlockSize;
  helper.Post(context, back - kBlowfishBlockSize, back, count - front);
  BlowfishDecryptCBCBlocks(context, bytes, front);
  helper.Finish();
  std::memcpy(context.Chain, last, sizeof last);
}

}  // namespace

TCipherChain::~TCipherChain() {
  const TEngineEventHooks& hooks = engine_.Hooks();
  try {
    if (hooks.OnCryptoReset.IsSet()) {
      hooks.OnCryptoReset.Function(hooks.OnCryptoReset.Context, context_);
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
  const TEngineEventHooks& hooks = engine_.Hooks();
  const THook<TCryptoBlockFn>& block_hook = encipher ? hooks.OnEncryptBlock : hooks.OnDecryptBlock;
  uint8_t* bytes = static_cast<uint8_t*>(piece);
  const std::size_t blocks = length / kBlowfishBlockSize;
  if (block_hook.IsSet()) {
    for (std::size_t i = 0; i < blocks; ++i)
      block_hook.Function(block_hook.Context, context_, bytes + i * kBlowfishBlockSize);
  } else if (blocks > 0) {
    if (!context_.IsBlowfish()) throw rtl::Exception("Invalid cipher context");
    if (encipher) {
      BlowfishEncryptCBCBlocks(context_.Blowfish(), bytes, blocks);
    } else if (helper_ && blocks >= TCipherChain::kMinSplitBlocks) {
      DecipherSplit(context_.Blowfish(), bytes, blocks, *helper_);
    } else {
      BlowfishDecryptCBCBlocks(context_.Blowfish(), bytes, blocks);
    }
  }
}

}  // namespace tarn
