/*
 * Passes a table's buffers to the engine's cipher routines with the cipher held in the table's
 * password, raising a rights error before any byte changes if there is none.
 */
#include "db/table/table_cipher.h"

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/storage_errors.h"

namespace tarn {

namespace {

TCryptoContext& TableCipher(TDataTable* table) {
  if (!table->Password.Cipher)
    RaiseTableError(TARN_NOTSUFFTABLERIGHTS, table->GetDisplayName(), table->GetDatabaseName());
  return *table->Password.Cipher;
}

}  // namespace

// A null table, or one without a data file, counts as not encrypted.
bool IsTableEncrypted(const TDataTable* table) {
  return table && table->DataFile && table->DataFile->GetEncrypted();
}

void EncryptTableBuffer(TDataTable* table, void* buffer, std::size_t length) {
  GetEngine().EncryptBuffer(TableCipher(table), buffer, length);
}

void DecryptTableBuffer(TDataTable* table, void* buffer, std::size_t length) {
  GetEngine().DecryptBuffer(TableCipher(table), buffer, length);
}

}  // namespace tarn
