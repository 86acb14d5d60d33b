/*
 * Makes the demo database in a scratch folder and reads it back through a separate session, to
 * check its contents, its cipher and what a second run does. Each test first calls
 * MakeDemoLarkspanDatabase, then Connect, then Query; queries have to be gone before the
 * connection is torn down.
 */
#include "app/larkspan_demo_database.h"

#include <gtest/gtest.h>

#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "db/components/tarn_table.h"
#include "platform/data/field.h"
#include "platform/os/system_info.h"
#include "platform/rtl/scratch_folder.h"

namespace app {
namespace {

// The scratch folder is declared first and so destroyed last, after the session and database that
// use it.
class DemoDatabase : public ::testing::Test {
 protected:
  void SetUp() override { tarn::ComponentsStartup(); }
  void TearDown() override {
    // The connection's components must be freed while the component layer is still running.
    TearDownConnection();
    tarn::ComponentsShutdown();
  }
  // Opens a session on the folder, with or without the table password.
  void Connect(bool with_password) {
    // To connect a second time, call TearDownConnection first; otherwise this assignment would
    // destroy the old session while the old database still exists.
    session = std::make_unique<tarn::TTarnSession>(nullptr);
    session->SetAutoSessionName(true);
    session->SetPrivateDir(os::GetTempDirectory());
    session->Open();
    if (with_password) session->AddPassword(kLarkspanTablePassword);
    database = std::make_unique<tarn::TTarnDatabase>(nullptr);
    database->SetSessionName(session->SessionName());
    database->SetDatabaseName("Demo");
    database->SetDirectory(scratch.Path());
    database->Open();
  }
  // The caller owns the opened query. An error in the SQL or in opening a table leaves here as an
  // exception, which the cipher test relies on.
  std::unique_ptr<tarn::TTarnQuery> Query(const std::string& sql) {
    auto q = std::make_unique<tarn::TTarnQuery>(nullptr);
    q->SetSessionName(session->SessionName());
    q->SetDatabaseName("Demo");
    q->SetSQL(sql);
    q->Open();
    return q;
  }
  void TearDownConnection() {
    // Reverse order of Connect: the database uses the session.
    database.reset();
    session.reset();
  }
  rtl::test_support::ScratchFolder scratch;
  std::unique_ptr<tarn::TTarnSession> session;
  std::unique_ptr<tarn::TTarnDatabase> database;
};

TEST_F(DemoDatabase, HoldsTheDemoUserAndAnEmptyAddressBook) {
  MakeDemoLarkspanDatabase(scratch.Path());
  Connect(true);
  auto users = Query("SELECT UserID, UserName, Password, Receptionist FROM Users");
  // ASSERT, not EXPECT: the field checks below need a row to read.
  ASSERT_EQ(users->RecordCount(), 1);
  EXPECT_EQ(users->FieldByName("UserName")->AsString(), kDemoUserName);
  EXPECT_EQ(users->FieldByName("Password")->AsString(), kDemoPassword);
  EXPECT_EQ(users->FieldByName("UserID")->AsInteger(), 1);
  EXPECT_FALSE(users->FieldByName("Receptionist")->AsBoolean());
  auto book = Query("SELECT * FROM AddressBook");
  EXPECT_EQ(book->RecordCount(), 0);
  const char* columns[] = {"AddressID", "Name", "Title", "Position", "From", "Address1", "HomeWebSite",
                           "CreatedBy", "CanUpdate", "Private"};
  for (const char* c : columns) EXPECT_NE(book->FindField(c), nullptr) << c;
  // AddressID, the 34 columns from Name to HomeWebSite, then CreatedBy, CanUpdate and Private: 1 +
  // 34 + 3 = 38.
  EXPECT_EQ(book->FieldCount(), 38);
  // Both queries run on the session that is about to be freed, so they go first.
  users.reset();
  book.reset();
  TearDownConnection();
  // A second run keeps what is there.
  MakeDemoLarkspanDatabase(scratch.Path());
  Connect(true);
  // A count of 2 would mean that the second run had inserted the user again.
  EXPECT_EQ(Query("SELECT * FROM Users")->RecordCount(), 1);
}

TEST_F(DemoDatabase, TablesAreEnciphered) {
  MakeDemoLarkspanDatabase(scratch.Path());
  Connect(false);
  // The tables were made in another session, so this one has never been given the password. Both
  // are tried, since each gets its cipher clause from its own script.
  EXPECT_THROW(Query("SELECT * FROM Users"), std::exception);
  EXPECT_THROW(Query("SELECT * FROM AddressBook"), std::exception);
}

TEST_F(DemoDatabase, PlainTablesOpenWithoutThePassword) {
  MakeDemoLarkspanDatabase(scratch.Path(), TDemoCipher::dcPlain);
  Connect(false);
  // This query is local to the test body and is therefore destroyed before TearDown frees the
  // session.
  auto users = Query("SELECT UserName FROM Users");
  ASSERT_EQ(users->RecordCount(), 1);
  EXPECT_EQ(users->FieldByName("UserName")->AsString(), kDemoUserName);
  // Leaving out the cipher must not change the columns, so the count is the same as for the
  // enciphered table.
  EXPECT_EQ(Query("SELECT * FROM AddressBook")->FieldCount(), 38);
}

}  // namespace
}  // namespace app
