#include "db/components/tarn_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/engine/engine_error_exception.h"
#include "db/engine/error_codes.h"
#include "platform/data/field.h"

namespace tarn {
namespace {

using namespace data;

class TarnTableTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    database_ = new TTarnDatabase(nullptr);
    database_->SetDatabaseName("Work");
    database_->SetDirectory(Dir());
  }
  void TearDown() override {
    for (TTarnTable* t : tables_) rtl::TComponent::Free(t);
    rtl::TComponent::Free(database_);
    ComponentsTest::TearDown();
  }
  TTarnTable* NewTable(const std::string& name = "People") {
    auto* t = new TTarnTable(nullptr);
    t->SetName("tblA");
    t->SetDatabaseName("Work");
    t->SetTableName(name);
    tables_.push_back(t);
    return t;
  }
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

  TTarnDatabase* database_ = nullptr;
  std::vector<TTarnTable*> tables_;
};

TEST_F(TarnTableTest, OpensByNameReadsFindsAppendsEditsAndPosts) {
  TTarnTable* t = CreatePeople();
  EXPECT_TRUE(t->Exists());
  t->Open();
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
  ASSERT_TRUE(t->FindKey({"CAROL"}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
  t->Edit();
  t->FieldByName("Name")->SetAsString("Caroline");
  t->Post();
  t->Close();

  TTarnTable* again = NewTable();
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
  EXPECT_EQ(MessageOf([&] { t->Open(); }), "Missing table name");
  EXPECT_FALSE(t->Active());
  t->SetTableName("Nowhere");
  EXPECT_FALSE(t->Exists());
  EXPECT_EQ(t->Database(), nullptr) << "the hold of the test is let go";
}

TEST_F(TarnTableTest, TableNameWithDirectorySetsTheDatabase) {
  TTarnTable* t = NewTable("");
  t->SetTableName(Dir() + "/People");
  EXPECT_EQ(t->TableName(), "People");
  std::string expected = Dir() + "\\";
  for (char& c : expected) if (c == '/') c = '\\';
  EXPECT_EQ(t->DatabaseName(), expected);
  CreatePeople();
  t->Open();
  EXPECT_EQ(t->FieldCount(), 4);
}

TEST_F(TarnTableTest, ModesAndNameChangeOnlyWhileClosed) {
  TTarnTable* t = CreatePeople();
  t->Open();
  const std::string open_error = "tblA: Cannot perform this operation on an open dataset";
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
  t->Close();
  t->EmptyTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);
  t->Close();
  t->DeleteTable();
  EXPECT_FALSE(t->Exists());
}

}  // namespace
}  // namespace tarn
