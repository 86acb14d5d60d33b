/*
 * Makes a second table from an open one: the definition is gathered into a shape, a target is
 * created from it, and the records follow. Records travel in one of two ways. They are rebuilt
 * field by field and appended through the target cursor, which allows the layouts to differ, or
 * carried over as whole images, which needs both tables to lay out a record alike and tells the
 * caller each batch's new record numbers through a callback.
 */
#include "db/table/table_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/table/blob_buffer.h"
#include "db/table/block_run.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_file.h"
#include "db/table/field_layout.h"
#include "db/table/record.h"
#include "db/table/record_run_reader.h"
#include "db/table/table_cipher.h"
#include "db/table/table_copy_phases.h"
#include "db/engine/codec/le_bytes.h"

namespace tarn {

// Fields are numbered from 1, index slots from 0. With two secondary indexes, slots 0, 1 and 2 are
// filled, the text index goes to its own fixed slot, and the rest of the 32 keep default
// definitions.
TTableShape TTableShape::Of(TCursorBase& cursor, TCursorBlobs& blobs) {
  TDataTable* t = cursor.Table();
  TTableShape shape;
  TTableCreateOptions& o = shape.Options;
  o.LocaleID = t->GetLocaleID();
  o.Encrypted = t->IsEncrypted();
  o.Password = t->GetPassword().Password;
  o.IndexPageSize = t->GetIndexPageSize();
  o.BlobBlockSize = t->GetBlobBlockSize();
  o.Description = t->GetDescription();
  o.UserMajorVersion = t->GetUserMajorVersion();
  o.UserMinorVersion = t->GetUserMinorVersion();
  o.LastAutoInc = t->GetLastAutoInc();
  o.Overwrite = true;
  for (int i = 1; i <= cursor.GetFieldCount(); ++i) shape.Fields.push_back(cursor.GetFieldDef(i));
  shape.SecondaryCount = t->GetIndexCount();
  shape.Indexes.resize(32);
  for (int i = 0; i <= shape.SecondaryCount; ++i) shape.Indexes[i] = t->GetIndexDef(i);
  shape.Indexes[kTextIndexSlot] = t->GetIndexDef(kTextIndexSlot);
  shape.TextParams = blobs.LoadTextIndexParams();
  return shape;
}

void TTableShape::CreateTable(TDataCursor& target) const {
  target.CreateTable(Options, Fields, SecondaryCount, Indexes);
}

namespace {

bool IsBlobField(const TFieldDescriptor& f) { return f.DataType() == TEngineDataType::Blob; }

}  // namespace

// The source value is read whole into the caller's scratch buffer and released before the target
// is opened. Truncating first means nothing of an earlier, longer value can remain. An empty value
// skips the read but is still written, with zero bytes.
void CopyBlobValue(TOpenBlobs& in, uint16_t from_field, uint8_t* from, TOpenBlobs& out, uint16_t to_field,
                   uint8_t* to, std::vector<uint8_t>& bytes) {
  const int32_t length = in.OpenBlob(from_field, from, TBlobMode::Read, false, false);
  bytes.resize(static_cast<std::size_t>(length));
  if (length > 0) in.GetBlob(from_field, from, 0, bytes.data(), length, false);
  in.FreeBlob(from_field, from, false);
  out.OpenBlob(to_field, to, TBlobMode::Write, false, true);
  out.TruncateBlob(to_field, to, 0, false);
  out.PutBlob(to_field, to, 0, bytes.data(), static_cast<int64_t>(bytes.size()), false);
}

namespace {

// Progress of a copy: Trunc(done / total x 100), reported when it grew by the
// progress step, and 100 at the end unless that was the last report.
class TCopyProgress {
 public:
  // quiet: the first records, whose progress an earlier copy reported.
  TCopyProgress(TDataCursor& cursor, int32_t total, int32_t quiet = 0)
      : cursor_(cursor), total_(total), step_(cursor.GetProgressStepPercent()), quiet_(quiet) {}
  // With a total of 300 and a step of 5, record 15 reports 5, record 29 (9 percent) reports
  // nothing and record 30 reports 10. The product is taken in 64 bits because done * 100 passes
  // the 32-bit range above about 21 million records.
  void Done(int32_t done) {
    const int percent = total_ > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total_) : 100;
    if (percent >= last_ + step_ && percent <= 100) {
      // Quiet records still move last_ on. With a total of 100, a step of 10 and 50 quiet records,
      // the first report sent is 60.
      if (done > quiet_) cursor_.ReportProgress(percent);
      last_ = percent;
      reported_ = true;
    }
  }
  // A step of 7 stops at 98, and an empty copy reports nothing on the way; both get their 100
  // here.
  void Finish() {
    if (!reported_ || last_ != 100) cursor_.ReportProgress(100);
  }

 private:
  TDataCursor& cursor_;
  int32_t total_;
  int step_;
  int32_t quiet_;
  int last_ = 0;
  bool reported_ = false;
};

}  // namespace

int32_t CopyRecords(TDataCursor& source, TCursorBlobs& source_blobs, TDataCursor& target,
                    TCursorBlobs& target_blobs, int32_t total) {
  TCopyProgress progress(source, total);
  std::vector<uint8_t> from(source.GetRecordSize()), to(target.GetRecordSize());
  std::vector<uint8_t> bytes;
  // Target field j takes the source field of the same name.
  std::vector<int> from_field(static_cast<std::size_t>(target.GetFieldCount()) + 1, 0);
  for (int j = 1; j <= target.GetFieldCount(); ++j)
    from_field[static_cast<std::size_t>(j)] = source.FindFieldNo(target.GetFieldDef(j).Name());
  int32_t copied = 0;
  source.SetToBegin();
  while (source.GetNextRecord(from.data()) == rrOk) {
    target.InitNewRecord(to.data());
    for (int j = 1; j <= target.GetFieldCount(); ++j) {
      const int i = from_field[static_cast<std::size_t>(j)];
      if (i <= 0) continue;
      const TFieldDescriptor& a = source.GetFieldDef(i);
      const TFieldDescriptor& b = target.GetFieldDef(j);
      const std::size_t size = std::min(a.PhysicalSize(), b.PhysicalSize()) + 1u;
      // Clearing comes before the null test so that a null source also replaces whatever
      // InitNewRecord put there. The extra byte is the leading null flag: a 20-byte field going
      // into a 40-byte one clears 41 bytes and copies 21.
      std::memset(&to[b.Offset()], 0, b.PhysicalSize() + 1u);
      if (from[a.Offset()] == 0) continue;  // null stays null
      if (!IsBlobField(a)) {
        std::memcpy(&to[b.Offset()], &from[a.Offset()], size);
        continue;
      }
      CopyBlobValue(source_blobs.Blobs(), static_cast<uint16_t>(i), from.data(), target_blobs.Blobs(),
                    static_cast<uint16_t>(j), to.data(), bytes);
    }
    std::memcpy(&to[kRecordIDOffset], &from[kRecordIDOffset], 4);
    std::memcpy(&to[kRecordHashOffset], &from[kRecordHashOffset], 16);
    // The ID and hash just copied must survive, so no hash is computed, and automatic numbering is
    // off to keep the source's values. The uniqueness check stays on.
    target.AppendRecord(to.data(), {.PositionOnNew = false, .NoAutoInc = true,
                                    .NoUniqueCheck = false, .ComputeHash = false});
    progress.Done(++copied);
  }
  progress.Finish();
  return copied;
}

int32_t CopyRecordImages(TDataCursor& source, TDataCursor& target, TCursorBlobs& target_blobs, int32_t total,
                         const TCopiedImages& copied_images, const TCopySource& from) {
  constexpr std::size_t kBatch = 1024;
  TCopyProgress progress(source, total, from.ReportedBefore);
  const uint16_t size = source.GetRecordSize();
  std::vector<uint8_t> batch(kBatch * size);
  std::vector<int32_t> numbers;
  numbers.reserve(kBatch);
  // The batch is refilled afterwards, so the callback may use its pointers only during the call.
  // Clearing the numbers also resets the write position, even without a callback.
  auto hand_over = [&] {
    if (!numbers.empty() && copied_images) copied_images(batch.data(), numbers.data(), numbers.size());
    numbers.clear();
  };
  // A target private to its cursor takes the records straight into its file
  // in runs; otherwise each goes into a cached slot.
  TDataTable& table = *target.Table();
  auto& file = *static_cast<TDataFile*>(table.DataFile.get());
  std::optional<TBlockRun> run;
  std::unique_ptr<TBuffer> image;
  // A record's disk image in a table that is not encrypted is its bytes as
  // they stand: the run takes them from the batch, with no buffer between.
  bool as_image = false;
  if (TBlockRun::Usable(table, file, file.Header().FreeHead())) {
    run.emplace(table, file);
    as_image = !IsTableEncrypted(&table) && file.GetDiskBlockSize() == size;
    if (!as_image) image = file.CreateBuffer();
  }
  const std::vector<int32_t>& in_order = from.InOrder;
  std::optional<TRecordRunReader> reader;
  if (!in_order.empty() || from.Physical) reader.emplace(source);
  const int32_t physical = from.Physical ? source.GetPhysicalRecordCount() : 0;
  int32_t last_slot = 0;
  std::size_t next = 0;
  auto read_next = [&](uint8_t* into) {
    if (!reader) return source.GetNextRecord(into) == rrOk;
    if (from.Physical) {
      for (;;) {
        if (last_slot == physical) return false;
        const uint8_t* found = reader->Record(++last_slot);
        if (found[kRecordStatusOffset] == kRecordDeleted) continue;
        std::memcpy(into, found, size);
        return true;
      }
    }
    if (next == in_order.size()) return false;
    std::memcpy(into, reader->Record(in_order[next++]), size);
    // Physical order meets deleted slots as a matter of course and skips them, but a listed number
    // that leads to one means the order itself is wrong, so the copy stops.
    if (into[kRecordStatusOffset] == kRecordDeleted) source.RaiseError(TARN_INDEXCORRUPT);
    return true;
  };
  int32_t copied = 0;
  source.SetToBegin();
  for (;;) {
    uint8_t* record = batch.data() + numbers.size() * size;
    // Reading comes before a slot is taken, so the end of the source leaves no empty record in the
    // target.
    if (!read_next(record)) break;
    TRecord* slot = run ? nullptr : target.AllocRecordSlot();
    const uint32_t n = run ? run->Append() : slot->BlockNumber;
    record[kRecordStatusOffset] = kRecordActive;
    PutLE32(&record[kRecordLinkOffset], n);
    if (as_image) {
      run->PutImage(n, record);
    } else if (run) {
      image->BlockNumber = n;
      std::memcpy(image->DataPtr(), record, std::min<uint32_t>(size, image->Size));
      run->Put(*image);
    } else {
      std::memcpy(slot->DataPtr(), record, std::min<uint32_t>(size, slot->Size));
      slot->MarkDirty();
      target.ReleaseRecordBuffer(slot);
    }
    // Neither path goes through AppendRecord, so the record count and the text index words are
    // kept up here by hand.
    table.IncRecordCount();
    target_blobs.AddTextIndexWords(target, record);
    numbers.push_back(static_cast<int32_t>(n));
    progress.Done(++copied);
    if (numbers.size() == kBatch) hand_over();
  }
  if (run) run->Flush();
  // Hands over the last, partly filled batch: 2500 records arrive as 1024, 1024 and 452.
  hand_over();
  progress.Finish();
  return copied;
}

void TDataCursor::CopyTable(std::string_view target_database, std::string_view new_name,
                            bool copy_indexes) {
  TTableCopy(*this, target_database, new_name, copy_indexes).Run();
}

void TDataCursor::RenameToBackup() {
  database_->RenameTable(table_name_, nullptr, true, table_name_);
}

// The source's directory does the move, with the flag that RenameToBackup sets left false.
void TDataCursor::MoveTableInto(TDataDirectory* target, std::string_view new_name) {
  database_->RenameTable(table_name_, target, false, std::string(new_name));
}

}  // namespace tarn
