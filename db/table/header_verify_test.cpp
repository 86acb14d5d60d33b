// Crafted damage in the data, index and BLOB file headers gives the exact log
// lines of verification and repair, and a repaired table verifies clean.
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;
using TLines = std::vector<std::string>;

// Offset in the data file of the definition of field i. The definitions follow a 512-byte header
// at 768 bytes each and count from 1, so Field(3) is 512 + 768 * 2 = 2048.
constexpr std::size_t Field(int i) { return 512 + 768 * static_cast<std::size_t>(i - 1); }
// Offset in the index file of the definition in slot s. Slots count from 0, the primary index, so
// Slot(1) is 1280 and the full-text index in slot 31 lies at 512 + 768 * 31 = 24320.
constexpr std::size_t Slot(int s) { return 512 + 768 * static_cast<std::size_t>(s); }

// Gives a string as the headers store it, a length byte and then the characters: "ID" becomes 2,
// 'I', 'D'. The length must fit in one byte, so s may have at most 255 characters.
std::vector<uint8_t> Short(const std::string& s) {
  std::vector<uint8_t> v(s.size() + 1);
  v[0] = static_cast<uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) v[i + 1] = static_cast<uint8_t>(s[i]);
  return v;
}
// Low byte first, as the headers store numbers: 600 becomes 0x58, 0x02.
std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// One kind of damage with the exact log lines it must give, in order, first from verification and
// then from repair. The two lists can differ in length, because mending one finding can remove a
// later one.
struct TCase {
  const char* what;
  std::function<void(TableFilesTest&)> damage;
  TLines verify;
  TLines repair;
  // False when the repair must leave an error behind: the verification after reopening then has to
  // fail again.
  bool fixable = true;
  // False skips the CheckStructure expectation before the repair. It does not claim that the check
  // accepts the damage.
  bool check_refuses = true;
};

// Takes a damaged table through verification, repair, writing and reopening. A test sets
// definition_ and with_records_ first, since Run builds table T anew from them for each case.
class HeaderVerifyTest : public TableFilesTest {
 protected:
  // Verify-only, then repair, then write, reopen and verify again.
  void Run(const TCase& c, const std::function<TTableFile*(TDataTable*)>& file,
           const std::function<void(TDataTable*)>& after_repair = nullptr) {
    SCOPED_TRACE(c.what);
    CreateClosed("T", definition_);
    if (with_records_) AddRecords();
    // The damage goes into the closed files, so that Open reads it from disk like damage found in
    // use.
    c.damage(*this);
    TDataTable* t = Open("T");
    if (c.check_refuses) {
      EXPECT_NE(ErrorOf([&] { file(t)->CheckStructure(); }), 0);
    }
    // Verification without repair must not write. The bytes compared are those of the data file,
    // whichever file the case damages.
    const std::vector<uint8_t> untouched = ReadFile("T.dat");
    TLogCursor verify;
    EXPECT_FALSE(file(t)->VerifyHeader(&verify, false));
    EXPECT_EQ(verify.Lines, c.verify);
    EXPECT_EQ(ReadFile("T.dat"), untouched);
    TLogCursor repair;
    // The repair also returns false: the result tells whether errors were found, not whether they
    // were mended.
    EXPECT_FALSE(file(t)->VerifyHeader(&repair, true));
    EXPECT_EQ(repair.Lines, c.repair);
    // Runs between the repair and the flush, so what it changes is written together with the
    // mended header.
    if (after_repair) after_repair(t);
    // All three headers are forced out, so that the verification after reopening judges what the
    // repair left on disk and not what it left in memory.
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    Close(t);
    t = Open("T");
    TLogCursor again;
    // A mended table verifies as true. With fixable false the same call must still give false, and
    // its lines are not compared.
    EXPECT_EQ(file(t)->VerifyHeader(&again, false), c.fixable);
    if (c.fixable) {
      EXPECT_EQ(again.Lines, TLines{});
      EXPECT_EQ(ErrorOf([&] { file(t)->CheckStructure(); }), 0);
    }
    Close(t);
    // The next case creates T again in the same directory, so the files have to go first.
    db_->DeleteTable("T");
  }
  // Writes blocks 1 to 3 of the data file and three BLOB blocks. The counts matter: the cases
  // store 5 and 9 in the headers as values that cannot be right for three, and the BLOB test
  // computes a file size from them.
  void AddRecords() {
    TDataTable* t = Open("T");
    TBuffer* b = nullptr;
    for (uint32_t n = 1; n <= 3; ++n) {
      ASSERT_TRUE(Data(t)->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
      // Only the dirty mark makes the block count as written; its content does not matter to the
      // header tests.
      b->MarkDirty();
      Data(t)->ReleaseBuffer(b);
    }
    for (uint32_t n = 1; n <= 3; ++n) {
      TBlock* block = nullptr;
      ASSERT_TRUE(Blob(t)->AllocateBlock(nullptr, block));
      block->WriteData(0, 1, "x");
      Blob(t)->ReleaseBuffer(block);
    }
    // The forced flush puts the new counts into the headers on disk before a case patches them.
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
    Close(t);
  }
  TTableDefinition definition_ = SampleDefinition();
  bool with_records_ = false;
};

// These three pick the file Run works on. The table owns the file, so the pointer must be fetched
// again after each reopening, which is why Run takes a function and not a pointer.
TTableFile* DataOf(TDataTable* t) { return t->DataFile.get(); }
TTableFile* IndexOf(TDataTable* t) { return t->IndexFile.get(); }
TTableFile* BlobOf(TDataTable* t) { return t->BlobFile.get(); }

// Damage that can be mended while the table holds records, because no case changes the record
// size.
TEST_F(HeaderVerifyTest, DataFileFindingsAndRepairs) {
  with_records_ = true;
  const std::string r = ", error fixed";
  const std::string long_name(70, 'A');
  // Verification names both fields of a duplicate pair, while the repair gives one line: once the
  // first field has a new name, the second is no longer a duplicate.
  const TCase cases[] = {
      {"duplicate names", [](TableFilesTest& f) { f.Patch("T.dat", Field(2) + 2, Short("ID")); },
       {"Invalid field name (duplicate) for field ID in table header",
        "Invalid field name (duplicate) for field ID in table header"},
       {"Invalid field name (duplicate) for field ID in table header" + r}},
      {"blank name", [](TableFilesTest& f) { f.Patch("T.dat", Field(4) + 2, {0}); },
       {"Invalid field name (blank) for field # 4 in table header"},
       {"Invalid field name (blank) for field # 4 in table header" + r}},
      {"first character", [](TableFilesTest& f) { f.Patch("T.dat", Field(3) + 2, Short("9Lives")); },
       {"Invalid field name (first character) for field 9Lives in table header"},
       {"Invalid field name (first character) for field 9Lives in table header" + r}},
      {"too long",
       [&](TableFilesTest& f) {
         // The stored name has 70 characters, but the log line carries only its first 60.
         std::vector<uint8_t> name = Short(long_name);
         f.Patch("T.dat", Field(2) + 2, name);
       },
       {"Invalid field name (too long) for field " + long_name.substr(0, 60) + " in table header"},
       {"Invalid field name (too long) for field " + long_name.substr(0, 60) + " in table header" + r}},
      {"length on an INTEGER, decimals, default, number",
       [](TableFilesTest& f) {
         // Four errors in one definition: a length of 4 and 2 decimals on an INTEGER, a default
         // that is no number, and number 7 in the first place. The lines come in the order of the
         // checks, not of these patches.
         f.Patch("T.dat", Field(1) + 166, Le16(4));
         f.Patch("T.dat", Field(1) + 168, {2});
         f.Patch("T.dat", Field(1) + 378, Short("abc"));
         f.Patch("T.dat", Field(1), Le16(7));
       },
       {"Invalid field length for field ID in table header",
        "Invalid default value for field ID in table header",
        "Invalid field decimals for field ID in table header",
        "Invalid field number for field ID in table header"},
       {"Invalid field length for field ID in table header" + r,
        "Invalid default value for field ID in table header" + r,
        "Invalid field decimals for field ID in table header" + r,
        "Invalid field number for field ID in table header" + r}},
      {"partial record, count, free pointer, BLOB count",
       [](TableFilesTest& f) {
         // The file is read and written back whole before the patches, since writing these bytes
         // later would undo them. The 10 extra bytes are less than a record and leave the file
         // unaligned.
         std::vector<uint8_t> all = f.ReadFile("T.dat");
         all.resize(all.size() + 10, 0x33);
         f.WriteFile("T.dat", all);
         // The header now claims 5 records where the file holds 3, a free list starting at record
         // 9, and no BLOB fields.
         f.Patch("T.dat", 29, Le32(5));
         f.Patch("T.dat", 25, Le32(9));
         f.Patch("T.dat", 49, Le16(0));
       },
       {"Physical records not aligned on even record size boundaries", "Physical record count not correct",
        "Invalid next free record pointer", "Invalid BLOB field count in table header"},
       {"Physical records not aligned on even record size boundaries" + r, "Physical record count not correct" + r,
        "Invalid next free record pointer" + r, "Invalid BLOB field count in table header" + r}},
  };
  for (const TCase& c : cases) Run(c, DataOf);
}

// Mends that change the record size apply to a table without records.
TEST_F(HeaderVerifyTest, DataFileLayoutRepairsOnAnEmptyTable) {
  const std::string r = ", error fixed";
  // One wrong length spreads: fields stored after the damaged one have wrong offsets, and the
  // record length is wrong too. Damage to Name therefore reports Born and Notes, while damage to
  // Born reports only Notes.
  const TCase cases[] = {
      {"VARCHAR(600)", [](TableFilesTest& f) { f.Patch("T.dat", Field(2) + 166, Le16(600)); },
       {"Invalid field length for field Name in table header (600)",
        "Invalid field offset for field Born in table header",
        "Invalid field offset for field Notes in table header",
        "Invalid physical record length in table header"},
       {"Invalid field length for field Name in table header (600), error fixed",
        "Invalid field offset for field Born in table header" + r,
        "Invalid field offset for field Notes in table header" + r,
        "Invalid physical record length in table header" + r}},
      {"unknown type", [](TableFilesTest& f) { f.Patch("T.dat", Field(3) + 164, {0}); },
       {"Invalid field data type (Unknown) for field Born in table header",
        "Invalid field offset for field Notes in table header",
        "Invalid physical record length in table header"},
       {"Invalid field data type (Unknown) for field Born in table header, error cannot be fixed",
        "Invalid field offset for field Notes in table header" + r,
        "Invalid physical record length in table header" + r},
       false},
  };
  // with_records_ stays false here, so there are no stored records that a new record size could
  // cut wrongly.
  for (const TCase& c : cases) Run(c, DataOf);
}

// A definition whose record size does not fit the records in the file is
// reported and left alone: the repair never cuts the file or re-slices records.
TEST_F(HeaderVerifyTest, RepairLeavesATableWhoseDefinitionsDoNotFitTheFile) {
  const std::string unfit = "Record layout in table header does not fit the table file";
  // Needs no list of repair lines, as they follow from the verify lines: the same text, with a
  // suffix on the last one.
  struct TUnfit {
    const char* what;
    std::function<void(TableFilesTest&)> damage;
    TLines verify;
  };
  const TUnfit cases[] = {
      {"field count 4 read as 3", [](TableFilesTest& f) { f.Patch("T.dat", 47, Le16(3)); },
       {"Invalid physical record length in table header",
        "Physical records not aligned on even record size boundaries",
        "Physical record count not correct", "Invalid BLOB field count in table header", unfit}},
      {"VARCHAR(600) over ten records",
       [](TableFilesTest& f) { f.Patch("T.dat", Field(2) + 166, Le16(600)); },
       {"Invalid field length for field Name in table header (600)",
        "Invalid field offset for field Born in table header",
        "Invalid field offset for field Notes in table header",
        "Invalid physical record length in table header", unfit}},
  };
  for (const TUnfit& c : cases) {
    SCOPED_TRACE(c.what);
    CreateClosed("T", SampleDefinition());
    TDataTable* t = Open("T");
    // Ten records fix the size of the file, so a record length computed from the damaged
    // definitions can be held against it.
    for (uint32_t n = 1; n <= 10; ++n) PutRecord(t, n, static_cast<uint8_t>(n));
    Close(t);
    c.damage(*this);
    // Taken after the damage, because the repair must leave exactly these bytes and not those of
    // the sound table.
    const std::vector<uint8_t> damaged = ReadFile("T.dat");
    t = Open("T");
    TLogCursor verify, repair;
    EXPECT_FALSE(Data(t)->VerifyHeader(&verify, false));
    EXPECT_EQ(verify.Lines, c.verify);
    EXPECT_FALSE(Data(t)->VerifyHeader(&repair, true));
    TLines expected = c.verify;
    // Only the closing line about the layout gets a suffix. The findings before it are repeated
    // without ", error fixed", as none of them is mended.
    expected.back() += ", error cannot be fixed";
    EXPECT_EQ(repair.Lines, expected);
    // Neither change mark may be set, or a later flush would write definitions that do not fit the
    // records.
    EXPECT_FALSE(Data(t)->IsHeaderChanged());
    EXPECT_FALSE(Data(t)->DefinitionsChanged());
    t->FlushBuffers({});
    Close(t);
    EXPECT_EQ(ReadFile("T.dat"), damaged);
    db_->DeleteTable("T");
  }
}

// A repair keeps each file as it found it under the table's backup name.
TEST_F(HeaderVerifyTest, RepairKeepsTheOriginalFilesUnderTheirBackupNames) {
  CreateClosed("T", SampleDefinition());
  AddRecords();
  // Each file gets damage of its own: a partial record in the data file, and free pointers in the
  // index and BLOB files that name no block.
  std::vector<uint8_t> data = ReadFile("T.dat");
  data.resize(data.size() + 10, 0x33);
  WriteFile("T.dat", data);
  Patch("T.idx", 25, Le32(3));
  Patch("T.blb", 25, Le32(9));
  // Read after the damage: a backup has to hold the file as the repair met it, errors included.
  const std::vector<uint8_t> originals[] = {ReadFile("T.dat"), ReadFile("T.idx"), ReadFile("T.blb")};
  WriteFile("T.dbk", {1, 2, 3});  // an older backup is replaced
  TDataTable* t = Open("T");
  for (TTableFile* f : {DataOf(t), IndexOf(t), BlobOf(t)}) {
    TLogCursor log;
    EXPECT_FALSE(f->VerifyHeader(&log, true));
  }
  // Emptying the index file after the repair must not touch its backup, which is compared below
  // with the bytes from before.
  t->IndexFile->ResetToEmpty();
  t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  Close(t);
  // In the same order as originals: the data, index and BLOB file.
  const char* backups[] = {"T.dbk", "T.ibk", "T.bbk"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(backups[i]);
    EXPECT_EQ(ReadFile(backups[i]), originals[i]);
  }
  // Shows that the data file itself was changed, so the backup is more than a copy of an untouched
  // file.
  EXPECT_NE(ReadFile("T.dat"), originals[0]);
}

// Any number of equal field names is mended in one pass: one line a field,
// distinct names after it, the record size untouched.
TEST_F(HeaderVerifyTest, DuplicateNameRepairEndsWithDistinctNames) {
  TTableDefinition def = SampleDefinition();
  def.FieldDefs.clear();
  for (int i = 1; i <= 1024; ++i)
    def.FieldDefs.push_back(MakeField(static_cast<int16_t>(i), "F" + std::to_string(i),
                                      TEngineDataType::Integer));
  // The offsets have to suit the 1,024 INTEGER fields before the table is created, so that the
  // names are the only errors found.
  ComputeFieldOffsets(def.FieldDefs);
  CreateClosed("T", def);
  std::vector<uint8_t> all = ReadFile("T.dat");
  const std::vector<uint8_t> a = Short("A");
  // All the names are changed in memory and written at once. "A" takes 2 bytes, its length and one
  // character, and the rest of each old name stays behind it unused.
  for (int i = 1; i <= 1024; ++i) std::memcpy(&all[Field(i) + 2], a.data(), a.size());
  WriteFile("T.dat", all);
  TDataTable* t = Open("T");
  TLogCursor verify, repair, again;
  EXPECT_FALSE(Data(t)->VerifyHeader(&verify, false));
  // Each of the 1,024 fields shares its name with others and is reported.
  EXPECT_EQ(verify.Lines.size(), 1024u);
  EXPECT_FALSE(Data(t)->VerifyHeader(&repair, true));
  // One line fewer than the verification: fields 1 to 1023 are renamed in turn, and by then the
  // last "A" stands alone and keeps its name.
  EXPECT_EQ(repair.Lines.size(), 1023u);
  EXPECT_EQ(Data(t)->GetFieldDefAt(1)->Name(), "_1A");
  EXPECT_EQ(Data(t)->GetFieldDefAt(1024)->Name(), "A");
  EXPECT_EQ(ErrorOf([&] { Data(t)->CheckHeader(); }), 0);
  // Verified without reopening, so the mended definitions in memory must already be consistent.
  EXPECT_TRUE(Data(t)->VerifyHeader(&again, false));
  Close(t);
}

// Names are compared without regard to case, so "A" and "a" are duplicates. The usual new name for
// field 1, "_1A", belongs to field 3, and the prefix is therefore put on again to give "_1_1A".
TEST_F(HeaderVerifyTest, DuplicateNameRepairAvoidsNamesThatAreTaken) {
  CreateClosed("T", SampleDefinition());
  Patch("T.dat", Field(1) + 2, Short("A"));
  Patch("T.dat", Field(2) + 2, Short("a"));
  Patch("T.dat", Field(3) + 2, Short("_1A"));
  TDataTable* t = Open("T");
  TLogCursor log;
  Data(t)->VerifyHeader(&log, true);
  // Field 2 gives no line, because it is unique once field 1 has been renamed.
  EXPECT_EQ(log.Lines, TLines{"Invalid field name (duplicate) for field A in table header, error fixed"});
  EXPECT_EQ(Data(t)->GetFieldDefAt(1)->Name(), "_1_1A");
  EXPECT_EQ(Data(t)->GetFieldDefAt(2)->Name(), "a");
  EXPECT_EQ(Data(t)->GetFieldDefAt(3)->Name(), "_1A");
  EXPECT_EQ(ErrorOf([&] { Data(t)->CheckHeader(); }), 0);
  Close(t);
}

// Of two equal names the earlier field gives way: field 1 becomes "_1ID" and field 2 stays "ID". A
// blank name has nothing to put a prefix on and gets one made from the field's number.
TEST_F(HeaderVerifyTest, DuplicateFieldNameRepairKeepsAValidName) {
  CreateClosed("T", SampleDefinition());
  Patch("T.dat", Field(2) + 2, Short("ID"));
  Patch("T.dat", Field(4) + 2, {0});
  TDataTable* t = Open("T");
  TLogCursor log;
  Data(t)->VerifyHeader(&log, true);
  EXPECT_EQ(Data(t)->GetFieldDefAt(1)->Name(), "_1ID");
  EXPECT_EQ(Data(t)->GetFieldDefAt(2)->Name(), "ID");
  EXPECT_EQ(Data(t)->GetFieldDefAt(4)->Name(), "Repaired_Fld4");
  EXPECT_EQ(ErrorOf([&] { Data(t)->CheckHeader(); }), 0);
  Close(t);
}

// A repair of a sound header logs nothing and returns true, but still marks the header and the
// definitions as changed, so a true result does not mean that there is nothing to write.
TEST_F(HeaderVerifyTest, CleanDataHeaderAndRepairAlwaysResetsTheFreeList) {
  CreateClosed("T", SampleDefinition());
  TDataTable* t = Open("T");
  TLogCursor log;
  EXPECT_TRUE(Data(t)->VerifyHeader(&log, false));
  EXPECT_TRUE(Data(t)->VerifyHeader(&log, true));
  EXPECT_TRUE(log.Lines.empty());
  EXPECT_TRUE(Data(t)->IsHeaderChanged());
  EXPECT_TRUE(Data(t)->DefinitionsChanged());
  EXPECT_EQ(ErrorOf([&] { Data(t)->CheckHeader(); }), 0);
  // The locale is tested through CheckHeader alone, on the header in memory.
  Data(t)->Header().Put32(TTableFileHeader::kLocaleID, 0x7FFF);  // no such locale
  EXPECT_EQ(ErrorOf([&] { Data(t)->CheckHeader(); }), TARN_CANNOTLOADLDDRV);
  // The header is already marked as changed, so a usable locale takes the place of the missing one
  // before the table is closed.
  Data(t)->Header().Put32(TTableFileHeader::kLocaleID, 0);
  Close(t);
}

// Within a slot the patches hit the name at 0, the key length at 61, the number of key fields at
// 130 and the list of 16-bit field numbers at 259.
TEST_F(HeaderVerifyTest, IndexFileFindingsAndRepairs) {
  TIndexDescriptor by_id, by_name, by_born;
  by_id.SetName("ByID");
  by_name.SetName("ByName");
  by_born.SetName("ByBorn");
  for (TIndexDescriptor* d : {&by_id, &by_name, &by_born}) d->Data[TIndexDescriptor::kFieldCount] = 1;
  by_id.Data[TIndexDescriptor::kUnique] = 1;
  by_id.SetFieldNumber(1, 1);
  // Key lengths depend on uniqueness. A unique index on the INTEGER field takes 5 bytes; the other
  // two are not unique and take 26 and 9, which is 4 more than the 22 and 5 of unique indexes on
  // the same fields.
  by_id.SetKeyLength(5);
  by_name.SetFieldNumber(1, 2);
  by_name.SetKeyLength(26);
  by_born.SetFieldNumber(1, 3);
  by_born.SetKeyLength(9);
  definition_.SecondaryIndexCount = 3;
  definition_.IndexDefs[1] = by_id.Data;
  definition_.IndexDefs[2] = by_name.Data;
  definition_.IndexDefs[3] = by_born.Data;
  const std::string r = ", error fixed";
  // A key field list of sixteen entries, each naming field 2. At 22 bytes a field this makes a key
  // of 16 * 22 = 352 bytes.
  std::vector<uint8_t> sixteen;
  for (int k = 0; k < 16; ++k) {
    auto v = Le16(2);
    sixteen.insert(sixteen.end(), v.begin(), v.end());
  }
  const TCase cases[] = {
      {"field list 3, 0, 1",
       [](TableFilesTest& f) {
         // Three field numbers, 3, 0 and 1, with the count raised to match. The repair takes the 0
         // out of the list, after which the key size and the field count have to be set right as
         // well.
         f.Patch("T.idx", Slot(1) + 259, {3, 0, 0, 0, 1, 0});
         f.Patch("T.idx", Slot(1) + 130, {3});
       },
       {"Invalid field number 0 in index ByID", "Invalid key size of 5 for index ByID",
        "Invalid key field count of 3 for index ByID"},
       {"Invalid field number 0 in index ByID, error fixed and field removed from index",
        "Invalid key size of 5 for index ByID" + r, "Invalid key field count of 3 for index ByID" + r}},
      {"unknown field number",
       [](TableFilesTest& f) { f.Patch("T.idx", Slot(3) + 259, Le16(0xFFF0)); },
       {"Invalid field number 65520 in index ByBorn", "Invalid key size of 0 for index ByBorn",
        "Invalid key size of 9 for index ByBorn", "Invalid key field count of 1 for index ByBorn"},
       {"Invalid field number 65520 in index ByBorn, error fixed and field removed from index",
        "Invalid key size of 0 for index ByBorn, error fixed and index removed",
        "Invalid key field count of 1 for index ByBorn" + r}},
      {"stored key length 9 on a unique INTEGER index",
       [](TableFilesTest& f) { f.Patch("T.idx", Slot(1) + 61, Le16(9)); },
       {"Invalid key size of 9 for index ByID"}, {"Invalid key size of 9 for index ByID" + r}, true, false},
      {"too big for three keys a page",
       [&](TableFilesTest& f) {
         // List and count must be patched together, since the count decides how many entries of
         // the list are used.
         f.Patch("T.idx", Slot(2) + 259, sixteen);
         f.Patch("T.idx", Slot(2) + 130, {16});
       },
       {"Invalid key size of 352 for index ByName", "Invalid key size of 26 for index ByName"},
       {"Invalid key size of 352 for index ByName, error fixed and index removed"}},
      {"named primary, duplicate and bad names",
       [](TableFilesTest& f) {
         // The primary index has no name, so giving it one is an error. Slot 2 takes the name of
         // slot 1, and "9X" starts with a digit.
         f.Patch("T.idx", Slot(0), Short("Prim"));
         f.Patch("T.idx", Slot(2), Short("ByID"));
         f.Patch("T.idx", Slot(3), Short("9X"));
       },
       {"Invalid primary index definition", "Duplicate index name for index ByID",
        "Duplicate index name for index ByID", "Invalid index name for index 9X"},
       {"Invalid primary index definition" + r, "Duplicate index name for index ByID" + r,
        "Invalid index name for index 9X" + r}},
      {"primary without key fields",
       [](TableFilesTest& f) {
         // The index name at the end of these lines is blank because the primary index has none.
         // The repair replaces the whole definition, so the two lines about its size do not come
         // up again.
         f.Patch("T.idx", Slot(0) + 259, Le16(0));
         f.Patch("T.idx", Slot(0) + 130, {0});
       },
       {"Invalid primary index definition", "Invalid key size of 0 for index ",
        "Invalid key size of 5 for index "},
       {"Invalid primary index definition" + r}},
      {"full-text definition and pointers",
       [](TableFilesTest& f) {
         f.Patch("T.idx", Slot(31) + 61, Le16(60));
         // The table has no records, and the pointers name pages 3, 5 and 2. Root pages start at
         // 34 and data root pages at 162, 4 bytes a slot, so slot 1 has its root at 38 and slot 31
         // its data root at 286.
         f.Patch("T.idx", 25, Le32(3));
         f.Patch("T.idx", 34 + 4 * 1, Le32(5));
         f.Patch("T.idx", 162 + 4 * 31, Le32(2));
       },
       {"Invalid free index page pointer", "Invalid root page pointer for index ByID",
        "Invalid index definition for index Sys Text", "Invalid data root page pointer for index Sys Text"},
       {"Invalid free index page pointer" + r, "Invalid root page pointer for index ByID" + r,
        "Invalid index definition for index Sys Text" + r,
        "Invalid data root page pointer for index Sys Text" + r}},
  };
  // The table repair empties the index file after this step.
  auto reset = [](TDataTable* t) { t->IndexFile->ResetToEmpty(); };
  for (const TCase& c : cases) Run(c, IndexOf, reset);
}

// Slot 1 gets the 352-byte key of sixteen times field 2 and must go. The index in slot 2 then has
// to move to slot 1, so that the slots in use stay without a gap.
TEST_F(HeaderVerifyTest, IndexRepairRemovesOversizedIndexAndMovesLaterOnesDown) {
  TIndexDescriptor a, b;
  a.SetName("Wide");
  b.SetName("Next");
  a.Data[TIndexDescriptor::kUnique] = b.Data[TIndexDescriptor::kUnique] = 1;
  a.Data[TIndexDescriptor::kFieldCount] = 1;
  b.Data[TIndexDescriptor::kFieldCount] = 1;
  a.SetFieldNumber(1, 2);
  a.SetKeyLength(22);
  b.SetFieldNumber(1, 3);
  b.SetKeyLength(5);
  definition_.SecondaryIndexCount = 2;
  definition_.IndexDefs[1] = a.Data;
  definition_.IndexDefs[2] = b.Data;
  CreateClosed("T", definition_);
  std::vector<uint8_t> list;
  // The bytes 2, 0 are field number 2, low byte first.
  for (int k = 0; k < 16; ++k) list.insert(list.end(), {2, 0});
  Patch("T.idx", Slot(1) + 259, list);
  Patch("T.idx", Slot(1) + 130, {16});
  TDataTable* t = Open("T");
  TLogCursor log;
  EXPECT_FALSE(Index(t)->VerifyHeader(&log, true));
  // Count and slot are checked together: a removal that lowered the count but left "Next" in slot
  // 2 would lose it.
  EXPECT_EQ(Index(t)->GetIndexCount(), 1);
  EXPECT_EQ(Index(t)->GetIndexDef(1).Name(), "Next");
  Close(t);
}

// The name of the full-text index is compared without regard to case, so "SYS TEXT" passes for
// "Sys Text".
TEST_F(HeaderVerifyTest, FullTextNameInOtherCaseIsNotReported) {
  CreateClosed("T", SampleDefinition());
  Patch("T.idx", Slot(31), Short("SYS TEXT"));
  TDataTable* t = Open("T");
  TLogCursor log;
  EXPECT_TRUE(Index(t)->VerifyHeader(&log, false));
  EXPECT_TRUE(log.Lines.empty());
  Close(t);
}

// The BLOB header keeps its free pointer at 25 and its block count at 29, the same places as in
// the data file.
TEST_F(HeaderVerifyTest, BlobFileFindingsAndRepairs) {
  with_records_ = true;
  const TCase cases[] = {
      {"partial block and count",
       [](TableFilesTest& f) {
         std::vector<uint8_t> all = f.ReadFile("T.blb");
         all.resize(all.size() + 10, 0x44);
         f.WriteFile("T.blb", all);
         // The file holds three blocks, so a count of 5 is wrong whatever becomes of the 10 extra
         // bytes.
         f.Patch("T.blb", 29, Le32(5));
       },
       {"BLOB blocks not aligned on even block size boundaries", "Physical BLOB block count not correct"},
       {"BLOB blocks not aligned on even block size boundaries, error fixed",
        "Physical BLOB block count not correct, error fixed"},
       true,
       false},
      {"free pointer", [](TableFilesTest& f) { f.Patch("T.blb", 25, Le32(9)); },
       {"Invalid free BLOB block pointer in header"}, {"Invalid free BLOB block pointer in header, error fixed"}},
  };
  // Each run ends by deleting T, which lets the test create it once more below.
  for (const TCase& c : cases) Run(c, BlobOf);
  EXPECT_TRUE(true);
  // After the repair of the first case the file lost exactly its 10 trailing bytes.
  CreateClosed("T", definition_);
  AddRecords();
  std::vector<uint8_t> all = ReadFile("T.blb");
  all.resize(all.size() + 10, 0x44);
  WriteFile("T.blb", all);
  TDataTable* t = Open("T");
  TLogCursor log;
  Blob(t)->VerifyHeader(&log, true);
  // Read before any flush, so the repair itself must have cut the file: 512 bytes of header and
  // three blocks of 512 make 2048, down from 2058.
  EXPECT_EQ(ReadFile("T.blb").size(), 512u + 3 * 512);
  EXPECT_EQ(Blob(t)->GetBlockCount(), 3u);
  Close(t);
}

}  // namespace
}  // namespace tarn
