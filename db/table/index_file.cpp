/*
 * Manages the index file of one table: its header, its index definitions and the list of free
 * pages, on top of the block cache of the base classes. Slot 0 holds the primary index, the slots
 * from 1 the secondary ones, and kTextIndexSlot the full-text index. The page size is stored in
 * the data file, so that file must be ready before this one is opened or its cache set up. Pages
 * are handed out by TakeFreePage and given back by ReleasePage, which share the free list head in
 * the header and the links noted in free_links_.
 */
#include "db/table/index_file.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/data_file.h"
#include "db/table/index_page.h"
#include "db/table/table_cipher.h"

namespace tarn {

// The data file is looked up once, here, so the table must already have it. Without one the page
// size reads as 0 and Open raises TARN_HEADERCORRUPT.
TIndexFile::TIndexFile(TDataTable* table)
    : TTableFileCommon(table, THeaderLayout{TTableFileHeader::kIndexChangedFlag, true, true}),
      data_file_(table ? dynamic_cast<TDataFile*>(table->DataFile.get()) : nullptr) {}

TIndexFile::~TIndexFile() = default;

// Raises an error that names the field as well as the index. A number that no field has leaves the
// field name empty, and the error is raised all the same.
void TIndexFile::RaiseFieldError(TEngineErrorCode code, int16_t field, std::string_view index) {
  std::string field_name;
  if (data_file_)
    if (const TFieldDescriptor* d = data_file_->FindFieldDefByNumber(field)) field_name = d->Name();
  const std::string table = GetTableName();
  const std::string database = GetDatabaseName();
  TErrorValues values{};
  values.TableName = table;
  values.DatabaseName = database;
  values.FieldName = field_name;
  values.IndexName = index;
  RaiseEngineError(code, values);
}

// Gives 0 when there is no data file or its value is not positive, so a negative number never
// turns into a huge unsigned size.
uint32_t TIndexFile::StoredPageSize() const {
  const int32_t p = data_file_ ? data_file_->GetIndexPageSize() : 0;
  return p > 0 ? static_cast<uint32_t>(p) : 0;
}

// ---- Life cycle -----------------------------------------------------------------------------

void TIndexFile::Open() {
  TBufferedFile::Open();
  header_.Bytes.fill(0);
  ClearIndexDefs();
  ReadHeader();
  // The format is checked before any other header value is used, and the index count before
  // ReadIndexDefs.
  CheckTableFileFormat(header_, GetTableName(), GetDatabaseName());
  if (GetIndexCount() > kMaxSecondaryIndexes) RaiseError(TARN_HEADERCORRUPT);
  const uint32_t p = StoredPageSize();
  // The cache takes its block size from this value, so the limits must hold before InitCache.
  if (p < kMinPageSize || p > kMaxPageSize) RaiseError(TARN_HEADERCORRUPT);
  ReadIndexDefs();
  InitCache();
}

void TIndexFile::Close() {
  ClearIndexDefs();
  TBufferedFile::Close();
}

void TIndexFile::CreateFile() {
  // A damaged or foreign index file stays for the repair or the user to judge.
  if (Exists()) RaiseTableError(TARN_OSEACCES, FileName);
  TBufferedFile::CreateFile();
  InitNewHeader();
  ClearIndexDefs();
  defs_changed_ = false;
  InitCache();
}

// Returns the file to no secondary indexes, a default primary index and an empty full-text index.
// Both the change mark and the change counter are set, as the old definitions no longer hold.
void TIndexFile::InitEmptyIndex() {
  InitNewHeader();
  ClearIndexDefs();
  defs_[0] = MakeDefaultPrimaryIndex();
  defs_[kTextIndexSlot] = MakeTextIndex(nullptr, 0);
  defs_changed_ = true;
  ++definition_changes_;
  InitCache();
}

// Takes the definitions of a new table. Missing ones are filled in: a primary index without fields
// becomes the default one, and a full-text slot that is absent or has key length 0 gets an empty
// definition.
void TIndexFile::InitNewFile(const TTableDefinition& definition) {
  const auto& defs = definition.IndexDefs;
  if (definition.SecondaryIndexCount < 0 || definition.SecondaryIndexCount > kMaxSecondaryIndexes)
    RaiseError(TARN_INDEXLIMIT);
  TIndexDescriptor primary;
  if (!defs.empty()) primary = TIndexDescriptor(defs[0]);
  if (primary.FieldCount() == 0) primary = MakeDefaultPrimaryIndex();
  AddPrimaryIndexDef(primary);
  for (int i = 1; i <= definition.SecondaryIndexCount; ++i) {
    // The count and the list come separately. A count of 3 needs at least 4 entries, because entry
    // 0 is the primary index.
    if (static_cast<std::size_t>(i) >= defs.size()) RaiseError(TARN_INDEXLIMIT);
    AddSecondaryIndexDef(TIndexDescriptor(defs[static_cast<std::size_t>(i)]));
  }
  if (defs.size() > static_cast<std::size_t>(kTextIndexSlot) &&
      TIndexDescriptor(defs[kTextIndexSlot]).KeyLength() != 0)
    SetIndexDef(kTextIndexSlot, TIndexDescriptor(defs[kTextIndexSlot]));
  else
    SetIndexDef(kTextIndexSlot, MakeTextIndex(nullptr, 0));
  InitCache();
}

// ---- Block cache --------------------------------------------------------------------------------

// A page and its data are one allocation, zero-filled once: a page read in
// from disk no longer takes a second allocation (and a copy) as it grows to
// its unpacked size, nor a second zero fill to be cleared.
std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
  return TBuffer::Make<TPage>(TPage::DataRoom(GetDiskBlockSize(), GetBufferDataSize()), this);
}

// The page comes out already in index format, which is why TakeFreePage does not clear an appended
// page again.
std::unique_ptr<TBuffer> TIndexFile::CreateClearedBuffer(int kind) {
  std::unique_ptr<TBuffer> b = CreateBuffer();
  static_cast<TPage*>(b.get())->TakeIndexFormat(kind);
  return b;
}

void TIndexFile::RaiseBuffersCorrupt() { RaiseError(TARN_INDEXCORRUPT); }

uint32_t TIndexFile::GetMaxBuffers() {
  const TDataEngine& e = GetEngine();
  return BufferCountFor(e.Settings.MaxTableIndexBufferSize, e.Settings.MaxTableIndexBufferCount, GetBufferDataSize(),
                       sizeof(TPage));
}

uint32_t TIndexFile::GetDiskBlockSize() { return StoredPageSize(); }

uint32_t TIndexFile::GetBufferDataSize() {
  const uint32_t p = StoredPageSize();
  // The test keeps the unsigned subtraction from wrapping when the page size is 0 or no larger
  // than the page header.
  return p > TPage::kHeaderSize ? p - TPage::kHeaderSize : 0;
}

// ---- Header ----------------------------------------------------------------------------------------

void TIndexFile::TruncateToHeader() {
  TruncateHeaderCounters();
  header_.Put8(TTableFileHeader::kVersion, kTableFormatVersion);
  for (int n = 0; n < kIndexSlotCount; ++n) {
    header_.Put32(TTableFileHeader::kRootPages + 4 * n, 0);
    header_.Put32(TTableFileHeader::kDataRootPages + 4 * n, 0);
  }
}

void TIndexFile::SetIndexCount(int n) {
  n = std::clamp(n, 0, kMaxSecondaryIndexes);
  // An unchanged count returns early, so the header is not marked for writing without need.
  if (GetIndexCount() == n) return;
  header_.Put8(TTableFileHeader::kIndexCount, static_cast<uint8_t>(n));
  header_changed_ = true;
}

// A slot number out of range is ignored here, and GetDataRootPage answers it with 0, which means
// no page.
void TIndexFile::SetRootPage(int n, int32_t page) {
  if (n >= 0 && n < kIndexSlotCount) SetHeaderValue(TTableFileHeader::kRootPages + 4 * n, page);
}
int32_t TIndexFile::GetDataRootPage(int n) const {
  return n >= 0 && n < kIndexSlotCount ? header_.Get32(TTableFileHeader::kDataRootPages + 4 * n) : 0;
}
void TIndexFile::SetDataRootPage(int n, int32_t page) {
  if (n >= 0 && n < kIndexSlotCount) SetHeaderValue(TTableFileHeader::kDataRootPages + 4 * n, page);
}
// The head of the free list comes first. Only when the list is empty is it the next block, past
// the pages in use.
int32_t TIndexFile::GetFreePage() const {
  return header_.FreeHead() != 0 ? header_.FreeHead() : header_.NextBlock();
}
void TIndexFile::SetFreePage(int32_t n) { SetHeaderValue(TTableFileHeader::kFreeHead, n); }

// Follows the free list from the header and marks its pages in free. With limit 5 and a list 3, 5,
// it marks both, notes link 5 for page 3 and 0 for page 5, and sets last to 5. Broken means that
// the list cannot be right, Changed that a page could not be had from the cache.
TIndexFile::TFreeList TIndexFile::WalkFreeList(TCacheCursor* cursor, uint32_t limit,
                                               std::vector<bool>& free, int32_t& last) {
  const auto in_file = [&](int32_t n) { return n >= 1 && static_cast<uint32_t>(n) <= limit; };
  // Pages in use that may have no entries: the roots, and the data pages
  // chained from the data roots.
  std::vector<bool> used(static_cast<std::size_t>(limit) + 1, false);
  for (int s = 0; s < kIndexSlotCount; ++s) {
    if (in_file(GetRootPage(s))) used[static_cast<std::size_t>(GetRootPage(s))] = true;
    // The test of used also ends a chain that runs back into itself.
    for (int32_t n = GetDataRootPage(s); in_file(n) && !used[static_cast<std::size_t>(n)];) {
      used[static_cast<std::size_t>(n)] = true;
      TBuffer* buffer = nullptr;
      if (!GetBuffer(cursor, 0, static_cast<uint32_t>(n), false, TReadDirection::None, buffer))
        return TFreeList::Changed;
      const auto* page = static_cast<const TPage*>(buffer);
      const int32_t next = page->GetKind() == pkData ? page->GetNextPage() : 0;
      ReleaseBuffer(buffer);
      n = next;
    }
  }
  free.assign(static_cast<std::size_t>(limit) + 1, false);
  // A link of -1 means not known, while 0 is a known link that ends the list.
  free_links_.assign(static_cast<std::size_t>(limit) + 1, -1);
  last = 0;
  for (int32_t n = header_.FreeHead(); n != 0;) {
    // A page outside the file, one met before (a loop) or one in use as a root or data page cannot
    // be free.
    if (!in_file(n) || free[static_cast<std::size_t>(n)] || used[static_cast<std::size_t>(n)])
      return TFreeList::Broken;
    TBuffer* buffer = nullptr;
    if (!GetBuffer(cursor, 0, static_cast<uint32_t>(n), false, TReadDirection::None, buffer))
      return TFreeList::Changed;
    const auto* page = static_cast<const TPage*>(buffer);
    // ReleasePage sets the key count to 0, so a page with keys is still in use and does not belong
    // here.
    const bool is_free = page->GetKind() <= pkData && page->GetKeyCount() == 0;
    // The link is copied before the release, since the buffer may not be touched afterwards.
    const int32_t next = page->GetNextPage();
    ReleaseBuffer(buffer);
    if (!is_free) return TFreeList::Broken;
    free[static_cast<std::size_t>(n)] = true;
    free_links_[static_cast<std::size_t>(n)] = next;
    last = n;
    n = next;
  }
  return TFreeList::Sound;
}

// Hands out a free or appended page, cleared and marked dirty. On false, page is null or must not
// be used, and nothing has been taken from the list.
bool TIndexFile::TakeFreePage(TCacheCursor* cursor, int index, bool data_page, TPage*& page) {
  page = nullptr;
  if (!KnowFreeBlocks(cursor)) return false;
  const bool from_list = header_.FreeHead() != 0;
  const int32_t n = GetFreePage();
  // A list head read from the file is used only when it names a page.
  if (n < 1 || static_cast<uint32_t>(n) > GetBlockCount() + 1) RaiseBuffersCorrupt();
  // A page appended comes from the cache cleared for the index already.
  const bool appended = !from_list && static_cast<uint32_t>(n) == GetBlockCount() + 1;
  // A listed page whose link is noted, and names a page of the list, is not
  // read for it (a table emptied by a delete reuses every page so): its
  // whole image is replaced.
  const int32_t noted = from_list ? NotedLink(n) : -1;
  // For example, page 3 with noted link 5 is known if both are on the list. A noted 0 is good for
  // the last page, but a page linked to itself is read and checked.
  const bool known = noted >= 0 && IsFreeBlock(n) && (noted == 0 || (noted != n && IsFreeBlock(noted)));
  TBuffer* buffer = nullptr;
  bool unread = false;
  if (known ? !GetBufferToOverwrite(cursor, index, static_cast<uint32_t>(n), buffer, unread)
            : !GetBuffer(cursor, index, static_cast<uint32_t>(n), false, TReadDirection::None, buffer))
    return false;
  page = static_cast<TPage*>(buffer);
  // If the page was not read, its buffer has no link to offer and the noted one counts. Otherwise
  // the link in the page itself decides.
  if (from_list && !TakeFreeBlock(n, unread ? noted : page->GetNextPage())) {
    // The buffer is released before the error is raised, so that it does not stay held.
    ReleaseBuffer(page);
    page = nullptr;
    RaiseBuffersCorrupt();
  }
  // The page has left the list, so its old link must not be used again.
  if (from_list) NoteLink(n, -1);
  if (!appended) page->Clear(index);
  if (data_page) {
    page->SetKind(pkData);
    page->SizeForData();
  }
  page->MarkDirty();
  return true;
}

void TIndexFile::ReleasePage(TPage* page) {
  if (!page) return;
  const auto n = static_cast<int32_t>(page->BlockNumber);
  // A page that is already free is refused, because listing it twice would make a loop and hand it
  // out to two owners.
  if (!KnowFreeBlocks(nullptr) || IsFreeBlock(n)) RaiseBuffersCorrupt();
  // The link takes the old head, so it must be set before PushFreeBlock. With head 5, releasing
  // page 3 links 3 to 5.
  page->SetNextPage(header_.FreeHead());
  page->SetKeyCount(0);
  page->MarkDirty();
  NoteLink(n, header_.FreeHead());
  PushFreeBlock(n);
}

int32_t TIndexFile::NotedLink(int32_t n) const {
  return n > 0 && static_cast<std::size_t>(n) < free_links_.size() ? free_links_[static_cast<std::size_t>(n)] : -1;
}

void TIndexFile::NoteLink(int32_t n, int32_t next) {
  if (n < 1) return;
  const auto at = static_cast<std::size_t>(n);
  if (at >= free_links_.size()) {
    // Forgetting a link beyond the noted range needs no room, as NotedLink gives -1 there anyway.
    if (next < 0) return;
    free_links_.resize(at + 1, -1);
  }
  free_links_[at] = next;
}

// 0 is valid as it stands for no page; other numbers must lie between 1 and the block count.
bool TIndexFile::IsValidPage(int32_t n) {
  return n == 0 || (n >= 1 && static_cast<uint32_t>(n) <= GetBlockCount());
}

}  // namespace tarn
