/*
 * Holds BLOB bytes in memory between open and free and copies them to and from callers' buffers.
 * Opening replaces the block number in the record's field with a negated handle, the later calls
 * find the buffer in blobs_ through that field, and the last free puts the block number back. The
 * record buffer is therefore part of the state, and a caller must pass the one it opened with, or
 * a copy carrying the same handle. Nothing here writes to the BLOB file: changes set Modified and
 * wait for the posting steps.
 */
#include "db/table/open_blobs.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/engine/storage/storage_errors.h"
#include "db/table/blob_chain.h"
#include "db/table/blob_field_ref.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {

constexpr int64_t kMaxBlobLength = std::numeric_limits<int32_t>::max();

// Ends the table read that an open began, also on error.
class TTableReadScope {
 public:
  // If BeginTableRead throws, the destructor does not run, so no unlock happens without a begun
  // read.
  explicit TTableReadScope(TBlobCursorHost& host) : host_(host) { host_.BeginTableRead(); }
  ~TTableReadScope() {
    try {
      host_.ReadUnlockTable();
    } catch (...) {
      // A destructor must not throw; the open's own outcome is what the caller sees.
    }
  }

 private:
  TBlobCursorHost& host_;
};

}  // namespace

TOpenBlobs::TOpenBlobs(TBlobCursorHost& host, const TDataSession* session,
                       THandleRegistry& registry)
    : host_(host), session_(session), registry_(registry) {}

// The list alone: a remote cursor's copies go with the cursor.
TOpenBlobs::~TOpenBlobs() { blobs_.clear(); }

void TOpenBlobs::Raise(uint16_t code) {
  RaiseTableError(static_cast<TEngineErrorCode>(code), host_.GetTableName(),
                  host_.GetDatabaseName());
}

// A null definition ends in Raise, which does not return, so callers can bind the result without a
// test.
const TFieldDescriptor& TOpenBlobs::FieldDef(uint16_t field, bool table_fields) {
  const TFieldDescriptor* d = host_.GetBlobFieldDef(field, table_fields);
  if (!d) Raise(TARN_INVALIDBLOBHANDLE);
  return *d;
}

// Zero and positive references are block numbers, so they match no handle; -5 looks for handle 5.
// The smallest int32_t is turned away first because negating it would overflow.
TBlobBuffer* TOpenBlobs::Mine(int32_t reference) const {
  if (reference >= 0 || reference == std::numeric_limits<int32_t>::min()) return nullptr;
  for (const auto& b : blobs_)
    if (b->Handle() == -reference) return b.get();
  return nullptr;
}

TBlobBuffer& TOpenBlobs::FindOpenBlob(int32_t reference) {
  TBlobBuffer* b = Mine(reference);
  if (!b) Raise(TARN_INVALIDBLOBHANDLE);
  return *b;
}

int TOpenBlobs::IndexOfOpenBlob(const TBlobBuffer* blob) const {
  for (std::size_t i = 0; i < blobs_.size(); ++i)
    if (blobs_[i].get() == blob) return static_cast<int>(i);
  return -1;
}

uint32_t TOpenBlobs::CheckedPosition(int64_t offset, int64_t count) {
  // The sum is tested by subtraction, which cannot overflow once count is known not to be
  // negative. Offset 2147483647 with count 1 is compared with 2147483646 and raises; with count 0
  // it passes.
  if (offset < 0 || count < 0 || offset > kMaxBlobLength - count) Raise(TARN_INVALIDBLOBLEN);
  return static_cast<uint32_t>(offset + count);
}

// Erasing destroys the buffer and its registration, so references to it dangle afterwards and
// later positions move down by one.
void TOpenBlobs::Remove(std::size_t position) {
  blobs_.erase(blobs_.begin() + static_cast<std::ptrdiff_t>(position));
}

void TOpenBlobs::Load(TBlobBuffer& blob, const TFieldDescriptor& field, uint8_t* record) {
  TBlobChainStore store(host_.GetBlobFile(), host_.GetCacheCursor());
  const int level = blob.CompressionLevel();
  if (store.Read(blob.FirstBlock, blob.Revision, level, blob.Data) == TBlobLoad::Loaded) return;
  // The chain changed since the record image was read: take the record's
  // current reference when it is still the same record.
  std::vector<uint8_t> stored;
  // The order of the tests matters: the size is checked before the status byte and the record id
  // are read from the image.
  if (!host_.ReadStoredRecord(blob.RecordNumber, stored) || stored.size() < kRecordHeaderSize ||
      stored.size() < static_cast<std::size_t>(field.Offset()) + 9 ||
      stored[kRecordStatusOffset] == kRecordDeleted ||
      GetRecordIdOf(stored.data()) != GetRecordIdOf(record)) {
    Raise(TARN_KEYORRECDELETED);
  }
  const TBlobFieldRef current = GetBlobFieldRef(field, stored.data());
  // A negative value would be a handle, which has no meaning in a stored record.
  if (current.Reference < 0) Raise(TARN_MEMOCORRUPT);
  // The caller's record is brought up to date along with the buffer. The revision has to be set
  // here, since FreeBlob later restores the block number and leaves the revision as it is.
  SetBlobBlockReference(field, record, current.Reference);
  SetBlobRevision(field, record, current.Revision);
  blob.FirstBlock = current.Reference;
  blob.Revision = current.Revision;
  if (store.Read(blob.FirstBlock, blob.Revision, level, blob.Data) == TBlobLoad::Stale)
    Raise(TARN_MEMOCORRUPT);
}

int32_t TOpenBlobs::OpenBlob(uint16_t field, uint8_t* record, TBlobMode mode, bool table_fields,
                             bool release_pending) {
  const TFieldDescriptor& d = FieldDef(field, table_fields);
  // Begun after the field check, so a bad field number raises without touching the table lock. The
  // scope covers the whole open, including the second load.
  TTableReadScope read(host_);
  const TBlobFieldRef ref = GetBlobFieldRef(d, record);
  // A negative reference means the field is already open; the buffer is shared and nothing is
  // loaded again.
  if (ref.Reference < 0) {
    TBlobBuffer* open = Mine(ref.Reference);
    if (!open) Raise(TARN_INVALIDBLOBOFFSET);
    // The new opener takes over the pending use instead of adding one, so the count stays as it
    // was, and clearing the flag keeps FreeAllBlobs(false) from dropping the BLOB.
    if (mode == TBlobMode::Write && open->ReleasePending && !release_pending)
      open->ReleasePending = false;
    else
      open->AddUse();
    return open->Length();
  }
  // Tested after the already-open case, so a field that is open can be opened again even with 128
  // in the list.
  if (blobs_.size() >= kMaxOpenBlobs) Raise(TARN_OPENBLOBLIMIT);
  auto blob = std::make_unique<TBlobBuffer>(d, field, table_fields);
  blob->Mode = mode;
  blob->ReleasePending = release_pending;
  blob->FirstBlock = ref.Reference;
  blob->RecordNumber = GetRecordNumber(record);
  blob->Revision = ref.Revision;
  // Loading comes before the handle is registered and the list grows, so a failed load leaves no
  // entry behind: the unique_ptr frees the buffer.
  Load(*blob, d, record);
  blob->Modified = false;
  blob->UseCount = 1;
  if (host_.IsTextIndexField(field, table_fields)) {
    blob->KeepPrior = true;
    // Must follow Load, when Data holds the stored bytes.
    blob->SavePrior();
  }
  blob->Registration = THandleRegistration<TBlobBuffer>(registry_, blob.get(), session_);
  // Taken before the move below, which leaves blob null.
  const int32_t length = blob->Length();
  SetBlobReference(d, record, -blob->Handle(), length > 0);
  blobs_.push_back(std::move(blob));
  return length;
}

void TOpenBlobs::FreeBlob(uint16_t field, uint8_t* record, bool table_fields) {
  const TFieldDescriptor& d = FieldDef(field, table_fields);
  TBlobBuffer& blob = FindOpenBlob(GetBlobFieldRef(d, record).Reference);
  blob.ReleaseUse();
  if (blob.UseCount > 0) {
    SetBlobReference(d, record, -blob.Handle(), true);
    return;
  }
  // Copied out first because Remove destroys the buffer that blob refers to. Changes that were not
  // written by then are lost with it.
  const int32_t first = blob.FirstBlock;
  Remove(static_cast<std::size_t>(IndexOfOpenBlob(&blob)));
  SetBlobBlockReference(d, record, first);
}

uint32_t TOpenBlobs::GetBlob(uint16_t field, const uint8_t* record, int64_t offset,
                             void* destination, int64_t count, bool table_fields) {
  const TFieldDescriptor& d = FieldDef(field, table_fields);
  const TBlobBuffer& blob = FindOpenBlob(GetBlobFieldRef(d, record).Reference);
  CheckedPosition(offset, count);
  const int64_t length = blob.Length();
  // With 15 bytes held, offset 12 and count 30 copy 3, offset 15 copies 0, and offset 0 with count
  // 15 copies 15.
  const int64_t copied = offset + count <= length ? count : length > offset ? length - offset : 0;
  if (copied > 0) std::memcpy(destination, blob.Data.data() + offset, static_cast<std::size_t>(copied));
  return static_cast<uint32_t>(copied);
}

void TOpenBlobs::PutBlob(uint16_t field, uint8_t* record, int64_t offset, const void* source,
                         int64_t count, bool table_fields) {
  const TFieldDescriptor& d = FieldDef(field, table_fields);
  TBlobBuffer& blob = FindOpenBlob(GetBlobFieldRef(d, record).Reference);
  // Tested before the range, so a bad offset on a BLOB opened for reading is ignored too and
  // raises nothing.
  if (blob.Mode != TBlobMode::Write) return;
  const uint32_t end = CheckedPosition(offset, count);
  blob.Modified = true;
  // Grows but never shrinks: 5 bytes at offset 10 of an empty BLOB make it 15 long, while a write
  // inside the data leaves the length alone.
  if (end > blob.Data.size()) blob.SetSize(end);
  if (count > 0) std::memcpy(blob.Data.data() + offset, source, static_cast<std::size_t>(count));
  SetBlobReference(d, record, -blob.Handle(), blob.Length() > 0);
}

void TOpenBlobs::TruncateBlob(uint16_t field, uint8_t* record, int64_t length, bool table_fields) {
  const TFieldDescriptor& d = FieldDef(field, table_fields);
  TBlobBuffer& blob = FindOpenBlob(GetBlobFieldRef(d, record).Reference);
  if (blob.Mode != TBlobMode::Write) return;
  // With a count of 0 this is a plain range check. The length is not compared with the current
  // one, so a larger value reaches SetSize as well.
  const uint32_t n = CheckedPosition(length, 0);
  blob.Modified = true;
  blob.SetSize(n);
  SetBlobReference(d, record, -blob.Handle(), blob.Length() > 0);
}

int32_t TOpenBlobs::GetBlobSize(uint16_t field, const uint8_t* record, bool table_fields) {
  const TFieldDescriptor& d = FieldDef(field, table_fields);
  return FindOpenBlob(GetBlobFieldRef(d, record).Reference).Length();
}

}  // namespace tarn
