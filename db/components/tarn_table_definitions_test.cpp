/*
 * Creates tables from field and index definitions with one TTarnTable and reads them back, as a
 * rule through a second component on the same table, so the compared values come from the stored
 * table and not from the creator's lists. Some tests also add records, to show that index order,
 * default values and letter case take effect. Refused definitions are checked twice: by the
 * message or error code, and by Exists, which must stay false. The last test follows an in-memory
 * table through opening and closing at design time.
 */
#include <gtest/gtest.h>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/table/data_cursor.h"
#include "platform/data/field.h"

namespace tarn {
namespace {

using namespace data;

// Most tests work on the Contacts table. Components made by NewTable with the same table name see
// the same stored table.
class TableDefinitionsTest : public WorkTablesTest {
 protected:
  // The first argument is the component's name, which is why the expected messages begin with
  // "tblA: ".
  TTarnTable* NewTable(const std::string& name = "Contacts") {
    return WorkTable("tblA", name);
  }
  // Contacts: Code, Name, City, Created.
  static void AddFields(TTarnTable& t) {
    const std::vector<std::pair<std::string, TFieldType>> fields = {
        {"Code", ftInteger}, {"Name", ftString}, {"City", ftString}, {"Created", ftDateTime}};
    for (const auto& [name, type] : fields) {
      TFieldDefValues v;
      v.Name = name;
      v.DataType = type;
      // Just the string fields need a length; the integer and date types take none from the
      // definition.
      v.Size = type == ftString ? 30 : 0;
      t.FieldDefs().Add(v);
    }
  }
  // Holds copies, so the rows stay valid when the component's definitions are cleared or read
  // again.
  struct IndexRow {
    std::string Name, Fields, DescFields;
    TIndexOptions Options;
    TIndexCompression Compression;
  };
  // Needs no open dataset, because reading the definitions uses a cursor of its own. Row 0 is the
  // primary index, and the secondary ones follow in slot order.
  static std::vector<IndexRow> ReadBack(TTarnTable& t) {
    std::vector<IndexRow> rows;
    t.IndexDefs().Update();
    for (int i = 0; i < t.IndexDefs().Count(); ++i) {
      TTarnIndexDef* d = t.IndexDefs().Items(i);
      rows.push_back({d->Name(), d->Fields(), d->DescFields(), d->Options(), d->Compression()});
    }
    return rows;
  }

};

// Covers a round trip through MakeIndexDescriptor and UpdateIndexDefs for three kinds of index.
// The primary comes back without its name "PK", while the secondary indexes keep theirs.
TEST_F(TableDefinitionsTest, UserPrimaryDescendingDupByteAndCaseInsensitiveFullIndexesReadBack) {
  TTarnTable* t = NewTable();
  AddFields(*t);
  t->IndexDefs().Add("PK", "Code", {ixPrimary, ixUnique});
  t->IndexDefs().Add("ByCreated", "Created", {ixDescending}, "Created", icDuplicateByte);
  t->IndexDefs().Add("ByName", "Name;City", {ixCaseInsensitive}, "", icFull);
  t->CreateTable();

  TTarnTable* reader = NewTable();
  reader->Open();
  const std::vector<IndexRow> rows = ReadBack(*reader);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "") << "the primary index is known by its place";
  EXPECT_EQ(rows[0].Fields, "Code");
  EXPECT_EQ(rows[0].Options, (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_EQ(rows[1].Name, "ByCreated");
  EXPECT_EQ(rows[1].DescFields, "Created");
  EXPECT_EQ(rows[1].Options, (TIndexOptions{ixDescending}));
  EXPECT_EQ(rows[1].Compression, icDuplicateByte);
  EXPECT_EQ(rows[2].Name, "ByName");
  EXPECT_EQ(rows[2].Fields, "Name;City");
  EXPECT_EQ(rows[2].Options, (TIndexOptions{ixCaseInsensitive}));
  EXPECT_EQ(rows[2].Compression, icFull);
  EXPECT_FALSE(reader->StoreDefs()) << "definitions read from the table do not count as the user's";

  // The descending index orders newest first.
  for (int i = 1; i <= 3; ++i) {
    reader->Append();
    reader->FieldByName("Code")->SetAsInteger(i);
    reader->FieldByName("Created")->SetAsDateTime(45000.0 + i);
    reader->Post();
  }
  reader->SetIndexName("ByCreated");
  reader->First();
  // Code 3 has the latest date, 45003, so it leads in a descending index. Ascending order would
  // give 1.
  EXPECT_EQ(reader->FieldByName("Code")->AsInteger(), 3);
}

// Guards the rule that ixDescending without descending names applies to the whole key, which two
// records with an equal date make visible.
TEST_F(TableDefinitionsTest, ADescendingIndexWithoutNamedDescendingFieldsSortsDescending) {
  TTarnTable* t = NewTable();
  AddFields(*t);
  t->IndexDefs().Add("PK", "Code", {ixPrimary, ixUnique});
  t->IndexDefs().Add("ByCreated", "Created;Code", {ixDescending});
  t->CreateTable();
  TTarnTable* reader = NewTable();
  reader->Open();
  // Codes 2 and 4 share 45001, so the second key field decides between them.
  const std::vector<std::pair<int, double>> rows = {{1, 45002.0}, {2, 45001.0}, {3, 45003.0}, {4, 45001.0}};
  for (const auto& row : rows) {
    reader->Append();
    reader->FieldByName("Code")->SetAsInteger(row.first);
    reader->FieldByName("Created")->SetAsDateTime(row.second);
    reader->Post();
  }
  reader->SetIndexName("ByCreated");
  std::vector<int> order;
  for (reader->First(); !reader->Eof(); reader->Next()) order.push_back(reader->FieldByName("Code")->AsInteger());
  // The dates put 3 (45003) and 1 (45002) first; the tie at 45001 goes to 4 before 2. If just the
  // first key field were descending, the end would be 2, 4.
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 2})) << "every key field descending";
}

// CreateTable puts the default primary index in slot 0, and its key reads back under the reserved
// name RecordID, although no such field was defined.
TEST_F(TableDefinitionsTest, WithoutIndexDefinitionsTheDefaultPrimaryIndexUsesTheRecordIdentity) {
  TTarnTable* t = NewTable();
  AddFields(*t);
  t->CreateTable();
  const std::vector<IndexRow> rows = ReadBack(*NewTable());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "");
  EXPECT_EQ(rows[0].Fields, "RecordID");
  EXPECT_TRUE(rows[0].Options.Contains(ixPrimary));
}

// The primary definition must move to the front while the other two keep their order.
TEST_F(TableDefinitionsTest, LonePrimaryDefinitionPlacedThirdBecomesPrimary) {
  TTarnTable* t = NewTable();
  AddFields(*t);
  t->IndexDefs().Add("ByName", "Name", {});
  t->IndexDefs().Add("ByCity", "City", {});
  t->IndexDefs().Add("PK", "Code", {ixPrimary, ixUnique});
  t->CreateTable();
  const std::vector<IndexRow> rows = ReadBack(*NewTable());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Fields, "Code");
  EXPECT_TRUE(rows[0].Options.Contains(ixPrimary));
  EXPECT_EQ(rows[1].Name, "ByName");
  EXPECT_EQ(rows[2].Name, "ByCity");
  EXPECT_FALSE(rows[1].Options.Contains(ixPrimary) || rows[2].Options.Contains(ixPrimary));
}

// Four refusals, each on definitions that fail for one reason: two primaries, an unknown key
// field, too many fields and too many indexes.
TEST_F(TableDefinitionsTest, RefusedDefinitionsCreateNothing) {
  TTarnTable* t = NewTable();
  AddFields(*t);
  t->IndexDefs().Add("PK", "Code", {ixPrimary, ixUnique});
  t->IndexDefs().Add("PK2", "Name", {ixPrimary, ixUnique});
  EXPECT_EQ(MessageOf([&] { t->CreateTable(); }), "tblA: Only one primary index allowed per table");
  EXPECT_FALSE(t->Exists());

  // The two primaries must go first, or their error would hide the one about the unknown field.
  t->IndexDefs().Clear();
  t->IndexDefs().Add("ByTown", "Town", {});
  EXPECT_EQ(MessageOf([&] { t->CreateTable(); }), "tblA: Field 'Town' not found");
  EXPECT_FALSE(t->Exists());

  TTarnTable* many = NewTable("Wide");
  for (int i = 0; i < 1025; ++i) {
    TFieldDefValues v;
    v.Name = "F" + std::to_string(i);
    v.DataType = ftInteger;
    many->FieldDefs().Add(v);
  }
  try {
    many->CreateTable();
    // FAIL leaves the test function at once, so the checks further down do not run after it.
    FAIL() << "1,025 fields were accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_FLDLIMIT);
  }
  EXPECT_FALSE(many->Exists());

  TTarnTable* indexed = NewTable("Indexed");
  AddFields(*indexed);
  // Without a primary among them, the default one is added, which makes 32 regular indexes and
  // exceeds the limit. Using the same field for them all is no obstacle.
  for (int i = 0; i < 31; ++i) indexed->IndexDefs().Add("I" + std::to_string(i), "Code", {});
  try {
    indexed->CreateTable();
    FAIL() << "31 secondary indexes were accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_INDEXLIMIT);
  }
  EXPECT_FALSE(indexed->Exists());
}

// The definitions are still in place for the second call, so it gets past the checks on them and
// is refused by the engine.
TEST_F(TableDefinitionsTest, CreatingAnExistingTableRaisesTableExists) {
  TTarnTable* t = NewTable();
  AddFields(*t);
  t->CreateTable();
  try {
    t->CreateTable();
    FAIL() << "the table was created twice";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_TABLEEXISTS);
  }
}

TEST_F(TableDefinitionsTest, FieldDefinitionsCarryDefaultsLimitsAndDescriptions) {
  TTarnTable* t = NewTable();
  TFieldDefValues v;
  v.Name = "Qty";
  v.DataType = ftInteger;
  v.Required = true;
  v.DefaultValue = "5";
  v.MinValue = "1";
  v.MaxValue = "9";
  v.Description = "Quantity ordered";
  t->FieldDefs().Add(v);
  // Starts from a clean value, or Qty's default, limits and Required would carry over to Code.
  v = TFieldDefValues{};
  v.Name = "Code";
  v.DataType = ftString;
  v.Size = 12;
  v.CharCase = fcUpperCase;
  t->FieldDefs().Add(v);
  // Holds before CreateTable is called: adding to the list directly is enough, unlike definitions
  // read from a table.
  EXPECT_TRUE(t->StoreDefs()) << "definitions the user adds are to be stored";
  t->CreateTable();

  TTarnTable* reader = NewTable();
  reader->FieldDefs().Update();
  ASSERT_EQ(reader->FieldDefs().Count(), 2);
  const TTarnFieldDef* qty = reader->FieldDefs().Items(0);
  EXPECT_EQ(qty->FieldNo(), 1);
  EXPECT_TRUE(qty->Required());
  EXPECT_EQ(qty->DefaultValue(), "5");
  EXPECT_EQ(qty->MinValue(), "1");
  EXPECT_EQ(qty->MaxValue(), "9");
  EXPECT_EQ(qty->Description(), "Quantity ordered");
  const TTarnFieldDef* code = reader->FieldDefs().Items(1);
  EXPECT_EQ(code->DataType(), ftString);
  EXPECT_EQ(code->Size(), 12);
  EXPECT_EQ(code->CharCase(), fcUpperCase);
  // The reader was never opened, so only the read of the definitions could have attached a
  // database.
  EXPECT_EQ(reader->Database(), nullptr) << "the holds of the reads are let go";

  reader->Open();
  reader->Append();
  // The default is already there after Append, before anything is posted. 5 also lies within the
  // limits 1 to 9, so Post accepts it.
  EXPECT_EQ(reader->FieldByName("Qty")->AsInteger(), 5);
  reader->FieldByName("Code")->SetAsString("ab1");
  reader->Post();
  // The stored CharCase changes the entered "ab1" to upper case.
  EXPECT_EQ(reader->FieldByName("Code")->AsString(), "AB1");
}

// The first Open fails for lack of fields; its message has no "tblA: " prefix because it is thrown
// without naming the component. With fields defined, Open creates the table by itself and Close
// deletes it.
TEST_F(TableDefinitionsTest, DesignTimeMemoryTableIsMadeOnOpenAndDroppedOnClose) {
  TTarnTable* t = NewTable("Scratch");
  t->SetDatabaseName("Memory");
  t->SetDesigning(true);
  EXPECT_EQ(MessageOf([&] { t->Open(); }),
            "You must define at least one field before you can open an in-memory table at design-time");
  AddFields(*t);
  t->Open();
  EXPECT_EQ(t->FieldCount(), 4);
  t->Close();
  EXPECT_FALSE(t->Exists());
}

}  // namespace
}  // namespace tarn
