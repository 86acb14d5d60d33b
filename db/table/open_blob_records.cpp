// TOpenBlobs: operations on all BLOB fields of a record and the post-time
// write pass.
#include "db/engine/error_codes.h"
#include "db/table/blob_chain.h"
#include "db/table/blob_field_ref.h"
#include "db/table/open_blobs.h"

namespace tarn {

void TOpenBlobs::EmptyRecordBlobs(uint8_t* record) {
  for (uint16_t field : host_.GetBlobFieldNumbers(true)) {
    OpenBlob(field, record, TBlobMode::Write, true, true);
    TruncateBlob(field, record, 0, true);
  }
}

void TOpenBlobs::RestoreBlobRefs(uint8_t* record, bool table_fields) {
  for (const auto& blob : blobs_) {
    if (blob->Mode == TBlobMode::EventCopy) continue;
    const TFieldDescriptor* d = host_.GetBlobFieldDef(blob->FieldNumber, table_fields);
    SetBlobBlockReference(d ? *d : blob->Field, record, blob->FirstBlock);
  }
}

void TOpenBlobs::FreeRecordBlobs(uint8_t* record) {
  for (uint16_t field : host_.GetBlobFieldNumbers(false)) {
    const TFieldDescriptor* d = host_.GetBlobFieldDef(field, false);
    if (!d) continue;
    const TBlobFieldRef ref = GetBlobFieldRef(*d, record);
    const TBlobBuffer* blob = ref.HasValue ? Mine(ref.Reference) : nullptr;
    if (blob && (!blob->Modified || blob->ReleasePending)) FreeBlob(field, record, false);
  }
}

void TOpenBlobs::ReleaseRecordBlobs(uint8_t* record, bool table_fields) {
  for (uint16_t field : host_.GetBlobFieldNumbers(table_fields)) {
    const TFieldDescriptor* d = host_.GetBlobFieldDef(field, table_fields);
    if (!d) continue;
    TBlobBuffer* blob = Mine(GetBlobFieldRef(*d, record).Reference);
    if (!blob) continue;
    blob->ReleaseUse();
    if (blob->UseCount > 0) continue;
    const int32_t first = blob->FirstBlock;
    Remove(static_cast<std::size_t>(IndexOfOpenBlob(blob)));
    SetBlobBlockReference(*d, record, first);
  }
}

void TOpenBlobs::OpenAllBlobs(uint8_t* record, bool table_fields) {
  for (uint16_t field : host_.GetBlobFieldNumbers(false))
    OpenBlob(field, record, TBlobMode::EventCopy, table_fields, false);
}

void TOpenBlobs::FreeAllBlobs(bool all) {
  for (std::size_t i = blobs_.size(); i-- > 0;)
    if (all || blobs_[i]->ReleasePending) Remove(i);
}

void TOpenBlobs::StampBlobRevisions(uint8_t* record, bool table_fields) {
  for (const auto& blob : blobs_) {
    if (!blob->Modified || blob->Mode == TBlobMode::EventCopy) continue;
    blob->Revision = host_.NextBlobRevision();
    const TFieldDescriptor* d = host_.GetBlobFieldDef(blob->FieldNumber, table_fields);
    SetBlobRevision(d ? *d : blob->Field, record, blob->Revision);
  }
}

bool TOpenBlobs::WriteBlobs() {
  TBlobChainStore store(host_.GetBlobFile(), host_.GetCacheCursor());
  bool written = false;
  const TBlobBuffer* earlier = nullptr;
  for (const auto& blob : blobs_) {
    if (!blob->Modified || blob->Mode == TBlobMode::EventCopy) continue;
    if (earlier && earlier->RecordNumber != blob->RecordNumber) Raise(TARN_MEMOCORRUPT);
    earlier = blob.get();
    written = true;
    if (blob->Length() > 0) {
      blob->FirstBlock = store.Write(blob->FirstBlock, blob->Revision, blob->CompressionLevel(),
                                     blob->Data.data(), blob->Data.size());
      blob->Modified = false;
      // The stored bytes are the old text of the next change.
      if (blob->KeepPrior) blob->SavePrior();
    } else {
      store.Free(blob->FirstBlock, blob->Revision);
      blob->FirstBlock = 0;
      if (blob->KeepPrior) blob->Prior.clear();
    }
  }
  return written;
}

}  // namespace tarn
