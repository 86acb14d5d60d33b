// TRowWriter: writes the rows a canned SELECT generates into its result
// table.
//
// Compute makes a row from the source records the generation stands on
// (plain copies of fields, other columns converted, COUNT(*) ones, computed
// columns).  Rows go to the result by Append (one at a time, found again by
// later rows), AppendPlain (rows no later row looks up: a bulk append for an
// empty result of the statement's own that expects many rows, else the
// table's cache), AppendOrdered (rows gathered in a batch bounded by the
// result sort batch's size and appended in the order of the result's primary
// index, full batches written out as sorted runs and merged) or KeepTopRows
// (only the first TOP rows of the primary index's order kept).  FlushOrdered
// and FinishBulk write out what waits; the destructor finishes a bulk
// append left open, so that a failed run leaves its result table whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "db/engine/codec/digest.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_result_columns.h"
#include "db/sql/sql_row_runs.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_top_bar.h"
#include "db/table/bulk_append.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/prefetch_ahead.h"
#include "db/table/table_cipher.h"
#include "db/table/unfilled_allocator.h"
#include "db/table/unfilled_growth.h"

namespace tarn {

// The bytes a result sort batch holds at most (MaxResultSortBatchSize), the
// bound also of the rows a walk in another order keeps waiting.
inline std::size_t SortBatchBound() {
  return static_cast<std::size_t>(std::max<int64_t>(GetEngine().Settings.MaxResultSortBatchSize, 1));
}

struct TPlainCopy {
  std::size_t Column;
  uint16_t From, To, Length;
  TSourceTable* Source;
};

class TRowWriter {
 public:
  explicit TRowWriter(TDataQuery& q) : q_(q), st_(SelectState(q)), r_(*q.ResultCursor) {
    row.assign(r_.GetRecordSize(), 0);
    found.assign(r_.GetRecordSize(), 0);
    for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
      TResultField& c = *q.ResultColumns[i];
      if (c.Computed || st_.Columns[i].CountAll || c.SourceTable == nullptr) continue;
      if (c.AggregateKind == TAggregateKind::None && c.FieldNumber > 0) {
        const TFieldDescriptor& from = c.SourceTable->Cursor->GetTableFieldDef(c.FieldNumber);
        const TFieldDescriptor& to = r_.GetFieldDef(st_.Columns[i].ResultNumber);
        if (from.DataType() == to.DataType() && from.PhysicalSize() == to.PhysicalSize() &&
            from.DataType() != TEngineDataType::Blob) {
          copies_.push_back({i, from.Offset(), to.Offset(), static_cast<uint16_t>(from.PhysicalSize() + 1), c.SourceTable});
          continue;
        }
      }
      others_.push_back(i);
    }
    for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
      if (st_.Columns[i].CountAll) counts_.push_back(i);
      if (q.ResultColumns[i]->Computed) computed_ = true;
    }
    FindWholeCopy();
    // Every unique index of a result table ends with RecordID, and each
    // appended row takes a new one, or the one of the record of the lone
    // source table it came from (TCopiedRecordIDs), so no appended key can
    // already be there.
    fresh_keys_ = r_.Table() != nullptr;
    for (int i = 0; fresh_keys_ && i <= r_.Table()->GetIndexCount(); ++i) {
      const TIndexDescriptor index(r_.Table()->GetIndexDef(i));
      if (index.Unique() && (index.FieldCount() == 0 || index.FieldNumber(index.FieldCount()) != -1))
        fresh_keys_ = false;
    }
    // Plain rows bound for the primary index (the ORDER BY columns, the
    // columns showing the first table's key, or the RecordIDs alone) are
    // gathered and appended in key order, so the index grows at its end
    // instead of at random places.  Rows that come in an existing index's
    // order need not (a TOP count bounds them).
    sort_rows_ = !st_.OrderByIndex && r_.Table() != nullptr && r_.Table()->GetBlobFieldCount() == 0;
    // The runs hold the rows as they are, in a file outside the table: the
    // rows of an encrypted result never go there (each full batch is
    // appended at once instead, and the index built from all their keys).
    runs_allowed_ = r_.Table() != nullptr && !IsTableEncrypted(r_.Table());
    batch_bytes_ = SortBatchBound();
  }

  void Compute() {
    if (whole_source_ != nullptr) {
      // Every byte of the row's fields comes from the source record as it
      // lies there (SELECT * of a table whose layout the result keeps).
      uint8_t* out = row.data();
      std::memset(out, 0, kRecordHeaderSize);
      std::memcpy(out + kRecordHeaderSize, whole_source_->Record.data() + kRecordHeaderSize,
                  whole_end_ - kRecordHeaderSize);
      std::memset(out + whole_end_, 0, row.size() - whole_end_);
      return;
    }
    r_.InitNewRecord(row.data());
    for (const TPlainCopy& c : copies_) std::memcpy(row.data() + c.To, c.Source->Record.data() + c.From, c.Length);
    for (std::size_t i : others_) {
      TResultField& c = *q_.ResultColumns[i];
      ReadCursorField(*c.SourceTable->Cursor, c.SourceTable->Record.data(), c.FieldNumber, scratch_);
      StoreColumnValue(q_, i, scratch_, row.data());
    }
    const int32_t one = 1;
    for (std::size_t i : counts_) r_.SetFieldValue(st_.Columns[i].ResultNumber, row.data(), &one);
    if (computed_) ComputeRowColumns(q_, row.data());
  }

  ~TRowWriter() {
    // A failed run leaves its result table whole (the next run empties it).
    try {
      FinishBulk();
    } catch (...) {
      // The run's own error is the one that counts.
    }
  }

  // fast: the cursor's position and counts are brought up to date only by
  // the next resync.
  void Append(uint8_t* buffer, bool compute_hash = true, bool fast = false) {
    TDataCursor::TAppendOptions options;
    options.PositionOnNew = !fast;
    options.NoAutoInc = true;
    options.ComputeHash = compute_hash;
    options.NoUniqueCheck = fresh_keys_;
    r_.AppendRecord(buffer, options);
  }

  // Appends a row no later row looks up in the result (a plain row, a
  // finished group).  An empty result table of the statement's own that
  // expects many rows takes such rows in bulk: kept in memory, written in
  // runs and indexed once (FinishBulk) instead of a key insert, a cache
  // buffer and a record hash each.  A result of a few rows (a look-up by
  // key) stays in the table's cache instead, never written to its file,
  // which the next run then empties without cutting it.  Other results
  // append each row as Append(buffer, true, true).
  void AppendPlain(uint8_t* buffer) {
    if (StartBulk()) {
      bulk_->Append(buffer);
      return;
    }
    // The statement's own table needs no record hash unless merged rows
    // are found by it, as in bulk.
    Append(buffer, !rows_hashed_ && (!r_.PrivateTable || !q_.MergedQueries.empty()), true);
  }

  // The rows given to AppendOrdered from now on carry their row hash (set
  // by SetRowHash), which is kept as it is.
  void KeepRowHashes() { rows_hashed_ = true; }

  // Whether rows go to a bulk append, made at the first row that may.
  bool StartBulk() {
    if (bulk_ || bulk_tried_) return bulk_.has_value();
    bulk_tried_ = true;
    if (!r_.PrivateTable || expected_rows_ <= kSmallResultRows || !TBulkAppend::Usable(r_)) return false;
    // The rows of a query with set operations are found by their record
    // hash when the merged rows come; others need none.  Rows merged from
    // sorted runs come in key order: the primary index is loaded as they
    // are written, and keeps no key of theirs in memory.  Rows with fresh
    // keys are written a chunk at a time (no repeated key is looked for
    // among the unwritten ones), but never in pieces of less than a
    // megabyte: each write sets up a run of its own.
    TBulkAppendOptions options{.ComputeHash = !rows_hashed_ && !q_.MergedQueries.empty(),
                               .NoUniqueCheck = fresh_keys_,
                               .PrimaryInOrder = merging_};
    if (fresh_keys_) options.MostUnwrittenBytes = std::max(ChunkBytes(), kLeastUnwrittenBytes);
    bulk_.emplace(r_, options);
    bulk_->Reserve(expected_rows_);
    return true;
  }

  // About how many rows will come (storage is set aside for them).
  void ExpectRows(std::size_t rows) { expected_rows_ = rows; }

  // Writes every row still waiting, in the sort batch, its runs or a bulk
  // append; the cursor sees them after its next resync.
  void StoreWaiting() {
    FlushOrdered();
    FinishBulk();
  }

  // Writes the rows kept for a bulk append and builds the result's indexes;
  // the cursor sees them after its next resync.
  void FinishBulk() {
    if (!bulk_) return;
    bulk_->Finish();  // runs once, also when it raises
    bulk_.reset();
  }

  // Appends a plain row as AppendPlain does, or lets it wait in a batch that
  // FlushOrdered appends sorted, so that the rows lie in the order of the
  // result's primary index.  A batch is bounded (MaxResultSortBatchSize):
  // when more rows come, each full batch is sorted and written out as a run
  // (TRowRuns), and FlushOrdered merges the runs.  So the memory of a
  // result of any size is one batch, the merge's buffers within the same
  // bound, and a bulk append's bounded unwritten records.  Rows that come
  // in key order need no batch of that size: while each chunk of them
  // (ChunkBytes) sorts to the order it came in and follows the chunk
  // before, it goes to the bulk append at once and the batch's memory is
  // written into again.
  void AppendOrdered(uint8_t* buffer) {
    if (!sort_rows_ || r_.GetActiveIndex() != 0) return AppendPlain(buffer);
    const std::size_t size = r_.GetRecordSize(), key_length = r_.GetKeyLength();
    // The batch's vectors are its room, grown (unset) for the rows expected
    // at first and then doubled, so a row costs no growth of its own.  A
    // full batch (the count below) fits the first room: a batch that grew
    // for its last rows would hold two rooms at once, twice its bound.
    const std::size_t full_rows = batch_bytes_ / std::max<std::size_t>(size + key_length, 1) + 1;
    const std::size_t rows =
        batch_count_ != 0 ? batch_count_ : std::max<std::size_t>(std::min(expected_rows_, full_rows), 1);
    if ((batch_count_ + 1) * size > batch_rows_.size()) GrowUnfilled(batch_rows_, rows * size);
    if ((batch_count_ + 1) * key_length > batch_keys_.size()) GrowUnfilled(batch_keys_, rows * key_length);
    std::memcpy(batch_rows_.data() + batch_count_ * size, buffer, size);
    r_.BuildKey(buffer, batch_keys_.data() + batch_count_ * key_length);
    ++batch_count_;
    const std::size_t used = batch_count_ * (size + key_length);
    if (used < batch_bytes_) {
      if (used >= ChunkBytes() && batch_count_ > kSmallResultRows && chunks_in_order_ && !runs_)
        chunks_in_order_ = AppendChunkInOrder();
      return;
    }
    if (runs_allowed_) WriteRun();
    else FlushOrdered(true);
  }

  // The rows kept in memory at once when they need no sort: a sixteenth of
  // the batch's bound (4 MB by default).
  std::size_t ChunkBytes() const { return std::max<std::size_t>(batch_bytes_ / 16, 1); }

  // Appends the waiting rows when they came in key order, after the rows of
  // the chunks appended before; false, appending nothing, when they did not
  // (or no bulk append takes them): the batch then gathers rows to its full
  // bound as before.
  bool AppendChunkInOrder() {
    const std::size_t size = r_.GetRecordSize(), count = batch_count_;
    const uint16_t key_length = r_.GetKeyLength();
    const uint8_t* keys = batch_keys_.data();
    if (!chunk_last_key_.empty() && r_.CompareKeys(chunk_last_key_.data(), keys, key_length) > 0) return false;
    for (std::size_t k = 1; k < count; ++k)
      if (r_.CompareKeys(keys + (k - 1) * key_length, keys + k * key_length, key_length) > 0) return false;
    expected_rows_ = std::max(expected_rows_, count);
    if (!StartBulk()) return false;
    for (std::size_t k = 0; k < count; ++k) bulk_->Append(batch_rows_.data() + k * size);
    const uint8_t* last = batch_keys_.data() + (count - 1) * key_length;
    chunk_last_key_.assign(last, last + key_length);
    batch_count_ = 0;
    return true;
  }

  // Sorts the waiting rows and writes them out as a run.
  void WriteRun() {
    const std::size_t size = r_.GetRecordSize();
    if (batch_count_ == 0 || size == 0) return;
    if (!runs_) runs_ = std::make_unique<TRowRuns>(r_, size, batch_bytes_);
    std::vector<uint32_t> order;
    r_.SortKeys(batch_keys_.data(), batch_count_, order);
    runs_->Write(batch_rows_.data(), batch_keys_.data(), order.data(), batch_count_);
    batch_count_ = 0;
  }

  // Appends the waiting rows in the order of the result table's primary key
  // (rows with equal keys in the order they came, as their RecordIDs go).
  // more: other rows follow these.
  void FlushOrdered(bool more = false) {
    const std::size_t size = r_.GetRecordSize();
    if (runs_) return MergeRuns();
    if (batch_count_ == 0 || size == 0) return;
    const std::size_t count = batch_count_;
    // A bulk append made for this batch sets aside room for all of it (a
    // join's rows outnumber its driving table's records).
    expected_rows_ = std::max(expected_rows_, count);
    // The result table's own key order (a radix sort of the keys' leading
    // bytes where they order as bytes), equal keys in the order they came.
    std::vector<uint32_t> order;
    r_.SortKeys(batch_keys_.data(), count, order);
    // A small result that is the table's only rows is stored in one go, in
    // the table's cache, with its index loaded from the sorted keys.
    if (!bulk_ && count <= kSmallResultRows &&
        r_.FillInKeyOrder(batch_rows_.data(), order.data(), count,
                          !rows_hashed_ && (!r_.PrivateTable || !q_.MergedQueries.empty()),
                          batch_keys_.data())) {
      batch_count_ = 0;
      return;
    }
    if (!more && InArrivalOrder(order) && StartBulk()) {
      // The rows came in key order (equal keys too keep the order they
      // came in) and are the last: the bulk append takes them where they
      // lie, and the batch its empty room.  (Rows that followed would
      // outgrow that room before the bulk append writes its records out.)
      bulk_->AppendImages(batch_rows_, count);
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        PrefetchAhead(batch_rows_.data(), order.data(), k, count, size);
        AppendPlain(batch_rows_.data() + std::size_t{order[k]} * size);
      }
    }
    // When these are the result's only rows, their keys go with them
    // instead of being built again.
    if (bulk_) bulk_->TakePrimaryKeys(batch_keys_.data(), order.data(), count, r_.GetKeyLength());
    batch_count_ = 0;
  }

  // Whether the rows' sorted order is the order they came in.
  static bool InArrivalOrder(const std::vector<uint32_t>& order) {
    for (std::size_t k = 0; k < order.size(); ++k)
      if (order[k] != k) return false;
    return true;
  }


  // Appends the rows of the runs and of the batch in key order; the batch's
  // room goes before the merge takes its own.
  void MergeRuns() {
    WriteRun();
    batch_rows_ = {};
    batch_keys_ = {};
    expected_rows_ = std::max(expected_rows_, runs_->RowCount());
    merging_ = true;
    std::unique_ptr<TRowRuns> runs = std::move(runs_);
    runs->Merge([this](uint8_t* record) { AppendPlain(record); });
    merging_ = false;
  }

  void SetRowHash(uint8_t* buffer) {
    const TDigest d = DigestBuffer(buffer + kRecordHeaderSize, r_.GetRecordSize() - kRecordHeaderSize);
    std::memcpy(buffer + kRecordHashOffset, d.data(), 16);
  }

  // Appends and keeps only the first TOP rows of the primary-index order.
  // A row the kept rows' bar excludes would be the one deleted: it is not
  // appended at all.
  void KeepTopRows(uint8_t* buffer, bool compute_hash = true) {
    if (top_bar_.Excludes(buffer)) {
      top_bar_.Skip();
      return;
    }
    Append(buffer, compute_hash);
    if (r_.GetRecordCount() < q_.TopCount) return;
    const uint8_t active = r_.GetActiveIndex();
    r_.SelectIndex(0);
    if (r_.GetRecordCount() > q_.TopCount) {
      r_.SetToEnd();
      if (r_.GetPriorRecord(found.data()) == rrOk) r_.DeleteRecord(found.data());
    }
    top_bar_.Raise(found.data());
    r_.SelectIndex(active);
  }

  std::vector<uint8_t> row, found;

 private:
  // When the plain copies alone make the row, all from one source table and
  // each to the offset it comes from, and together they cover the row's
  // fields from the first on without a gap, a row is copied in one piece:
  // the source's bytes up to whole_end_ (the rest, and the header, zero).
  // (The copies are in result column order, which is the order of the
  // row's fields.)
  void FindWholeCopy() {
    if (copies_.empty() || !others_.empty() || !counts_.empty() || computed_) return;
    std::size_t end = kRecordHeaderSize;
    for (const TPlainCopy& c : copies_) {
      if (c.Source != copies_.front().Source || c.From != c.To || c.To != end) return;
      end += c.Length;
    }
    if (end > row.size() || end > copies_.front().Source->Record.size()) return;
    whole_source_ = copies_.front().Source;
    whole_end_ = end;
  }

  TDataQuery& q_;
  TSelectState& st_;
  TDataCursor& r_;
  TTopBar top_bar_{r_};
  std::vector<TPlainCopy> copies_;
  TSourceTable* whole_source_ = nullptr;
  std::size_t whole_end_ = 0;
  std::vector<std::size_t> others_, counts_;
  bool computed_ = false;
  bool fresh_keys_ = false;
  bool sort_rows_ = false;
  bool rows_hashed_ = false;
  std::size_t batch_bytes_ = 0;
  static constexpr std::size_t kLeastUnwrittenBytes = std::size_t{1} << 20;
  bool chunks_in_order_ = true;          // every chunk so far came in key order
  std::vector<uint8_t> chunk_last_key_;  // the key of the last row appended by chunk
  std::unique_ptr<TRowRuns> runs_;  // the sorted runs of full batches
  bool merging_ = false;            // rows come from the runs' merge
  bool runs_allowed_ = false;
  static constexpr std::size_t kSmallResultRows = 256;
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> batch_rows_, batch_keys_;  // each row and key written whole
  std::size_t batch_count_ = 0;  // the rows waiting in the batch
  std::size_t expected_rows_ = 0;
  std::optional<TBulkAppend> bulk_;
  bool bulk_tried_ = false;
  TExpToken scratch_;
};

}  // namespace tarn
