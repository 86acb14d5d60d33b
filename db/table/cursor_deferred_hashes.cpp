// TDataCursor: record hashes put off by a run of modifies (an UPDATE's walk),
// digested several records at a time.
//
// A modify that may leave its hash (TModifyOptions::DeferHash) writes the
// record's bytes with the hash its buffer held and notes the record; the
// noted records' hashes are digested together in one DigestBuffers call over
// their cached slots, which stay pinned until then.  While any are noted the
// cursor is named to the table (TPendingRecordHashes), which has them stored
// before anything reads those records through it, flushes or commits, and
// dropped with its cached blocks.  Only a write that reads nothing of the
// new hash is put off: no index key is built from the RecordHash, no BLOB
// field masks the hash (its hash is not that of the bytes), no trigger sees
// the record, and a working copy keeps its source's hash anyway.  Outside a
// transaction each write goes out at once, so nothing is put off there.
#include <algorithm>
#include <cstring>
#include <utility>

#include "db/engine/data_table.h"
#include "db/engine/codec/digest.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"

namespace tarn {

// Only what is known before the write: whether a key is built from the
// RecordHash is asked with the key sources (ModifyRecordOnce), and a modify
// under triggers never asks (ModifyRecord).
bool TDataCursor::DefersHash(const TModifyOptions& options) const {
  return options.DeferHash && !CachedUpdateCopy && table_->InTransaction() &&
         table_->GetBlobFieldCount() == 0 && stored_record_size_ > kRecordHeaderSize;
}

void TDataCursor::NoteDeferredHash(int32_t n, TRecord* slot) {
  TDeferredHashes& d = deferred_hashes_;
  if (d.Count == 0) {
    d.First = d.Last = n;
  } else {
    d.First = std::min(d.First, n);
    d.Last = std::max(d.Last, n);
  }
  d.Records[d.Count] = n;
  d.Slots[d.Count] = slot;
  ++d.Count;
  table_->SetPendingHashes(this, static_cast<uint32_t>(d.First), static_cast<uint32_t>(d.Last));
}

void TDataCursor::StoreDeferredHashRun() {
  table_->ForgetPendingHashes(this);
  TDeferredHashes& d = deferred_hashes_;
  const std::size_t count = std::exchange(d.Count, 0);
  std::array<const uint8_t*, kDeferredHashRun> messages;
  for (std::size_t i = 0; i < count; ++i) messages[i] = d.Slots[i]->DataPtr() + kRecordHeaderSize;
  std::array<TDigest, kDeferredHashRun> digests;
  DigestBuffers(messages.data(), stored_record_size_ - kRecordHeaderSize, count, digests.data());
  const int32_t current = bof_ || eof_ ? 0 : GetPhysicalRecNo();
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(d.Slots[i]->DataPtr() + kRecordHashOffset, digests[i].data(), digests[i].size());
    ReleaseRecordBuffer(std::exchange(d.Slots[i], nullptr));
    if (d.Records[i] == current && cur_rec_.size() >= kRecordHeaderSize)
      std::memcpy(cur_rec_.data() + kRecordHashOffset, digests[i].data(), digests[i].size());
  }
}

void TDataCursor::DropDeferredHashes() {
  if (deferred_hashes_.Count == 0) return;
  table_->ForgetPendingHashes(this);
  TDeferredHashes& d = deferred_hashes_;
  const std::size_t count = std::exchange(d.Count, 0);
  for (std::size_t i = 0; i < count; ++i) ReleaseRecordBuffer(std::exchange(d.Slots[i], nullptr));
}

}  // namespace tarn
