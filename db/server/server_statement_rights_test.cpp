// SQL statements through the server: each needs the user's right for its
// kind on the database it works on, and a file a statement names stays
// inside that database's folder, on its real path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "db/engine/core/engine_error_exception.h"
#include "db/expr/table_delimited_text.h"
#include "db/server/server_sales_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

class ServerStatementRightsTest : public test::SalesServerTest {
 protected:
  std::string Sales() const { return folder_ / "sales"; }
  std::string Outside() const { return folder_ / "outside"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Beside Sales a folder with a secret, and inside Sales a link to that
  // folder, one to the secret and one to a file not there yet.
  void MakeWaysOut() {
    fs::create_directory(Outside());
    std::ofstream(Outside() + "/secret.txt") << "77,\"stolen\"\r\n";
    fs::create_directory_symlink(Outside(), Sales() + "/out_link");
    fs::create_symlink(Outside() + "/secret.txt", Sales() + "/secret_link.txt");
    fs::create_symlink(Outside() + "/pwn.txt", Sales() + "/pwn_link.txt");
  }
  // Names that would write Outside()/pwn.txt, or read the secret.
  std::vector<std::string> WritePathsOut() const {
    return {Outside() + "/pwn.txt", "../outside/pwn.txt", "sub/../../outside/pwn.txt",
            "out_link/pwn.txt",     "out_link\\pwn.txt", "pwn_link.txt", "PWN_LINK.TXT"};
  }
  std::vector<std::string> ReadPathsOut() const {
    return {Outside() + "/secret.txt", "../outside/secret.txt", "out_link/secret.txt", "secret_link.txt"};
  }
  std::vector<std::string> SalesFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Sales())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Every statement that changes a table, or reads a file into one, as bob
// (who may only read Sales) and as a user holding every right but the one
// the statement's kind needs: 11288, and Sales is as it was.  Reading
// statements and transactions run for bob (without the read right a user
// cannot open the database at all).
TEST_F(ServerStatementRightsTest, EachStatementKindNeedsItsRight) {
  std::ofstream(Sales() + "/in.txt") << "77,\"in\"\r\n";
  const std::vector<std::string> before = SalesFiles();
  const struct {
    const char* Sql;
    TDatabaseRight Right;
  } cases[] = {
      {"CREATE TABLE Fresh (ID INTEGER)", TDatabaseRight::Create},
      {"ALTER TABLE People ADD Extra INTEGER", TDatabaseRight::Alter},
      {"EMPTY TABLE People", TDatabaseRight::Delete},
      {"OPTIMIZE TABLE People", TDatabaseRight::Maintain},
      {"IMPORT TABLE People FROM \"in.txt\" COLUMNS (ID, Name)", TDatabaseRight::Insert},
      {"VERIFY TABLE People", TDatabaseRight::Maintain},
      {"REPAIR TABLE People", TDatabaseRight::Maintain},
      {"UPGRADE TABLE People", TDatabaseRight::Maintain},
      {"DROP TABLE People", TDatabaseRight::Drop},
      {"DROP TABLE IF EXISTS Nothing", TDatabaseRight::Drop},
      {"RENAME TABLE People TO Renamed", TDatabaseRight::Rename},
      {"CREATE INDEX ByName ON People (Name)", TDatabaseRight::Create},
      {"DROP INDEX People.ByName", TDatabaseRight::Drop},
      {"INSERT INTO People (ID, Name) VALUES (99, 'x')", TDatabaseRight::Insert},
      {"UPDATE People SET Name = 'x'", TDatabaseRight::Update},
      {"DELETE FROM People", TDatabaseRight::Delete},
  };
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  ASSERT_TRUE(server_->Configuration().AddUser("most", "pw", "", false, 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(RunSql(bob.Sales, c.Sql), TARN_REMOTENOTAUTH) << "bob";
    const TConfigRights all_but = kAllRights & ~(1u << static_cast<unsigned>(c.Right));
    ASSERT_TRUE(server_->Configuration().AddDatabaseUser("Sales", "most", all_but) ||
                server_->Configuration().ModifyDatabaseUser("Sales", "most", all_but));
    TSalesClient most(server_->MainPort(), "most", "pw");
    EXPECT_EQ(RunSql(most.Sales, c.Sql), TARN_REMOTENOTAUTH) << "all rights but the one needed";
  }
  EXPECT_EQ(SalesFiles(), before);
  TQueryStatement select(bob.Sales);
  select.Prepare("SELECT ID FROM People");
  EXPECT_EQ(Ids(*select.Execute()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  for (const char* sql : {"START TRANSACTION", "ROLLBACK", "EXPORT TABLE People TO \"out.txt\" COLUMNS (ID)"})
    EXPECT_EQ(RunSql(bob.Sales, sql), 0) << sql;
  EXPECT_EQ(Read(Sales() + "/out.txt"), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
}

// A table statement naming its table with another database needs the right
// there: bob may create tables in Scratch, not in Sales, whatever database
// his statement runs on.
TEST_F(ServerStatementRightsTest, TheRightIsTheTargetDatabases) {
  bool failed = false;
  fs::create_directory(folder_ / "scratch");
  ASSERT_TRUE(server_->Configuration().AddDatabase("Scratch", "", folder_ / "scratch", failed));
  ASSERT_TRUE(server_->Configuration().AddDatabaseUser("Scratch", "bob", kAllRights));
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TDataDirectory* scratch = bob.Remote.Session.OpenDataDir("Scratch", "", {});
  EXPECT_EQ(RunSql(scratch, "CREATE TABLE Sales\\Fresh (ID INTEGER)"), TARN_REMOTENOTAUTH);
  EXPECT_EQ(RunSql(scratch, "DELETE FROM Sales\\People"), TARN_REMOTENOTAUTH);
  EXPECT_EQ(RunSql(bob.Sales, "CREATE TABLE Scratch\\Fresh (ID INTEGER)"), 0);
  EXPECT_TRUE(fs::exists(folder_ / "scratch/Fresh.dat"));
  EXPECT_FALSE(fs::exists(folder_ / "sales/Fresh.dat"));
  bob.Remote.Session.CloseDataDir(scratch);
}

// EXPORT TABLE and IMPORT TABLE name a file relative to the folder of the
// table's database.  An absolute path, a way up, a folder link and a file
// link that lead out of it are refused with 11288, for the administrator
// too; nothing outside is written or read.  A file inside works.
TEST_F(ServerStatementRightsTest, AStatementsFileStaysInsideTheDatabaseFolder) {
  MakeWaysOut();
  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  for (const std::string& path : WritePathsOut()) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RunSql(admin.Sales, "EXPORT TABLE People TO \"" + path + "\""), TARN_REMOTENOTAUTH);
    EXPECT_FALSE(fs::exists(Outside() + "/pwn.txt"));
  }
  for (const std::string& path : ReadPathsOut()) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RunSql(admin.Sales, "IMPORT TABLE People FROM \"" + path + "\" COLUMNS (ID, Name)"),
              TARN_REMOTENOTAUTH);
  }
  TQueryStatement count(admin.Sales);
  count.Prepare("SELECT ID FROM People WHERE ID = 77");
  EXPECT_EQ(Ids(*count.Execute()), std::vector<int32_t>{});

  EXPECT_EQ(RunSql(admin.Sales, "EXPORT TABLE People TO \"inside.txt\" COLUMNS (ID)"), 0);
  EXPECT_EQ(Read(Sales() + "/inside.txt"), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
  std::ofstream(Sales() + "/more.txt") << "8,\"P8\"\r\n";
  EXPECT_EQ(RunSql(admin.Sales, "IMPORT TABLE People FROM \"more.txt\" COLUMNS (ID, Name)"), 0);
  EXPECT_EQ(Ids(*count.Execute()), std::vector<int32_t>{});
  count.Prepare("SELECT ID FROM People WHERE ID = 8");
  EXPECT_EQ(Ids(*count.Execute()), std::vector<int32_t>{8});
}

// Every request that names a file meets the same confinement: each path
// form that leads out of the folder is 11288, and nothing outside is
// written.
TEST_F(ServerStatementRightsTest, EveryRequestNamingAFileStaysInsideTheDatabaseFolder) {
  MakeWaysOut();
  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  TCursorBase& people = admin.OpenPeople();
  auto text_options = [&](const std::string& path) {
    TDelimitedTextOptions o;
    o.FileName = path;
    o.Fields = {people.GetFieldDef(1)};
    return o;
  };
  const struct {
    const char* What;
    bool Writes;
    std::function<void(const std::string&)> Send;
  } requests[] = {
      {"EXPORT", true, [&](const std::string& path) { ExportTable(people, text_options(path)); }},
      {"BACKUP", true, [&](const std::string& path) { admin.Sales->Backup(path, "", false, false, {}, 6); }},
      {"IMPORT", false, [&](const std::string& path) { ImportTable(people, text_options(path)); }},
      {"BACKUPINFO", false,
       [&](const std::string& path) {
         std::string description;
         std::vector<std::string> tables;
         double time = 0;
         admin.Sales->GetBackupInfo(path, description, tables, time);
       }},
      {"RESTORE", false, [&](const std::string& path) { admin.Sales->Restore(path, {}, false, false); }},
  };
  for (const auto& r : requests) {
    for (const std::string& path : r.Writes ? WritePathsOut() : ReadPathsOut()) {
      SCOPED_TRACE(std::string(r.What) + " " + path);
      try {
        r.Send(path);
        ADD_FAILURE() << "the request was served";
      } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), TARN_REMOTENOTAUTH);
      }
      EXPECT_FALSE(fs::exists(Outside() + "/pwn.txt"));
    }
  }
  EXPECT_EQ(Ids(people), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace tarn
