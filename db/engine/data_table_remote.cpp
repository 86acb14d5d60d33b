// TDataTable of a remote session: the table's files live on the server, so
// the object only keeps the headers the server sends and the notes of the
// record and table locks the session holds there.
#include "db/engine/data_table.h"

#include "db/engine/protocol/remote_message.h"

namespace tarn {

void TDataTable::ReadHeadersFromReply(TRemoteMessage& reply, uint64_t server_version) {
  const bool read_only = reply.ReadBool();
  ReadOnlyAttribute = reply.ReadBool();
  ReadOnly = read_only || ReadOnlyAttribute;
  DataFile->ReadRemoteHeader(reply, server_version);
  IndexFile->ReadRemoteHeader(reply, server_version);
  BlobFile->ReadRemoteHeader(reply, server_version);
}

void TDataTable::CloseRemote() {
  LockedRecords.ClearAll();
  RetainedRecordLocks.ClearAll();
  Semaphores.ClearAll();
  TableLocked = false;
  TableUnlockDeferred = false;
  IndexRebuilt = false;
  Changed = false;
  IsOpen = false;
}

// The server released the locks a transaction kept; so do the notes.
void TDataTable::EndRemoteTransaction() {
  InTransactionFlag = false;
  RetainedRecordLocks.ClearAll();
  TableUnlockDeferred = false;
}

}  // namespace tarn
