/*
 * Runs pieces of data through a cipher context as one chained stream, using the engine's block
 * hooks where set and Blowfish CBC otherwise. The chaining state lives in the context, so
 * successive Run calls carry on from each other until the destructor resets it. EncryptBufferPair
 * handles two buffers in one call when neither hook it checks is set.
 */
#include "db/engine/cipher_chain.h"

#include <cstdint>

#include "db/engine/blowfish.h"
#include "db/engine/data_engine.h"
#include "platform/rtl/exception.h"

namespace tarn {

TCipherChain::~TCipherChain() {
  const TEngineEventHooks& hooks = engine_.Hooks();
  // Destructors are noexcept by default, so an exception escaping the hook would terminate the
  // program.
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
  // Only whole blocks are processed: a length of 20 gives 2 blocks and leaves the last 4 bytes
  // out.
  const std::size_t blocks = length / kBlowfishBlockSize;
  if (block_hook.IsSet()) {
    for (std::size_t i = 0; i < blocks; ++i)
      block_hook.Function(block_hook.Context, context_, bytes + i * kBlowfishBlockSize);
  } else if (blocks > 0) {
    if (!context_.IsBlowfish()) throw rtl::Exception("Invalid cipher context");
    if (encipher) {
      BlowfishEncryptCBCBlocks(context_.Blowfish(), bytes, blocks);
    } else {
      BlowfishDecryptCBCBlocks(context_.Blowfish(), bytes, blocks);
    }
  }
}

void EncryptBufferPair(TDataEngine& engine, TCryptoContext& context, void* first,
                       std::size_t first_length, void* second, std::size_t second_length) {
  const TEngineEventHooks& hooks = engine.Hooks();
  // The paired call bypasses the hooks, so it is taken only when neither is set and the context is
  // Blowfish.
  if (hooks.OnEncryptBlock.IsSet() || hooks.OnCryptoReset.IsSet() || !context.IsBlowfish()) {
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
