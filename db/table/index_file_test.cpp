// The index file's definition slots and their operations.
#include "db/table/index_file.h"

#include "db/table/index_page.h"
#include "db/engine/codec/le_bytes.h"

#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

// A definition over the sample table's fields (1 ID INTEGER, 2 Name VARCHAR(20),
// 3 Born DATE, 4 Notes MEMO) with the key length the creating code computes.
TIndexDescriptor Secondary(const std::string& name, std::vector<int16_t> fields, bool unique,
                           uint16_t key_length = 0) {
  TIndexDescriptor d;
  d.SetName(name);
  d.Data[TIndexDescriptor::kUnique] = unique ? 1 : 0;
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(fields.size());
  int size = 0;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    d.SetFieldNumber(static_cast<int>(k + 1), fields[k]);
    size += fields[k] == 2 ? 22 : 5;
  }
  d.SetKeyLength(key_length ? key_length : static_cast<uint16_t>(size + (unique ? 0 : 4)));
  return d;
}

class IndexFileTest : public TableFilesTest {};

TEST_F(IndexFileTest, SecondaryIndexChecks) {
  TDataTable* t = Create("T", SampleDefinition());
  TIndexFile* x = Index(t);
  struct TCase {
    const char* what;
    TIndexDescriptor def;
    uint16_t code;
  } cases[] = {
      {"letter", Secondary("ByName", {2}, false), 0},
      {"underscore", Secondary("_ByBorn", {3}, true), 0},
      {"digit", Secondary("1st", {1}, true), TARN_INVALIDINDEXNAME},
      {"empty", Secondary("", {1}, true), TARN_INDEXNAMEREQUIRED},
      {"same name in other case and blanks", Secondary("BYNAME  ", {1}, true), TARN_INDEXEXISTS},
      {"BLOB key field", Secondary("ByNotes", {4}, true, 9), TARN_SEARCHCOLREQD},
      {"key length 0", Secondary("Empty", {1}, true, 0xFFFF), TARN_INVALIDKEY},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = x->GetIndexCount();
    EXPECT_EQ(ErrorOf([&] { x->AddSecondaryIndexDef(c.def); }), c.code);
    EXPECT_EQ(x->GetIndexCount(), before + (c.code == 0 ? 1 : 0));
  }
  EXPECT_EQ(x->GetIndexDef(1).KeyLength(), 26);  // VARCHAR(20) key 22 + RecordID suffix 4
  EXPECT_TRUE(x->IndexExists("BYNAME"));
  EXPECT_FALSE(x->IndexExists("ByNotes"));
  for (int i = 3; i <= 30; ++i) x->AddSecondaryIndexDef(Secondary("I" + std::to_string(i), {1}, true));
  EXPECT_EQ(x->GetIndexCount(), 30);
  EXPECT_EQ(ErrorOf([&] { x->AddSecondaryIndexDef(Secondary("I31", {1}, true)); }), TARN_INDEXLIMIT);
  Close(t);
}

TEST_F(IndexFileTest, KeyLengthCountsTheSuffixAgainstTheLimit) {
  TTableDefinition def = SampleDefinition();
  def.IndexPageSize = 16384;
  for (int i = 0; i < 8; ++i)
    def.FieldDefs.push_back(MakeField(static_cast<int16_t>(5 + i), "B" + std::to_string(i), TEngineDataType::Bytes, 0, 512));
  ComputeFieldOffsets(def.FieldDefs);
  TDataTable* t = Create("T", def);
  std::vector<int16_t> wide = {5, 6, 7, 8, 9, 10, 11, 12};  // 8 x 513 = 4,104 key bytes
  TIndexDescriptor unique = Secondary("Wide", wide, true, 4104);
  TIndexDescriptor duplicates = Secondary("WideDup", wide, false, 4108);
  EXPECT_EQ(ErrorOf([&] { Index(t)->AddSecondaryIndexDef(duplicates); }), TARN_INVALIDKEY);
  EXPECT_EQ(ErrorOf([&] { Index(t)->AddSecondaryIndexDef(unique); }), 0);
  Close(t);
}

TEST_F(IndexFileTest, PrimaryIndexIsAddedOnceAndAlwaysUnique) {
  TDataTable* t = Create("T", SampleDefinition());
  TIndexFile* x = Index(t);
  EXPECT_TRUE(x->HasDefaultPrimaryIndex());
  TIndexDescriptor primary = Secondary("Ignored", {1}, false, 5);
  EXPECT_EQ(ErrorOf([&] { x->AddPrimaryIndexDef(Secondary("P", {4}, true, 9)); }), TARN_SEARCHCOLREQD);
  x->AddPrimaryIndexDef(primary);
  EXPECT_TRUE(x->GetIndexDef(0).Unique());
  EXPECT_EQ(x->GetIndexDef(0).Name(), "");
  EXPECT_EQ(x->GetIndexDef(0).FieldNumber(1), 1);
  EXPECT_FALSE(x->HasDefaultPrimaryIndex());
  EXPECT_EQ(ErrorOf([&] { x->AddPrimaryIndexDef(primary); }), TARN_PRIMARYKEYREDEFINE);
  x->SetRootPage(0, 4);
  x->DeleteIndexDef(0, true);
  EXPECT_TRUE(x->HasDefaultPrimaryIndex());
  EXPECT_EQ(x->GetIndexDef(0).KeyLength(), 5);
  EXPECT_EQ(x->GetRootPage(0), 0);
  Close(t);
}

TEST_F(IndexFileTest, DeletingASecondaryIndexMovesTheLaterOnesDown) {
  TDataTable* t = Create("T", SampleDefinition());
  TIndexFile* x = Index(t);
  for (int i = 1; i <= 4; ++i) {
    x->AddSecondaryIndexDef(Secondary("S" + std::to_string(i), {1}, true));
    x->SetRootPage(i, 10 * i);
    x->SetDataRootPage(i, 100 * i);
  }
  x->DeleteIndexDef(2, true);
  EXPECT_EQ(x->GetIndexCount(), 3);
  const char* names[] = {"S1", "S3", "S4"};
  const int32_t roots[] = {10, 30, 40};
  for (int s = 1; s <= 3; ++s) {
    EXPECT_EQ(x->GetIndexDef(s).Name(), names[s - 1]);
    EXPECT_EQ(x->GetRootPage(s), roots[s - 1]);
    EXPECT_EQ(x->GetDataRootPage(s), roots[s - 1] * 10);
  }
  EXPECT_EQ(x->GetIndexDef(4).Name(), "");
  EXPECT_EQ(x->GetRootPage(4), 0);
  x->DeleteIndexDef(2, false);  // emptied, kept
  EXPECT_EQ(x->GetRootPage(2), 0);
  EXPECT_EQ(x->GetIndexDef(2).Name(), "S3");
  Close(t);
}

TEST_F(IndexFileTest, ReadIndexDefsIgnoresUnusedSlots) {
  TTableDefinition def = SampleDefinition();
  def.SecondaryIndexCount = 2;
  def.IndexDefs[1] = Secondary("A", {1}, true).Data;
  def.IndexDefs[2] = Secondary("B", {3}, false).Data;
  CreateClosed("T", def);
  // Old bytes in slot 3 of the area.
  Patch("T.idx", 512 + 3 * 768, std::vector<uint8_t>(768, 0x5A));
  TDataTable* t = Open("T");
  EXPECT_EQ(Index(t)->GetIndexCount(), 2);
  EXPECT_EQ(Index(t)->GetIndexDef(2).Name(), "B");
  EXPECT_EQ(Index(t)->GetIndexDef(2).KeyLength(), 9);
  const auto& slot3 = Index(t)->GetIndexDef(3).Data;
  EXPECT_TRUE(std::all_of(slot3.begin(), slot3.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Index(t)->GetFreePage(), 1);
  Close(t);
}

// Takes the top free page for index (a data page when data_page is set):
// an empty, dirty page of the index's key length; its number.
int32_t TakePage(TIndexFile* x, int index, bool data_page = false) {
  TPage* p = nullptr;
  EXPECT_TRUE(x->TakeFreePage(nullptr, index, data_page, p));
  const int32_t n = static_cast<int32_t>(p->BlockNumber);
  EXPECT_EQ(p->GetKeyCount(), 0);
  EXPECT_EQ(p->KeyLength(), x->GetIndexDef(index).KeyLength());
  EXPECT_TRUE(p->IsDirty());
  x->ReleaseBuffer(p);
  return n;
}

// Pushes page n onto the free list.
void ReleasePageAt(TIndexFile* x, uint32_t n) {
  TBuffer* b = nullptr;
  ASSERT_TRUE(x->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
  x->ReleasePage(static_cast<TPage*>(b));
  x->ReleaseBuffer(b);
}

TEST_F(IndexFileTest, FreePagesAreReusedLastReleasedFirst) {
  TDataTable* t = Create("T", SampleDefinition());
  TIndexFile* x = Index(t);
  auto take = [&](int index, bool data_page) { return TakePage(x, index, data_page); };
  auto release = [&](uint32_t n) { ReleasePageAt(x, n); };
  auto next_of = [&](uint32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(x->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    const int32_t next = static_cast<TPage*>(b)->GetNextPage();
    x->ReleaseBuffer(b);
    return next;
  };
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(take(0, false), n);
  EXPECT_EQ(take(31, true), 4);
  release(2);
  release(3);
  EXPECT_EQ(x->GetFreePage(), 3);
  EXPECT_EQ(next_of(3), 2);
  EXPECT_EQ(next_of(2), 0);
  t->FlushBuffers({.ForceIndexHeader = true});
  x->FreeAllBuffers();
  x->ReadHeader();
  EXPECT_EQ(take(0, false), 3);
  EXPECT_EQ(take(0, false), 2);
  EXPECT_EQ(take(0, false), 5);
  x->SetFreePage(9);  // names no page
  TPage* p = nullptr;
  EXPECT_EQ(ErrorOf([&] { x->TakeFreePage(nullptr, 0, false, p); }), TARN_INDEXCORRUPT);
  x->SetFreePage(0);
  Close(t);
}

// A listed page the cache no longer holds is taken without a read when the
// release that listed it noted its link (a table emptied by a delete, then
// filled again): the list is followed all the same, and a change that took
// one and was undone leaves the page on the list as the file holds it.
TEST_F(IndexFileTest, ListedPagesOutOfTheCacheAreTakenWithoutAReadOfTheirLinks) {
  TDataTable* t = Create("T", SampleDefinition());
  TIndexFile* x = Index(t);
  auto take = [&](int index) { return TakePage(x, index); };
  auto release = [&](uint32_t n) { ReleasePageAt(x, n); };
  auto write_out = [&] {
    t->FlushBuffers({.ForceIndexHeader = true});
    x->FreeAllBuffers();
  };
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(take(0), n);
  for (const uint32_t n : {2u, 5u, 4u}) release(n);
  write_out();
  // Undone: the page made for the take leaves the cache and the head is 4
  // again (the takes below follow the list the file holds).
  x->BeginChange();
  EXPECT_EQ(take(0), 4);
  x->UndoChange();
  EXPECT_FALSE(x->IsCached(4));
  EXPECT_EQ(x->GetFreePage(), 4);
  write_out();
  // The list as the file holds it, noted by a walk of it.
  x->ReadHeader();
  EXPECT_EQ(take(0), 4);
  write_out();
  const uint32_t runs = x->RunsRead;
  EXPECT_EQ(take(0), 5);
  EXPECT_EQ(take(0), 2);
  EXPECT_EQ(take(0), 7);
  EXPECT_EQ(x->RunsRead, runs);
  // What was taken is written as taken: an empty list, and cleared pages.
  write_out();
  x->ReadHeader();
  EXPECT_EQ(x->GetFreePage(), 8);
  for (const uint32_t n : {2u, 5u}) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(x->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    EXPECT_EQ(static_cast<TPage*>(b)->GetNextPage(), 0) << n;
    EXPECT_EQ(static_cast<TPage*>(b)->GetKeyCount(), 0) << n;
    x->ReleaseBuffer(b);
  }
  Close(t);
}

// A page the cache makes for a block is the page Clear makes of a new one:
// the same size and bytes, the parameters of the index asked for, and room
// for the header, parameters and a page's worth of unpacked entries.
TEST_F(IndexFileTest, AMadeClearedPageIsAClearedPage) {
  TDataTable* t = Create("T", SampleDefinition());
  TIndexFile* x = Index(t);
  for (const int index : {0, 31, 255}) {
    SCOPED_TRACE(index);
    const std::unique_ptr<TBuffer> made = x->CreateClearedBuffer(index);
    const std::unique_ptr<TBuffer> cleared = x->CreateBuffer();
    cleared->Clear(index);
    ASSERT_EQ(made->Size, cleared->Size);
    EXPECT_GE(made->Size, x->GetDiskBlockSize() + 18);
    EXPECT_GE(made->Allocated, made->Size);
    EXPECT_EQ(std::vector<uint8_t>(made->Data, made->Data + made->Allocated),
              std::vector<uint8_t>(cleared->Data, cleared->Data + cleared->Allocated));
    EXPECT_FALSE(made->IsDirty());
    const auto* page = static_cast<const TPage*>(made.get());
    EXPECT_EQ(page->KeyLength(), index < 32 ? x->GetIndexDef(index).KeyLength() : 0);
  }
  Close(t);
}

// Damaged free-page lists: no page is handed out twice or taken from an index;
// nothing is written; verify reports the list and repair cuts it before the
// first bad link.
TEST_F(IndexFileTest, BrokenFreePageListsHandOutNothing) {
  struct TPageHead {
    uint32_t page;
    uint8_t kind, count;
    int32_t next;
  };
  struct TCase {
    const char* what;
    int32_t head;
    std::vector<TPageHead> pages;
    std::vector<std::pair<std::size_t, int32_t>> header;  // header offset, value
    std::vector<int32_t> after_repair;
  };
  const std::size_t root0 = TTableFileHeader::kRootPages;
  const std::size_t data_root31 = TTableFileHeader::kDataRootPages + 4 * kTextIndexSlot;
  const TCase cases[] = {
      {"self-loop 4 to 4", 4, {{4, pkLeaf, 0, 4}}, {}, {4, 7}},
      {"cycle 4 to 3 to 4", 4, {{4, pkLeaf, 0, 3}, {3, pkLeaf, 0, 4}}, {}, {4, 3, 7}},
      {"a live root", 4, {{4, pkLeaf, 0, 1}, {1, pkRootLeaf, 0, 0}}, {{root0, 1}}, {4, 7}},
      {"a page with entries", 4, {{4, pkLeaf, 0, 5}, {5, pkLeaf, 1, 0}}, {}, {4, 7}},
      {"a page of an unknown kind", 4, {{4, pkLeaf, 0, 5}, {5, 9, 0, 0}}, {}, {4, 7}},
      {"a data page after the data root",
       4,
       {{4, pkLeaf, 0, 6}, {5, pkData, 0, 6}, {6, pkData, 0, 0}},
       {{data_root31, 5}},
       {4, 7}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDataTable* t = Create("T", SampleDefinition());
    for (int i = 0; i < 6; ++i) {
      TPage* p = nullptr;
      ASSERT_TRUE(Index(t)->TakeFreePage(nullptr, 0, false, p));
      Index(t)->ReleaseBuffer(p);
    }
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    Close(t);
    // The index header is plain in a table without a password.
    std::vector<uint8_t> v(4);
    PutLE32(v.data(), static_cast<uint32_t>(c.head));
    Patch("T.idx", TTableFileHeader::kFreeHead, v);
    for (const auto& [at, value] : c.header) {
      PutLE32(v.data(), static_cast<uint32_t>(value));
      Patch("T.idx", at, v);
    }
    for (const TPageHead& h : c.pages) {
      std::vector<uint8_t> head(13, 0);
      head[0] = h.kind;
      head[1] = h.count;
      PutLE32(&head[7], static_cast<uint32_t>(h.next));
      Patch("T.idx", TIndexFile::kPagesOffset + (h.page - 1) * 1024, head);
    }
    const std::vector<uint8_t> damaged = ReadFile("T.idx");

    t = Open("T");
    TPage* p = nullptr;
    EXPECT_EQ(ErrorOf([&] { Index(t)->TakeFreePage(nullptr, 0, false, p); }), TARN_INDEXCORRUPT);
    EXPECT_EQ(p, nullptr);
    TLogCursor verify;
    EXPECT_FALSE(Index(t)->VerifyHeader(&verify, false));
    EXPECT_EQ(verify.Lines, std::vector<std::string>{"Invalid free index page list"});
    t->FlushBuffers({});
    Close(t);
    EXPECT_EQ(ReadFile("T.idx"), damaged);

    t = Open("T");
    TLogCursor repair;
    EXPECT_FALSE(Index(t)->VerifyHeader(&repair, true));
    EXPECT_EQ(repair.Lines, std::vector<std::string>{"Invalid free index page list, error fixed"});
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    Close(t);
    t = Open("T");
    std::vector<int32_t> taken;
    for (std::size_t i = 0; i < c.after_repair.size(); ++i) {
      ASSERT_TRUE(Index(t)->TakeFreePage(nullptr, 0, false, p));
      taken.push_back(static_cast<int32_t>(p->BlockNumber));
      Index(t)->ReleaseBuffer(p);
    }
    EXPECT_EQ(taken, c.after_repair);
    Close(t);
    db_->DeleteTable("T");
  }
}

}  // namespace
}  // namespace tarn
