// The table cipher as the index and BLOB files and the records use it.
//
// A table is encrypted when its data header says so (byte 172).  Each piece is
// enciphered as one buffer with the cipher of the table's password: whole
// 8-byte blocks, the chain restarted for every call, a tail under 8 bytes left
// as it is.  An encrypted table whose password was never verified raises 10498
// rather than reading or writing plain bytes.
#pragma once

#include <cstddef>

namespace tarn {

class TDataTable;

bool IsTableEncrypted(const TDataTable* table);
void EncryptTableBuffer(TDataTable* table, void* buffer, std::size_t length);
void DecryptTableBuffer(TDataTable* table, void* buffer, std::size_t length);

}  // namespace tarn
