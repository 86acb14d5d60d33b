#include "db/components/tarn_database.h"

#include <gtest/gtest.h>

#include "db/components/components_test_support.h"
#include "db/components/tarn_session.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/engine_error_exception.h"

namespace tarn {
namespace {

class TarnDatabaseTest : public ComponentsTest {
 protected:
  TTarnDatabase* NewDatabase(const std::string& name) {
    auto* db = new TTarnDatabase(nullptr);
    owned_.push_back(db);
    db->SetDatabaseName(name);
    return db;
  }
  void TearDown() override {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) rtl::TComponent::Free(*it);
    ComponentsTest::TearDown();
  }
  std::vector<TTarnDatabase*> owned_;
};

TEST_F(TarnDatabaseTest, PathTextsAreNormalised) {
  TTarnDatabase* db = NewDatabase("Work");
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<std::string()> read;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"directory with slashes", [&] { db->SetDirectory("C:/Data/"); }, [&] { return db->Directory(); },
       "C:\\Data"},
      {"directory with blanks and separators", [&] { db->SetDirectory("  /srv/db//  "); },
       [&] { return db->Directory(); }, "\\srv\\db"},
      {"remote database", [&] { db->SetRemoteDatabase(" \\/Contacts\\ "); },
       [&] { return db->RemoteDatabase(); }, "Contacts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_EQ(c.read(), c.expected);
  }
}

TEST_F(TarnDatabaseTest, OpenDatabaseRefusesChanges) {
  TTarnDatabase* db = NewDatabase("Work");
  db->SetDirectory(Dir() + "/");
  db->Open();
  ASSERT_TRUE(db->Connected());
  EXPECT_TRUE(db->Session()->Active());
  EXPECT_EQ(db->OpenDirectory()->Directory, Dir() + "/");
  const std::string open = "Cannot perform this operation on an open database";
  EXPECT_EQ(MessageOf([&] { db->SetDirectory(Dir()); }), "");  // the stored text: no change
  EXPECT_EQ(MessageOf([&] { db->SetDirectory(Dir() + "/"); }), open);
  EXPECT_EQ(MessageOf([&] { db->SetDatabaseName("Other"); }), open);
  EXPECT_EQ(MessageOf([&] { db->SetKeepTablesOpen(true); }), open);
  EXPECT_EQ(MessageOf([&] { db->SetSessionName("Other"); }), open);
  db->Close();
  EXPECT_FALSE(db->Connected());
}

TEST_F(TarnDatabaseTest, NameRules) {
  TTarnDatabase* db = NewDatabase("");
  EXPECT_EQ(MessageOf([&] { db->SetDatabaseName("C:/Data"); }),
            "Database name 'C:\\Data' is not valid");
  EXPECT_EQ(MessageOf([&] { db->Open(); }), "Database name is missing");
  db->SetDatabaseName("Work");
  EXPECT_EQ(MessageOf([&] { NewDatabase("WORK"); }), "Database name 'WORK' already exists");
  TTarnDatabase* other = NewDatabase("Other");
  other->SetSessionName("Nowhere");  // no such session yet: stays with its session
  EXPECT_EQ(other->Session(), GetDefaultSession());
  EXPECT_EQ(MessageOf([&] { other->Open(); }), "Session name 'Nowhere' is not valid");
}

TEST_F(TarnDatabaseTest, Transactions) {
  TTarnDatabase* db = NewDatabase("Tx");
  db->SetDirectory(Dir());
  EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }),
            "Cannot perform this operation on a closed database");
  EXPECT_FALSE(db->InTransaction());
  db->Open();
  EXPECT_EQ(MessageOf([&] { db->Commit(); }), "Database 'Tx' has no active transaction");
  EXPECT_EQ(MessageOf([&] { db->Rollback(); }), "Database 'Tx' has no active transaction");
  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }),
            "Database 'Tx' already has an active transaction");
  db->Commit();
  EXPECT_FALSE(db->InTransaction());
  db->StartTransaction();
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
}

TEST_F(TarnDatabaseTest, LowerCaseMemoryOpensTheInMemoryDatabase) {
  TTarnDatabase* db = NewDatabase("memory");
  db->SetDirectory(Dir() + "/nonexistent");
  db->Open();
  EXPECT_TRUE(db->OpenDirectory()->IsMemoryDatabase());
}

TEST_F(TarnDatabaseTest, SessionOpensTemporaryDatabasesByNameOrPath) {
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Temp");
  s->SetKeepConnections(false);
  TTarnDatabase* by_path = s->OpenDatabase(Dir());
  EXPECT_TRUE(by_path->Temporary());
  EXPECT_EQ(by_path->UseCount(), 1);
  EXPECT_EQ(s->FindDatabase(Dir()), by_path);
  EXPECT_EQ(s->OpenDatabase(Dir()), by_path);
  EXPECT_EQ(by_path->UseCount(), 2);
  s->CloseDatabase(by_path);
  EXPECT_TRUE(by_path->Connected());
  s->CloseDatabase(by_path);  // last use without KeepConnection: freed
  EXPECT_EQ(s->FindDatabase(Dir()), nullptr);
}

TEST_F(TarnDatabaseTest, FreeingTheSessionHandsDatabasesToTheDefault) {
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Going");
  TTarnDatabase* db = NewDatabase("Kept");
  db->SetSessionName("Going");
  db->SetDirectory(Dir());
  db->Open();
  EXPECT_EQ(db->Session(), s);
  rtl::TComponent::Free(s);
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->Session(), GetDefaultSession());
  EXPECT_EQ(db->SessionName(), "");
}

}  // namespace
}  // namespace tarn
