// TRemoteCursor: open BLOBs of a remote cursor.  Opening one asks the server
// (its bytes come with the reply); reads, writes and truncation work on the
// copy here; the modified copies travel with the next post of their record.
// A record's BLOB field holds the negated id of the open BLOB while it is
// open: a small number of this cursor, never an address.
#include <algorithm>
#include <cstring>
#include <limits>

#include "db/engine/core/data_engine.h"
#include "db/engine/remote/remote_client.h"
#include "db/table/cursor_remote.h"
#include "db/table/open_blobs.h"

namespace tarn {

namespace {
// Checked before a BLOB is added, both when one is opened and when cloned ones are adopted, so it
// bounds blobs_ per cursor.
constexpr std::size_t kMaxOpenBlobs = 128;
// Lengths are returned and read from replies as int32_t, so writes and truncation refuse to let a
// copy grow past that range.
constexpr int64_t kMaxBlobLength = std::numeric_limits<int32_t>::max();

// The field starts with its has-value byte and the four-byte reference follows, hence the + 1. It
// is copied with memcpy because the offset need not be aligned for an int32_t.
int32_t GetReference(const uint8_t* record, const TFieldDescriptor& d) {
  int32_t reference = 0;
  std::memcpy(&reference, record + d.Offset() + 1, 4);
  return reference;
}

// The flag is passed separately because it does not follow from the reference: an open BLOB with
// no data has a nonzero reference and a flag of 0.
void PutReference(uint8_t* record, const TFieldDescriptor& d, int32_t reference, bool has_value) {
  record[d.Offset()] = has_value ? 1 : 0;
  std::memcpy(record + d.Offset() + 1, &reference, 4);
}

// The BLOB layer of a remote cursor: each operation works on the cursor's
// copies of the server's BLOBs, with the same checks of offsets and lengths
// as the local layer makes.
class TRemoteOpenBlobs final : public TOpenBlobs {
 public:
  TRemoteOpenBlobs(TRemoteCursor& cursor, TBlobCursorHost& host)
      : TOpenBlobs(host, cursor.GetSession(), GetEngine().Handles()), cursor_(cursor) {}

  int32_t OpenBlob(uint16_t field, uint8_t* record, TBlobMode mode, bool, bool release_pending) override {
    return cursor_.OpenBlob(field, record, static_cast<uint8_t>(mode), release_pending);
  }
  void FreeBlob(uint16_t field, uint8_t* record, bool) override { cursor_.FreeBlob(field, record); }
  uint32_t GetBlob(uint16_t field, const uint8_t* record, int64_t offset, void* destination, int64_t count,
                   bool) override {
    CheckedPosition(offset, count);
    return static_cast<uint32_t>(cursor_.GetBlob(field, record, offset, count, destination));
  }
  void PutBlob(uint16_t field, uint8_t* record, int64_t offset, const void* source, int64_t count,
               bool) override {
    CheckedPosition(offset, count);
    cursor_.PutBlob(field, record, offset, count, source);
  }
  void TruncateBlob(uint16_t field, uint8_t* record, int64_t length, bool) override {
    CheckedPosition(length, 0);
    cursor_.TruncateBlob(field, record, length);
  }
  int32_t GetBlobSize(uint16_t field, const uint8_t* record, bool) override {
    return cursor_.GetBlobSize(field, record);
  }
  void FreeRecordBlobs(uint8_t* record) override { cursor_.FreeRecordBlobs(record); }
  // Record events run where the table is; a remote cursor has none to serve.
  void OpenAllBlobs(uint8_t*, bool) override {}
  // Passing false for local_only makes the server drop its BLOBs as well as the copies here.
  void FreeAllBlobs(bool all) override { cursor_.FreeAllBlobs(all, false); }

 private:
  // Not owned: the cursor must outlive this object.
  TRemoteCursor& cursor_;
};

}  // namespace

std::unique_ptr<TOpenBlobs> TRemoteCursor::NewOpenBlobs(TBlobCursorHost& host) {
  return std::make_unique<TRemoteOpenBlobs>(*this, host);
}

// Matches on the id alone; a zero or positive reference means the field is not open and raises.
// The result stays valid while other BLOBs are opened, since blobs_ holds pointers, but ends once
// this BLOB is erased.
TRemoteCursor::TOpenRemoteBlob& TRemoteCursor::FindOpenBlob(uint16_t field, const uint8_t* record) {
  const TFieldDescriptor& d = GetFieldDef(field);
  const int32_t reference = GetReference(record, d);
  for (auto& b : blobs_)
    if (reference < 0 && b->Id == -reference) return *b;
  RaiseError(TARN_INVALIDBLOBHANDLE);
}

// Keeps the has-value byte in step with the copy, so it has to run after each change that may
// empty or fill the data. With id 3 and no data the field holds -3 and a flag of 0: null, yet
// still open.
void TRemoteCursor::StoreBlobField(uint16_t field, uint8_t* record,
                                   const TOpenRemoteBlob& blob) const {
  PutReference(record, GetFieldDef(field), -blob.Id, !blob.Data.empty());
}

// Returns the length of the data. A field that is already open is served from the copy here
// without a request; otherwise the server opens it, and its handle is then replaced in the record
// by a local id.
int32_t TRemoteCursor::OpenBlob(uint16_t field, uint8_t* record, uint8_t mode, bool release_pending) {
  const TFieldDescriptor& d = GetFieldDef(field);
  if (d.DataType() != TEngineDataType::Blob) RaiseError(TARN_INVALIDBLOBHANDLE);
  const int32_t reference = GetReference(record, d);
  if (reference < 0) {
    for (auto& b : blobs_) {
      if (b->Id != -reference) continue;
      // A lasting open in mode 2 takes over a use that was due for release: the flag is cleared
      // and the count left alone, so FreeAllBlobs(false) no longer drops the BLOB. Any other
      // repeated open adds a use that needs its own FreeBlob.
      if (mode == 2 && b->ReleasePending && !release_pending) b->ReleasePending = false;
      else ++b->Uses;
      return static_cast<int32_t>(b->Data.size());
    }
    RaiseError(TARN_INVALIDBLOBOFFSET);
  }
  if (blobs_.size() >= kMaxOpenBlobs) RaiseError(TARN_OPENBLOBLIMIT);
  auto blob = std::make_unique<TOpenRemoteBlob>();
  blob->Field = field;
  // The reference from before the open, which FreeBlob puts back when the last use ends.
  blob->FirstBlock = reference;
  blob->Mode = mode;
  blob->ReleasePending = release_pending;
  Call(
      REQUEST_OPENBLOB,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteU16(field);
        m.WriteValue(record, record_size_);
        m.WriteU8(mode);
        m.WriteBool(false);  // cursor field numbering
        m.WriteBool(release_pending);
      },
      [&](TRemoteMessage& r) {
        r.ReadExact(record, record_size_);
        // The reply has just overwritten the record, so the field now holds the server's negated
        // handle. It must be saved before StoreBlobField writes the local id: a field of -7 gives
        // RemoteHandle 7, then becomes -1 if the local id is 1.
        blob->RemoteHandle = -GetReference(record, d);
        // Tests the reference from before the call, not the one just received. A field that had
        // none gets no length in the reply, so reading on would run past its end.
        if (reference == 0) return;
        const int32_t length = r.ReadI32();
        if (length < 0) GetEngine().RaiseError(TARN_UNCOMPRESS);
        if (length == 0) return;
        const std::string_view bytes = r.ReadView(static_cast<std::size_t>(length));
        if (bytes.size() != static_cast<std::size_t>(length)) GetEngine().RaiseError(TARN_UNCOMPRESS);
        const auto* from = reinterpret_cast<const uint8_t*>(bytes.data());
        blob->Data.assign(from, from + bytes.size());
      });
  // The copy goes back with the next post of its record.
  blob->Modified = !blob->Data.empty();
  // Takes the lowest id not in use: with 1, 2 and 4 open, the new one is 3. Ids start at 1 because
  // a negated 0 could not be told from a field that is not open.
  int32_t id = 1;
  while (std::any_of(blobs_.begin(), blobs_.end(), [&](const auto& b) { return b->Id == id; })) ++id;
  blob->Id = id;
  StoreBlobField(field, record, *blob);
  // Taken before the move below, which leaves blob null.
  const auto length = static_cast<int32_t>(blob->Data.size());
  blobs_.push_back(std::move(blob));
  return length;
}

// Expects a record whose open BLOB fields still hold the server's negated handles, and turns those
// into local ids. The reply carries a length and data for each such field in field order, so a
// skipped field must read nothing from it.
void TRemoteCursor::AdoptClonedBlobs(uint8_t* record, TRemoteMessage& reply) {
  for (int i = 1; i <= GetFieldCount(); ++i) {
    const TFieldDescriptor& d = GetFieldDef(i);
    if (d.DataType() != TEngineDataType::Blob) continue;
    const int32_t reference = GetReference(record, d);
    if (reference >= 0) continue;
    if (blobs_.size() >= kMaxOpenBlobs) RaiseError(TARN_OPENBLOBLIMIT);
    auto blob = std::make_unique<TOpenRemoteBlob>();
    blob->Field = static_cast<uint16_t>(i);
    blob->RemoteHandle = -reference;
    blob->Mode = 2;
    const int32_t length = reply.ReadI32();
    if (length < 0) GetEngine().RaiseError(TARN_UNCOMPRESS);
    if (length > 0) {
      const std::string_view bytes = reply.ReadView(static_cast<std::size_t>(length));
      if (bytes.size() != static_cast<std::size_t>(length)) GetEngine().RaiseError(TARN_UNCOMPRESS);
      const auto* from = reinterpret_cast<const uint8_t*>(bytes.data());
      blob->Data.assign(from, from + bytes.size());
    }
    // Set even for an empty BLOB, unlike in OpenBlob, so each adopted copy goes with the next
    // post.
    blob->Modified = true;
    int32_t id = 1;
    while (std::any_of(blobs_.begin(), blobs_.end(), [&](const auto& b) { return b->Id == id; })) ++id;
    blob->Id = id;
    StoreBlobField(blob->Field, record, *blob);
    blobs_.push_back(std::move(blob));
  }
}

int32_t TRemoteCursor::GetBlob(uint16_t field, const uint8_t* record, int64_t offset, int64_t count,
                               void* out) {
  const TOpenRemoteBlob& b = FindOpenBlob(field, record);
  const auto length = static_cast<int64_t>(b.Data.size());
  // Reading at or past the end gives 0 bytes rather than an error, and keeps the subtraction below
  // positive.
  if (offset < 0 || count <= 0 || offset >= length) return 0;
  // With 10 bytes held, offset 8 and count 5 copy 2.
  const int64_t copied = std::min(count, length - offset);
  std::memcpy(out, b.Data.data() + offset, static_cast<std::size_t>(copied));
  return static_cast<int32_t>(copied);
}

void TRemoteCursor::PutBlob(uint16_t field, uint8_t* record, int64_t offset, int64_t count,
                            const void* data) {
  TOpenRemoteBlob& b = FindOpenBlob(field, record);
  // A write to a BLOB opened in another mode is ignored without an error, before its range is
  // looked at.
  if (b.Mode != 2) return;
  if (offset < 0 || count < 0 || offset + count > kMaxBlobLength) RaiseError(TARN_INVALIDBLOBOFFSET);
  b.Modified = true;
  const auto end = static_cast<std::size_t>(offset + count);
  // Grows but never shrinks, and fills a gap with zeros: 4 bytes held and 2 written at offset 10
  // give 12, with bytes 4 to 9 zero. A count of 0 past the end still extends the data.
  if (end > b.Data.size()) b.Data.resize(end, 0);
  if (count > 0) std::memcpy(b.Data.data() + offset, data, static_cast<std::size_t>(count));
  StoreBlobField(field, record, b);
}

// Also lengthens: a length beyond the present size pads with zeros. Length 0 clears the has-value
// byte but leaves the BLOB open.
void TRemoteCursor::TruncateBlob(uint16_t field, uint8_t* record, int64_t length) {
  TOpenRemoteBlob& b = FindOpenBlob(field, record);
  if (b.Mode != 2) return;
  if (length < 0 || length > kMaxBlobLength) RaiseError(TARN_INVALIDBLOBOFFSET);
  b.Modified = true;
  b.Data.resize(static_cast<std::size_t>(length), 0);
  StoreBlobField(field, record, b);
}

int32_t TRemoteCursor::GetBlobSize(uint16_t field, const uint8_t* record) {
  return static_cast<int32_t>(FindOpenBlob(field, record).Data.size());
}

// The last use closes the BLOB on the server and discards the copy, along with changes not yet
// posted. With id 1, RemoteHandle 7 and FirstBlock 42 the field goes from -1 to -7 for the
// request, then to 42.
void TRemoteCursor::FreeBlob(uint16_t field, uint8_t* record) {
  TOpenRemoteBlob& b = FindOpenBlob(field, record);
  if (--b.Uses > 0) return;
  const TFieldDescriptor& d = GetFieldDef(field);
  // The server does not know local ids, so its own handle must be in the field before the record
  // is sent.
  PutReference(record, d, -b.RemoteHandle, true);
  Call(REQUEST_FREEBLOB, [&](TRemoteMessage& m) {
    m.WriteI32(server_handle_);
    m.WriteU16(field);
    m.WriteValue(record, record_size_);
    m.WriteBool(false);
    m.WriteBool(true);  // the last use
  });
  PutReference(record, d, b.FirstBlock, b.FirstBlock != 0);
  // Comes last, because b refers into the entry being erased.
  std::erase_if(blobs_, [&](const auto& p) { return p.get() == &b; });
}

// Without all, just the BLOBs marked release-pending go. No record is passed in, so fields that
// hold the ids of dropped BLOBs are left as they are.
void TRemoteCursor::FreeAllBlobs(bool all, bool local_only) {
  if (!local_only && IsOpen() && server_handle_ != 0)
    Call(REQUEST_FREEALLBLOBS, [&](TRemoteMessage& m) {
      m.WriteI32(server_handle_);
      m.WriteBool(all);
    });
  // Runs from the end so that an erase does not shift entries still to be visited.
  for (std::size_t i = blobs_.size(); i-- > 0;)
    if (all || blobs_[i]->ReleasePending) blobs_.erase(blobs_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Drops the release-pending copies without a request. The others stay open, and clearing Modified
// keeps the next post from sending them again unless they change.
void TRemoteCursor::BlobsPosted() {
  FreeAllBlobs(false, true);
  for (auto& b : blobs_) b->Modified = false;
}

void TRemoteCursor::FreeRecordBlobs(uint8_t* record) {
  for (int i = 1; i <= GetFieldCount(); ++i) {
    const TFieldDescriptor& d = GetFieldDef(i);
    if (d.DataType() != TEngineDataType::Blob || record[d.Offset()] == 0) continue;
    const int32_t reference = GetReference(record, d);
    for (const auto& b : blobs_) {
      if (reference >= 0 || b->Id != -reference) continue;
      // A modified BLOB that is not release-pending is kept, since its copy has yet to be posted.
      // FreeBlob may erase from blobs_, so the loop over it must be left right after.
      if (!b->Modified || b->ReleasePending) FreeBlob(static_cast<uint16_t>(i), record);
      break;
    }
  }
}

// Works on a copy so that the caller's record keeps its local ids. With id 2 standing for server
// handle 9, a field of -2 becomes -9; the has-value byte is unchanged.
std::vector<uint8_t> TRemoteCursor::ServerRecord(const uint8_t* record) const {
  std::vector<uint8_t> copy(record, record + record_size_);
  for (int i = 1; i <= GetFieldCount(); ++i) {
    const TFieldDescriptor& d = GetFieldDef(i);
    if (d.DataType() != TEngineDataType::Blob) continue;
    const int32_t reference = GetReference(copy.data(), d);
    if (reference >= 0) continue;
    for (const auto& b : blobs_) {
      if (b->Id != -reference) continue;
      const int32_t server_reference = -b->RemoteHandle;
      std::memcpy(copy.data() + d.Offset() + 1, &server_reference, 4);
    }
  }
  return copy;
}

void TRemoteCursor::WriteModifiedBlobs(TRemoteMessage& m) const {
  // Must count by the same test as the loop below, since the count goes ahead of the entries it
  // announces.
  const auto modified = static_cast<uint32_t>(
      std::count_if(blobs_.begin(), blobs_.end(), [](const auto& b) { return b->Modified; }));
  m.WriteU32(modified);
  for (const auto& b : blobs_) {
    if (!b->Modified) continue;
    m.WriteI32(b->RemoteHandle);
    m.WriteBool(b->ReleasePending);
    m.WriteU32(static_cast<uint32_t>(b->Data.size()));
    // An empty BLOB is sent as length 0 with no value after it, the same form in which lengths and
    // data are read from replies here.
    if (!b->Data.empty()) m.WriteValue(b->Data.data(), b->Data.size());
  }
}

}  // namespace tarn
