#include "db/table/bulk_append.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/text/key_bytes.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/block_run.h"
#include "db/table/data_file.h"
#include "db/table/field_layout.h"
#include "db/table/index_stream_load.h"
#include "db/table/record.h"
#include "db/table/table_cipher.h"
#include "db/table/unfilled_growth.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

int32_t NextWrapping(int32_t n) { return n == INT32_MAX ? 1 : n + 1; }

bool IsAutoInc(const TFieldDescriptor& f) {
  return f.DataType() == TEngineDataType::Integer && f.SubType() == TEngineDataType::SubTypeAutoInc;
}

// The table counts as private to the cursor while the records and index
// pages go straight to its files (TBlockRun); the header changes that follow
// are flushed as any other.
class TPrivateWhile {
 public:
  explicit TPrivateWhile(TDataTable& t) : t_(t), was_(t.Private) { t_.Private = true; }
  ~TPrivateWhile() { t_.Private = was_; }

 private:
  TDataTable& t_;
  bool was_;
};

}  // namespace

TBulkAppend::TBulkAppend(TDataCursor& cursor, TBulkAppendOptions options)
    : c_(cursor),
      table_(*cursor.Table()),
      size_(cursor.GetRecordSize()),
      index_count_(cursor.Table()->GetIndexCount() + 1),
      keys_(static_cast<std::size_t>(index_count_)),
      options_(options) {
  now_ = {table_.GetLastAutoInc(), table_.GetLastRecordID(), 0};
  auto_inc_ = std::any_of(c_.fields_.begin(), c_.fields_.end(), IsAutoInc);
  streamed_ = options_.PrimaryInOrder && options_.NoUniqueCheck && !options_.RepeatsRaiseAtAppend;
  if (options_.Abandonable) {
    table_.DataFile->SaveHeaderState(data_header_);
    table_.IndexFile->SaveHeaderState(index_header_);
  }
  if (!options_.RepeatsRaiseAtAppend) return;
  for (int i = 0; i < index_count_; ++i)
    if (table_.GetIndexDef(i).Unique()) unique_.push_back({.Index = i, .Seen = decltype(TUniqueKeys::Seen)(TKeyLess{&c_})});
}

bool TBulkAppend::Usable(TDataCursor& c) {
  TDataTable* t = c.Table();
  if (!c.Exclusive || t == nullptr || t->ReadOnly || t->IsRemote() || t->InTransaction() ||
      t->HoldsWriteBack() || c.RecordEventsOn() || c.CachedUpdateCopy)
    return false;
  if (t->GetPhysicalRecordCount() != 0 || t->GetBlobFieldCount() != 0 ||
      t->GetIndexDef(kTextIndexSlot).FieldCount() != 0)
    return false;
  auto* data = static_cast<TDataFile*>(t->DataFile.get());
  if (!data->IsOpen || data->ChangeOpen() || data->HasDirtyBlocks() || data->Header().FreeHead() != 0) return false;
  const uint8_t active = c.idx_.Number;
  bool empty = true;
  for (int i = 0; i <= t->GetIndexCount() && empty; ++i) {
    c.SetActiveIndex(static_cast<uint8_t>(i));
    empty = c.GetRootPage() == 0;
  }
  c.SetActiveIndex(active);
  return empty;
}

void TBulkAppend::Reserve(std::size_t count) {
  images_.reserve(std::min(images_.size() + count * size_, options_.MostUnwrittenBytes + size_));
  numbers_.reserve(numbers_.size() + std::min(count, options_.MostUnwrittenBytes / std::max<std::size_t>(size_, 1) + 1));
  counters_.reserve(counters_.size() + std::min(count, options_.MostUnwrittenBytes / std::max<std::size_t>(size_, 1) + 1));
}

TBulkAppend::~TBulkAppend() {
  if (!finished_) table_.EndWritesPastEnd();
}

int32_t TBulkAppend::Append(const uint8_t* record) {
  c_.RequireWritable();
  primary_in_order_ = false;
  const std::size_t at = images_.size();
  // Within the room set aside the image only lengthens the vector.
  if (at + size_ <= images_.capacity()) images_.resize(at + size_);
  else GrowUnfilled(images_, size_);
  std::memcpy(images_.data() + at, record, size_);
  const int32_t n = KeepAt(at);
  WriteIfFull();
  return n;
}

void TBulkAppend::AppendImages(TUnfilledBytes& images, std::size_t count) {
  if (!images_.empty() || written_ != 0 || count * size_ > options_.MostUnwrittenBytes || images.size() < count * size_ ||
      numbers_.size() != 0) {
    for (std::size_t k = 0; k < count; ++k) Append(images.data() + k * size_);
    return;
  }
  c_.RequireWritable();
  primary_in_order_ = false;
  // The given records become the unwritten ones where they lie; the caller
  // gets this run's empty room.
  images_.swap(images);
  images_.resize(count * size_);
  for (std::size_t k = 0; k < count; ++k) KeepAt(k * size_);
  WriteIfFull();
}

int32_t TBulkAppend::KeepAt(std::size_t at) {
  uint8_t* work = images_.data() + at;
  const auto n = static_cast<int32_t>(written_ + numbers_.size() + 1);
  {
    rtl::TScopeFail drop([this, at] { images_.resize(at); });
    work[kRecordStatusOffset] = kRecordActive;
    PutLE32(work + kRecordLinkOffset, static_cast<uint32_t>(n));
    TCounters next = now_;
    if (auto_inc_)
      for (const TFieldDescriptor& f : c_.fields_) {
        uint8_t* p = work + f.Offset();
        if (!IsAutoInc(f) || p[0] != 0) continue;
        const int32_t value = NextWrapping(next.AutoInc);
        p[0] = 1;
        PutLE32(p + 1, static_cast<uint32_t>(value));
        next.Assigned = value;
      }
    c_.CheckConstraints(work);
    const int32_t id = c_.KeepRecordIDs ? GetLE32s(work + kRecordIDOffset) : NextWrapping(next.RecordID);
    PutLE32(work + kRecordIDOffset, static_cast<uint32_t>(id));
    if (options_.ComputeHash) c_.StoreRecordHash(work);
    if (auto_inc_)
      for (const TFieldDescriptor& f : c_.fields_) {
        const uint8_t* p = work + f.Offset();
        if (IsAutoInc(f) && p[0] != 0) next.AutoInc = std::max(next.AutoInc, GetLE32s(p + 1));
      }
    next.RecordID = std::max(next.RecordID, id);
    if (!unique_.empty()) CheckUniqueKeys(work, n);
    now_ = next;
    counters_.push_back(now_);
    numbers_.push_back(n);
  }
  return n;
}

void TBulkAppend::WriteIfFull() {
  if (images_.size() < options_.MostUnwrittenBytes) return;
  int index = 0;
  std::size_t before = 0;
  {
    rtl::TScopeFail abandon([this] {
      failed_ = true;
      table_.AbandonWritesPastEnd();
    });
    before = RecordsBeforeRepeat(index);
    if (before == numbers_.size()) WriteRecords(before);
  }
  if (before < numbers_.size()) Finish();
}

void TBulkAppend::TakePrimaryKeys(const uint8_t* keys, const uint32_t* order, std::size_t count,
                                  std::size_t key_length) {
  TDataCursor::TSortedKeys& k = keys_.front();
  // A unique primary index checked at Append keeps its keys there; a
  // streamed one keeps none.
  if (streamed_ || written_ != 0 || count == 0 || numbers_.size() != count || !k.Numbers.empty() || !unique_.empty()) return;
  const uint8_t active = c_.idx_.Number;
  c_.SetActiveIndex(0);
  // The RecordID, which Append set anew, is written again where BuildKey
  // put it; a key that also holds a value Append sets otherwise (an
  // auto-increment value, the hash) is not taken.
  const bool same_length = c_.GetKeyLength() == key_length && key_length > 0;
  const std::optional<std::vector<uint16_t>> id_at = c_.RecordIDKeyOffsets();
  c_.SetActiveIndex(active);
  if (!same_length || !id_at) return;
  // Made aside, so that a failure leaves the keys to be built as before.
  TDataCursor::TSortedKeys taken;
  GrowUnfilled(taken.Keys, count * key_length);
  taken.Numbers.assign(numbers_.begin(), numbers_.end());
  bool ascending = true;
  int32_t last = 0;
  // Taken in key order, the given keys lie scattered over their batch,
  // each a miss in the processor's cache: the key some places ahead starts
  // loading before it is reached.
  constexpr std::size_t kAhead = 8;
  for (std::size_t j = 0; j < count; ++j) {
    if (j + kAhead < count) {
      const uint8_t* ahead = keys + std::size_t{order[j + kAhead]} * key_length;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + key_length - 1);
    }
    uint8_t* key = taken.Keys.data() + j * key_length;
    std::memcpy(key, keys + std::size_t{order[j]} * key_length, key_length);
    const int32_t id = GetLE32s(images_.data() + j * size_ + kRecordIDOffset);
    for (const uint16_t offset : *id_at) IntegerToKeyBytes(id, key + offset);
    // Records in key order took ascending RecordIDs unless they wrapped round.
    if (j > 0 && id <= last) ascending = false;
    last = id;
  }
  k = std::move(taken);
  primary_in_order_ = ascending;
}

std::size_t TBulkAppend::RecordsBeforeRepeat(int& index) {
  const uint8_t active = c_.idx_.Number;
  std::size_t kept = written_ + numbers_.size();
  for (int i = streamed_ ? 1 : 0; i < index_count_; ++i) {
    TDataCursor::TSortedKeys& k = keys_[static_cast<std::size_t>(i)];
    const TIndexDescriptor& d = table_.GetIndexDef(i);
    // The keys of the written records are all there; of the others, those
    // taken from the caller are.
    const std::size_t have = k.Numbers.size() - written_;
    if (have < numbers_.size())
      c_.GatherKeys(d, images_.data() + have * size_, numbers_.data() + have, numbers_.size() - have, k);
    if (!d.Unique() || options_.RepeatsRaiseAtAppend || options_.NoUniqueCheck) continue;
    c_.SetActiveIndex(static_cast<uint8_t>(i));
    const uint16_t length = c_.GetKeyLength();
    c_.SortKeys(k.Keys.data(), k.Numbers.size(), k.Order);
    // Equal keys keep their order: the second of a run is the earliest
    // record that repeats it.
    for (std::size_t j = 1; j < k.Order.size(); ++j) {
      if (c_.CompareKeys(k.Keys.data() + std::size_t{k.Order[j - 1]} * length,
                         k.Keys.data() + std::size_t{k.Order[j]} * length, length) != 0)
        continue;
      if (k.Order[j] < kept) {
        kept = k.Order[j];
        index = i;
      }
    }
  }
  c_.SetActiveIndex(active);
  return kept - written_;
}

void TBulkAppend::CheckUniqueKeys(const uint8_t* record, int32_t n) {
  const uint8_t active = c_.idx_.Number;
  rtl::TScopeEnd restore([this, active] { c_.SetActiveIndex(active); });
  // Every unique index is checked before any keeps the record's key.
  key_.clear();
  for (TUniqueKeys& u : unique_) {
    c_.SetActiveIndex(static_cast<uint8_t>(u.Index));
    const uint16_t length = c_.GetKeyLength();
    const std::size_t at = key_.size();
    key_.resize(at + length);
    c_.BuildKey(record, key_.data() + at);
    const TDataCursor::TSortedKeys& k = keys_[static_cast<std::size_t>(u.Index)];
    if (u.Ascending) {
      if (k.Numbers.empty() || c_.CompareKeys(key_.data() + at, k.Keys.data() + k.Keys.size() - length, length) > 0)
        continue;
      // Out of order from here on: the keys so far go into the set.
      for (std::size_t j = 0; j < k.Keys.size(); j += length)
        u.Seen.emplace(k.Keys.begin() + static_cast<std::ptrdiff_t>(j),
                       k.Keys.begin() + static_cast<std::ptrdiff_t>(j + length));
      u.Ascending = false;
    }
    if (u.Seen.contains(std::vector<uint8_t>(key_.begin() + static_cast<std::ptrdiff_t>(at), key_.end())))
      c_.RaiseKeyViolation();
  }
  std::size_t at = 0;
  for (TUniqueKeys& u : unique_) {
    c_.SetActiveIndex(static_cast<uint8_t>(u.Index));
    const uint16_t length = c_.GetKeyLength();
    TDataCursor::TSortedKeys& k = keys_[static_cast<std::size_t>(u.Index)];
    k.Keys.insert(k.Keys.end(), key_.begin() + static_cast<std::ptrdiff_t>(at),
                  key_.begin() + static_cast<std::ptrdiff_t>(at + length));
    k.Numbers.push_back(n);
    if (!u.Ascending)
      u.Seen.emplace(key_.begin() + static_cast<std::ptrdiff_t>(at), key_.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
}

void TBulkAppend::WriteRecords(std::size_t count) {
  auto& file = *static_cast<TDataFile*>(table_.DataFile.get());
  table_.BeginWritesPastEnd();
  {
    TPrivateWhile scope(table_);
    TBlockRun run(table_, file);
    // A record's disk image is its kept image cut to the file's record size,
    // enciphered in an encrypted table: in a plain one the kept image goes
    // into the run as it lies, without a record buffer in between.
    const bool as_kept = !IsTableEncrypted(&table_) && size_ >= file.GetRecordSize();
    std::unique_ptr<TBuffer> image = as_kept ? nullptr : file.CreateBuffer();
    for (std::size_t i = 0; i < count; ++i) {
      const uint32_t n = run.Append();
      if (n != static_cast<uint32_t>(numbers_[i])) c_.RaiseError(TARN_FILECORRUPT);
      if (as_kept) {
        run.PutImage(n, images_.data() + i * size_);
      } else {
        image->BlockNumber = n;
        std::memcpy(image->DataPtr(), images_.data() + i * size_, std::min<uint32_t>(size_, image->Size));
        run.Put(*image);
      }
      table_.IncRecordCount();
    }
    run.Flush();
    if (streamed_) LoadPrimaryKeys(count);
  }
  written_ += count;
  if (count > 0) written_counters_ = counters_[count - 1];
  images_.clear();
  numbers_.clear();
  counters_.clear();
}

void TBulkAppend::LoadPrimaryKeys(std::size_t count) {
  const uint8_t active = c_.idx_.Number;
  rtl::TScopeEnd restore([this, active] { c_.SetActiveIndex(active); });
  c_.SetActiveIndex(0);
  if (!primary_) primary_ = std::make_unique<TIndexStreamLoad>(c_);
  const uint16_t length = c_.GetKeyLength();
  key_.resize(length);
  last_key_.resize(length);
  for (std::size_t i = 0; i < count; ++i) {
    c_.BuildKey(images_.data() + i * size_, key_.data());
    if (primary_->Count() > 0 && c_.CompareKeys(key_.data(), last_key_.data(), length) <= 0)
      c_.RaiseError(TARN_INDEXCORRUPT);
    primary_->Add(key_.data(), numbers_[i]);
    key_.swap(last_key_);
  }
}

void TBulkAppend::BuildIndexes() {
  const uint8_t active = c_.idx_.Number;
  rtl::TScopeEnd restore([this, active] { c_.SetActiveIndex(active); });
  TPrivateWhile scope(table_);
  for (int i = 0; i < index_count_; ++i) {
    TDataCursor::TSortedKeys& k = keys_[static_cast<std::size_t>(i)];
    c_.SetActiveIndex(static_cast<uint8_t>(i));
    if (i == 0 && streamed_) {
      if (primary_) primary_->Finish();
      primary_.reset();
      continue;
    }
    if (k.Order.size() != k.Numbers.size()) {
      if (i == 0 && primary_in_order_) {
        // The records came in the primary index's order with their keys.
        k.Order.resize(k.Numbers.size());
        std::iota(k.Order.begin(), k.Order.end(), 0u);
      } else {
        c_.SortKeys(k.Keys.data(), k.Numbers.size(), k.Order);
      }
    }
    c_.LoadSortedKeys(k, {});
    k = {};
  }
}

void TBulkAppend::Abandon() {
  finished_ = true;
  table_.DataFile->FreeAllBuffers();
  table_.IndexFile->FreeAllBuffers();
  table_.DataFile->RestoreHeaderState(data_header_);
  table_.IndexFile->RestoreHeaderState(index_header_);
  // The data file holds exactly the records its header counts: none.  Index
  // pages past the header's count are room the next pages take.
  table_.DataFile->TBufferedFile::TruncateToHeader();
}

void TBulkAppend::Finish() {
  if (finished_) return;
  finished_ = true;
  int index = 0;
  const std::size_t kept = RecordsBeforeRepeat(index);
  const std::size_t total = written_ + kept;
  const bool repeat = kept < numbers_.size();
  if (repeat) {
    // The records from the repeat on are dropped with their keys.
    for (TDataCursor::TSortedKeys& k : keys_) {
      const std::size_t length = k.Numbers.empty() ? 0 : k.Keys.size() / k.Numbers.size();
      k.Keys.resize(total * length);
      k.Numbers.resize(total);
      k.Order.clear();
    }
  }
  {
    rtl::TScopeFail abandon([this] { table_.AbandonWritesPastEnd(); });
    WriteRecords(kept);
    table_.BeginWritesPastEnd();
    BuildIndexes();
    if (total > 0) {
      // WriteRecords wrote every record up to total.
      const TCounters& last = written_counters_;
      table_.SetLastAutoInc(std::max(table_.GetLastAutoInc(), last.AutoInc));
      table_.SetLastRecordID(std::max(table_.GetLastRecordID(), last.RecordID));
      if (last.Assigned != 0 && c_.GetSession() != nullptr) c_.GetSession()->LastAssignedAutoInc = last.Assigned;
    }
    counters_ = {};
    // The new headers go out under the run journal the writes past the
    // files' ends began, which this flush then finishes.
    c_.FlushBuffers({.Force = false, .Trim = false, .Changed = {true, true, false}});
  }
  table_.EndWritesPastEnd();
  if (!repeat) return;
  const uint8_t active = c_.idx_.Number;
  c_.SetActiveIndex(static_cast<uint8_t>(index));
  rtl::TScopeFail restore([this, active] { c_.SetActiveIndex(active); });
  c_.RaiseKeyViolation();
}

}  // namespace tarn
