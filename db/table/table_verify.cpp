#include "db/table/table_verify.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "db/engine/data_table.h"
#include "db/engine/engine_error_exception.h"
#include "db/engine/field_values.h"
#include "db/engine/le_bytes.h"
#include "db/table/blob_block.h"
#include "db/table/blob_field_ref.h"
#include "db/table/blob_file.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_remote.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/table/record.h"
#include "db/table/record_run_reader.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

namespace tarn {

namespace {


int32_t NextWrapping(int32_t n) { return n == INT32_MAX ? 1 : n + 1; }

bool IsBlob(const TFieldDescriptor& f) { return f.DataType() == TEngineDataType::Blob; }
bool IsAutoIncField(const TFieldDescriptor& f) {
  return f.DataType() == TEngineDataType::Integer && f.SubType() == TEngineDataType::SubTypeAutoInc;
}

std::string ErrorText(const std::exception& e) { return e.what(); }

}  // namespace

TTableVerifier::TTableVerifier(TDataCursor& cursor, TCursorBlobs& blobs,
                               const TRepairOptions& options)
    : c_(cursor), blobs_(blobs), o_(options), repair_(!options.VerifyOnly) {
  if (o_.RecoverDeleted) o_.ForceIndexRebuild = true;
}

void TTableVerifier::Log(const std::string& line) { c_.LogMessage(line); }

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

bool TTableVerifier::Run() {
  TDataTable* t = c_.Table();
  const std::string what = repair_ ? "Repair of table " : "Verification of table ";
  Log(what + c_.GetTableDisplayName() + " started at " + rtl::NowText());
  Progress("Verifying headers", "Repairing headers", 0);
  const THeaderSet headers = t->VerifyHeaders(&c_, !repair_);
  sound_ = headers.Data && headers.Index && headers.Blob;
  indexes_sound_ = headers.Index;
  // The records are read with the layout the repair left in the header.
  if (repair_ && !headers.Data) c_.ReloadTableLayout();
  if (!RecordLayoutFits()) {
    sound_ = false;
    Log(repair_ ? "Record data not repaired because the fields do not fit the physical record length, "
                  "error cannot be fixed"
                : "Record data not verified because the fields do not fit the physical record length");
    Log(what + c_.GetTableDisplayName() + " completed at " + rtl::NowText());
    return false;
  }
  TTextIndexParams params;
  try {
    params = blobs_.LoadTextIndexParams();
  } catch (const std::exception&) {
    if (repair_) {
      Log("Invalid or corrupt text indexing parameters in index, error fixed");
      params = TTextIndexParams::EngineDefaults();
      blobs_.SetTextIndexParams(params);
      indexes_sound_ = false;
    } else {
      Log("Invalid or corrupt text indexing parameters in index");
    }
  }
  Progress("Verifying headers", "Repairing headers", 100);
  WalkRecords();
  if (indexes_sound_ && !o_.ForceIndexRebuild && live_ > 0) indexes_sound_ = IndexTreesSound();
  if (o_.ForceIndexRebuild || !indexes_sound_) {
    if (!repair_) {
      Log("Indexes do not match record data and are invalid");
    } else {
      if (!o_.ForceIndexRebuild)
        Log("Indexes do not match record data and are invalid, starting to fix indexes");
      blobs_.SetTextIndexParams(blobs_.LoadTextIndexParams());
      RebuildIndexes();
    }
    if (!o_.ForceIndexRebuild) {
      sound_ = false;
      if (repair_) Log("Invalid indexes fixed");
    }
  }
  FinalCounters();
  Log(what + c_.GetTableDisplayName() + " completed at " + rtl::NowText());
  return sound_;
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
    if (f.Offset() < kRecordHeaderSize || f.Offset() + 1u + width > size) {
      Log("Field " + f.Name() + " lies outside the physical record length in table header");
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
  const int count = c_.Table()->GetIndexCount() + 1;
  pending_.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    c_.SetActiveIndex(static_cast<uint8_t>(i));
    TPendingKeys& p = pending_[static_cast<std::size_t>(i)];
    const std::size_t length = c_.GetKeyLength();
    p.Keys.resize(p.Keys.size() + length);
    c_.BuildKey(image, p.Keys.data() + p.Keys.size() - length);
    p.Records.push_back(n);
    pending_bytes_ += length + sizeof(int32_t);
  }
  if (pending_bytes_ >= kPendingKeyBytes) CheckPendingKeys();
}

void TTableVerifier::CheckPendingKeys() {
  try {
    for (std::size_t i = 0; i < pending_.size() && indexes_sound_ && !o_.ForceIndexRebuild; ++i) {
      c_.SetActiveIndex(static_cast<uint8_t>(i));
      const TPendingKeys& p = pending_[i];
      // In key order the look-ups walk along the leaves instead of each
      // descending from the root.
      std::vector<uint32_t> order;
      c_.SortKeys(p.Keys.data(), p.Records.size(), order);
      if (!c_.SortedKeysExistForRecords(p.Keys.data(), p.Records.data(), order.data(), order.size()))
        indexes_sound_ = false;
    }
  } catch (const std::exception&) {
    indexes_sound_ = false;
  }
  pending_.clear();
  pending_bytes_ = 0;
  c_.SetActiveIndex(kPhysicalOrder);
}

void TTableVerifier::WalkRecords() {
  TDataTable* t = c_.Table();
  c_.SetActiveIndex(kPhysicalOrder);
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
  std::optional<TRecordRunReader> reader;
  std::unique_ptr<TBuffer> scratch;
  if (!repair_ && TRecordRunReader::Usable(*t)) {
    reader.emplace(c_);
    scratch = t->DataFile->CreateBuffer();
  }
  const uint32_t size = c_.GetRecordSize();
  for (int32_t n = 1; n <= static_cast<int32_t>(t->GetPhysicalRecordCount()); ++n) {
    TRecord* record = nullptr;
    bool cached = true;
    if (reader) {
      try {
        const uint8_t* image = reader->Record(n);
        record = static_cast<TRecord*>(scratch.get());
        std::memcpy(record->DataPtr(), image, std::min<uint32_t>(size, record->Size));
        if (record->GetStatus() != kRecordDeleted) record->SetLinkQuiet(n);
        cached = false;
      } catch (const std::exception&) {
        reader.reset();
      }
    }
    if (cached && (!c_.GetRecordBuffer(n, TReadDirection::Forward, record, true) || !record)) continue;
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
    if (cached) c_.ReleaseRecordBuffer(record);
    c_.SetActiveIndex(kPhysicalOrder);
    const int percent = static_cast<int>(static_cast<int64_t>(n) * 100 / t->GetPhysicalRecordCount());
    if (percent >= last_percent_ + step) {
      Progress("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data",
               percent);
      last_percent_ = percent;
      reported_end = percent == 100;
    }
  }
  CheckPendingKeys();
  if (!reported_end)
    Progress("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data", 100);
  if (repair_) c_.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, false, true}});
}

void TTableVerifier::CheckRecord(int32_t n, TRecord* record, bool& changed) {
  TDataTable* t = c_.Table();
  uint8_t* image = record->DataPtr();
  const int32_t found_id = record->GetRecordID();
  int32_t id = found_id;
  auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (id != 0 && (at == ids_.end() || *at != id)) {
    ids_.insert(at, id);
  } else {
    const std::string base =
        "Record ID " + std::to_string(found_id) + " for physical record # " + std::to_string(n) + " is invalid";
    Finding(base, base + ", error fixed");
    if (repair_) {
      id = t->NextRecordID();
      record->SetRecordID(id);
      changed = true;
    } else {
      tracker_ = NextWrapping(tracker_);
      id = tracker_;
      PutLE32(image + kRecordIDOffset, static_cast<uint32_t>(id));
    }
    ids_.insert(std::lower_bound(ids_.begin(), ids_.end(), id), id);
  }
  highest_id_ = std::max(highest_id_, id);
  if (record->GetStatus() != kRecordActive) {
    if (o_.RecoverDeleted) {
      auto* blob_file = t->GetBlobFieldCount() > 0 ? static_cast<TBlobFile*>(t->BlobFile.get()) : nullptr;
      record->SetStatus(kRecordActive);
      changed = true;
      ++live_;
      for (int i = 1; i <= c_.GetFieldCount(); ++i) {
        const TFieldDescriptor& f = c_.GetFieldDef(i);
        if (!IsBlob(f)) continue;
        const TBlobFieldRef ref = GetBlobFieldRef(f, image);
        if (ref.Revision == 0) continue;
        // The delete stamped the freed chain with the revision the slot
        // keeps; a chain no longer whole on the free list (blocks reused)
        // leaves the field null rather than pointing into free blocks.
        int32_t first = 0;
        if (blob_file && blob_file->RecoverChain(&c_, ref.Revision, first)) {
          SetBlobReference(f, image, first, true);
          continue;
        }
        Log("Could not recover BLOB data for field " + f.Name() + " in physical record # " +
            Of(n, id));
        SetBlobReference(f, image, 0, false);
      }
      return;
    }
    if (repair_) {
      c_.FreeRecordSlot(record);
      changed = true;
    }
    CheckBlobFields(n, id, image, true, changed);
    return;
  }
  std::vector<const TFieldDescriptor*> list;
  for (int i = 1; i <= c_.GetFieldCount(); ++i) list.push_back(&c_.GetFieldDef(i));
  const bool blobs = t->GetBlobFieldCount() > 0;
  const TDigest hash = ComputeRecordHash(list, image, c_.GetRecordSize(), blobs);
  const bool hash_invalid = std::memcmp(hash.data(), image + kRecordHashOffset, 16) != 0;
  if (hash_invalid) {
    const std::string base = "Checksum for physical record # " + Of(n, id) +
                             " is invalid and the data is most likely corrupted";
    Finding(base, base + ", error fixed");
  }
  ++live_;
  if (!o_.ForceIndexRebuild && indexes_sound_) {
    try {
      CollectKeys(n, image);
      // Every word of the record's full-text fields has its key.
      if (indexes_sound_ && t->GetIndexDef(kTextIndexSlot).FieldCount() > 0 &&
          !blobs_.CheckTextIndexRecord(image, n))
        indexes_sound_ = false;
    } catch (const std::exception&) {
      indexes_sound_ = false;
    }
    c_.SetActiveIndex(kPhysicalOrder);
  }
  for (int i = 1; i <= c_.GetFieldCount(); ++i) {
    const TFieldDescriptor& f = c_.GetFieldDef(i);
    if (!IsAutoIncField(f) || image[f.Offset()] == 0) continue;
    highest_autoinc_ = std::max(highest_autoinc_, static_cast<int32_t>(GetLE32(image + f.Offset() + 1)));
  }
  CheckBlobFields(n, id, image, false, changed);
  // The hash a repair stores is that of the record as the repair leaves it.
  if (repair_ && (hash_invalid || changed)) {
    record->SetRecordHash(ComputeRecordHash(list, image, c_.GetRecordSize(), blobs).data());
    changed = true;
  }
}

void TTableVerifier::CheckBlobFields(int32_t n, int32_t id, uint8_t* image, bool deleted,
                                     bool& changed) {
  const int32_t blocks = static_cast<int32_t>(c_.Table()->GetBlobBlockCount());
  for (int i = 1; i <= c_.GetFieldCount(); ++i) {
    const TFieldDescriptor& f = c_.GetFieldDef(i);
    if (!IsBlob(f)) continue;
    TBlobFieldRef ref = GetBlobFieldRef(f, image);
    if (ref.Reference == 0) continue;
    const std::string base = "Invalid BLOB offset into BLOB file for physical record # ";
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
        SetBlobReference(f, image, 0, true);
        changed = true;
      }
      continue;
    }
    int32_t first = ref.Reference;
    if (!VerifyBlobChain(first, ref.Revision, n, id)) sound_ = false;
    if (repair_ && first != ref.Reference) {
      SetBlobReference(f, image, first, true);
      changed = true;
    }
  }
}

bool TTableVerifier::VerifyBlobChain(int32_t& first, int32_t stamp, int32_t n, int32_t id) {
  if (first == 0) return true;
  TDataTable* t = c_.Table();
  const int32_t count = static_cast<int32_t>(t->GetBlobBlockCount());
  bool ok = true;
  auto finding = [&](const char* text) {
    ok = false;
    const std::string base = std::string(text) + " in BLOB file for physical record # " +
                             std::to_string(n) + " (logical record ID of " + std::to_string(id);
    Finding(base + ")", base + "), error fixed");
  };
  std::vector<TBuffer*> pinned;
  auto release = [&] {
    for (TBuffer* b : pinned) t->ReleaseBlobBlock(b);
  };
  auto pin = [&](int32_t block) -> TBlock* {
    TBuffer* b = nullptr;
    if (!t->GetBlobBlock(&c_, static_cast<uint32_t>(block), true, b) || !b) return nullptr;
    pinned.push_back(b);
    return static_cast<TBlock*>(b);
  };
  try {
    TBlock* head = pin(first);
    if (!head) {
      release();
      return false;
    }
    if (head->GetRevision() != stamp) {
      if (o_.RestampBlobRevisions) {
        if (repair_) head->SetRevision(stamp);
      } else {
        finding("Invalid BLOB offset");
        if (repair_) first = 0;
        release();
        return false;
      }
    }
    const int32_t size = head->GetBlobSize();
    if (repair_) head->SetPriorBlock(0);
    if (size <= 0) {
      finding("BLOB size mismatch");
      if (repair_) first = 0;
      release();
      return false;
    }
    const int32_t capacity = static_cast<int32_t>(head->DataCapacity());
    int64_t accumulated = 0;
    std::vector<int32_t> walked = {first};
    TBlock* current = head;
    while (current->GetNextBlock() != 0) {
      const int64_t expected = std::min<int64_t>(capacity, size - accumulated);
      if (current->GetUsedBytes() != expected) {
        finding("Invalid block size");
        if (repair_) current->SetNextBlock(0);
        break;
      }
      const int32_t next = current->GetNextBlock();
      if (next < 1 || next > count) {
        finding("Invalid intra-block pointer");
        if (repair_) current->SetNextBlock(0);
        break;
      }
      if (std::find(walked.begin(), walked.end(), next) != walked.end()) {
        finding("Recursive intra-block pointer");
        if (repair_) current->SetNextBlock(0);
        break;
      }
      TBlock* following = pin(next);
      if (!following) break;
      if (following->GetRevision() != stamp) {
        if (o_.RestampBlobRevisions) {
          if (repair_) following->SetRevision(stamp);
        } else {
          finding("Invalid intra-block pointer");
          if (repair_) current->SetNextBlock(0);
          break;
        }
      }
      accumulated += current->GetUsedBytes();
      if (repair_) following->SetPriorBlock(static_cast<int32_t>(current->BlockNumber));
      walked.push_back(next);
      current = following;
    }
    accumulated += current->GetUsedBytes();
    if (accumulated != size) {
      finding("BLOB size mismatch");
      if (repair_) head->SetBlobSize(static_cast<int32_t>(accumulated));
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  return ok;
}

bool TTableVerifier::SubtreeSound(int32_t page_no, int depth, int64_t& entries,
                                  std::vector<int32_t>& seen) {
  if (depth > kMaxPathDepth || page_no < 1 ||
      page_no > static_cast<int32_t>(c_.Table()->GetIndexPageCount()))
    return false;
  if (std::find(seen.begin(), seen.end(), page_no) != seen.end()) return false;
  seen.push_back(page_no);
  TPage* page = nullptr;
  if (!c_.GetIndexPage(page_no, page) || !page) return false;
  bool ok = page->GetKeyCount() > 0;
  const int32_t physical = c_.GetPhysicalRecordCount();
  entries = 0;
  std::vector<std::pair<int32_t, int32_t>> children;
  for (int a = 1; ok && a <= page->GetKeyCount(); ++a) {
    if (page->IsLeaf()) {
      const int32_t r = page->GetValue(a);
      ok = r >= 1 && r <= physical;
      ++entries;
    } else {
      children.push_back({page->GetValue(a), page->NoCounts() ? -1 : page->GetCount(a)});
    }
  }
  c_.ReleaseIndexPage(page);
  for (const auto& [child, counted] : children) {
    if (!ok) break;
    int64_t below = 0;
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
      ok = root != 0 && SubtreeSound(root, 1, entries, seen) && entries == live_;
    } catch (const std::exception&) {
      ok = false;
    }
    if (i > 0) {
      last = static_cast<int>(static_cast<int64_t>(i) * 100 / secondary);
      Progress("Verifying index data", "Repairing index data", last);
    }
  }
  if (secondary > 0 && last != 100) Progress("Verifying index data", "Repairing index data", 100);
  c_.SetActiveIndex(kPhysicalOrder);
  return ok;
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
    c_.SetActiveIndex(kPhysicalOrder);
    TRecord* record = nullptr;
    if (!c_.GetRecordBuffer(n, TReadDirection::Forward, record, true) || !record) continue;
    const int32_t id = record->GetRecordID();
    if (record->GetStatus() == kRecordActive) {
      std::vector<uint8_t> image(record->DataPtr(), record->DataPtr() + c_.GetRecordSize());
      try {
        for (int i = 0; i <= t->GetIndexCount(); ++i) {
          c_.SetActiveIndex(static_cast<uint8_t>(i));
          if (!c_.IndexUnique()) continue;
          key.assign(c_.GetKeyLength(), 0);
          c_.BuildKey(image.data(), key.data());
          if (c_.KeyExists(key.data())) c_.RaiseKeyViolation();
        }
        for (int i = 0; i <= t->GetIndexCount(); ++i) {
          c_.SetActiveIndex(static_cast<uint8_t>(i));
          key.assign(c_.GetKeyLength(), 0);
          c_.BuildKey(image.data(), key.data());
          c_.InsertKey(key.data(), n);
        }
        blobs_.AddTextIndexWords(c_, image.data());
      } catch (const ETarnEngineError& e) {
        if (e.ErrorCode() == TARN_KEYVIOL) {
          Log("Error rebuilding index keys for physical record # " + Of(n, id) + ", " +
              "error fixed but physical record deleted");
          if (t->GetBlobFieldCount() > 0) {
            blobs_.ClearRecordBlobs(c_, record->DataPtr());
            for (int i = 1; i <= c_.GetFieldCount(); ++i)
              if (IsBlob(c_.GetFieldDef(i))) SetBlobReference(c_.GetFieldDef(i), record->DataPtr(), 0, false);
            record->MarkDirty();
          }
          c_.FreeRecordSlot(record);
          --live_;
        } else {
          Log("Unexpected error '" + ErrorText(e) + "'" +
              " during rebuild of index keys for physical record # " + Of(n, id) + ", " +
              "continuing with repair");
        }
      } catch (const std::exception& e) {
        Log("Unexpected error '" + ErrorText(e) + "'" +
            " during rebuild of index keys for physical record # " + Of(n, id) + ", " +
            "continuing with repair");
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

void TTableVerifier::FinalCounters() {
  TDataTable* t = c_.Table();
  if (!repair_) {
    if (tracker_ < highest_id_ || tracker_ == INT32_MAX)
      Finding("Invalid next available record ID of " + std::to_string(tracker_), "");
  } else if (t->GetLastRecordID() < highest_id_ || tracker_ == INT32_MAX) {
    Finding("", "Invalid next available record ID of " + std::to_string(t->GetLastRecordID()) +
                    ", error fixed");
    t->SetLastRecordID(highest_id_);
  }
  const int32_t autoinc = t->GetLastAutoInc();
  if (autoinc < highest_autoinc_ || autoinc == INT32_MAX) {
    const std::string base = "Invalid next available auto-increment value of " + std::to_string(autoinc);
    Finding(base, base + ", error fixed");
    if (repair_) t->SetLastAutoInc(highest_autoinc_);
  }
  const int32_t count = t->GetRecordCount();
  if (count != live_) {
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

namespace tarn {

bool TDataCursor::RepairTable(const TRepairOptions& options) {
  if (remote_) return remote_->RepairTable(options);
  CommitBeforeStructureChange();
  RequireClosed();
  RequireExclusive();
  if (!options.VerifyOnly) RequireWritable();
  OpenCursor(true);
  bool sound = false;
  try {
    if (!options.VerifyOnly) RequireWritable();
    TCursorBlobs blobs(*this);
    TRecordWriteHooks* const saved = hooks_;
    hooks_ = &blobs;
    try {
      sound = TTableVerifier(*this, blobs, options).Run();
      if (!options.VerifyOnly) blobs.Close();
    } catch (...) {
      hooks_ = saved;
      throw;
    }
    hooks_ = saved;
    SetActiveIndex(kPhysicalOrder);
    CloseCursor();
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
  return sound;
}

}  // namespace tarn
