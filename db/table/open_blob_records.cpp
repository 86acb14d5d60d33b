// TOpenBlobs: operations on all BLOB fields of a record and the post-time
// write pass.
#include "db/engine/core/error_codes.h"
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

// Each open BLOB's field is found by the numbering it was opened with.
void TOpenBlobs::RestoreBlobRefs(uint8_t* record, bool) {
  for (const auto& blob : blobs_) {
    if (blob->Mode == TBlobMode::EventCopy) continue;
    const TFieldDescriptor* d = host_.GetBlobFieldDef(blob->FieldNumber, blob->TableFields);
    const TFieldDescriptor& field = d ? *d : blob->Field;
    // Only the record's own open BLOBs: one still open from another record
    // must not lend this record its blocks.
    if (GetBlobFieldRef(field, record).Reference != -blob->Handle()) continue;
    SetBlobBlockReference(field, record, blob->FirstBlock);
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
  for (uint16_t field : host_.GetBlobFieldNumbers(table_fields))
    OpenBlob(field, record, TBlobMode::EventCopy, table_fields, false);
}

void TOpenBlobs::FreeAllBlobs(bool all) {
  for (std::size_t i = blobs_.size(); i-- > 0;)
    if (all || blobs_[i]->ReleasePending) Remove(i);
}

void TOpenBlobs::StampBlobRevisions(uint8_t* record, bool) {
  for (const auto& blob : blobs_) {
    if (!blob->Modified || blob->Mode == TBlobMode::EventCopy) continue;
    blob->Revision = host_.NextBlobRevision();
    const TFieldDescriptor* d = host_.GetBlobFieldDef(blob->FieldNumber, blob->TableFields);
    SetBlobRevision(d ? *d : blob->Field, record, blob->Revision);
  }
}

bool TOpenBlobs::WriteBlobs() {
  std::vector<TBlobBuffer*> changed;
  for (const auto& blob : blobs_) {
    if (!blob->Modified || blob->Mode == TBlobMode::EventCopy) continue;
    if (!changed.empty() && changed.front()->RecordNumber != blob->RecordNumber)
      Raise(TARN_MEMOCORRUPT);
    changed.push_back(blob.get());
  }
  // The open BLOBs take their new state only when every chain was written, so
  // a post that fails (and has its blocks put back) can be tried again.
  TBlobChainStore store(host_.GetBlobFile(), host_.GetCacheCursor());
  std::vector<int32_t> first_blocks;
  for (TBlobBuffer* blob : changed) {
    if (blob->Length() > 0) {
      first_blocks.push_back(store.Write(blob->FirstBlock, blob->Revision,
                                         blob->CompressionLevel(), blob->Data.data(),
                                         blob->Data.size()));
    } else {
      store.Free(blob->FirstBlock, blob->Revision);
      first_blocks.push_back(0);
    }
  }
  for (std::size_t i = 0; i < changed.size(); ++i) {
    TBlobBuffer* blob = changed[i];
    blob->FirstBlock = first_blocks[i];
    // The stored bytes are the old text of the next change.
    if (blob->KeepPrior) blob->SavePrior();
    // An emptied BLOB stays marked: its record's next post frees nothing more.
    if (blob->Length() > 0) blob->Modified = false;
  }
  return !changed.empty();
}

}  // namespace tarn
