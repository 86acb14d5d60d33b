// Parameter lists on the wire (statement parameters, server procedures and
// their results), written and read the same way by client and server.
//
// Layout: a 16-bit count n (at most 1,023), n 768-byte parameter definitions,
// then for each parameter its value: size + 1 bytes (the has-value byte and the
// value) taken from the values buffer at the definition's offset.  A BLOB
// parameter's value is the has-value byte, a 32-bit length L and a 32-bit slot;
// one more message value follows with the L bytes.  The slot never holds an
// address: in TProcedureParams it is the index of the parameter's data in
// BlobCopies, on the wire whatever the sender had there (the reader sets its
// own index).  The reader checks every definition against the values buffer
// it builds (whose size is the sum of size + 1) before it copies anything;
// a list that does not fit raises TARN_UNCOMPRESS.
#pragma once

#include "db/engine/core/engine_hooks.h"
#include "db/engine/protocol/remote_message.h"

namespace tarn {

inline constexpr std::size_t kMaxRemoteParams = 1023;

void WriteRemoteParams(TRemoteMessage& message, const TProcedureParams& params);
void ReadRemoteParams(TRemoteMessage& message, TProcedureParams& params);

}  // namespace tarn
