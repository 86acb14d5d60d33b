// The whole-file exchange: a failure injected at every flush, rename and
// delete leaves the live files as they were and the new files under their
// temporary names; a run to the end puts the new files in and keeps or
// deletes the old ones.
#include "db/engine/file_exchange.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/file_table.h"
#include "platform/os/test_support.h"
#include "platform/os/write_fault.h"

namespace tarn {
namespace {

using os::test_support::ReadText;
using os::test_support::ScratchFolder;
using os::test_support::WriteText;

// The folder's files and their contents.
std::map<std::string, std::string> Listing(const ScratchFolder& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    files[entry.path().filename().string()] = ReadText(entry.path().string());
  return files;
}

class FileExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { GetEngine().Activate(); }
  void TearDown() override {
    os::SetWriteFault({});
    EngineFiles().Clear();
  }
  ScratchFolder folder_;
};

TEST_F(FileExchangeTest, AFailureAtAnyStepLeavesTheLiveFilesAndTheNewOnesStayAside) {
  // Two files replaced and a third retired (the new set has no such file).
  const std::map<std::string, std::string> before = {
      {"a.live", "old a"}, {"b.live", "old b"}, {"c.live", "old c"},
      {"a.new", "new a"},  {"b.new", "new b"}};
  for (const bool keep : {false, true}) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE("keep " + std::to_string(keep) + ", fault at step " + std::to_string(k));
      ASSERT_LT(k, 50u);
      for (const auto& [name, text] : Listing(folder_))
        std::filesystem::remove(folder_ / name);
      for (const auto& [name, text] : before) WriteText(folder_ / name, text);
      TFileExchange exchange(false);
      exchange.Add(folder_ / "a.new", folder_ / "a.live", folder_ / "a.bak");
      exchange.Add(folder_ / "b.new", folder_ / "b.live", folder_ / "b.bak");
      exchange.Add("", folder_ / "c.live", folder_ / "c.bak");
      os::SetWriteFault({os::TWriteFaultKind::FailIO, k, os::TWriteFaultScope::Everything});
      bool failed = false;
      try {
        exchange.Commit(keep);
      } catch (const ETarnEngineError&) {
        failed = true;
      }
      const bool fired = os::WritesSinceArmed() >= k;
      os::SetWriteFault({});
      if (failed) {
        EXPECT_EQ(Listing(folder_), before);
        continue;
      }
      std::map<std::string, std::string> after = {{"a.live", "new a"}, {"b.live", "new b"}};
      if (keep) after.insert({{"a.bak", "old a"}, {"b.bak", "old b"}, {"c.bak", "old c"}});
      // A failed delete of a backup at the very end only leaves that backup.
      if (fired && !keep) {
        EXPECT_EQ(Listing(folder_).size(), after.size() + 1);
        continue;
      }
      EXPECT_EQ(Listing(folder_), after);
      if (!fired) break;
    }
  }
}

TEST_F(FileExchangeTest, AnUndoThatFailsKeepsTheIntentAndTheNextOpenFinishesTheUndo) {
  // Two failures in a row: one in the exchange and one in the undo that
  // follows it.  Whatever is left must be the old files as they were, or an
  // intent that tells the next open what is left to undo.
  const std::map<std::string, std::string> before = {
      {"a.live", "old a"}, {"b.live", "old b"}, {"c.live", "old c"},
      {"a.new", "new a"},  {"b.new", "new b"}};
  const std::map<std::string, std::string> old_files = {
      {"a.live", "old a"}, {"b.live", "old b"}, {"c.live", "old c"}};
  const std::string intent = folder_ / "t.xch";
  int kept_intents = 0;
  for (const bool keep : {false, true}) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE("keep " + std::to_string(keep) + ", faults at steps " + std::to_string(k) +
                   " and " + std::to_string(k + 1));
      ASSERT_LT(k, 60u);
      for (const auto& [name, text] : Listing(folder_)) std::filesystem::remove(folder_ / name);
      for (const auto& [name, text] : before) WriteText(folder_ / name, text);
      TFileExchange exchange(false);
      exchange.Add(folder_ / "a.new", folder_ / "a.live", folder_ / "a.bak");
      exchange.Add(folder_ / "b.new", folder_ / "b.live", folder_ / "b.bak");
      exchange.Add("", folder_ / "c.live", folder_ / "c.bak");
      exchange.SetIntentFile(intent);
      os::SetWriteFault({.Kind = os::TWriteFaultKind::FailIO, .AtWrite = k,
                         .Scope = os::TWriteFaultScope::Everything, .Count = 2});
      std::string detail;
      bool failed = false;
      try {
        exchange.Commit(keep);
      } catch (const ETarnEngineError& e) {
        failed = true;
        detail = e.Detail();
      }
      const bool fired = os::WritesSinceArmed() >= k;
      os::SetWriteFault({});
      if (!fired) break;
      if (!failed) continue;  // only backups left over, as a single failure leaves them
      const std::map<std::string, std::string> left = Listing(folder_);
      // The caller drops the new files still under their temporary names.
      exchange.DeleteNewFiles();
      if (left == before) {
        EXPECT_EQ(detail, "");
        continue;
      }
      ASSERT_EQ(left.count("t.xch"), 1u) << "files changed without a record of the exchange";
      if (detail.empty()) {
        // Only the intent's own delete failed: every file is back.
        std::map<std::string, std::string> files = left;
        files.erase("t.xch");
        EXPECT_EQ(files, before);
      } else {
        ++kept_intents;
        EXPECT_EQ(detail, "the exchange could not be undone; " + intent + " undoes it at the next open");
        EXPECT_NE(Listing(folder_), old_files);
      }
      // The next open, in this process: the old files are back and the new
      // ones gone (those still under their temporary names with the clean-up).
      CompleteFileExchange(intent);
      EngineFiles().Clear();
      EXPECT_EQ(Listing(folder_), old_files);
    }
  }
  // An undo failed after a failure at each of the four later moves and at
  // the folder sync after them, for both backup choices.
  EXPECT_EQ(kept_intents, 10);
}

TEST_F(FileExchangeTest, AnOlderBackupIsReplacedAndNewFilesCanBeDeletedInstead) {
  WriteText(folder_ / "a.live", "old");
  WriteText(folder_ / "a.bak", "older");
  WriteText(folder_ / "a.new", "new");
  {
    TFileExchange exchange(false);
    exchange.Add(folder_ / "a.new", folder_ / "a.live", folder_ / "a.bak");
    exchange.Commit(true);
  }
  EXPECT_EQ(Listing(folder_), (std::map<std::string, std::string>{{"a.bak", "old"},
                                                                   {"a.live", "new"}}));
  WriteText(folder_ / "b.new", "unused");
  TFileExchange exchange(false);
  exchange.Add(folder_ / "b.new", folder_ / "a.live", folder_ / "a.bak");
  exchange.DeleteNewFiles();
  EXPECT_EQ(Listing(folder_).count("b.new"), 0u);
}

TEST_F(FileExchangeTest, TableFilesTakeBackupOrUpgradeNames) {
  TDataSession session(GetEngine());
  TDataDirectory* db = session.OpenDataDir("", folder_.Path(), {});
  const struct {
    TTableBackupNames names;
    bool new_blob;
    std::map<std::string, std::string> after;
  } cases[] = {
      {TTableBackupNames::Backup, true,
       {{"T.dat", "nd"}, {"T.idx", "ni"}, {"T.blb", "nb"},
        {"T.dbk", "d"}, {"T.ibk", "i"}, {"T.bbk", "b"}}},
      {TTableBackupNames::Upgrade, false,
       {{"T.dat", "nd"}, {"T.idx", "ni"}, {"T.dup", "d"}, {"T.iup", "i"}, {"T.bup", "b"}}},
  };
  for (const auto& c : cases) {
    for (const auto& [name, text] : Listing(folder_))
      if (name != "tarn.lck") std::filesystem::remove(folder_ / name);
    WriteText(folder_ / "T.dat", "d");
    WriteText(folder_ / "T.idx", "i");
    WriteText(folder_ / "T.blb", "b");
    WriteText(folder_ / "N.dat", "nd");
    WriteText(folder_ / "N.idx", "ni");
    if (c.new_blob) WriteText(folder_ / "N.blb", "nb");
    ExchangeTableFiles(*db, "N", "T", c.names, true);
    std::map<std::string, std::string> files = Listing(folder_);
    files.erase("tarn.lck");
    EXPECT_EQ(files, c.after);
  }
  // A new table without its index file changes nothing.
  std::filesystem::remove(folder_ / "N.idx");
  WriteText(folder_ / "N.dat", "x");
  EXPECT_THROW(ExchangeTableFiles(*db, "N", "T", TTableBackupNames::Backup, false),
               ETarnEngineError);
  EXPECT_EQ(ReadText(folder_ / "T.dat"), "nd");
  session.CloseDataDir(db);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

using os::test_support::ReadText;
using os::test_support::ScratchFolder;
using os::test_support::WriteText;

// An intent file left by a dead process: every state between the intent and
// its end is finished forward; an intent without its end mark, or of a
// process that still runs, moves nothing.  One that tells what is left to
// undo is undone, by any process, also when the undo was taken up before.
TEST(FileExchangeIntent, CompletingFinishesWhatADeadProcessStartedOrUndoesWhatAFailedUndoLeft) {
  GetEngine().Activate();
  ScratchFolder folder;
  auto path = [&](const char* name) { return std::string(folder / name); };
  auto intent = [&](uint32_t pid, bool keep, bool whole, const std::string& undo) {
    std::string text = "ferrovane file exchange 1\n" + std::to_string(pid) + "\n" + (keep ? "1" : "0") + "\n2\n" +
                       path("a.new") + "\n" + path("a.live") + "\n" + path("a.bak") + "\n\n" + path("c.live") +
                       "\n" + path("c.bak") + "\n";
    if (whole) text += "end\n" + undo;
    WriteText(folder / "t.xch", text);
  };
  struct TCase {
    const char* what;
    std::map<std::string, std::string> files;  // besides the intent
    bool whole;
    bool dead;
    std::map<std::string, std::string> after;  // the intent is gone unless the process runs
    std::string undo = "";                      // what is left to undo, after the end mark
  };
  const uint32_t dead_pid = 0x7ffffff0u;
  const std::vector<TCase> cases = {
      {"killed before any move", {{"a.live", "old"}, {"a.new", "new"}, {"c.live", "c"}}, true, true,
       {{"a.live", "new"}}},
      {"killed after the old one left", {{"a.bak", "old"}, {"a.new", "new"}, {"c.live", "c"}}, true, true,
       {{"a.live", "new"}}},
      {"killed after every move", {{"a.bak", "old"}, {"a.live", "new"}, {"c.bak", "c"}}, true, true,
       {{"a.live", "new"}}},
      {"torn intent", {{"a.live", "old"}, {"a.new", "new"}, {"c.live", "c"}}, false, true,
       {{"a.live", "old"}, {"a.new", "new"}, {"c.live", "c"}}},
      {"process still running", {{"a.live", "old"}, {"a.new", "new"}, {"c.live", "c"}}, true, false,
       {{"a.live", "old"}, {"a.new", "new"}, {"c.live", "c"}, {"t.xch", ""}}},
      {"undo left by a process that still runs", {{"a.live", "new"}, {"a.bak", "old"}, {"c.bak", "c"}}, true,
       false, {{"a.live", "old"}, {"c.live", "c"}}, "undo\n1 1\n0 1\nend\n"},
      {"undo left with the new file gone", {{"a.bak", "old"}, {"c.live", "c"}}, true, true,
       {{"a.live", "old"}, {"c.live", "c"}}, "undo\n0 1\n0 0\nend\n"},
      {"undo taken up again after it was cut short", {{"a.live", "old"}, {"c.bak", "c"}}, true, true,
       {{"a.live", "old"}, {"c.live", "c"}}, "undo\n1 1\n0 1\nend\n"},
      {"torn undo part: finished forward", {{"a.bak", "old"}, {"a.new", "new"}, {"c.bak", "c"}}, true, true,
       {{"a.live", "new"}}, "undo\n0 1\n"},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) std::filesystem::remove(entry);
    for (const auto& [name, text] : tc.files) WriteText(folder / name, text);
    intent(tc.dead ? dead_pid : static_cast<uint32_t>(::getpid()), false, tc.whole, tc.undo);
    CompleteFileExchange(path("t.xch"));
    EngineFiles().Clear();
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      after[entry.path().filename().string()] =
          entry.path().filename() == "t.xch" ? "" : ReadText(entry.path().string());
    EXPECT_EQ(after, tc.after);
  }
}

}  // namespace
}  // namespace tarn
