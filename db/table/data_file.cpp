/*
 * Keeps a table's records in a file laid out as a header, an array of fixed-size field descriptors
 * and equal-sized record blocks, with a block cache over the records. Opening reads and checks the
 * header first, because the field count, record size and encryption flag found there decide how
 * the descriptors and records are read. Header setters change header_ in memory and descriptor
 * edits change fields_; header_changed_ and defs_changed_ mark what still has to reach the file.
 * With encryption on, descriptors and records are decrypted after reading and encrypted before
 * writing.
 */
#include "db/table/data_file.h"

#include <algorithm>
#include <cstring>

#include "db/engine/text/byte_sets.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/record.h"
#include "db/table/table_cipher.h"
#include "db/table/table_file_cursor.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/datetime.h"

namespace tarn {

namespace {

constexpr std::size_t kDescriptorSize = TFieldDescriptor::kSize;
constexpr std::size_t kDefinitionsOffset = TTableFileHeader::kSize;

// Bytes from 481 on are working data in memory and zero in files.
void ClearWorkingData(TFieldDescriptor& d) {
  std::memset(&d.Data[TFieldDescriptor::kWorkingDataOffset], 0,
              TFieldDescriptor::kSize - TFieldDescriptor::kWorkingDataOffset);
}

}  // namespace

TDataFile::TDataFile(TDataTable* table)
    : TTableFileCommon(table, THeaderLayout{TTableFileHeader::kDataChangedFlag, false, true}),
      record_id_(MakeRecordIDDescriptor()),
      record_hash_(MakeRecordHashDescriptor()) {}

TDataFile::~TDataFile() = default;

// ---- Life cycle ------------------------------------------------------------------------

void TDataFile::Open() {
  // The order matters. The geometry check comes before anything sized from the header, and the
  // password check comes before ReadFieldDefs, which decrypts the descriptors. An error at any of
  // these checks leaves fields_ empty.
  TBufferedFile::Open();
  header_.Bytes.fill(0);
  fields_.clear();
  ReadHeader();
  CheckTableFileFormat(header_, GetTableName(), GetDatabaseName());
  CheckGeometry();
  if (GetEncrypted()) {
    // Verifying the password needs a table object, so an encrypted file opened without one is
    // refused.
    if (!table_) RaiseError(TARN_NOTSUFFTABLERIGHTS);
    table_->VerifyPassword(&header_.Bytes[TTableFileHeader::kPasswordCheck]);
  }
  ReadFieldDefs();
  InitCache();
}

// Drops the descriptors before the base class closes the file. WriteFieldDefs copies from fields_,
// so edits must be written before this runs.
void TDataFile::Close() {
  FreeFieldDefs();
  TBufferedFile::Close();
}

void TDataFile::CreateFile() {
  // An index file is never recreated over one that exists; refuse before the
  // data file is touched, so nothing of an existing table is lost.
  if (table_ && table_->IndexFile && !table_->IndexFile->IsOpen && table_->IndexFile->Exists())
    RaiseTableError(TARN_OSEACCES, table_->IndexFile->FileName);
  TBufferedFile::CreateFile();
  InitNewHeader();
  fields_.clear();
  defs_changed_ = false;
  InitCache();
}

// Fills in the header and descriptors of a newly created file, in memory only. SetFieldDefs sets
// the record size, and GetMaxBuffers depends on that size, so InitCache follows it.
void TDataFile::InitNewFile(const TTableDefinition& definition, const uint8_t* check_value) {
  SetTableProperties(definition.LocaleID, definition.UserMajorVersion,
                     definition.LastAutoInc == -1 ? 0 : definition.LastAutoInc,
                     definition.BlobBlockSize, definition.IndexPageSize, definition.Description,
                     check_value, definition.Encrypted, definition.UserMinorVersion);
  SetFieldDefs(definition.FieldDefs);
  InitCache();
}

// The cache and every record reader rely on these: 1 to 1,024 fields, and a
// record that holds its header and one has-value byte per field.
void TDataFile::CheckGeometry() {
  // With 3 fields, for example, a record size below kRecordHeaderSize + 3 is rejected.
  const uint16_t fields = GetFieldCount();
  if (fields == 0 || fields > kMaxFieldCount) RaiseError(TARN_HEADERCORRUPT);
  if (GetRecordSize() < kRecordHeaderSize + fields) RaiseError(TARN_HEADERCORRUPT);
}

// ---- Block cache -------------------------------------------------------------------------

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() {
  return TBuffer::Make<TRecord>(GetBufferDataSize(), this);
}

// The block number is ignored, since a cleared buffer is made just like any other.
std::unique_ptr<TBuffer> TDataFile::CreateClearedBuffer(int) { return CreateBuffer(); }

void TDataFile::RaiseBuffersCorrupt() { RaiseError(TARN_FILECORRUPT); }

void TDataFile::CheckCanGrow() {
  const TDataEngine& e = GetEngine();
  // The block count is compared as 64-bit, so a large unsigned count cannot turn negative and slip
  // under the limit. Reaching the record limit already refuses growth, while the file size must
  // exceed its own limit.
  if (static_cast<int64_t>(GetBlockCount()) >= e.MaxTableRecords() ||
      CalcFileSize() > e.MaxTableFileSize())
    RaiseError(TARN_TABLEFULL);
}

uint32_t TDataFile::GetMaxBuffers() {
  const TDataEngine& e = GetEngine();
  return BufferCountFor(e.Settings.MaxTableDataBufferSize, e.Settings.MaxTableDataBufferCount, GetRecordSize(),
                       sizeof(TRecord));
}

// Read-ahead is held to half the cache, so one run cannot take every buffer: 9 buffers give 4. The
// floor of 1 covers a single-buffer cache, where the division gives 0.
uint32_t TDataFile::GetMaxReadAhead() { return std::max<uint32_t>(1, GetMaxBuffers() / 2); }

// Asked up to the longest run of all, the window's: a run into the cache
// is cut to MaxRunBlocks by its reader.
uint32_t TDataFile::ReadAhead(TCacheCursor* cursor, TReadDirection direction) {
  // A table cursor decides its own run length within the window's limit; other cursors get the
  // full window.
  if (TTableFileCursor* c = AsTableFileCursor(cursor))
    return c->RecordReadAhead(MaxWindowBlocks(), direction);
  return MaxWindowBlocks();
}

// Decrypts a run of adjacent record images where they lie. Each record is its own cipher unit,
// matching SaveImagesInPlace, so a record reads the same alone or within a run.
void TDataFile::LoadImagesInPlace(uint8_t* images, uint32_t blocks) {
  if (!IsTableEncrypted(DataTable())) return;
  const uint32_t size = GetRecordSize();
  // The index is widened before multiplying, as a 32-bit product could wrap: 100,000 blocks of
  // 50,000 bytes is 5,000,000,000.
  for (uint32_t i = 0; i < blocks; ++i)
    DecryptTableBuffer(DataTable(), images + static_cast<std::size_t>(i) * size, size);
}

// Overwrites the caller's images with their encrypted form, so they no longer hold readable
// records afterwards.
void TDataFile::SaveImagesInPlace(uint8_t* images, uint32_t blocks) {
  if (!IsTableEncrypted(DataTable())) return;
  const uint32_t size = GetRecordSize();
  for (uint32_t i = 0; i < blocks; ++i)
    EncryptTableBuffer(DataTable(), images + static_cast<std::size_t>(i) * size, size);
}

// ---- Header -----------------------------------------------------------------------------------

void TDataFile::BeforeHeaderWrite() {
  // The time is stored less a fixed bias, which GetLastUpdated adds back; both must use the same
  // constant.
  PutLEDouble(&header_.Bytes[TTableFileHeader::kLastUpdated],
              rtl::Now() - TTableFileHeader::kLastUpdatedBias);
}

// Resets the counters for a table emptied of records. The field count, record size and descriptors
// stay, so the structure survives, and record IDs start over.
void TDataFile::TruncateToHeader() {
  TruncateHeaderCounters();
  header_.Put32(TTableFileHeader::kLastRecordID, 0);
  header_.Put32(TTableFileHeader::kLastAutoInc, 0);
  header_.Put32(TTableFileHeader::kRecordCount, 0);
}

// ---- Definitions --------------------------------------------------------------------------------

void TDataFile::ReadFieldDefs() {
  const std::size_t count = GetFieldCount();
  if (count > kMaxFieldCount) RaiseError(TARN_HEADERCORRUPT);
  std::vector<uint8_t> area(count * kDescriptorSize);
  if (!area.empty()) {
    {
      // The guard covers the seek and the read together, so the file position cannot move between
      // them. It is released before decryption, which needs no file access.
      TFileAccessGuard guard(File);
      Seek(0, kDefinitionsOffset);
      ReadBytes(area.data(), static_cast<int32_t>(area.size()));
    }
    // The descriptor area is decrypted as one unit, because WriteFieldDefs encrypts it as one.
    // Handling descriptors one by one on either side would break the match.
    if (GetEncrypted()) DecryptTableBuffer(table_, area.data(), area.size());
  }
  fields_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    auto d = std::make_unique<TFieldDescriptor>();
    std::memcpy(d->Data.data(), &area[i * kDescriptorSize], kDescriptorSize);
    ClearWorkingData(*d);
    fields_.push_back(std::move(d));
  }
  defs_changed_ = false;
}

// Writes the descriptors if they changed, and returns whether it did. It works on a scratch copy,
// so encryption never touches the descriptors in fields_.
bool TDataFile::WriteFieldDefs() {
  if (!defs_changed_) return false;
  std::vector<uint8_t> area(fields_.size() * kDescriptorSize, 0);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Only the bytes before the working data are copied; the rest of each slot keeps the zeros the
    // vector was filled with.
    std::memcpy(&area[i * kDescriptorSize], fields_[i]->Data.data(),
                TFieldDescriptor::kWorkingDataOffset);
  }
  if (!area.empty()) {
    if (GetEncrypted()) EncryptTableBuffer(table_, area.data(), area.size());
    TFileAccessGuard guard(File);
    Seek(0, kDefinitionsOffset);
    WriteBytes(area.data(), static_cast<int32_t>(area.size()));
  }
  if (Table && Table->ForceBufferFlush()) FlushToDisk();
  // Cleared last, so an error raised while writing leaves the definitions marked for another
  // attempt.
  defs_changed_ = false;
  return true;
}

// Replaces all descriptors and derives the field count, blob count and record size from them.
// Returns the record size. Pointers obtained earlier from the lookup methods are invalid
// afterwards, except those to the two system descriptors.
uint32_t TDataFile::SetFieldDefs(const std::vector<TFieldDescriptor>& fields) {
  if (fields.empty() || fields.size() > kMaxFieldCount) RaiseError(TARN_FLDLIMIT);
  fields_.clear();
  header_.Put16(TTableFileHeader::kFieldCount, static_cast<uint16_t>(fields.size()));
  header_.Put16(TTableFileHeader::kBlobFieldCount, 0);
  header_changed_ = true;
  uint32_t size = kRecordHeaderSize;
  uint16_t blobs = 0;
  for (const TFieldDescriptor& source : fields) {
    auto d = std::make_unique<TFieldDescriptor>(source);
    fields_.push_back(std::move(d));
    if (source.DataType() == TEngineDataType::Blob) {
      if (blobs == kMaxBlobFieldCount) RaiseError(TARN_BLOBLIMIT);
      header_.Put16(TTableFileHeader::kBlobFieldCount, ++blobs);
    }
    // A stored field takes its physical size plus its has-value byte; a computed field takes no
    // room in the record.
    if (source.GetByte(TFieldDescriptor::kComputedOffset) == 0) size += source.PhysicalSize() + 1u;
  }
  // Rounds up to a multiple of 8: 37 becomes 40, and 40 stays 40. The limit is tested on the
  // rounded size, which is the one stored.
  size = (size + 7u) & ~7u;
  if (size > kMaxRecordSize) RaiseError(TARN_RECTOOBIG);
  header_.Put16(TTableFileHeader::kRecordSize, static_cast<uint16_t>(size));
  defs_changed_ = true;
  return size;
}

void TDataFile::FreeFieldDefs() { fields_.clear(); }

void TDataFile::UpdateFieldDef(int position, const TFieldDescriptor& source) {
  // Positions below 1 are refused here because GetFieldDefAt would return the system descriptors
  // for -1 and -2, and those must not be edited. The data type and computed flag are not copied,
  // and the header's record size is left as it is.
  TFieldDescriptor* d = position >= 1 ? GetFieldDefAt(position) : nullptr;
  if (!d) return;
  d->SetFieldNo(source.FieldNo());
  d->SetName(source.Name());
  d->SetSubType(source.SubType());
  d->SetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax,
             source.GetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax));
  d->SetByte(TFieldDescriptor::kRequiredOffset, source.GetByte(TFieldDescriptor::kRequiredOffset));
  for (std::size_t at : {TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kMaxValueOffset,
                         TFieldDescriptor::kDefaultValueOffset})
    d->SetText(at, TFieldDescriptor::kValueTextMax, source.GetText(at, TFieldDescriptor::kValueTextMax));
  defs_changed_ = true;
}

// Positions are 1-based: 1 is fields_[0]. The file owns the returned descriptor. Zero, or a
// position past the end, gives null.
TFieldDescriptor* TDataFile::GetFieldDefAt(int position) {
  if (position == -1) return &record_id_;
  if (position == -2) return &record_hash_;
  if (position < 1 || static_cast<std::size_t>(position) > fields_.size()) return nullptr;
  return fields_[static_cast<std::size_t>(position - 1)].get();
}

TFieldDescriptor* TDataFile::FindFieldDefByNumber(int number) {
  if (number == -1) return &record_id_;
  if (number == -2) return &record_hash_;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->FieldNo() != number) continue;
    // Records the 1-based position in the descriptor itself, so a caller searching by number also
    // learns where the field stands. The system descriptors are returned without it.
    fields_[i]->SetWord(kFoundPositionOffset, static_cast<uint16_t>(i + 1));
    return fields_[i].get();
  }
  return nullptr;
}

TFieldDescriptor* TDataFile::FindFieldDef(std::string_view name) {
  const int n = FindFieldNo(name);
  if (n == 0) return nullptr;
  TFieldDescriptor* d = GetFieldDefAt(n);
  if (n > 0) d->SetWord(kFoundPositionOffset, static_cast<uint16_t>(n));
  return d;
}

namespace {
// A field's name read in place (the descriptor's length-prefixed text).
std::string_view NameOf(const TFieldDescriptor& field) {
  // The length byte is capped at the name's maximum, so a damaged descriptor cannot make the view
  // run past the name. The view points into the descriptor and lasts only as long as it does.
  std::size_t n = field.Data[TFieldDescriptor::kNameOffset];
  if (n > TFieldDescriptor::kNameMax) n = TFieldDescriptor::kNameMax;
  return {reinterpret_cast<const char*>(&field.Data[TFieldDescriptor::kNameOffset + 1]), n};
}
}  // namespace

int TDataFile::FindFieldNo(std::string_view name) {
  // The system names are tested first, so they win over a stored field of the same name. The
  // result is a position for GetFieldDefAt, not the descriptor's own FieldNo; 0 means not found.
  if (rtl::SameText(name, "RecordID")) return -1;
  if (rtl::SameText(name, "RecordHash")) return -2;
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (rtl::SameText(NameOf(*fields_[i]), name)) return static_cast<int>(i + 1);
  return 0;
}

// ---- Table settings --------------------------------------------------------------------------------

void TDataFile::SetTableProperties(int32_t locale, uint16_t user_major, int32_t last_autoinc,
                                   int32_t blob_block_size, int32_t index_page_size,
                                   std::string_view description, const uint8_t* check_value,
                                   bool encrypted, uint16_t user_minor) {
  header_.Put32(TTableFileHeader::kLocaleID, locale);
  header_.Put16(TTableFileHeader::kUserMajor, user_major);
  header_.Put32(TTableFileHeader::kLastAutoInc, last_autoinc);
  header_.Put32(TTableFileHeader::kBlobBlockSize, blob_block_size);
  header_.Put32(TTableFileHeader::kIndexPageSize, index_page_size);
  header_.SetText(TTableFileHeader::kDescription, TTableFileHeader::kDescriptionMax, description);
  // Without a check value the 16 bytes are cleared, so an earlier one does not linger.
  if (check_value)
    std::memcpy(&header_.Bytes[TTableFileHeader::kPasswordCheck], check_value, 16);
  else
    std::memset(&header_.Bytes[TTableFileHeader::kPasswordCheck], 0, 16);
  header_.Put8(TTableFileHeader::kEncrypted, encrypted ? 1 : 0);
  header_.Put16(TTableFileHeader::kUserMinor, user_minor);
  header_changed_ = true;
}

std::string TDataFile::GetDescription() const {
  return header_.GetText(TTableFileHeader::kDescription, TTableFileHeader::kDescriptionMax);
}

void TDataFile::GetPasswordCheck(uint8_t* check_value) {
  std::memcpy(check_value, &header_.Bytes[TTableFileHeader::kPasswordCheck], 16);
}

double TDataFile::GetLastUpdated() const {
  return GetLEDouble(&header_.Bytes[TTableFileHeader::kLastUpdated]) +
         TTableFileHeader::kLastUpdatedBias;
}

// ---- Counters -------------------------------------------------------------------------------------------

void TDataFile::IncRecordCount() {
  header_.Put32(TTableFileHeader::kRecordCount, GetRecordCount() + 1);
  header_changed_ = true;
}

void TDataFile::DecRecordCount() {
  header_.Put32(TTableFileHeader::kRecordCount, GetRecordCount() - 1);
  header_changed_ = true;
}

// Advances the last ID in the header and returns the new value, so after a last ID of 41 the
// caller gets 42.
int32_t TDataFile::NextRecordID() {
  const int32_t id = IncrementWrapping(GetLastRecordID());
  header_.Put32(TTableFileHeader::kLastRecordID, id);
  header_changed_ = true;
  return id;
}

int32_t TDataFile::NextBlobRevision() {
  const int32_t revision = IncrementWrapping(header_.Get32(TTableFileHeader::kBlobRevision));
  header_.Put32(TTableFileHeader::kBlobRevision, revision);
  header_changed_ = true;
  return revision;
}

// Picks the block for the next record: the head of the free list, or the next block when the list
// is empty (0). It only looks; the header is unchanged, so a second call gives the same answer
// until the caller updates it.
int32_t TDataFile::GetFreeRecord() {
  const int32_t head = header_.FreeHead();
  if (head == 0) return header_.NextBlock();
  // Blocks count from 1, so a head equal to the block count is still valid. Anything beyond it
  // would point outside the file's blocks.
  if (head < 0 || static_cast<uint32_t>(head) > GetBlockCount()) RaiseError(TARN_FILECORRUPT);
  return head;
}

}  // namespace tarn
