/*
 * Views a context's bytes in place as the Blowfish struct, recognised by size alone.
 */
#include "db/engine/codec/crypto_context.h"

#include "db/engine/codec/blowfish.h"

namespace tarn {

bool TCryptoContext::IsBlowfish() const { return size_ == sizeof(TBlowfishContext); }

// The reference points into words_, so it lasts no longer than that storage.
TBlowfishContext& TCryptoContext::Blowfish() {
  return *reinterpret_cast<TBlowfishContext*>(words_.data());
}

const TBlowfishContext& TCryptoContext::Blowfish() const {
  return *reinterpret_cast<const TBlowfishContext*>(words_.data());
}

}  // namespace tarn
