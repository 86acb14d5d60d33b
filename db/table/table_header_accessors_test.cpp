// The shared open table's header accessors, forwarded to the three files: what
// each one reads from or changes in the header images and then on disk.
#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string>

#include "db/engine/storage/index_descriptor.h"
#include "db/table/index_file.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_header.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

class TableHeaderAccessorsTest : public TableFilesTest {
 protected:
  // Reads the file anew on each call, past the table's own image, so a case can tell a pending
  // change from a written one. Answers -1 when the file is too short to hold the four bytes.
  int32_t DiskHeader32(std::size_t at) {
    const std::vector<uint8_t> bytes = ReadFile("T.dat");
    return bytes.size() >= at + 4 ? static_cast<int32_t>(GetLE32(bytes.data() + at)) : -1;
  }
};

TEST_F(TableHeaderAccessorsTest, CountersChangeTheHeaderImageAndReachTheFileAtFlush) {
  TDataTable* t = Create("T", SampleDefinition());
  // Writes out what the create left pending, so that the first case starts with an unmarked header
  // and its flush alone moves the change counter.
  t->FlushBuffers({.ForceDataHeader = true});
  // A change that also checks a returned RecordID answers -2 when that ID is wrong, which makes
  // the comparison with the stored value fail.
  struct {
    const char* what;
    std::function<int32_t()> change;  // answers the value now expected
    std::function<int32_t()> read;
    std::size_t offset;
  } cases[] = {
      {"record count set", [&] { t->SetRecordCount(7); return 7; },
       [&] { return t->GetRecordCount(); }, TTableFileHeader::kRecordCount},
      {"record count raised", [&] { t->IncRecordCount(); return 8; },
       [&] { return t->GetRecordCount(); }, TTableFileHeader::kRecordCount},
      {"record count lowered", [&] { t->DecRecordCount(); t->DecRecordCount(); return 6; },
       [&] { return t->GetRecordCount(); }, TTableFileHeader::kRecordCount},
      {"last RecordID set", [&] { t->SetLastRecordID(41); return 41; },
       [&] { return t->GetLastRecordID(); }, TTableFileHeader::kLastRecordID},
      {"next RecordID", [&] { return t->NextRecordID() == 42 ? 42 : -2; },
       [&] { return t->GetLastRecordID(); }, TTableFileHeader::kLastRecordID},
      {"RecordID wraps to 1",
       [&] { t->SetLastRecordID(2147483647); return t->NextRecordID() == 1 ? 1 : -2; },
       [&] { return t->GetLastRecordID(); }, TTableFileHeader::kLastRecordID},
      {"autoinc set", [&] { t->SetLastAutoInc(1000); return 1000; },
       [&] { return t->GetLastAutoInc(); }, TTableFileHeader::kLastAutoInc},
  };
  // The cases share one table and must run in this order: the record count goes from 7 to 8 and
  // then, lowered twice, to 6, and the RecordID after 41 is 42.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the change, to show below that the setter alone leaves the file as it was.
    const int32_t on_disk = DiskHeader32(c.offset);
    const uint32_t changes = t->GetDataChangeCount();
    const int32_t expected = c.change();
    EXPECT_EQ(c.read(), expected);
    EXPECT_TRUE(Data(t)->IsHeaderChanged());
    EXPECT_EQ(DiskHeader32(c.offset), on_disk);  // nothing written yet
    t->FlushBuffers({});
    EXPECT_EQ(DiskHeader32(c.offset), expected);
    // The counter rises once per flush, not once per setter: the lowering case changes the record
    // count twice and still adds one.
    EXPECT_EQ(t->GetDataChangeCount(), changes + 1);
    EXPECT_FALSE(Data(t)->IsHeaderChanged());
  }
  // The BLOB revision counter runs on its own.
  const int32_t revision = t->NextBlobRevision();
  // Compares two answers in a row, so the test does not depend on the revision a new table starts
  // with.
  EXPECT_EQ(t->NextBlobRevision(), revision + 1);
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, FreeRecordSlotIsTheListHeadOrTheNextRecord) {
  TDataTable* t = Create("T", SampleDefinition());
  // Four records and an empty free list make 5 the next record number.
  for (uint32_t n = 1; n <= 4; ++n) PutRecord(t, n, 1);
  EXPECT_EQ(t->GetFreeRecordSlot(), 5);
  // Only the list head is set here and record 2 itself is not freed, so the answer 2 shows that
  // the head takes precedence over the next record number.
  t->SetFreeRecordHead(2);
  EXPECT_EQ(t->GetFreeRecordSlot(), 2);
  t->SetFreeRecordHead(9);  // names no record
  EXPECT_EQ(ErrorOf([&] { t->GetFreeRecordSlot(); }), TARN_FILECORRUPT);
  // Empties the list again before the flush, as a head of 9 would otherwise be written to a table
  // of four records.
  t->SetFreeRecordHead(0);
  EXPECT_EQ(t->GetFreeRecordSlot(), 5);
  t->FlushBuffers({.ForceDataHeader = true});
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, SettingsAreThoseOfTheDefinitionAndSurviveReopening) {
  const TTableDefinition def = SampleDefinition();
  CreateClosed("T", def);
  TDataTable* t = Open("T");
  // The definition does not state the record size, so the expected value is taken from the header
  // in the file. The other rows compare the reopened table with the definition it was created
  // from.
  const std::vector<uint8_t> disk = ReadFile("T.dat");
  ASSERT_GE(disk.size(), TTableFileHeader::kSize);
  struct {
    const char* what;
    int64_t value;
    int64_t expected;
  } cases[] = {
      {"field count", t->GetFieldCount(), static_cast<int64_t>(def.FieldDefs.size())},
      {"BLOB block size", t->GetBlobBlockSize(), def.BlobBlockSize},
      {"index page size", t->GetIndexPageSize(), def.IndexPageSize},
      {"locale", t->GetLocaleID(), def.LocaleID},
      {"user major version", t->GetUserMajorVersion(), def.UserMajorVersion},
      {"user minor version", t->GetUserMinorVersion(), def.UserMinorVersion},
      {"record size", t->GetRecordSize(), GetLE16(disk.data() + TTableFileHeader::kRecordSize)},
      {"encrypted", t->IsEncrypted(), def.Encrypted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value, c.expected);
  }
  // Checked apart from the cases above, which hold numbers only.
  EXPECT_EQ(t->GetDescription(), def.Description);
  // 25 header bytes and a has-value byte per field, rounded up to 8.
  EXPECT_GT(t->GetRecordSize(), 25 + def.FieldDefs.size());
  EXPECT_EQ(t->GetRecordSize() % 8, 0);
  // Stamped at the header write of the create: today, in days since 1899-12-30
  // (local time, so within a day of the UTC clock).
  const double today = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
  // 25569 is the number of days from 30 December 1899 to 1 January 1970, and dividing by 86400
  // turns seconds into days, so both sides count from the same day.
  EXPECT_NEAR(t->GetLastUpdated(), today, 1.0);
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, SetTableParamsMarksTheDataHeaderAndReachesTheFileAtFlush) {
  TDataTable* t = Create("T", SampleDefinition());
  t->FlushBuffers({.ForceDataHeader = true});
  const uint32_t changes = t->GetDataChangeCount();
  // The user minor version is the last argument, far from the major version in second place. Each
  // value differs from the others, so a mix-up of two arguments shows in the checks below.
  t->SetTableParams(1031, 9, 77, 1024, 2048, "Renamed table", nullptr, false, 4);
  EXPECT_TRUE(Data(t)->IsHeaderChanged());
  EXPECT_EQ(t->GetLocaleID(), 1031);
  EXPECT_EQ(t->GetUserMajorVersion(), 9);
  EXPECT_EQ(t->GetUserMinorVersion(), 4);
  EXPECT_EQ(t->GetLastAutoInc(), 77);
  EXPECT_EQ(t->GetBlobBlockSize(), 1024);
  EXPECT_EQ(t->GetIndexPageSize(), 2048);
  EXPECT_EQ(t->GetDescription(), "Renamed table");
  EXPECT_FALSE(t->IsEncrypted());
  t->FlushBuffers({});
  // All the settings of one call go out in one flush and count as a single change.
  EXPECT_EQ(t->GetDataChangeCount(), changes + 1);
  const std::vector<uint8_t> disk = ReadFile("T.dat");
  ASSERT_GE(disk.size(), TTableFileHeader::kSize);
  struct {
    const char* what;
    int64_t on_disk;
    int64_t expected;
  } cases[] = {
      {"locale", GetLE32s(disk.data() + TTableFileHeader::kLocaleID), 1031},
      {"user major", GetLE16(disk.data() + TTableFileHeader::kUserMajor), 9},
      {"user minor", GetLE16(disk.data() + TTableFileHeader::kUserMinor), 4},
      {"autoinc", GetLE32s(disk.data() + TTableFileHeader::kLastAutoInc), 77},
      {"BLOB block size", GetLE32s(disk.data() + TTableFileHeader::kBlobBlockSize), 1024},
      {"index page size", GetLE32s(disk.data() + TTableFileHeader::kIndexPageSize), 2048},
      {"encrypted", disk[TTableFileHeader::kEncrypted], 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.on_disk, c.expected);
  }
  // The check value of the table password fills the 16 bytes from 173 to 188, just before the
  // locale at 189. They stay zero in a table that is not encrypted.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(disk[TTableFileHeader::kPasswordCheck + i], 0) << i;
  // The image handed out is the one just written.
  std::vector<uint8_t> image(TTableFileHeader::kSize);
  t->GetDataHeader(image.data());
  // Compares just the 512 header bytes, since the range ends with the image; what follows the
  // header in the file plays no part.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), disk.begin()));
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, FieldDefinitionsAreFoundByPositionNumberAndName) {
  const TTableDefinition def = SampleDefinition();
  TDataTable* t = Create("T", def);
  struct {
    const char* name;
    int position;  // 0: no such field
  } cases[] = {
      {"ID", 1}, {"name", 2}, {"BORN", 3}, {"Notes", 4},
      {"RecordID", -1}, {"recordhash", -2}, {"Missing", 0}, {"", 0},
  };
  // Names match without regard to case. Positions count from 1, the two system fields answer -1
  // and -2, and 0 means not found, for an empty name too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t->GetFieldPosition(c.name), c.position);
    TFieldDescriptor* by_name = t->FindFieldDefByName(c.name);
    // Compares pointers, not contents: the search by name must give the very descriptor the table
    // holds at that position, also for the negative positions of the system fields.
    EXPECT_EQ(by_name, c.position != 0 ? t->GetFieldDef(c.position) : nullptr);
    // Only user fields are in the definition's list, where position 1 is element 0. The system
    // fields have no entry to compare with.
    if (c.position > 0) {
      const TFieldDescriptor& source = def.FieldDefs[static_cast<std::size_t>(c.position - 1)];
      ASSERT_NE(by_name, nullptr);
      EXPECT_EQ(by_name->Name(), source.Name());
      // The field number is taken from the definition instead of the position, as the two are
      // looked up separately.
      EXPECT_EQ(t->FindFieldDefByNumber(source.FieldNo()), by_name);
    }
  }
  // Position 0 and the one past the last field answer nullptr rather than raising an error.
  EXPECT_EQ(t->GetFieldDef(0), nullptr);
  EXPECT_EQ(t->GetFieldDef(static_cast<int>(def.FieldDefs.size()) + 1), nullptr);
  EXPECT_EQ(t->FindFieldDefByNumber(99), nullptr);
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, FieldDefAttributesAreWrittenWithTheNextFlush) {
  TDataTable* t = Create("T", SampleDefinition());
  // A copy, so the table's own definition stays as it is until SetFieldDefAttributes is called.
  TFieldDescriptor changed = *t->GetFieldDef(2);
  changed.SetName("FullName");
  changed.SetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax,
                  "Given and family name");
  changed.SetByte(TFieldDescriptor::kRequiredOffset, 1);
  t->SetFieldDefAttributes(2, changed);
  EXPECT_TRUE(Data(t)->DefinitionsChanged());
  EXPECT_EQ(t->GetFieldPosition("FullName"), 2);
  // The old name must be gone at once, before any flush.
  EXPECT_EQ(t->GetFieldPosition("Name"), 0);
  t->FlushBuffers({.ForceDataHeader = true});
  EXPECT_FALSE(Data(t)->DefinitionsChanged());
  Close(t);

  t = Open("T");
  // The table was closed and opened again, so this definition comes from the file. The lower-case
  // name finds it because case is ignored.
  const TFieldDescriptor* reread = t->FindFieldDefByName("fullname");
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->GetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax),
            "Given and family name");
  EXPECT_EQ(reread->GetByte(TFieldDescriptor::kRequiredOffset), 1);
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, IndexPagesOfEachSlotReachTheIndexHeaderAtFlush) {
  TDataTable* t = Create("T", SampleDefinition());
  t->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  struct {
    int slot;
    int32_t root;
    int32_t param;
  } cases[] = {{0, 3, 0}, {1, 7, 0}, {30, 12, 0}, {31, 5, 9}};
  // Slot 0 is the primary index, 1 and 30 are the ends of the secondary range, and 31 is the last
  // slot there is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    const uint32_t changes = t->GetIndexChangeCount();
    t->SetIndexRootPage(c.slot, c.root);
    t->SetIndexParamPage(c.slot, c.param);
    EXPECT_EQ(t->GetIndexRootPage(c.slot), c.root);
    EXPECT_EQ(t->GetIndexParamPage(c.slot), c.param);
    EXPECT_TRUE(Index(t)->IsHeaderChanged());
    t->FlushBuffers({});
    EXPECT_FALSE(Index(t)->IsHeaderChanged());
    // Both setters ran before the one flush, so together they add one change.
    EXPECT_EQ(t->GetIndexChangeCount(), changes + 1);
    const std::vector<uint8_t> disk = ReadFile("T.idx");
    ASSERT_GE(disk.size(), TTableFileHeader::kSize);
    const std::size_t n = static_cast<std::size_t>(c.slot);
    // Both lists hold 32 page numbers of four bytes. For slot 31 the root page is at 34 + 124 =
    // 158 and the param page at 162 + 124 = 286, which ends right before the changed flag at 290.
    EXPECT_EQ(GetLE32s(disk.data() + TTableFileHeader::kRootPages + 4 * n), c.root);
    EXPECT_EQ(GetLE32s(disk.data() + TTableFileHeader::kDataRootPages + 4 * n), c.param);
    std::vector<uint8_t> image(TTableFileHeader::kSize);
    t->GetIndexHeader(image.data());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), disk.begin()));
  }
  // Slots outside 0..31 hold nothing and change nothing.
  for (int slot : {-1, 32}) {
    SCOPED_TRACE(slot);
    // Without a range check, the root page of slot -1 would fall on byte 30, inside the next block
    // number, and that of slot 32 on byte 162, the param page of slot 0.
    t->SetIndexRootPage(slot, 44);
    t->SetIndexParamPage(slot, 45);
    EXPECT_EQ(t->GetIndexRootPage(slot), 0);
    EXPECT_EQ(t->GetIndexParamPage(slot), 0);
    EXPECT_FALSE(Index(t)->IsHeaderChanged());
  }
  // Setting the value already held marks nothing.
  t->SetIndexRootPage(1, 7);
  // Slot 1 has held root page 7 since the loop above, so this call changes nothing and must not
  // cause a header write.
  EXPECT_FALSE(Index(t)->IsHeaderChanged());
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, FreeListHeadsAnswerTheNextBlockWhenEmpty) {
  TDataTable* t = Create("T", SampleDefinition());
  struct {
    const char* what;
    std::function<void(int32_t)> set_head;
    std::function<int32_t()> free;
    std::function<uint32_t()> count;
    std::function<bool()> marked;
  } cases[] = {
      {"index pages", [&](int32_t n) { t->SetFreeIndexPageHead(n); },
       [&] { return t->GetFreeIndexPage(); }, [&] { return t->GetIndexPageCount(); },
       [&] { return Index(t)->IsHeaderChanged(); }},
      {"BLOB blocks", [&](int32_t n) { t->SetFreeBlobBlockHead(n); },
       [&] { return t->GetFreeBlobBlock(); }, [&] { return t->GetBlobBlockCount(); },
       [&] { return Blob(t)->IsHeaderChanged(); }},
  };
  // Pages and blocks follow the same rule: a head other than 0 is the answer, and an empty list
  // gives the number after the last one in use.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears all pending marks, so that the mark checked below can only come from set_head.
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    EXPECT_EQ(c.free(), static_cast<int32_t>(c.count() + 1));
    c.set_head(6);
    EXPECT_TRUE(c.marked());
    EXPECT_EQ(c.free(), 6);
    // Restores the empty list, so that the final flush does not write a head the test made up.
    c.set_head(0);
    EXPECT_EQ(c.free(), static_cast<int32_t>(c.count() + 1));
  }
  t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, IndexCountStaysWithinTheSecondarySlots) {
  TDataTable* t = Create("T", SampleDefinition());
  // The count covers secondary indexes only: a new table answers 0 although it has its default
  // primary index.
  EXPECT_EQ(t->GetIndexCount(), 0);
  EXPECT_TRUE(t->HasDefaultPrimaryIndex());
  EXPECT_FALSE(t->IndexNameExists("ByName"));
  struct {
    int set;
    int expected;
  } cases[] = {{3, 3}, {30, 30}, {31, 30}, {-4, 0}};
  // Values out of range are brought to the nearest end instead of being refused: 31 becomes 30 and
  // -4 becomes 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    t->SetIndexCount(c.set);
    EXPECT_EQ(t->GetIndexCount(), c.expected);
  }
  // Back to the stored count so that the table closes as it was made.
  t->SetIndexCount(0);
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, BlobHeaderIsCopiedOnlyWhenTheTableHasBlobFields) {
  TTableDefinition without = SampleDefinition();
  // The memo is the last field of the sample and its only BLOB field, so without it the table
  // needs no BLOB file.
  without.FieldDefs.pop_back();  // the memo field
  struct {
    const char* name;
    TTableDefinition def;
    bool has_blobs;
  } cases[] = {{"WithBlobs", SampleDefinition(), true}, {"NoBlobs", without, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDataTable* t = Create(c.name, c.def);
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    // The fill pattern shows whether GetBlobHeader wrote to the buffer at all; zeros could be
    // mistaken for header bytes.
    std::vector<uint8_t> image(TTableFileHeader::kSize, 0xA5);
    t->GetBlobHeader(image.data());
    if (c.has_blobs) {
      const std::vector<uint8_t> disk = ReadFile(std::string(c.name) + ".blb");
      ASSERT_GE(disk.size(), TTableFileHeader::kSize);
      EXPECT_TRUE(std::equal(image.begin(), image.end(), disk.begin()));
    } else {
      EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0xA5; }));
      // With no BLOB file behind them, the counter and the size answer 0 instead of raising an
      // error.
      EXPECT_EQ(t->GetBlobChangeCount(), 0u);
      EXPECT_EQ(t->GetBlobFileSize(), 0);
    }
    Close(t);
  }
}

TEST_F(TableHeaderAccessorsTest, IndexDefinitionsAreCheckedStoredAndRemoved) {
  TDataTable* t = Create("T", SampleDefinition());
  // Builds the image of a unique index on one field. The case table keeps the raw bytes, and a
  // descriptor is made from them again for each call.
  auto secondary = [](const std::string& name, int16_t field, uint16_t key_length) {
    TIndexDescriptor d;
    d.SetName(name);
    d.Data[TIndexDescriptor::kUnique] = 1;
    d.Data[TIndexDescriptor::kFieldCount] = 1;
    d.SetFieldNumber(1, field);
    d.SetKeyLength(key_length);
    return d.Data;
  };
  struct {
    const char* what;
    std::array<uint8_t, 768> image;
    uint16_t error;
  } cases[] = {
      {"by ID", secondary("ByID", 1, 5), 0},
      {"name taken", secondary("BYID", 1, 5), TARN_INDEXEXISTS},
      {"no name", secondary("", 1, 5), TARN_INDEXNAMEREQUIRED},
      {"BLOB key field", secondary("ByNotes", 4, 9), TARN_SEARCHCOLREQD},
      {"by born", secondary("ByBorn", 3, 5), 0},
  };
  // The order matters: "BYID" is refused only because "ByID" was stored by the first case and
  // names are compared without regard to case. Field 4 is the Notes memo, which cannot be a key.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = t->GetIndexCount();
    EXPECT_EQ(ErrorOf([&] { t->AddSecondaryIndexDef(TIndexDescriptor(c.image)); }), c.error);
    // A refused definition must leave the count as it was. ErrorOf answers 0 when nothing was
    // raised.
    EXPECT_EQ(t->GetIndexCount(), before + (c.error == 0 ? 1 : 0));
    if (c.error == 0) {
      // A new definition goes into the slot after the last one, so the count just raised is also
      // its slot number.
      const TIndexDescriptor stored(t->GetIndexDef(t->GetIndexCount()));
      EXPECT_EQ(stored.Name(), TIndexDescriptor(c.image).Name());
      EXPECT_TRUE(t->IndexNameExists(stored.Name()));
    }
  }
  EXPECT_TRUE(Index(t)->DefinitionsChanged());
  t->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  EXPECT_FALSE(Index(t)->DefinitionsChanged());
  const std::vector<uint8_t> disk = ReadFile("T.idx");
  ASSERT_GE(disk.size(), static_cast<std::size_t>(TIndexFile::kPagesOffset));
  // The definitions follow the header in slot order, 768 bytes each, with the primary index first.
  // Slot 1 therefore starts at 512 + 768 = 1280 and slot 2 at 2048.
  for (int slot = 1; slot <= 2; ++slot) {
    SCOPED_TRACE(slot);
    const std::array<uint8_t, 768>& image = t->GetIndexDef(slot).Data;
    EXPECT_TRUE(std::equal(image.begin(), image.end(),
                           disk.begin() + TTableFileHeader::kSize + 768 * slot));
  }
  // Removing the first secondary index moves the second into its slot.
  const std::string second = t->GetIndexDef(2).Name();
  t->DeleteIndexDef(1, true);
  EXPECT_EQ(t->GetIndexCount(), 1);
  EXPECT_EQ(t->GetIndexDef(1).Name(), second);
  EXPECT_FALSE(t->IndexNameExists("ByID"));
  t->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, PrimaryIndexIsDefinedOnceAndSlotsAreReplacedOrRenamed) {
  TDataTable* t = Create("T", SampleDefinition());
  TIndexDescriptor primary;
  primary.SetName("Ignored");
  primary.Data[TIndexDescriptor::kFieldCount] = 1;
  primary.SetFieldNumber(1, 1);
  primary.SetKeyLength(5);
  // Gives the slot a root page first, to show that defining the index drops it.
  t->SetIndexRootPage(0, 4);
  t->DefinePrimaryIndex(primary);
  EXPECT_FALSE(t->HasDefaultPrimaryIndex());
  const TIndexDescriptor stored(t->GetIndexDef(0));
  EXPECT_EQ(stored.Name(), "");  // the primary index has no name
  // The test never sets the unique flag on this descriptor; a primary index reads as unique all
  // the same.
  EXPECT_TRUE(stored.Unique());
  EXPECT_EQ(stored.FieldNumber(1), 1);
  EXPECT_EQ(t->GetIndexRootPage(0), 0);  // its old pages are gone
  // Only the default primary index can be replaced this way; once one is defined, a second attempt
  // raises an error.
  EXPECT_EQ(ErrorOf([&] { t->DefinePrimaryIndex(primary); }), TARN_PRIMARYKEYREDEFINE);

  TIndexDescriptor by_born;
  by_born.SetName("ByBorn");
  by_born.Data[TIndexDescriptor::kUnique] = 1;
  by_born.Data[TIndexDescriptor::kFieldCount] = 1;
  by_born.SetFieldNumber(1, 3);
  by_born.SetKeyLength(5);
  t->AddSecondaryIndexDef(by_born);
  t->SetIndexRootPage(1, 8);
  // Replacing a slot drops its root page even when the definition is the same as before, since the
  // old pages count as belonging to the replaced index.
  t->SetIndexDef(1, by_born);
  EXPECT_EQ(t->GetIndexRootPage(1), 0);

  TIndexDescriptor renamed = by_born;
  renamed.SetName("ByBirthday");
  renamed.SetFieldNumber(1, 2);
  // Takes over the new name and field number in place, without the slot being removed and added
  // again.
  t->UpdateIndexDefFields(1, renamed);
  const TIndexDescriptor updated(t->GetIndexDef(1));
  EXPECT_EQ(updated.Name(), "ByBirthday");
  EXPECT_EQ(updated.FieldNumber(1), 2);
  EXPECT_TRUE(t->IndexNameExists("BYBIRTHDAY"));
  // The old name must be free again, so that another index could take it.
  EXPECT_FALSE(t->IndexNameExists("ByBorn"));
  t->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  Close(t);
}

}  // namespace
}  // namespace tarn
