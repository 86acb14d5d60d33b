// TDataCursor::RepairTable: verification or repair of a whole table, run by
// TTableVerifier (table_verifier.h).
#include "db/table/table_verifier.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/blob_block.h"
#include "db/table/blob_field_ref.h"
#include "db/table/blob_file.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/table/record.h"
#include "db/table/record_run_reader.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {


// INT32_MAX is followed by 1, because adding one would overflow and CheckRecordID refuses 0 as an
// ID.
int32_t NextWrapping(int32_t n) { return n == INT32_MAX ? 1 : n + 1; }

bool IsBlob(const TFieldDescriptor& f) { return f.DataType() == TEngineDataType::Blob; }
bool IsAutoIncField(const TFieldDescriptor& f) {
  return f.DataType() == TEngineDataType::Integer && f.SubType() == TEngineDataType::SubTypeAutoInc;
}

std::string ErrorText(const std::exception& e) { return e.what(); }

}  // namespace

bool TDataCursor::RepairTable(const TRepairOptions& options) {
  // The verifier lives for this one call, so each run starts with fresh counters and an empty ID
  // list.
  return TTableVerifier(*this, options).Run();
}

TTableVerifier::TTableVerifier(TDataCursor& cursor, const TRepairOptions& options)
    : c_(cursor), o_(options), repair_(!options.VerifyOnly) {
  // Recovered records need entries in the indexes again. Forcing the rebuild has a repair build
  // these from the records, and it also switches off the key look-ups during the walk.
  if (o_.RecoverDeleted) o_.ForceIndexRebuild = true;
}

// Defined here because the unique_ptr members need TRecordRunReader and TBuffer as complete types
// to delete them, and the header only declares those.
TTableVerifier::~TTableVerifier() = default;

bool TTableVerifier::Run() {
  // This comes before OpenCursor because it demands a closed cursor.
  Validate();
  c_.OpenCursor(true);
  // Covers exceptions only, as the normal path closes the cursor itself at the end. It is set
  // after OpenCursor, so an open that throws does not trigger a close.
  rtl::TScopeFail close([this] { c_.CloseCursor(); });
  if (repair_) c_.RequireWritable();
  TCursorBlobs blobs(c_);
  // Points to a local of this function, so the phases that use blobs_ may run only from inside
  // Run.
  blobs_ = &blobs;
  bool sound = false;
  {
    // The saved hooks go back when this block ends, by an exception too. The helper is declared
    // outside the block and so outlives its time as the cursor's hook.
    rtl::TScopeEnd unhook([this, saved = c_.RecordWriteHooks()] { c_.SetRecordWriteHooks(saved); });
    c_.SetRecordWriteHooks(&blobs);
    sound = Check();
    if (repair_) blobs.Close();
  }
  c_.SetActiveIndex(kPhysicalOrder);
  c_.CloseCursor();
  return sound;
}

void TTableVerifier::Validate() {
  c_.CommitBeforeStructureChange();
  c_.RequireClosed();
  c_.RequireExclusive();
  // A verification makes no such demand, so it can run on a table that cannot be written.
  if (repair_) c_.RequireWritable();
}

void TTableVerifier::Log(const std::string& line) { c_.LogMessage(line); }

// Marks the table unsound in both modes, so a repair that fixed everything still makes Run return
// false. The text of the other mode is ignored, which is why FinalCounters can pass an empty one.
void TTableVerifier::Finding(const std::string& verify_text, const std::string& repair_text) {
  sound_ = false;
  Log(repair_ ? repair_text : verify_text);
}

std::string TTableVerifier::Of(int32_t n, int32_t id) const {
  return std::to_string(n) + " (logical record ID of " + std::to_string(id) + ")";
}

void TTableVerifier::Progress(const std::string& verify_step, const std::string& repair_step,
                              int percent) {
  c_.ReportSteppedProgress(repair_ ? repair_step : verify_step, percent);
}

bool TTableVerifier::Check() {
  const std::string what = repair_ ? "Repair of table " : "Verification of table ";
  Log(what + c_.GetTableDisplayName() + " started at " + rtl::NowText());
  // When the layout does not fit, the three later phases are skipped, but the completion line is
  // still logged.
  if (CheckHeaders()) {
    WalkRecords();
    CheckIndexes();
    FinalCounters();
  }
  Log(what + c_.GetTableDisplayName() + " completed at " + rtl::NowText());
  return sound_;
}

bool TTableVerifier::CheckHeaders() {
  Progress("Verifying headers", "Repairing headers", 0);
  const THeaderSet headers = c_.Table()->VerifyHeaders(&c_, !repair_);
  // This assigns sound_ instead of adding to it, so it has to come before any other finding or it
  // would wipe that out.
  sound_ = headers.Data && headers.Index && headers.Blob;
  // A bad index header is enough to stop the key look-ups and to make CheckIndexes treat the
  // indexes as invalid.
  indexes_sound_ = headers.Index;
  // The records are read with the layout the repair left in the header.
  if (repair_ && !headers.Data) c_.ReloadTableLayout();
  if (!RecordLayoutFits()) {
    sound_ = false;
    Log(repair_ ? "Record data not repaired because the fields do not fit the physical record length, "
                  "error cannot be fixed"
                : "Record data not verified because the fields do not fit the physical record length");
    return false;
  }
  CheckTextIndexParams();
  Progress("Verifying headers", "Repairing headers", 100);
  return true;
}

void TTableVerifier::CheckTextIndexParams() {
  try {
    // The load itself is the test: parameters that cannot be used show up as an exception.
    blobs_->LoadTextIndexParams();
  } catch (const std::exception&) {
    if (repair_) {
      Log("Invalid or corrupt text indexing parameters in index, error fixed");
      blobs_->SetTextIndexParams(TTextIndexParams::EngineDefaults());
      // The full-text entries were made under the lost parameters, so the indexes must be rebuilt
      // under the defaults just set.
      indexes_sound_ = false;
    } else {
      Log("Invalid or corrupt text indexing parameters in index");
    }
  }
}

bool TTableVerifier::RecordLayoutFits() {
  const uint32_t size = c_.GetRecordSize();
  bool fits = true;
  for (int i = 1; i <= c_.GetFieldCount(); ++i) {
    const TFieldDescriptor& f = c_.GetFieldDef(i);
    // Readers take a value at the width of its type as well as of the field.
    TFieldDescriptor typed = f;
    SetFieldPhysicalSize(typed);
    const uint32_t width = std::max<uint32_t>(f.PhysicalSize(), typed.PhysicalSize());
    // The extra 1 is the byte at the field's offset that says whether it holds a value; the value
    // follows it. With a record size of 100, a field at offset 95 with width 4 ends exactly at 100
    // and fits, while width 5 gives 101 and is refused.
    if (f.Offset() < kRecordHeaderSize || f.Offset() + 1u + width > size) {
      Log("Field " + f.Name() + " lies outside the physical record length in table header");
      // The loop goes on after a bad field so that each one gets its line in the log.
      fits = false;
    }
  }
  return fits;
}

namespace {

// Keys held for the sorted look-ups before they are checked.
constexpr std::size_t kPendingKeyBytes = std::size_t{32} << 20;

}  // namespace

void TTableVerifier::CollectKeys(int32_t n, const uint8_t* image) {
  // Index 0 comes on top of the GetIndexCount() secondary ones, hence the extra slot.
  const int count = c_.Table()->GetIndexCount() + 1;
  // CheckPendingKeys empties the whole vector, so the slots are made again here for the first
  // record of a new batch.
  pending_.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    c_.SetActiveIndex(static_cast<uint8_t>(i));
    TPendingKeys& p = pending_[static_cast<std::size_t>(i)];
    const std::size_t length = c_.GetKeyLength();
    // Keys of one index are packed end to end. The buffer grows by one key and BuildKey fills the
    // new tail: with a key length of 12, the third key takes bytes 24 to 35. Key k therefore
    // belongs to Records[k], and both must grow together.
    p.Keys.resize(p.Keys.size() + length);
    c_.BuildKey(image, p.Keys.data() + p.Keys.size() - length);
    p.Records.push_back(n);
    pending_bytes_ += length + sizeof(int32_t);
  }
  // Tested only after the record has its key in every index, so a batch holds whole records. Two
  // indexes with keys of 12 and 20 bytes cost 40 bytes a record, so the 32 MiB limit is reached
  // after 838,861 records.
  if (pending_bytes_ >= kPendingKeyBytes) CheckPendingKeys();
}

void TTableVerifier::CheckPendingKeys() {
  try {
    // One index that fails settles the matter for all, since a repair rebuilds them together; the
    // remaining look-ups are then skipped.
    for (std::size_t i = 0; i < pending_.size() && indexes_sound_ && !o_.ForceIndexRebuild; ++i) {
      c_.SetActiveIndex(static_cast<uint8_t>(i));
      const TPendingKeys& p = pending_[i];
      // In key order the look-ups walk along the leaves instead of each
      // descending from the root.
      std::vector<uint32_t> order;
      // The sort yields an order of positions and leaves Keys and Records in place, so a key and
      // its record number stay paired.
      c_.SortKeys(p.Keys.data(), p.Records.size(), order);
      if (!c_.SortedKeysExistForRecords(p.Keys.data(), p.Records.data(), order.data(), order.size()))
        indexes_sound_ = false;
    }
  } catch (const std::exception&) {
    // An index that cannot even be read counts as unsound; the error does not end the run.
    indexes_sound_ = false;
  }
  // The batch is dropped whatever the outcome, which frees its memory and lets CollectKeys start
  // again from empty slots.
  pending_.clear();
  pending_bytes_ = 0;
  c_.SetActiveIndex(kPhysicalOrder);
}

void TTableVerifier::WalkRecords() {
  TDataTable* t = c_.Table();
  c_.SetActiveIndex(kPhysicalOrder);
  // A verification counts on from here to number records with an invalid ID. A repair leaves this
  // value as it was and draws IDs from the table instead.
  tracker_ = t->GetLastRecordID();
  ids_.clear();
  ids_.reserve(t->GetPhysicalRecordCount());
  const int step = c_.GetProgressStepPercent();
  last_percent_ = 0;
  bool reported_end = false;
  // A verification changes no record: while the file holds what the cache
  // would give, the records come straight from it in runs into one scratch
  // record instead of a cache buffer (and a read) each.  A run that cannot
  // be read sends the rest through the cache, which skips what it cannot
  // read.
  if (!repair_ && TRecordRunReader::Usable(*t)) {
    reader_ = std::make_unique<TRecordRunReader>(c_);
    scratch_ = t->DataFile->CreateBuffer();
  }
  for (int32_t n = 1; n <= static_cast<int32_t>(t->GetPhysicalRecordCount()); ++n) {
    bool cached = true;
    TRecord* record = ReadRecord(n, cached);
    // A record that cannot be read is left out of live_, so if it was active, the record count and
    // the index entry counts will no longer agree with live_.
    if (!record) continue;
    // Declared outside the try block so that fixes made before an exception are still marked dirty
    // below.
    bool changed = false;
    try {
      CheckRecord(n, record, changed);
    } catch (const std::exception& e) {
      sound_ = false;
      Log("Unexpected error '" + ErrorText(e) + "'" +
          (repair_ ? " during repair for physical record # " : " during verification for physical record # ") +
          Of(n, record->GetRecordID()) + ", " +
          (repair_ ? "continuing with repair" : "continuing with verification"));
    }
    if (changed && repair_) record->MarkDirty();
    // The scratch record belongs to the verifier and not to the cache, so it must not be released
    // here.
    if (cached) c_.ReleaseRecordBuffer(record);
    // The key checks may leave another index active, and the next record has to be read in
    // physical order.
    c_.SetActiveIndex(kPhysicalOrder);
    // Widened to 64 bits because n * 100 overflows an int32_t from record 21,474,837 on.
    const int percent = static_cast<int>(static_cast<int64_t>(n) * 100 / t->GetPhysicalRecordCount());
    if (percent >= last_percent_ + step) {
      Progress("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data",
               percent);
      last_percent_ = percent;
      reported_end = percent == 100;
    }
  }
  // Checks the last, partly filled batch. CheckIndexes decides by indexes_sound_, so this has to
  // be done before the walk returns.
  CheckPendingKeys();
  // The loop can end short of 100: the last record may be skipped, the table may be empty, or the
  // step may not divide evenly. With a step of 30, reports come at 30, 60 and 90, and 100 is still
  // below 120.
  if (!reported_end)
    Progress("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data", 100);
  if (repair_) c_.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, false, true}});
  reader_.reset();
  scratch_.reset();
}

TRecord* TTableVerifier::ReadRecord(int32_t n, bool& cached) {
  if (reader_) {
    try {
      // Each call overwrites the one scratch record, so the caller must be done with a record
      // before asking for the next.
      const uint8_t* image = reader_->Record(n);
      auto* record = static_cast<TRecord*>(scratch_.get());
      // The smaller of the two sizes is copied, so the scratch buffer cannot be overrun.
      std::memcpy(record->DataPtr(), image, std::min<uint32_t>(c_.GetRecordSize(), record->Size));
      if (record->GetStatus() != kRecordDeleted) record->SetLinkQuiet(n);
      cached = false;
      return record;
    } catch (const std::exception&) {
      // Gives up the run reader for the rest of the walk. Control falls through, so this same
      // record is tried again from the cache.
      reader_.reset();
    }
  }
  cached = true;
  TRecord* record = nullptr;
  if (!c_.GetRecordBuffer(n, TReadDirection::Forward, record, true)) return nullptr;
  return record;
}

void TTableVerifier::CheckRecord(int32_t n, TRecord* record, bool& changed) {
  // The ID is settled first because the later checks name the record by it in their messages.
  const int32_t id = CheckRecordID(n, record, changed);
  highest_id_ = std::max(highest_id_, id);
  if (record->GetStatus() == kRecordActive) {
    CheckLiveRecord(n, id, record, changed);
  } else if (o_.RecoverDeleted) {
    RecoverDeletedRecord(n, id, record, changed);
  } else {
    if (repair_) {
      c_.FreeRecordSlot(record);
      changed = true;
    }
    // For a deleted record any BLOB reference still in the slot is a finding, and a repair clears
    // it.
    CheckBlobFields(n, id, record->DataPtr(), true, changed);
  }
}

int32_t TTableVerifier::CheckRecordID(int32_t n, TRecord* record, bool& changed) {
  const int32_t found_id = record->GetRecordID();
  int32_t id = found_id;
  // ids_ is kept sorted, so a binary search finds duplicates. An ID is refused when it is 0 or
  // already taken, which means the first record in physical order keeps it: for IDs 5, 7, 5 the
  // third record is the invalid one.
  auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (id != 0 && (at == ids_.end() || *at != id)) {
    ids_.insert(at, id);
    return id;
  }
  const std::string base =
      "Record ID " + std::to_string(found_id) + " for physical record # " + std::to_string(n) + " is invalid";
  Finding(base, base + ", error fixed");
  if (repair_) {
    id = c_.Table()->NextRecordID();
    record->SetRecordID(id);
    changed = true;
  } else {
    tracker_ = NextWrapping(tracker_);
    id = tracker_;
    // A verification writes its substitute ID only into the buffer and leaves changed alone, so
    // the record is not marked dirty for it.
    PutLE32(record->DataPtr() + kRecordIDOffset, static_cast<uint32_t>(id));
  }
  // The position found above was for the refused ID, so the place for the new one is searched
  // afresh to keep the list sorted.
  ids_.insert(std::lower_bound(ids_.begin(), ids_.end(), id), id);
  return id;
}

void TTableVerifier::RecoverDeletedRecord(int32_t n, int32_t id, TRecord* record, bool& changed) {
  TDataTable* t = c_.Table();
  uint8_t* image = record->DataPtr();
  // Stays null for a table without BLOB fields, and the loop below tests it before use.
  auto* blob_file = t->GetBlobFieldCount() > 0 ? static_cast<TBlobFile*>(t->BlobFile.get()) : nullptr;
  record->SetStatus(kRecordActive);
  changed = true;
  ++live_;
  for (int i = 1; i <= c_.GetFieldCount(); ++i) {
    const TFieldDescriptor& f = c_.GetFieldDef(i);
    if (!IsBlob(f)) continue;
    const TBlobFieldRef ref = GetBlobFieldRef(f, image);
    // Revision 0 means there is no chain to look for, and the field stays as it is.
    if (ref.Revision == 0) continue;
    // The delete stamped the freed chain with the revision the slot keeps;
    // a chain no longer whole on the free list (blocks reused) leaves the
    // field null rather than pointing into free blocks.
    int32_t first = 0;
    if (blob_file && blob_file->RecoverChain(&c_, ref.Revision, first)) {
      SetBlobReference(f, image, first, true);
      continue;
    }
    // Logged directly and not as a finding, so a BLOB that is past recovery does not by itself
    // make the result unsound.
    Log("Could not recover BLOB data for field " + f.Name() + " in physical record # " + Of(n, id));
    SetBlobReference(f, image, 0, false);
  }
}

void TTableVerifier::CheckLiveRecord(int32_t n, int32_t id, TRecord* record, bool& changed) {
  uint8_t* image = record->DataPtr();
  std::vector<const TFieldDescriptor*> list;
  // The list is used for both hashes, the one that is compared and the one a repair stores, so
  // both cover the same fields.
  for (int i = 1; i <= c_.GetFieldCount(); ++i) list.push_back(&c_.GetFieldDef(i));
  const bool blobs = c_.Table()->GetBlobFieldCount() > 0;
  const TDigest hash = ComputeRecordHash(list, image, c_.GetRecordSize(), blobs);
  const bool hash_invalid = std::memcmp(hash.data(), image + kRecordHashOffset, 16) != 0;
  if (hash_invalid) {
    const std::string base = "Checksum for physical record # " + Of(n, id) +
                             " is invalid and the data is most likely corrupted";
    Finding(base, base + ", error fixed");
  }
  ++live_;
  // Once the indexes are known to be unsound or due for a rebuild, collecting more keys would gain
  // nothing.
  if (!o_.ForceIndexRebuild && indexes_sound_) CheckRecordKeys(n, image);
  for (int i = 1; i <= c_.GetFieldCount(); ++i) {
    const TFieldDescriptor& f = c_.GetFieldDef(i);
    // A zero byte at the field's offset marks it as null. Otherwise the value starts one byte
    // later, which is where the next line reads it.
    if (!IsAutoIncField(f) || image[f.Offset()] == 0) continue;
    highest_autoinc_ = std::max(highest_autoinc_, static_cast<int32_t>(GetLE32(image + f.Offset() + 1)));
  }
  CheckBlobFields(n, id, image, false, changed);
  // The hash a repair stores is that of the record as the repair leaves it.
  if (repair_ && (hash_invalid || changed)) {
    // The flag may already be set on entry, for instance by a new RecordID from CheckRecordID, so
    // such a record gets a new hash even when its old one matched.
    record->SetRecordHash(ComputeRecordHash(list, image, c_.GetRecordSize(), blobs).data());
    changed = true;
  }
}

void TTableVerifier::CheckRecordKeys(int32_t n, const uint8_t* image) {
  try {
    // This may set off CheckPendingKeys and clear indexes_sound_, so the flag is tested again
    // before the full-text look-up.
    CollectKeys(n, image);
    // Every word of the record's full-text fields has its key.
    if (indexes_sound_ && c_.Table()->GetIndexDef(kTextIndexSlot).FieldCount() > 0 &&
        !blobs_->CheckTextIndexRecord(image, n))
      indexes_sound_ = false;
  } catch (const std::exception&) {
    // An exception here counts against the indexes only, and the record's BLOB fields are still
    // checked afterwards.
    indexes_sound_ = false;
  }
  c_.SetActiveIndex(kPhysicalOrder);
}

void TTableVerifier::CheckBlobFields(int32_t n, int32_t id, uint8_t* image, bool deleted,
                                     bool& changed) {
  // Blocks are numbered from 1, so the block count is also the highest valid reference: with 40
  // blocks, 40 is accepted and 41 refused.
  const int32_t blocks = static_cast<int32_t>(c_.Table()->GetBlobBlockCount());
  for (int i = 1; i <= c_.GetFieldCount(); ++i) {
    const TFieldDescriptor& f = c_.GetFieldDef(i);
    if (!IsBlob(f)) continue;
    TBlobFieldRef ref = GetBlobFieldRef(f, image);
    if (ref.Reference == 0) continue;
    const std::string base = "Invalid BLOB offset into BLOB file for physical record # ";
    // A deleted record or a field without a value must not refer to a chain. The repair zeroes the
    // reference and keeps the value flag as it was.
    if (deleted || !ref.HasValue) {
      Finding(base + Of(n, id), base + Of(n, id) + ", error fixed");
      if (repair_) {
        SetBlobReference(f, image, 0, ref.HasValue);
        changed = true;
      }
      continue;
    }
    if (ref.Reference < 0 || ref.Reference > blocks) {
      Finding(base + Of(n, id),
              base + std::to_string(n) + "(logical record ID of " + std::to_string(id) + "), error fixed");
      if (repair_) {
        // The field keeps its value flag but no longer has a chain, so it reads as empty and not
        // as null.
        SetBlobReference(f, image, 0, true);
        changed = true;
      }
      continue;
    }
    // VerifyBlobChain takes this by reference and sets it to 0 when a repair drops the chain; the
    // comparison below then writes the change into the record.
    int32_t first = ref.Reference;
    // Needed besides the walk's own findings, because a first block that cannot be read returns
    // false without logging one.
    if (!VerifyBlobChain(first, ref.Revision, n, id)) sound_ = false;
    if (repair_ && first != ref.Reference) {
      SetBlobReference(f, image, first, true);
      changed = true;
    }
  }
}

// One BLOB chain being verified (and, in a repair, mended): its blocks stay
// pinned until the walk ends.
struct TTableVerifier::TBlobChainWalk {
  TTableVerifier& v;
  int32_t n;
  int32_t id;
  int32_t stamp;
  bool ok = true;
  std::vector<TBuffer*> pinned;

  TBlobChainWalk(TTableVerifier& verifier, int32_t record, int32_t record_id, int32_t chain_stamp)
      : v(verifier), n(record), id(record_id), stamp(chain_stamp) {}
  // A copy would release the same pinned blocks a second time.
  TBlobChainWalk(const TBlobChainWalk&) = delete;
  TBlobChainWalk& operator=(const TBlobChainWalk&) = delete;
  ~TBlobChainWalk() {
    for (TBuffer* b : pinned) v.c_.Table()->ReleaseBlobBlock(b);
  }
  void Finding(const char* text) {
    ok = false;
    const std::string base = std::string(text) + " in BLOB file for physical record # " + std::to_string(n) +
                             " (logical record ID of " + std::to_string(id);
    v.Finding(base + ")", base + "), error fixed");
  }
  TBlock* Pin(int32_t block) {
    TBuffer* b = nullptr;
    // A block that could not be had is not added to pinned, so the destructor releases only what
    // is really held.
    if (!v.c_.Table()->GetBlobBlock(&v.c_, static_cast<uint32_t>(block), true, b) || !b) return nullptr;
    pinned.push_back(b);
    return static_cast<TBlock*>(b);
  }
  // Whether a block of the chain carries its stamp (or, restamping, takes it).
  bool Stamped(TBlock* block) {
    if (block->GetRevision() == stamp) return true;
    // With restamping allowed, a wrong stamp is not a fault. A verification then accepts it and
    // leaves the block unchanged.
    if (!v.o_.RestampBlobRevisions) return false;
    if (v.repair_) block->SetRevision(stamp);
    return true;
  }
  // The block after current, checked; nullptr ends the walk (a repair then
  // cuts the chain at current where the link is wrong).
  TBlock* Next(TBlock* current, int64_t expected, const std::vector<int32_t>& walked);
};

TBlock* TTableVerifier::TBlobChainWalk::Next(TBlock* current, int64_t expected, const std::vector<int32_t>& walked) {
  const char* fault = nullptr;
  const int32_t next = current->GetNextBlock();
  TBlock* following = nullptr;
  // The tests run from cheap to costly, and a block is fetched only once its number is known to be
  // in range and new to this chain. The walked list is what stops a chain that loops back from
  // being followed for ever.
  if (current->GetUsedBytes() != expected) {
    fault = "Invalid block size";
  } else if (next < 1 || next > static_cast<int32_t>(v.c_.Table()->GetBlobBlockCount())) {
    fault = "Invalid intra-block pointer";
  } else if (std::find(walked.begin(), walked.end(), next) != walked.end()) {
    fault = "Recursive intra-block pointer";
  } else {
    following = Pin(next);
    if (!following) return nullptr;
    if (!Stamped(following)) fault = "Invalid intra-block pointer";
  }
  if (!fault) return following;
  Finding(fault);
  // Cutting here keeps the blocks up to current. The caller then finds that their bytes fall short
  // and corrects the size.
  if (v.repair_) current->SetNextBlock(0);
  return nullptr;
}

bool TTableVerifier::VerifyBlobChain(int32_t& first, int32_t stamp, int32_t n, int32_t id) {
  if (first == 0) return true;
  TBlobChainWalk walk(*this, n, id, stamp);
  TBlock* head = walk.Pin(first);
  // Nothing is logged and first keeps its value, so a repair leaves the reference to an unreadable
  // block in place.
  if (!head) return false;
  if (!walk.Stamped(head)) {
    walk.Finding("Invalid BLOB offset");
    if (repair_) first = 0;
    return false;
  }
  const int32_t size = head->GetBlobSize();
  // The first block has no predecessor; the loop below rewrites the back links of the others as it
  // reaches them.
  if (repair_) head->SetPriorBlock(0);
  if (size <= 0) {
    walk.Finding("BLOB size mismatch");
    if (repair_) first = 0;
    return false;
  }
  const int32_t capacity = static_cast<int32_t>(head->DataCapacity());
  int64_t accumulated = 0;
  std::vector<int32_t> walked = {first};
  TBlock* current = head;
  while (current->GetNextBlock() != 0) {
    // A block with a successor must be full, or hold what is left of the size. With a capacity of
    // 500 and a size of 1200, the first two blocks must each hold 500; the third has no successor
    // and its 200 bytes are added after the loop.
    TBlock* following = walk.Next(current, std::min<int64_t>(capacity, size - accumulated), walked);
    if (!following) break;
    accumulated += current->GetUsedBytes();
    if (repair_) following->SetPriorBlock(static_cast<int32_t>(current->BlockNumber));
    walked.push_back(current->GetNextBlock());
    current = following;
  }
  // Adds the last block kept, whether the chain ended there or was cut there. If the chain of 1200
  // bytes is cut after its second block, the sum is 1000, and a repair makes that the BLOB's size.
  accumulated += current->GetUsedBytes();
  if (accumulated != size) {
    walk.Finding("BLOB size mismatch");
    // What the kept blocks hold becomes the BLOB's size; a chain that keeps no
    // bytes (or more than a size can say) is dropped, as a head without a size is.
    if (repair_ && accumulated > 0 && accumulated <= std::numeric_limits<int32_t>::max())
      head->SetBlobSize(static_cast<int32_t>(accumulated));
    else if (repair_)
      first = 0;
  }
  return walk.ok;
}

bool TTableVerifier::SubtreeSound(int32_t page_no, int depth, int64_t& entries,
                                  std::vector<int32_t>& seen) {
  // Tested before the page is fetched, so a damaged child pointer can neither lead outside the
  // file nor drive the recursion too deep.
  if (depth > kMaxPathDepth || page_no < 1 ||
      page_no > static_cast<int32_t>(c_.Table()->GetIndexPageCount()))
    return false;
  // The list is shared by the whole tree, so both a loop and a page with two parents are caught.
  if (std::find(seen.begin(), seen.end(), page_no) != seen.end()) return false;
  seen.push_back(page_no);
  TPage* page = nullptr;
  if (!c_.GetIndexPage(page_no, page) || !page) return false;
  bool ok = page->GetKeyCount() > 0;
  const int32_t physical = c_.GetPhysicalRecordCount();
  entries = 0;
  // The children are copied out so that the page can be released before the descent; otherwise a
  // page would stay held for every level.
  std::vector<std::pair<int32_t, int32_t>> children;
  for (int a = 1; ok && a <= page->GetKeyCount(); ++a) {
    if (page->IsLeaf()) {
      const int32_t r = page->GetValue(a);
      // A leaf value is a physical record number, so it must lie from 1 to the physical record
      // count.
      ok = r >= 1 && r <= physical;
      ++entries;
    } else {
      // A page without counts gets -1, which makes the comparison below pass for its children.
      children.push_back({page->GetValue(a), page->NoCounts() ? -1 : page->GetCount(a)});
    }
  }
  c_.ReleaseIndexPage(page);
  for (const auto& [child, counted] : children) {
    if (!ok) break;
    int64_t below = 0;
    // The count kept in the parent must equal the entries found: a child listed with 120 that
    // holds 119 makes the tree unsound.
    ok = SubtreeSound(child, depth + 1, below, seen) && (counted < 0 || counted == below);
    entries += below;
  }
  return ok;
}

bool TTableVerifier::IndexTreesSound() {
  TDataTable* t = c_.Table();
  const int secondary = t->GetIndexCount();
  bool ok = true;
  int last = 0;
  for (int i = 0; i <= secondary && ok; ++i) {
    try {
      c_.SetActiveIndex(static_cast<uint8_t>(i));
      int64_t entries = 0;
      std::vector<int32_t> seen;
      const int32_t root = c_.GetRootPage();
      // Every live record needs exactly one entry in each index. The key look-ups show that none
      // is missing, and this total shows that there are no extra ones.
      ok = root != 0 && SubtreeSound(root, 1, entries, seen) && entries == live_;
    } catch (const std::exception&) {
      ok = false;
    }
    // Index 0 is checked without a report. This also keeps the division clear of a zero, since i
    // passes 0 only if there are secondary indexes.
    if (i > 0) {
      last = static_cast<int>(static_cast<int64_t>(i) * 100 / secondary);
      Progress("Verifying index data", "Repairing index data", last);
    }
  }
  if (secondary > 0 && last != 100) Progress("Verifying index data", "Repairing index data", 100);
  c_.SetActiveIndex(kPhysicalOrder);
  return ok;
}

void TTableVerifier::CheckIndexes() {
  // With no live records the trees are not walked, because IndexTreesSound insists on a root page
  // with keys in it.
  if (indexes_sound_ && !o_.ForceIndexRebuild && live_ > 0) indexes_sound_ = IndexTreesSound();
  if (!o_.ForceIndexRebuild && indexes_sound_) return;
  if (!repair_) {
    Log("Indexes do not match record data and are invalid");
  } else {
    if (!o_.ForceIndexRebuild) Log("Indexes do not match record data and are invalid, starting to fix indexes");
    // Must happen before RebuildIndexes, which begins by resetting the index file.
    blobs_->SetTextIndexParams(blobs_->LoadTextIndexParams());
    RebuildIndexes();
  }
  // A rebuild that was asked for is not a finding, so it leaves the result as it stands.
  if (!o_.ForceIndexRebuild) {
    sound_ = false;
    if (repair_) Log("Invalid indexes fixed");
  }
}

void TTableVerifier::RebuildIndexes() {
  TDataTable* t = c_.Table();
  t->ResetIndexFile();
  const std::string step = o_.ForceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes";
  const int progress_step = c_.GetProgressStepPercent();
  int last = 0;
  bool reported_end = false;
  const int32_t physical = static_cast<int32_t>(t->GetPhysicalRecordCount());
  std::vector<uint8_t> key;
  for (int32_t n = 1; n <= physical; ++n) {
    // Inserting keys leaves the last index active, so each round has to switch back before it
    // reads a record by position.
    c_.SetActiveIndex(kPhysicalOrder);
    TRecord* record = nullptr;
    if (!c_.GetRecordBuffer(n, TReadDirection::Forward, record, true) || !record) continue;
    const int32_t id = record->GetRecordID();
    auto unexpected = [&](const std::exception& e) {
      Log("Unexpected error '" + ErrorText(e) + "'" + " during rebuild of index keys for physical record # " +
          Of(n, id) + ", " + "continuing with repair");
    };
    if (record->GetStatus() == kRecordActive) {
      std::vector<uint8_t> image(record->DataPtr(), record->DataPtr() + c_.GetRecordSize());
      try {
        InsertRecordKeys(n, image.data(), key);
      } catch (const ETarnEngineError& e) {
        // Records are inserted in physical order, so among several with the same unique key the
        // first keeps it and the later ones are taken out of the table.
        if (e.ErrorCode() == TARN_KEYVIOL) {
          Log("Error rebuilding index keys for physical record # " + Of(n, id) + ", " +
              "error fixed but physical record deleted");
          DropRefusedRecord(record);
        } else {
          unexpected(e);
        }
      } catch (const std::exception& e) {
        unexpected(e);
      }
    }
    c_.ReleaseRecordBuffer(record);
    const int percent = static_cast<int>(static_cast<int64_t>(n) * 100 / physical);
    if (percent >= last + progress_step) {
      c_.ReportSteppedProgress(step, percent);
      last = percent;
      reported_end = percent == 100;
    }
  }
  if (!reported_end) c_.ReportSteppedProgress(step, 100);
  c_.SetActiveIndex(kPhysicalOrder);
  c_.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
}

void TTableVerifier::InsertRecordKeys(int32_t n, const uint8_t* image, std::vector<uint8_t>& key) {
  const int count = c_.Table()->GetIndexCount();
  for (int i = 0; i <= count; ++i) {
    c_.SetActiveIndex(static_cast<uint8_t>(i));
    // All unique indexes are tested before the first insert. If a record clashed only in the third
    // index and keys went in at once, the first two would keep entries for a slot that
    // DropRefusedRecord then frees.
    if (!c_.IndexUnique()) continue;
    key.assign(c_.GetKeyLength(), 0);
    c_.BuildKey(image, key.data());
    if (c_.KeyExists(key.data())) c_.RaiseKeyViolation();
  }
  for (int i = 0; i <= count; ++i) {
    c_.SetActiveIndex(static_cast<uint8_t>(i));
    // Sizes the buffer for this index and clears what the previous key left, since key lengths
    // differ between indexes.
    key.assign(c_.GetKeyLength(), 0);
    c_.BuildKey(image, key.data());
    c_.InsertKey(key.data(), n);
  }
  blobs_->AddTextIndexWords(c_, image);
}

void TTableVerifier::DropRefusedRecord(TRecord* record) {
  if (c_.Table()->GetBlobFieldCount() > 0) {
    // Comes before the references are zeroed, because they are the only way from the record to its
    // chains.
    blobs_->ClearRecordBlobs(c_, record->DataPtr());
    for (int i = 1; i <= c_.GetFieldCount(); ++i)
      if (IsBlob(c_.GetFieldDef(i))) SetBlobReference(c_.GetFieldDef(i), record->DataPtr(), 0, false);
    record->MarkDirty();
  }
  c_.FreeRecordSlot(record);
  // The walk counted this record as live, and FinalCounters stores live_ as the table's record
  // count.
  --live_;
}

void TTableVerifier::FinalCounters() {
  TDataTable* t = c_.Table();
  if (!repair_) {
    // The verification's own counter is compared, since it has moved on with each ID it handed out
    // while the table's has not.
    if (tracker_ < highest_id_ || tracker_ == INT32_MAX)
      Finding("Invalid next available record ID of " + std::to_string(tracker_), "");
  } else if (t->GetLastRecordID() < highest_id_ || tracker_ == INT32_MAX) {
    Finding("", "Invalid next available record ID of " + std::to_string(t->GetLastRecordID()) +
                    ", error fixed");
    // The highest ID in use becomes the last one given: if the table says 90 and a record has 120,
    // the counter is set to 120 so that later IDs do not repeat existing ones.
    t->SetLastRecordID(highest_id_);
  }
  const int32_t autoinc = t->GetLastAutoInc();
  // INT32_MAX is refused as well because no further value could follow it.
  if (autoinc < highest_autoinc_ || autoinc == INT32_MAX) {
    const std::string base = "Invalid next available auto-increment value of " + std::to_string(autoinc);
    Finding(base, base + ", error fixed");
    if (repair_) t->SetLastAutoInc(highest_autoinc_);
  }
  const int32_t count = t->GetRecordCount();
  if (count != live_) {
    // Undeleting records is expected to raise the count, so the difference is logged as an
    // adjustment and does not make the table unsound.
    if (o_.RecoverDeleted) {
      Log("Record count adjusted to reflect undeleted records");
      if (repair_) t->SetRecordCount(live_);
    } else {
      const std::string base = "Invalid total record count of " + std::to_string(count);
      Finding(base, base + ", error fixed");
      if (repair_) t->SetRecordCount(live_);
    }
  }
  if (repair_) c_.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
}

}  // namespace tarn
