/*
 * Reads and changes the header fields of a cached record image in place, and converts the image
 * between its disk and memory forms. The accessors go through HasHeader first, so a buffer that is
 * too short or has no data reads as zeros and ignores writes. On load the base class copies before
 * the decipher step; on save it copies before the encipher step.
 */
#include "db/table/record.h"

#include <cstring>

#include "db/table/data_file.h"
#include "db/table/field_layout.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_cipher.h"

namespace tarn {

TRecord::TRecord(TDataFile* owner, const TBufferRoom& room) : TBuffer(owner, room) {}

// A cache hit reads a record's data at the fixed room offset.
static_assert(sizeof(TRecord) <= TBuffer::kRoomOffset);

TDataFile* TRecord::File() const { return static_cast<TDataFile*>(Owner); }

bool TRecord::HasHeader() const { return Size >= kRecordHeaderSize && Data; }

void TRecord::LoadFromDisk(const uint8_t* source) {
  TBuffer::LoadFromDisk(source);
  if (TDataFile* file = File(); file && IsTableEncrypted(file->DataTable()))
    DecryptTableBuffer(file->DataTable(), DataPtr(), Size);
}

// The cipher runs over the destination, not over the record's own data, so the cached image stays
// plain and usable after the write.
void TRecord::SaveToDisk(uint8_t* destination) {
  TBuffer::SaveToDisk(destination);
  if (TDataFile* file = File(); file && IsTableEncrypted(file->DataTable()))
    EncryptTableBuffer(file->DataTable(), destination, Size);
}

uint8_t TRecord::GetStatus() const { return HasHeader() ? Data[kRecordStatusOffset] : 0; }

void TRecord::SetStatus(uint8_t status) {
  if (!HasHeader()) return;
  Data[kRecordStatusOffset] = status;
  MarkDirty();
}

// The link counts only while the status is kRecordDeleted, although SetLink stores it under any
// status.
int32_t TRecord::GetNextDeleted() const {
  if (!HasHeader() || Data[kRecordStatusOffset] != kRecordDeleted) return 0;
  return GetLE32s(&Data[kRecordLinkOffset]);
}

void TRecord::SetLink(int32_t link) {
  SetLinkQuiet(link);
  if (HasHeader()) MarkDirty();
}

void TRecord::SetLinkQuiet(int32_t link) {
  if (HasHeader()) PutLE32(&Data[kRecordLinkOffset], static_cast<uint32_t>(link));
}

int32_t TRecord::GetRecordID() const {
  return HasHeader() ? GetLE32s(&Data[kRecordIDOffset]) : 0;
}

void TRecord::SetRecordID(int32_t id) {
  if (!HasHeader()) return;
  PutLE32(&Data[kRecordIDOffset], static_cast<uint32_t>(id));
  MarkDirty();
}

// The caller's 16 bytes are filled either way, with zeros when there is no header.
void TRecord::GetRecordHash(uint8_t* hash) const {
  if (HasHeader())
    std::memcpy(hash, &Data[kRecordHashOffset], 16);
  else
    std::memset(hash, 0, 16);
}

void TRecord::SetRecordHash(const uint8_t* hash) {
  if (!HasHeader()) return;
  std::memcpy(&Data[kRecordHashOffset], hash, 16);
  MarkDirty();
}

}  // namespace tarn
