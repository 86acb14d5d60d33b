#include "db/engine/data_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/test_table_files.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

// A server stand-in that records each request as one line.
class TRecordingRemote : public TRemoteSession {
 public:
  // The log is borrowed, not owned: the fixture reads the same vector that the session's calls
  // fill.
  explicit TRecordingRemote(std::vector<std::string>* log) : log_(log) {}
  void AddPassword(const std::string& text) override { Log("add password " + text); }
  void RemovePassword(const std::string& text) override { Log("remove password " + text); }
  void RemoveAllPasswords() override { Log("remove all passwords"); }
  // Each request uses up a handle, even for a database the session already has open: Main gets 41,
  // MAIN 42, Archive 43. The second value becomes the database's ReadOnly, true only for the exact
  // name "Archive".
  TOpenedDatabase OpenDataDir(const std::string& name, bool keep) override {
    Log("open " + name + (keep ? " keep" : ""));
    return {next_handle_++, name == "Archive"};
  }
  // Logs before it throws, so a test can see that the request was made and also that the session
  // swallowed the error.
  void CloseDataDir(const TDataDirectory& db) override {
    Log("close " + std::to_string(db.RemoteHandle));
    throw std::runtime_error("connection lost");
  }
  void GetTableNames(const TDataDirectory& db, std::vector<std::string>& names) override {
    Log("tables " + std::to_string(db.RemoteHandle));
    names = {"Contacts", "Notes"};
  }
  // A null list is logged as 0 tables, which gives "start 41 0" for StartTransaction(nullptr).
  void StartTransaction(const TDataDirectory& db,
                        const std::vector<std::string>* list) override {
    Log("start " + std::to_string(db.RemoteHandle) + " " +
        std::to_string(list ? list->size() : 0));
  }
  // The flags show up as suffixes: (true, false) on handle 41 gives "commit 41 flush", (false,
  // true) gives "commit 41 end".
  void CommitTransaction(const TDataDirectory& db, bool flush, bool end) override {
    Log("commit " + std::to_string(db.RemoteHandle) + (flush ? " flush" : "") +
        (end ? " end" : ""));
  }
  void RollbackTransaction(const TDataDirectory& db) override {
    Log("rollback " + std::to_string(db.RemoteHandle));
  }
  bool TableExists(const TDataDirectory& db, const std::string& name) override {
    Log("exists " + std::to_string(db.RemoteHandle) + " " + name);
    return false;
  }
  bool Backup(TDataDirectory& db, const std::string& file, const std::string&, bool, bool,
              const std::vector<std::string>&, int) override {
    Log("backup " + std::to_string(db.RemoteHandle) + " " + file);
    return true;
  }
  bool GetBackupInfo(const TDataDirectory& db, const std::string& file, std::string&,
                     std::vector<std::string>&, double&) override {
    Log("backup info " + std::to_string(db.RemoteHandle) + " " + file);
    return true;
  }
  bool Restore(TDataDirectory& db, const std::string& file, const std::vector<std::string>&,
               bool, bool) override {
    Log("restore " + std::to_string(db.RemoteHandle) + " " + file);
    return true;
  }

 private:
  void Log(const std::string& line) { log_->push_back(line); }
  std::vector<std::string>* log_;
  // Starts above 0 because a database opened without asking the server has RemoteHandle 0.
  int32_t next_handle_ = 41;
};

// Gives each test a session that is already remote, since SetUp installs the recorder before the
// test body runs; a test that needs a local session makes its own.
class RemoteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetEngine().Activate();
    GetEngine().InstallTableFiles(factory_);
    session_.InstallRemote(std::make_unique<TRecordingRemote>(&log_));
  }
  // Empties the log as it returns it, so the next check sees only the requests made since.
  std::vector<std::string> TakeLog() { return std::exchange(log_, {}); }

  TTestTableFactory factory_;
  TDataSession session_{GetEngine()};
  std::vector<std::string> log_;
};

TEST_F(RemoteSessionTest, ALocalSessionKeepsItsOwnPasswordsAndTablesAreLocal) {
  TDataSession local(GetEngine());
  EXPECT_FALSE(local.IsRemote());
  local.AddPassword("Secret");
  EXPECT_TRUE(local.HasPassword("Secret"));
  rtl::test_support::ScratchFolder scratch;
  {
    TDataDirectory* db = local.OpenDataDir("", scratch.Path(), {});
    EXPECT_FALSE(db->IsRemote());
    EXPECT_NE(db->Locks(), nullptr);
    TDataTable table(db);
    EXPECT_FALSE(table.IsRemote());
    local.CloseDataDir(db);
  }
}

TEST_F(RemoteSessionTest, PasswordsGoToTheServerOnly) {
  EXPECT_TRUE(session_.IsRemote());
  session_.AddPassword("Secret");
  session_.RemovePassword("Secret");
  session_.RemoveAllPasswords();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"add password Secret", "remove password Secret",
                                                 "remove all passwords"}));
  // A remote session keeps no copy of a password, neither active nor in the removed list.
  EXPECT_TRUE(session_.Passwords.empty());
  EXPECT_TRUE(session_.RemovedPasswords.empty());
}

TEST_F(RemoteSessionTest, DatabasesAreOpenedByNameAndClosedAtTheServer) {
  // The name reaches the server trimmed, as the logged "open Main keep" shows, and the directory
  // is dropped.
  TDataDirectory* db = session_.OpenDataDir(" Main ", "/ignored/", {.KeepTablesOpen = true});
  EXPECT_EQ(db->RemoteHandle, 41);
  EXPECT_FALSE(db->ReadOnly);
  EXPECT_TRUE(db->KeepTablesOpen);
  EXPECT_TRUE(db->IsRemote());
  EXPECT_EQ(db->Locks(), nullptr);  // the server keeps the lock file
  EXPECT_EQ(db->Directory, "");
  EXPECT_EQ(db->GetDisplayName(), "Main");
  // The server is asked again; the open database of that name gets one more user.
  EXPECT_EQ(session_.OpenDataDir("MAIN", "", {}), db);
  EXPECT_EQ(db->OpenCount(), 2);
  // Without a request: found by name, or a new database without a handle.
  EXPECT_EQ(session_.OpenDataDir("main", "", {.NoServerRequest = true}), db);
  TDataDirectory* quiet = session_.OpenDataDir("Other", "", {.NoServerRequest = true});
  EXPECT_EQ(quiet->RemoteHandle, 0);
  // Gets handle 43: the MAIN request took 42, though that database keeps 41, and the quiet open
  // took none.
  TDataDirectory* archive = session_.OpenDataDir("Archive", "", {});
  EXPECT_TRUE(archive->ReadOnly);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"open Main keep", "open MAIN", "open Archive"}));

  std::vector<std::string> names;
  db->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Contacts", "Notes"}));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"tables 41"}));

  // Three opens returned this database, so three closes are needed; only the last one sends "close
  // 41".
  for (int i = 0; i < 3; ++i) session_.CloseDataDir(db);
  session_.CloseDataDir(quiet, true);
  session_.CloseDataDir(archive);  // the server's failure is ignored
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"close 41", "close 43"}));
  EXPECT_TRUE(session_.Databases.empty());
}

TEST_F(RemoteSessionTest, TransactionsAskTheServerAndKeepTheirState) {
  TDataDirectory* db = session_.OpenDataDir("Main", "", {});
  TDataTable table(db);
  EXPECT_TRUE(table.IsRemote());
  // Drops the "open Main" line so that the final comparison holds transaction requests only.
  TakeLog();
  db->StartTransaction(nullptr);
  EXPECT_TRUE(db->InTransaction);
  // A commit that does not end the transaction still goes to the server but leaves InTransaction
  // set, so the rollback below has something to undo.
  db->CommitTransaction(true, false);
  EXPECT_TRUE(db->InTransaction);
  db->RollbackTransaction();
  EXPECT_FALSE(db->InTransaction);
  db->RollbackTransaction();  // nothing active: no request
  db->StartTransaction(nullptr);
  db->CommitTransaction(false, true);
  EXPECT_FALSE(db->InTransaction);
  db->CommitTransaction(false, true);  // nothing active: no request
  // Seven calls leave five lines, because the second rollback and the last commit find no active
  // transaction.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"start 41 0", "commit 41 flush", "rollback 41",
                                                 "start 41 0", "commit 41 end"}));
}

}  // namespace
}  // namespace tarn
