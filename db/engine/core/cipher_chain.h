// TCipherChain: one CBC chain of a cipher context (the engine's cipher hooks,
// else its Blowfish steps) over a buffer that may go out or come in piece by
// piece, so that a receiver deciphers the first piece of a message while its
// sender enciphers the next.  Run takes the whole 8-byte blocks of a piece on
// from where the last piece ended (every piece but the last must be whole
// blocks; a tail under 8 bytes stays as it is); the chaining value is reset
// when the object ends, also after a step raised.  The pieces come out as one
// run over the whole buffer makes them.  Given an assist thread, a long
// piece is deciphered with the engine's own Blowfish steps by the caller and
// that thread together, slice by slice (a block's deciphering needs only the
// ciphered block before it); cipher hooks run on the caller as ever.
#pragma once

#include <cstddef>

#include "db/engine/codec/crypto_context.h"

namespace tarn {

class TAssistThread;
class TDataEngine;

enum class TCipherDirection : bool { Encipher, Decipher };

class TCipherChain {
 public:
  TCipherChain(TDataEngine& engine, TCryptoContext& context, TCipherDirection direction,
               TAssistThread* assist = nullptr)
      : engine_(engine), context_(context), direction_(direction), assist_(assist) {}
  ~TCipherChain();
  TCipherChain(const TCipherChain&) = delete;
  TCipherChain& operator=(const TCipherChain&) = delete;

  void Run(void* piece, std::size_t length);

 private:
  TDataEngine& engine_;
  TCryptoContext& context_;
  TCipherDirection direction_;
  TAssistThread* assist_;
};

// Enciphers two buffers as TDataEngine::EncryptBuffer enciphers each (one
// chain of its own from a reset chaining value, a tail under 8 bytes left as
// it is).  With the engine's own Blowfish steps the two chains run side by
// side, in about the time of the longer one alone; with cipher hooks, one
// after the other.
void EncryptBufferPair(TDataEngine& engine, TCryptoContext& context, void* first,
                       std::size_t first_length, void* second, std::size_t second_length);

}  // namespace tarn
