/*
 * Checks a table component end to end against real files in the test directory: opening,
 * searching, index choice, ranges, master-detail links, saved filters, database holds and provider
 * calls. Most tests create the People table through one component, fill it with posted records and
 * then read back positions, counts and exact error texts. Several use a second component on the
 * same table to see what reached the disk. Structure and modes are set while a table is closed, so
 * the order of Open and Close calls is part of what is tested.
 */
#include "db/components/tarn_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/components/query_params.h"
#include "db/components/tarn_session.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"

namespace tarn {
namespace {

using namespace data;

class TarnTableTest : public WorkTablesTest {
 protected:
  // Every component made here is named tblA, whatever table it uses; that is the prefix in the
  // error texts the tests expect.
  TTarnTable* NewTable(const std::string& name = "People") {
    return WorkTable("tblA", name);
  }
  // Only adds the definition; nothing is on disk until CreateTable. A size of 0 is for types that
  // take none, such as integers and dates.
  static void AddField(TTarnTable& t, const std::string& name, TFieldType type, int size = 0,
                       bool required = false) {
    TFieldDefValues v;
    v.Name = name;
    v.DataType = type;
    v.Size = size;
    v.Required = required;
    t.FieldDefs().Add(v);
  }
  // People: ID (primary key), Name, Born, Notes (memo), indexed by Name
  // without regard to case.
  TTarnTable* CreatePeople() {
    TTarnTable* t = NewTable();
    AddField(*t, "ID", ftInteger, 0, true);
    AddField(*t, "Name", ftString, 40);
    AddField(*t, "Born", ftDate);
    AddField(*t, "Notes", ftMemo);
    // The primary index has no name, so SetIndexName("") selects it and IndexName() gives an empty
    // text for it.
    t->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    t->IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
    t->CreateTable();
    return t;
  }
  static void Add(TTarnTable& t, int id, const std::string& name) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("Name")->SetAsString(name);
    t.Post();
  }

};

TEST_F(TarnTableTest, OpensByNameReadsFindsAppendsEditsAndPosts) {
  TTarnTable* t = CreatePeople();
  EXPECT_TRUE(t->Exists());
  t->Open();
  // Added as 3, 1, 2, so that finding ID 1 first shows key order and not the order of entry.
  Add(*t, 3, "Carol");
  Add(*t, 1, "alice");
  Add(*t, 2, "Bob");
  EXPECT_EQ(t->RecordCount(), 3);
  t->First();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1) << "the primary key orders the records";

  ASSERT_TRUE(t->FindKey({2}));
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Bob");
  EXPECT_FALSE(t->FindKey({7}));
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Bob") << "a failed search does not move";

  t->SetIndexName("ByName");
  // ByName ignores case, so CAROL finds the record stored as Carol.
  ASSERT_TRUE(t->FindKey({"CAROL"}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
  t->Edit();
  t->FieldByName("Name")->SetAsString("Caroline");
  t->Post();
  t->Close();

  TTarnTable* again = NewTable();
  // Here the index is chosen by its field, and IndexName stays empty although ByName is the index
  // that fits. The order expected below needs it: compared by bytes, "Bob" would come before
  // "alice".
  again->SetIndexFieldNames("Name");
  again->Open();
  EXPECT_EQ(again->IndexName(), "");
  std::vector<std::string> names;
  for (again->First(); !again->Eof(); again->Next()) names.push_back(again->FieldByName("Name")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "Bob", "Caroline"}));
}

TEST_F(TarnTableTest, ExistsWithoutNameOrFileAndOpenWithoutName) {
  TTarnTable* t = NewTable("");
  EXPECT_FALSE(t->Exists());
  // The text has no component name in front, unlike the errors of the dataset itself in the other
  // tests.
  EXPECT_EQ(MessageOf([&] { t->Open(); }), "Missing table name");
  EXPECT_FALSE(t->Active());
  t->SetTableName("Nowhere");
  EXPECT_FALSE(t->Exists());
  EXPECT_EQ(t->Database(), nullptr) << "the hold of the test is let go";
}

TEST_F(TarnTableTest, TableNameWithDirectorySetsTheDatabase) {
  TTarnTable* t = NewTable("");
  // The path is split at its last separator: the end becomes the table name, the rest the database
  // name, with backslashes and one at its end.
  t->SetTableName(Dir() + "/People");
  EXPECT_EQ(t->TableName(), "People");
  std::string expected = Dir() + "\\";
  for (char& c : expected) if (c == '/') c = '\\';
  EXPECT_EQ(t->DatabaseName(), expected);
  // The table is created only now, through another component. Opening by directory must reach the
  // same files, and 4 fields (ID, Name, Born, Notes) show that it does.
  CreatePeople();
  t->Open();
  EXPECT_EQ(t->FieldCount(), 4);
}

TEST_F(TarnTableTest, ModesAndNameChangeOnlyWhileClosed) {
  TTarnTable* t = CreatePeople();
  t->Open();
  const std::string open_error = "tblA: Cannot perform this operation on an open dataset";
  // Each call must be refused before it changes anything; the table name and the file are checked
  // afterwards.
  EXPECT_EQ(MessageOf([&] { t->SetTableName("Other"); }), open_error);
  EXPECT_EQ(MessageOf([&] { t->SetExclusive(true); }), open_error);
  EXPECT_EQ(MessageOf([&] { t->SetReadOnly(true); }), open_error);
  EXPECT_EQ(MessageOf([&] { t->CreateTable(); }), open_error);
  EXPECT_EQ(MessageOf([&] { t->DeleteTable(); }), open_error);
  EXPECT_EQ(t->TableName(), "People");
  EXPECT_TRUE(t->Exists()) << "an open table exists without asking the engine";
}

TEST_F(TarnTableTest, ReadOnlyFileOpensReadOnly) {
  CreatePeople();
  for (const char* ext : {".dat", ".idx", ".blb"}) ::chmod((Dir() + "/People" + ext).c_str(), 0444);
  // A new component on which ReadOnly was never set, so the mode it reports after Open comes from
  // the files.
  TTarnTable* t = NewTable();
  t->Open();
  EXPECT_TRUE(t->ReadOnly());
  EXPECT_FALSE(t->CanModify());
  EXPECT_EQ(MessageOf([&] { t->Append(); }), "tblA: Cannot modify a read-only dataset");
}

TEST_F(TarnTableTest, DeleteTableAndEmptyTable) {
  TTarnTable* t = CreatePeople();
  t->Open();
  Add(*t, 1, "A");
  Add(*t, 2, "B");
  // DeleteTable refuses an open table, so the table is closed again before each of the two
  // operations. EmptyTable keeps the table and drops its records; DeleteTable removes the table
  // itself.
  t->Close();
  t->EmptyTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);
  t->Close();
  t->DeleteTable();
  EXPECT_FALSE(t->Exists());
}


TEST_F(TarnTableTest, FindKeyWithFewerValuesThanKeyFieldsAndGotoKey) {
  TTarnTable* t = NewTable("Pairs");
  AddField(*t, "Last", ftString, 20);
  AddField(*t, "First", ftString, 20);
  AddField(*t, "ID", ftInteger);
  // Fields of an index are separated by semicolons, and their order counts: a search with fewer
  // values uses the leading ones. No primary index is defined here, which the last check relies
  // on.
  t->IndexDefs().Add("ByName", "Last;First", {});
  t->CreateTable();
  t->Open();
  const std::vector<std::tuple<std::string, std::string, int>> rows = {
      {"Smith", "Zoe", 1}, {"Jones", "Al", 2}, {"Smith", "Ann", 3}};
  for (const auto& [last, first, id] : rows) {
    t->Append();
    t->FieldByName("Last")->SetAsString(last);
    t->FieldByName("First")->SetAsString(first);
    t->FieldByName("ID")->SetAsInteger(id);
    t->Post();
  }
  t->SetIndexName("ByName");
  // In index order the rows are Jones Al (2), Smith Ann (3), Smith Zoe (1). One value matches both
  // Smiths and stops at the first, ID 3, although ID 1 was entered earlier.
  ASSERT_TRUE(t->FindKey({"Smith"}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3) << "the first record whose leading field matches";
  ASSERT_TRUE(t->FindKey({"Smith", "Zoe"}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);

  // After SetKey the assignments fill the search key and not the current record. GotoKey searches
  // with it and puts the dataset back into browse state.
  t->SetKey();
  t->FieldByName("Last")->SetAsString("Jones");
  t->FieldByName("First")->SetAsString("Al");
  EXPECT_TRUE(t->GotoKey());
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(t->State(), dsBrowse);

  // Without a primary key of its own the table falls back on RecordID, which is not one of its
  // fields, so the search value has no field to go into.
  t->SetIndexName("");
  EXPECT_EQ(MessageOf([&] { t->FindKey({1}); }), "tblA: Cannot access index field 'RecordID'")
      << "the default primary index is on the record identity alone";
}

TEST_F(TarnTableTest, IndexChoiceByNameOrFields) {
  TTarnTable* t = CreatePeople();
  // Index name and index fields exclude each other: setting one clears the other.
  t->SetIndexFieldNames("Name");
  EXPECT_EQ(t->IndexFieldNames(), "Name");
  EXPECT_EQ(t->IndexName(), "");
  t->SetIndexName("ByName");
  EXPECT_EQ(t->IndexFieldNames(), "");
  t->SetIndexFieldNames("");
  EXPECT_EQ(t->IndexName(), "") << "an empty field list selects the primary index";
  // A field list without an index is accepted while the table is closed; Open is what reports it,
  // and the table stays closed.
  t->SetIndexFieldNames("Born");
  EXPECT_EQ(MessageOf([&] { t->Open(); }), "tblA: No index for fields 'Born'");
  EXPECT_FALSE(t->Active());

  t->SetIndexName("");
  t->Open();
  Add(*t, 2, "b");
  Add(*t, 1, "c");
  Add(*t, 3, "a");
  int scrolls = 0;
  t->AfterScroll = [&](TDataSet*) { ++scrolls; };
  t->SetIndexName("ByName");
  t->First();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
  // The switch and First may have scrolled, so the count starts again before the same index is set
  // a second time.
  scrolls = 0;
  t->SetIndexName("ByName");
  EXPECT_EQ(scrolls, 0) << "the same index again changes nothing";
}

TEST_F(TarnTableTest, RangesLimitTheRecords) {
  TTarnTable* t = CreatePeople();
  t->Open();
  for (int i = 1; i <= 10; ++i) Add(*t, i, "n" + std::to_string(i));
  // Range start and range end have separate key buffers, and the assignments after each call go
  // into that one. Nothing is limited until ApplyRange. Both ends belong to the range: 3 to 5
  // gives the three records 3, 4 and 5, and the cursor goes to the first.
  t->SetRangeStart();
  t->FieldByName("ID")->SetAsInteger(3);
  t->SetRangeEnd();
  t->FieldByName("ID")->SetAsInteger(5);
  t->ApplyRange();
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 10);
  // Enters both ends and applies them in one call: records 7 and 8.
  t->SetRange({7}, {8});
  EXPECT_EQ(t->RecordCount(), 2);
  t->Last();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 8);
}

TEST_F(TarnTableTest, DetailFollowsItsMaster) {
  TTarnTable* master = CreatePeople();
  TTarnTable* orders = NewTable("Orders");
  AddField(*orders, "Person", ftInteger);
  AddField(*orders, "Item", ftString, 20);
  // The index is not unique, because one person may have several orders, as person 2 has here.
  orders->IndexDefs().Add("ByPerson", "Person", {});
  orders->CreateTable();
  master->Open();
  Add(*master, 1, "Ann");
  Add(*master, 2, "Bob");
  orders->Open();
  for (const auto& [person, item] : std::vector<std::pair<int, std::string>>{{1, "pen"}, {2, "cup"}, {2, "hat"}}) {
    orders->Append();
    orders->FieldByName("Person")->SetAsInteger(person);
    orders->FieldByName("Item")->SetAsString(item);
    orders->Post();
  }
  orders->Close();

  TDataSource source(nullptr);
  source.SetDataSet(master);
  // The link pairs the master fields with the fields of the detail's index, here ID with Person,
  // so the detail needs ByPerson.
  orders->SetIndexName("ByPerson");
  orders->SetMasterSource(&source);
  orders->SetMasterFields("ID");
  orders->Open();
  master->First();
  EXPECT_EQ(orders->RecordCount(), 1);
  // Moving the master is enough: the detail goes from one record (pen) to two (cup, hat) without a
  // call of its own.
  master->Next();
  EXPECT_EQ(orders->RecordCount(), 2);
  orders->Append();
  EXPECT_EQ(orders->FieldByName("Person")->AsInteger(), 2) << "a new detail takes the master's key";
  orders->Cancel();

  std::vector<TField*> master_fields, detail_fields;
  orders->GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1u);
  EXPECT_EQ(master_fields[0]->FieldName(), "ID");
  ASSERT_EQ(detail_fields.size(), 1u);
  EXPECT_EQ(detail_fields[0]->FieldName(), "Person");

  // The orders already follow the master, so making the master follow the orders would close a
  // loop. The refusal comes when the source is set.
  EXPECT_EQ(MessageOf([&] {
              TDataSource own(nullptr);
              own.SetDataSet(orders);
              master->SetMasterSource(&own);
            }),
            "tblA: Circular data links are not allowed");
  orders->Close();
  // The source is a local that goes at the end of the test, while the fixture's table lives on, so
  // the link is cut first.
  orders->SetMasterSource(nullptr);
}

// Suspending the filters clears the filter properties, the key buffers and
// the master link without touching the cursor; restoring puts them back and
// applies the range that was in force again.
TEST_F(TarnTableTest, SuspendedFiltersComeBackWithTheirRangeAndMasterLink) {
  TTarnTable* t = CreatePeople();
  t->Open();
  for (int i = 1; i <= 10; ++i) Add(*t, i, i % 2 ? "odd" : "even");
  t->Close();
  TDataSource source(nullptr);  // no master dataset: the link stays idle
  t->SetMasterSource(&source);
  t->SetMasterFields("ID");
  t->Open();
  t->SetFilterText("Name = 'odd'");
  t->SetFiltered(true);
  t->SetRange({3}, {7});
  // The range 3 to 7 holds five records, and the filter leaves the odd ones: 3, 5 and 7.
  ASSERT_EQ(t->RecordCount(), 3);

  t->SaveFilterState();
  EXPECT_FALSE(t->Filtered());
  EXPECT_EQ(t->Filter(), "");
  EXPECT_EQ(t->MasterSource(), nullptr);
  EXPECT_EQ(t->MasterFields(), "");
  EXPECT_FALSE(t->KeyAssigned(TTarnDataSet::kiRangeStart));
  EXPECT_TRUE(t->RestoreFilterState()) << "the range goes on again";
  EXPECT_TRUE(t->Filtered());
  EXPECT_EQ(t->Filter(), "Name = 'odd'");
  EXPECT_EQ(t->MasterSource(), &source);
  EXPECT_EQ(t->MasterFields(), "ID");
  t->First();
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);

  // A cancelled range stays entered but is not applied again; a master source
  // freed while suspended is forgotten.
  t->CancelRange();
  auto gone = std::make_unique<TDataSource>(nullptr);
  t->SetMasterSource(gone.get());
  t->SaveFilterState();
  gone.reset();
  // False here means that no range was applied again, as against true after the first restore.
  EXPECT_FALSE(t->RestoreFilterState());
  EXPECT_EQ(t->MasterSource(), nullptr);
  t->First();
  // With the range gone the filter leaves 1, 3, 5, 7 and 9.
  EXPECT_EQ(t->RecordCount(), 5) << "the filter alone";
  t->Close();
  t->SetMasterSource(nullptr);
}

TEST_F(TarnTableTest, HoldsOpenTheDatabaseOnceAndLetItGoWithTheLastReason) {
  TTarnTable* t = CreatePeople();
  TTarnSession* session = database_->Session();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(t->SetDatabaseHold(THoldReason::hrTableOperation, true));
  TTarnDatabase* held = t->Database();
  ASSERT_EQ(held, database_);
  // The count already includes the hold taken above, so opening the table must leave it as it is,
  // and letting the last hold go must lower it by one.
  const int uses = held->UseCount();
  t->Open();
  EXPECT_EQ(held->UseCount(), uses) << "a second reason does not open the database again";
  t->Close();
  EXPECT_EQ(t->Database(), held);
  t->SetDatabaseHold(THoldReason::hrTableOperation, false);
  EXPECT_EQ(t->Database(), nullptr);
  EXPECT_EQ(held->UseCount(), uses - 1);

  EXPECT_TRUE(t->SetDatabaseHold(THoldReason::hrTableOperation, true) == false);
  // The table is closed here; the hold alone keeps the database name from changing.
  EXPECT_EQ(MessageOf([&] { t->SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  t->SetDatabaseHold(THoldReason::hrTableOperation, false);
  t->SetDatabaseName("C:/data/x");
  EXPECT_EQ(t->DatabaseName(), "C:\\data\\x");
  // An unknown session name is accepted when set and reported at the first call that needs the
  // session.
  t->SetSessionName("Nowhere");
  EXPECT_EQ(MessageOf([&] { t->Exists(); }), "Session name 'Nowhere' is not valid");
}

TEST_F(TarnTableTest, ProviderSupport) {
  TTarnTable* t = CreatePeople();
  EXPECT_EQ(t->PSGetTableName(), "People");
  // Table name and key fields are answered while the table is closed; the default order is not.
  EXPECT_EQ(t->PSGetKeyFields(), "ID");
  EXPECT_EQ(t->PSGetDefaultOrder(), nullptr) << "a closed table has no fields to order by";
  t->Open();
  std::unique_ptr<TIndexDef> order = t->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields(), "ID");
  // The options choose which indexes come back: case-insensitive gives ByName alone, and an empty
  // set gives both.
  std::unique_ptr<TIndexDefs> ci = t->PSGetIndexDefs({ixCaseInsensitive});
  ASSERT_EQ(ci->Count(), 1);
  EXPECT_EQ(ci->Items(0)->Name(), "ByName");
  EXPECT_EQ(t->PSGetIndexDefs({})->Count(), 2);

  for (int i = 1; i <= 5; ++i) Add(*t, i, "p");
  TTarnParams params(nullptr);
  params.AddParam()->SetValue(2);
  // The parameter value is matched with the key, so 2 leaves the record with ID 2. An empty list
  // lifts the limit again, back to all five.
  t->PSSetParams(&params);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
  TTarnParams none(nullptr);
  t->PSSetParams(&none);
  EXPECT_EQ(t->RecordCount(), 5);

  EXPECT_FALSE(t->PSInTransaction());
  t->PSStartTransaction();
  EXPECT_TRUE(t->PSInTransaction());
  // Nothing was changed inside the transaction, so only its start and end are checked here.
  t->PSEndTransaction(false);
  EXPECT_FALSE(t->PSInTransaction());
}

}  // namespace
}  // namespace tarn
