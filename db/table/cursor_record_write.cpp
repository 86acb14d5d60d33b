// TDataCursor: new records with their defaults, append, modify, cancel and
// delete, with constraints, unique checks, autoinc values and record hashes.
//
// Lock order: the table write lock (not inside a transaction, nor for an
// exclusive cursor), then the record lock, released in reverse order.  The
// block changes of one write are journalled (BeginRecordWrite): a failure
// part-way puts every touched block and header counter back, so nothing
// half-written is ever flushed.  The cursor the table names as its
// unjournalled writer (a statement's target in a transaction of the
// statement's own, which a failure rolls back whole) skips that journal,
// unless record events are on: the record-error hook may run the write
// again, or go on, after a failure.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "db/engine/text/canonical_text.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/locale_text.h"
#include "db/table/blob_field_ref.h"
#include "db/table/data_cursor.h"
#include "db/table/put_off_keys.h"
#include "db/table/field_layout.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/record.h"
#include "db/table/record_write_hooks.h"
#include "platform/os/guid.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope_undo.h"

namespace tarn {

namespace {
namespace T = TEngineDataType;

std::string Upper(std::string s) {
  LocaleUpperCase(0, s);
  return s;
}

bool ParseInt64(std::string_view text, int64_t& v) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size();
}

// A value of a field as a comparable number (all numeric, date and time
// types), or false for strings and BLOBs.
bool NumericValue(const TFieldDescriptor& f, const uint8_t* value, long double& out) {
  switch (f.DataType()) {
    case T::SmallInt: out = GetLE16s(value); return true;
    case T::Word: out = GetLE16(value); return true;
    case T::Boolean: out = ReadBooleanValue(value) ? 1 : 0; return true;
    case T::Integer: case T::Date: case T::Time: out = GetLE32s(value); return true;
    case T::LargeInt: {
      int64_t v;
      std::memcpy(&v, value, 8);
      out = static_cast<long double>(v);
      return true;
    }
    case T::Float: case T::TimeStamp: {
      double v;
      std::memcpy(&v, value, 8);
      out = v;
      return true;
    }
    default: return false;
  }
}

// The stored form of a canonical text for a numeric, date or time field.
bool NumericText(const TFieldDescriptor& f, std::string_view text, long double& out) {
  const std::string up = Upper(std::string(text));
  switch (f.DataType()) {
    case T::SmallInt: case T::Word: case T::Integer: case T::LargeInt: {
      int64_t v;
      if (!ParseInt64(text, v)) return false;
      out = static_cast<long double>(v);
      return true;
    }
    case T::Boolean: out = CanonicalTextToBoolean(text) ? 1 : 0; return true;
    case T::Float: out = CanonicalTextToFloat(text); return true;
    case T::Date: {
      const rtl::TDateTime now = rtl::Now();
      const rtl::TDateTime d = up == "CURRENT_DATE" ? now : CanonicalTextToDate(text);
      out = rtl::DateTimeToTimeStamp(d).Date;
      return true;
    }
    case T::Time: {
      const rtl::TDateTime now = rtl::Now();
      const rtl::TDateTime d = up == "CURRENT_TIME" ? now : CanonicalTextToTime(text);
      out = rtl::DateTimeToTimeStamp(d).Time;
      return true;
    }
    case T::TimeStamp: {
      const rtl::TDateTime now = rtl::Now();
      rtl::TDateTime d;
      if (up == "CURRENT_TIMESTAMP") d = now;
      else if (up == "CURRENT_DATE") d = rtl::Date();
      else if (up == "CURRENT_TIME") d = now - static_cast<int64_t>(now);
      else d = CanonicalTextToDateTime(text);
      const rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(d);
      out = static_cast<long double>(ts.Date) * rtl::MSecsPerDay + ts.Time;
      return true;
    }
    default: return false;
  }
}

void StoreNumeric(const TFieldDescriptor& f, uint8_t* value, long double v) {
  switch (f.DataType()) {
    case T::SmallInt: case T::Word: PutLE16(value, static_cast<uint16_t>(static_cast<int32_t>(v))); return;
    case T::Boolean: StoreBooleanValue(value, v != 0); return;
    case T::Integer: case T::Date: case T::Time: PutLE32(value, static_cast<uint32_t>(static_cast<int64_t>(v))); return;
    case T::LargeInt: {
      const int64_t x = static_cast<int64_t>(v);
      std::memcpy(value, &x, 8);
      return;
    }
    case T::Float: case T::TimeStamp: {
      const double x = static_cast<double>(v);
      std::memcpy(value, &x, 8);
      return;
    }
    default: return;
  }
}

bool IsAutoInc(const TFieldDescriptor& f) {
  return f.DataType() == T::Integer && f.SubType() == T::SubTypeAutoInc;
}

// A field without a default (most) is told by the text's length byte; a
// BLOB field takes none.
bool HasDefault(const TFieldDescriptor& f) {
  return f.GetByte(TFieldDescriptor::kDefaultValueOffset) != 0 && f.DataType() != T::Blob;
}
}  // namespace

TLockProtocol TCursorBase::GetLockProtocol() const {
  return GetSession()->LockProtocol;
}

void TDataCursor::LockRecord(int32_t n) {
  if (Exclusive) return;
  const bool read_lock_ours = read_locked_ || writing_;
  const bool changed = table_->LockRecord(n);
  if (table_->IsRecordLocked(n) && !HoldsRecordLock(n)) held_locks_.push_back(n);
  // The table read lock the record lock may have taken belongs to the
  // operation that asked for the record: it is given back with that
  // operation's read, or at once outside one, so a later write lock of this
  // session is not refused by its own read lock.
  if (!read_lock_ours) {
    read_locked_ = true;
    if (read_depth_ == 0) ReadUnlockTable();
  }
  if (changed) {
    SnapshotChangeCounts();
    ComputeRangeBounds();
    RebuildVisibleSet();
    Reposition();
  }
}

void TDataCursor::ReleaseRecordLock(int32_t n) {
  std::erase(held_locks_, n);
  if (table_->IsRecordLocked(n)) table_->UnlockRecord(n);
}

void TCursorBase::RequireWritable() const {
  if (ReadOnly) RaiseError(TARN_OSEACCES);
}

void TCursorBase::InitNewRecord(uint8_t* buffer) const {
  ClearRecordBuffer(buffer);
  // An INSERT ... SELECT starts every row here, a SELECT every result row.
  if (!field_traits_.Defaulted) return;
  for (const TFieldDescriptor& f : fields_) {
    if (!HasDefault(f)) continue;
    const std::string text = f.GetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax);
    uint8_t* p = buffer + f.Offset();
    std::memset(p + 1, 0, f.PhysicalSize());
    p[0] = 1;
    if (f.DataType() == T::String) {
      const std::string v = Upper(text) == "CURRENT_GUID" ? os::NewGuidString() : text;
      std::memcpy(p + 1, v.data(), std::min<std::size_t>(v.size(), f.PhysicalSize() - 1u));
      continue;
    }
    long double v = 0;
    if (NumericText(f, text, v)) StoreNumeric(f, p + 1, v);
  }
}

namespace {

// The bounds are length-prefixed texts: a field neither required nor bounded
// (most fields) is told by three bytes of its definition.
bool IsRequired(const TFieldDescriptor& f) { return f.GetByte(TFieldDescriptor::kRequiredOffset) != 0; }
bool IsBounded(const TFieldDescriptor& f) {
  return f.GetByte(TFieldDescriptor::kMinValueOffset) != 0 || f.GetByte(TFieldDescriptor::kMaxValueOffset) != 0;
}

}  // namespace

void TCursorBase::NoteFieldTraits() {
  field_traits_ = {};
  for (const TFieldDescriptor& f : fields_) {
    if (IsRequired(f) || IsBounded(f)) field_traits_.Constrained = true;
    if (IsAutoInc(f)) field_traits_.AutoInc = true;
    if (HasDefault(f)) field_traits_.Defaulted = true;
  }
}

void TDataCursor::CheckConstraints(const uint8_t* record) const {
  if (!field_traits_.Constrained) return;
  for (const TFieldDescriptor& f : fields_) {
    // A field without constraints is passed without a look at the record,
    // and the field's name is made only for an error.
    const bool required = IsRequired(f);
    const bool bounded = IsBounded(f);
    if (!required && !bounded) continue;
    const uint8_t* p = record + f.Offset();
    const bool has_value = p[0] != 0;
    if (!has_value && required) RaiseError(TARN_REQDERR, f.Name());
    if (!bounded) continue;
    const std::string min = f.GetText(TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kValueTextMax);
    const std::string max = f.GetText(TFieldDescriptor::kMaxValueOffset, TFieldDescriptor::kValueTextMax);
    const std::string name = f.Name();
    if (f.DataType() == T::String) {
      const std::string v = has_value ? std::string(reinterpret_cast<const char*>(p + 1),
                                                    strnlen(reinterpret_cast<const char*>(p + 1),
                                                            f.PhysicalSize()))
                                      : std::string();
      if (!min.empty() && LocaleCompareText(locale_id_, v, min, false) < 0) RaiseError(TARN_MINVALERR, name);
      if (!max.empty() && LocaleCompareText(locale_id_, v, max, false) > 0) RaiseError(TARN_MAXVALERR, name);
      continue;
    }
    long double v = 0, bound = 0;
    if (!has_value || !NumericValue(f, p + 1, v)) continue;
    if (!min.empty() && NumericText(f, min, bound) && v < bound) RaiseError(TARN_MINVALERR, name);
    if (!max.empty() && NumericText(f, max, bound) && v > bound) RaiseError(TARN_MAXVALERR, name);
  }
}

void TDataCursor::StoreRecordHash(uint8_t* record) const {
  // The field list is only read when BLOB fields are masked out of the hash.
  const bool masked = table_->GetBlobFieldCount() > 0;
  if (masked && (hash_fields_.size() != fields_.size() ||
                 (!fields_.empty() && hash_fields_.front() != &fields_.front()))) {
    hash_fields_.clear();
    for (const TFieldDescriptor& f : fields_) hash_fields_.push_back(&f);
  }
  const TDigest d = ComputeRecordHash(hash_fields_, record, stored_record_size_, masked);
  std::memcpy(record + kRecordHashOffset, d.data(), 16);
}

bool TDataCursor::TakeRecordHash(uint8_t* record, const uint8_t* alike) const {
  // With BLOB fields the hash leaves them out, and is not that of the bytes.
  if (alike == nullptr || table_->GetBlobFieldCount() > 0 || stored_record_size_ <= kRecordHeaderSize) return false;
  if (std::memcmp(record + kRecordHeaderSize, alike + kRecordHeaderSize, stored_record_size_ - kRecordHeaderSize) != 0)
    return false;
  std::memcpy(record + kRecordHashOffset, alike + kRecordHashOffset, 16);
  return true;
}

bool TDataCursor::SameStoredState(const uint8_t* a, const uint8_t* b) const {
  if (std::memcmp(a + kRecordHashOffset, b + kRecordHashOffset, 16) != 0) return false;
  // The hash leaves BLOB fields out; their references tell a BLOB change.
  // Without BLOB fields the hash tells all, and the field list (a run of
  // large descriptors) is not walked on every write.
  if (table_->GetBlobFieldCount() == 0) return true;
  for (const TFieldDescriptor& f : fields_)
    if (f.DataType() == T::Blob && std::memcmp(a + f.Offset(), b + f.Offset(), 9) != 0) return false;
  return true;
}

void TDataCursor::FlushAfterWrite(bool index_changed, bool blob_changed) {
  const THeaderSet changed{.Data = true, .Index = index_changed, .Blob = blob_changed};
  // Inside a transaction nothing goes out before the commit.  A table in
  // one is never read-only and holds no put-off appends, and the write has
  // ended its change, so the table's flush would only mark the headers the
  // write changed: they are marked here without it, once per record.
  if (table_->InTransaction()) {
    table_->MarkHeadersChanged(changed);
    SnapshotChangeCounts();
    return;
  }
  FlushBuffers({.Force = false, .Trim = false, .Changed = changed});
}

void TDataCursor::PositionOnRecord(int32_t n, const uint8_t* record, const TInsertedEntry* inserted) {
  ComputeRangeBounds();
  if (IsPhysicalOrder() || bitmap_nav_) {
    visible_.SetSize(GetPhysicalRecordCount());
    if (n >= 1 && record[kRecordStatusOffset] != kRecordDeleted) {
      if (IsPhysicalOrder() && std::none_of(filters_.begin(), filters_.end(),
                                            [](const auto& f) { return f->Active; }))
        visible_.SetRecord(n);
      else
        IsRecordVisible(n, record);
    } else if (n >= 1) {
      visible_.ClearRecord(n);
    }
    filtered_count_ = IsPhysicalOrder() && std::none_of(filters_.begin(), filters_.end(),
                                                         [](const auto& f) { return f->Active; })
                          ? GetTableRecordCount()
                          : std::min(visible_.CountSet(), GetTableRecordCount());
  }
  if (IsPhysicalOrder()) {
    GoToPhysicalRecord(n);
  } else if (GetRecordCount() == 0) {
    SetEmpty();
  } else if (!inserted || !PositionOnInsertedEntry(n, *inserted)) {
    new_key_.assign(idx_.KeyLength, 0);
    BuildKey(record, new_key_.data());
    SearchKey(new_key_.data(), true, false);
  }
  ReadCurrentRecord(TReadDirection::None);
  SettleOnVisible(TReadDirection::Forward);
}

void TDataCursor::AppendRecordOnce(uint8_t* buffer, const TAppendOptions& options) {
  RequireWritable();
  // Keys kept by the appends before stay kept while this one adds to them;
  // an append that cannot keep its own inserts them first.
  const bool put_off = PutsOffKeys(options);
  TakeBackPutOffKeys(put_off);
  StoreDeferredHashes();
  old_rec_.clear();
  BeginWrite();
  const uint8_t index = idx_.Number;
  int32_t n = 0;
  bool locked = false, journal = false;
  std::optional<int32_t> assigned_autoinc;
  const uint32_t source_number = GetLE32(buffer + kRecordLinkOffset);
  {
    // A failure takes back, in this order, the journalled write, the index
    // change, the record lock and the write lock; each goes whatever the
    // others do, and the first error reaches the caller.
    rtl::TScopeUndo undo(
        [&] {
          track_insert_ = insert_unique_ = false;
          if (journal) table_->UndoRecordWrite();
          if (put_off) {
            put_off_keys_->DropRecord(n);
            RegisterPutOffKeys();
          }
        },
        [this, index] { SetActiveIndex(index); },
        [&] {
          if (locked) UnlockRecord(n);
        },
        [this] { EndWrite(); });
    n = NextRecordSlot();
    // Once a transaction's record locks are escalated (it holds the whole
    // table over them), no other user can lock any record of the table, and
    // this slot is new to everyone: its lock would only be noted and, at the
    // unlock below, moved among the notes the transaction's end drops.
    if (!Exclusive && !table_->RecordLocksEscalated) {
      LockRecord(n);
      locked = true;
    }
    work_.assign(buffer, buffer + record_size_);
    work_[kRecordStatusOffset] = kRecordActive;
    PutLE32(&work_[kRecordLinkOffset], static_cast<uint32_t>(n));
    if (!options.NoAutoInc && field_traits_.AutoInc) {
      for (const TFieldDescriptor& f : fields_) {
        uint8_t* p = &work_[f.Offset()];
        if (!IsAutoInc(f) || p[0] != 0) continue;
        int32_t next = table_->GetLastAutoInc();
        next = next == INT32_MAX ? 1 : next + 1;
        p[0] = 1;
        PutLE32(p + 1, static_cast<uint32_t>(next));
        assigned_autoinc = next;
      }
    }
    CheckConstraints(work_.data());
    if (!KeepRecordIDs) {
      int32_t id = table_->GetLastRecordID();
      id = id == INT32_MAX ? 1 : id + 1;
      PutLE32(&work_[kRecordIDOffset], static_cast<uint32_t>(id));
    }
    if (options.ComputeHash && !TakeRecordHash(work_.data(), options.HashedAlike)) StoreRecordHash(work_.data());
    std::vector<uint8_t>& key = new_key_;
    table_->BeginRecordWrite(RecordEventsOn() ? nullptr : this);
    journal = true;
    TRecord* slot = AllocRecordSlot();
    if (static_cast<int32_t>(slot->BlockNumber) != n) {
      ReleaseRecordBuffer(slot);
      RaiseError(TARN_FILECORRUPT);
    }
    std::memcpy(slot->DataPtr(), work_.data(), std::min<uint32_t>(record_size_, slot->Size));
    // The hooks below find the record by work_'s link; the slot's link names
    // the source record of a working copy.
    if (options.KeepRecordNumber || CachedUpdateCopy)
      PutLE32(slot->DataPtr() + kRecordLinkOffset, options.KeepRecordNumber ? source_number : 0);
    if (CachedUpdateCopy && !options.KeepRecordNumber) slot->DataPtr()[kRecordStatusOffset] = kRecordWorkingCopy;
    slot->MarkDirty();
    ReleaseRecordBuffer(slot);
    table_->IncRecordCount();
    if (field_traits_.AutoInc) {
      for (const TFieldDescriptor& f : fields_) {
        const uint8_t* p = &work_[f.Offset()];
        if (!IsAutoInc(f) || p[0] == 0) continue;
        table_->SetLastAutoInc(std::max(table_->GetLastAutoInc(), GetLE32s(p + 1)));
      }
    }
    table_->SetLastRecordID(std::max(table_->GetLastRecordID(), GetLE32s(&work_[kRecordIDOffset])));
    // Where the key goes in the index the cursor lands by is noted, so the
    // landing needs no search; a unique index checked for duplicates or a
    // non-unique one (its keys end in the RecordID) holds that key once.
    TInsertedEntry inserted{};
    const bool land = options.PositionOnNew && !IsPhysicalOrder();
    // Each index's key is built and inserted on that index's own state: the
    // active index stays as it is.
    for (int i = 0; i <= table_->GetIndexCount(); ++i) {
      const TActiveIndex& state = IndexState(static_cast<uint8_t>(i));
      // The key buffer only grows: the indexes' keys differ in length, and
      // each key is built and read at its own length from the start (a
      // resize up to it zero-filled the bytes the build writes over).
      if (key.size() < state.KeyLength) key.resize(state.KeyLength);
      BuildIndexKey(state, work_.data(), key.data());
      if (put_off && !state.Unique) {
        put_off_keys_->Add(static_cast<uint8_t>(i), key.data(), state.KeyLength, n);
        continue;
      }
      track_insert_ = land && i == index && (!state.Unique || !options.NoUniqueCheck);
      insert_unique_ = state.Unique && !options.NoUniqueCheck;
      inserted_ = {};
      InsertIndexKey(state, key.data(), n);
      if (track_insert_) inserted = inserted_;
      track_insert_ = insert_unique_ = false;
    }
    bool blobs = false;
    if (hooks_) {
      hooks_->AddTextIndexWords(*this, work_.data());
      if (table_->GetBlobFieldCount() > 0) blobs = hooks_->WriteRecordBlobs(*this, work_.data(), nullptr, false);
    }
    table_->EndRecordWrite();
    journal = false;
    cur_rec_ = work_;
    copy_state_ = {};
    PutLE32(buffer + kRecordLinkOffset, static_cast<uint32_t>(n));
    FlushAfterWrite(true, blobs);
    SetActiveIndex(index);
    if (options.PositionOnNew) PositionOnRecord(n, work_.data(), &inserted);
    undo.Done();
  }
  if (locked) UnlockRecord(n);
  EndWrite();
  if (assigned_autoinc && GetSession() != nullptr) GetSession()->LastAssignedAutoInc = *assigned_autoinc;
  if (put_off) RegisterPutOffKeys();
}

void TDataCursor::ModifyRecordOnce(uint8_t* buffer, const TModifyOptions& options) {
  RequireWritable();
  const int32_t n = GetPhysicalRecNo();
  // A record written again, or a write that does not put its hash off,
  // finds every noted record with its hash.
  bool defer = DefersHash(options);
  if (defer) StoreDeferredHashesOf(n);
  else StoreDeferredHashes();
  BeginWrite();
  const uint8_t index = idx_.Number;
  const bool optimistic = GetLockProtocol() == TLockProtocol::Optimistic;
  bool locked_here = false, journal = false;
  // The slot of a write whose hash is put off, pinned until it is noted.
  TRecord* kept = nullptr;
  {
    // A failure takes back, in this order, the pinned slot and the journalled
    // write, the index change, the record lock and the write lock; each goes
    // whatever the others do, and the first error reaches the caller.
    rtl::TScopeUndo undo(
        [&] {
          ReleaseRecordBuffer(kept);
          if (journal) table_->UndoRecordWrite();
        },
        [this, index] { SetActiveIndex(index); },
        [&] {
          if (locked_here || (optimistic && n >= 1 && HoldsRecordLock(n))) UnlockRecord(n);
        },
        [this] { EndWrite(); });
    if (n < 1 || bof_ || eof_) RaiseError(TARN_NOCURRREC);
    // The write lock is held now: a copy still fresh is the record as stored.
    if (!CopyIsFresh(n)) ReadCurrentRecord(TReadDirection::None);
    const std::vector<uint8_t>& before = old_rec_.empty() ? cur_rec_ : old_rec_;
    // A lock taken here is released before this call returns: under the
    // transaction's whole-table lock it would be a note only.
    if (!Exclusive) {
      if (cur_rec_[kRecordStatusOffset] == kRecordDeleted || !SameStoredState(before.data(), cur_rec_.data()))
        RaiseError(TARN_KEYORRECDELETED);
      // A lock another cursor of this session holds is refused here, as
      // its own edit's lock would be (TARN_RECLOCKFAILED), and stays its.
      if (!HoldsRecordLock(n) && !table_->RecordLockIsNoteOnly(n)) {
        LockRecord(n);
        locked_here = true;
      }
    }
    stored_rec_.assign(cur_rec_.begin(), cur_rec_.end());
    const std::vector<uint8_t>& stored = stored_rec_;
    work_.assign(buffer, buffer + record_size_);
    work_[kRecordStatusOffset] = kRecordActive;
    PutLE32(&work_[kRecordLinkOffset], static_cast<uint32_t>(n));
    CheckConstraints(work_.data());
    if (!KeepRecordIDs) std::memcpy(&work_[kRecordIDOffset], &stored[kRecordIDOffset], 4);
    const TKeySourceRanges* key_sources = KeySourceRanges();
    // A key built from the RecordHash needs the new hash now.
    if (defer && (key_sources == nullptr || key_sources->HoldsRecordHash)) {
      defer = false;
      StoreDeferredHashes();
    }
    // A working copy keeps its source record's hash: applying the change
    // checks by it that the source is still as the copy found it.
    if (CachedUpdateCopy) std::memcpy(&work_[kRecordHashOffset], &stored[kRecordHashOffset], 16);
    else if (!defer) StoreRecordHash(work_.data());
    std::vector<uint8_t>& new_key = new_key_;
    std::vector<uint8_t>& old_key = old_key_;
    // The indexes whose key bytes change, found from their definitions
    // without switching to each: only those are switched to, for the unique
    // check and the index update.  A write that changes no byte any key is
    // built from (an UPDATE of columns no index holds) asks no index alone.
    uint64_t changed_sources = 0;
    const int index_count = table_->GetIndexCount();
    if (!SameKeySources(key_sources, work_.data(), stored.data()))
      for (int i = 0; i <= index_count; ++i)
        if (!SameKeySourceOf(static_cast<uint8_t>(i), work_.data(), stored.data()))
          changed_sources |= uint64_t{1} << i;
    if (!options.NoUniqueCheck) {
      for (int i = 0; i <= index_count; ++i) {
        if ((changed_sources >> i & 1) == 0) continue;
        SetActiveIndex(static_cast<uint8_t>(i));
        if (!idx_.Unique) continue;
        new_key.assign(idx_.KeyLength, 0);
        old_key.assign(idx_.KeyLength, 0);
        BuildKey(work_.data(), new_key.data());
        BuildKey(stored.data(), old_key.data());
        if (new_key != old_key && KeyExists(new_key.data())) RaiseKeyViolation();
      }
    }
    const TExactSets counts = CurrentCounts();
    table_->BeginRecordWrite(RecordEventsOn() ? nullptr : this);
    journal = true;
    TRecord* slot = nullptr;
    // The write replaces every byte of the stored record (the cursor's record
    // is at least as long), and the record as stored is the cursor's copy,
    // checked above: a record the cache does not hold takes a slot without
    // its disk image being read or copied.  Only a working copy reads its
    // slot, for the link to its source record.
    if (CachedUpdateCopy) {
      const TReadDirection ahead =
          !options.Reposition && IsPhysicalOrder() ? TReadDirection::Forward : TReadDirection::None;
      if (!GetRecordBuffer(n, ahead, slot, false)) RaiseError(TARN_FILECORRUPT);
    } else if (!GetRecordBufferToOverwrite(n, slot)) {
      RaiseError(TARN_FILECORRUPT);
    }
    const uint32_t source_number = CachedUpdateCopy ? GetLE32(slot->DataPtr() + kRecordLinkOffset) : 0;
    std::memcpy(slot->DataPtr(), work_.data(), std::min<uint32_t>(record_size_, slot->Size));
    if (CachedUpdateCopy) {
      PutLE32(slot->DataPtr() + kRecordLinkOffset, source_number);
      slot->DataPtr()[kRecordStatusOffset] = kRecordWorkingCopy;
    }
    slot->MarkDirty();
    if (defer) kept = slot;
    else ReleaseRecordBuffer(slot);
    bool index_changed = false;
    for (int i = 0; i <= index_count; ++i) {
      if ((changed_sources >> i & 1) == 0) continue;
      SetActiveIndex(static_cast<uint8_t>(i));
      new_key.assign(idx_.KeyLength, 0);
      old_key.assign(idx_.KeyLength, 0);
      BuildKey(work_.data(), new_key.data());
      BuildKey(stored.data(), old_key.data());
      if (new_key == old_key) continue;
      ReplaceKey(old_key.data(), new_key.data(), n);
      index_changed = true;
    }
    bool blobs = false;
    if (hooks_) {
      if (hooks_->UpdateTextIndexWords(*this, work_.data(), stored.data())) index_changed = true;
      if (table_->GetBlobFieldCount() > 0)
        blobs = hooks_->WriteRecordBlobs(*this, work_.data(), stored.data(), false);
    }
    table_->EndRecordWrite();
    journal = false;
    // Noted as soon as the write stands, so that its hash comes in however
    // the rest goes.
    if (defer) NoteDeferredHash(n, std::exchange(kept, nullptr));
    // A write that leaves the cursor where it is takes the written bytes as
    // its copy without copying them (work_ is filled anew by every write);
    // a repositioning one still lands by work_.
    if (options.Reposition) cur_rec_ = work_;
    else cur_rec_.swap(work_);
    copy_state_ = {};
    FlushAfterWrite(index_changed, blobs);
    NoteOwnWrite(n, counts);
    SetActiveIndex(index);
    if (options.Reposition) {
      if (IsPhysicalOrder() && !CachedUpdateCopy && !AnyFilterActive() && visible_.IsRecordSet(n)) {
        // In physical order without a filter a changed record keeps its
        // place and stays visible, and the cursor's copy already holds the
        // bytes just written: the cursor stays on it without reading it
        // again, and only its computed fields are made anew.
        GoToPhysicalRecord(n);
        if (record_size_ > stored_record_size_) {
          std::fill(cur_rec_.begin() + stored_record_size_, cur_rec_.end(), 0);
          ComputeFields(cur_rec_.data());
        }
      } else {
        PositionOnRecord(n, work_.data());
      }
    }
    undo.Done();
  }
  if (locked_here || (options.ReleaseLock && !optimistic)) UnlockRecord(n);
  old_rec_.clear();
  EndWrite();
  if (deferred_hashes_.Count == kDeferredHashRun) StoreDeferredHashRun();
}

void TDataCursor::CancelRecord() {
  if (GetLockProtocol() == TLockProtocol::Pessimistic && open_) {
    const int32_t n = GetPhysicalRecNo();
    if (n >= 1 && HoldsRecordLock(n)) UnlockRecord(n);
  }
  old_rec_.clear();
}

// The freed chains of a deleted record carry the revision its delete
// stamped; the deleted slot keeps that revision with an empty reference, so
// a repair that recovers deleted records can find the chains again.  A field
// that was null keeps no revision: no chain of its own was freed.
void TDataCursor::KeepDeletedBlobStamps(uint8_t* slot, const uint8_t* written, const uint8_t* stored) const {
  for (int i = 1; i <= table_->GetFieldCount(); ++i) {
    const TFieldDescriptor& f = *table_->GetFieldDef(i);
    if (f.DataType() != TEngineDataType::Blob) continue;
    const bool had_value = stored[f.Offset()] != 0;
    std::memcpy(slot + f.Offset(), written + f.Offset(), 9);
    if (!had_value) SetBlobRevision(f, slot, 0);
  }
}

void TDataCursor::DeleteRecordOnce(const uint8_t* buffer, bool reposition) {
  RequireWritable();
  StoreDeferredHashes();
  BeginWrite();
  const uint8_t index = idx_.Number;
  const int32_t n = GetPhysicalRecNo();
  bool locked_here = false, journal = false;
  {
    // A failure takes back, in this order, the journalled write, the index
    // change, the record lock, the write lock and the record kept for the
    // write; each goes whatever the others do, and the first error reaches
    // the caller.
    rtl::TScopeUndo undo(
        [&] {
          if (journal) table_->UndoRecordWrite();
        },
        [this, index] { SetActiveIndex(index); },
        [&] {
          if (locked_here) UnlockRecord(n);
        },
        [this] { EndWrite(); }, [this] { old_rec_.clear(); });
    if (n < 1 || bof_ || eof_) RaiseError(TARN_NOCURRREC);
    if (!CopyIsFresh(n)) ReadCurrentRecord(TReadDirection::None);
    old_rec_ = cur_rec_;
    if (!Exclusive) {
      if (cur_rec_[kRecordStatusOffset] == kRecordDeleted || !SameStoredState(buffer, cur_rec_.data()))
        RaiseError(TARN_KEYORRECDELETED);
      // A lock another cursor of this session holds is refused here, as
      // its own edit's lock would be (TARN_RECLOCKFAILED), and stays its.
      if (!HoldsRecordLock(n) && !table_->RecordLockIsNoteOnly(n)) {
        LockRecord(n);
        locked_here = true;
      }
    }
    table_->BeginRecordWrite(RecordEventsOn() ? nullptr : this);
    journal = true;
    std::vector<uint8_t>& key = new_key_;
    for (int i = 0; i <= table_->GetIndexCount(); ++i) {
      SetActiveIndex(static_cast<uint8_t>(i));
      key.assign(idx_.KeyLength, 0);
      BuildKey(old_rec_.data(), key.data());
      DeleteKey(key.data());
    }
    table_->DecRecordCount();
    bool blobs = false;
    if (hooks_) {
      if (table_->GetBlobFieldCount() > 0) hooks_->ClearRecordBlobs(*this, old_rec_.data());
      hooks_->RemoveTextIndexWords(*this, old_rec_.data());
      if (table_->GetBlobFieldCount() > 0)
        blobs = hooks_->WriteRecordBlobs(*this, old_rec_.data(), old_rec_.data(), true);
    }
    TRecord* slot = nullptr;
    if (!GetRecordBuffer(n, TReadDirection::None, slot, false)) RaiseError(TARN_FILECORRUPT);
    if (hooks_ && table_->GetBlobFieldCount() > 0) KeepDeletedBlobStamps(slot->DataPtr(), old_rec_.data(), cur_rec_.data());
    FreeRecordSlot(slot);
    cur_rec_.assign(slot->DataPtr(), slot->DataPtr() + std::min<uint32_t>(record_size_, slot->Size));
    copy_state_ = {};
    ReleaseRecordBuffer(slot);
    table_->EndRecordWrite();
    journal = false;
    FlushAfterWrite(true, blobs);
    SetActiveIndex(index);
    if (bitmap_nav_) RemoveRecordFromSets(n);
    if (reposition) {
      if (IsPhysicalOrder()) {
        ComputeRangeBounds();
        GoToPhysicalRecord(n);
        ReadCurrentRecord(TReadDirection::None);
        SettleOnVisible(TReadDirection::Forward);
      } else {
        // The sets no longer hold the record; only its old key places the cursor.
        PositionOnRecord(0, old_rec_.data());
      }
    }
    undo.Done();
  }
  if (locked_here || HoldsRecordLock(n)) UnlockRecord(n);
  old_rec_.clear();
  EndWrite();
}

}  // namespace tarn
