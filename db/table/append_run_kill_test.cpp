// An exclusive cursor's run of appends into an empty table writes its records
// and index pages straight past the files' ends: a process killed at any of
// those writes, or at the headers' after them, leaves a table that a fresh
// process finds either empty or holding the whole run, with its indexes
// matching and verification finding nothing; a failed write leaves it empty
// and usable.
#include <sys/wait.h>
#include <unistd.h>

#include "db/table/maintenance_test_support.h"
#include "platform/os/test_support.h"
#include "platform/os/write_fault.h"

namespace tarn::testing_support {
namespace {

using os::test_support::RunInChild;

constexpr int kRows = 300;

class AppendRunKillTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    MakeTable("T", {.Notes = false});
    sessions_.clear();
    EngineFiles().Clear();
    original_ = Files();
  }
  void Reopen() {
    sessions_.clear();
    EngineFiles().Clear();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  }
  void Restore() {
    sessions_.clear();
    EngineFiles().Clear();
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    for (const auto& [file, bytes] : original_) WriteFile(file, bytes);
    Reopen();
  }
  // Verification's finding lines (its start and end lines left out).
  std::vector<std::string> Findings() {
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    std::vector<std::string> lines;
    c.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    c.RepairTable({.VerifyOnly = true});
    if (lines.size() >= 2) lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
    return lines;
  }

  std::map<std::string, std::vector<uint8_t>> original_;
};

TEST_F(AppendRunKillTest, AKillAtAnyWriteLeavesTheTableEmptyOrWhole) {
  Restore();
  os::SetWriteFault({os::TWriteFaultKind::FailIO, 1u << 30, os::TWriteFaultScope::Contents});
  Fill("T", kRows, [](int) { return false; });
  const uint32_t total = os::WritesSinceArmed();
  os::SetWriteFault({});
  Reopen();
  const std::vector<TRow> whole = Rows("T");
  ASSERT_EQ(whole.size(), static_cast<std::size_t>(kRows));
  int killed = 0;
  for (uint32_t k = 1; k <= total + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(total));
    Restore();
    const int status = RunInChild([&] {
      os::SetWriteFault({os::TWriteFaultKind::Kill, k, os::TWriteFaultScope::Contents});
      Fill("T", kRows, [](int) { return false; });
      sessions_.clear();
      return 0;
    });
    killed += status == -1;
    Reopen();
    const std::vector<TRow> after = Rows("T");
    EXPECT_TRUE(after.empty() || after == whole) << after.size() << " rows";
    ExpectIndexesMatch("T");
    EXPECT_EQ(Findings(), std::vector<std::string>{});
  }
  EXPECT_GE(killed, static_cast<int>(total));
}

TEST_F(AppendRunKillTest, AFailedWriteLeavesTheTableEmptyAndUsable) {
  for (const os::TWriteFaultKind kind : {os::TWriteFaultKind::FailIO, os::TWriteFaultKind::FailNoSpace}) {
    for (uint32_t k : {1u, 2u, 3u}) {
      SCOPED_TRACE("failed write " + std::to_string(k));
      Restore();
      os::SetWriteFault({kind, k, os::TWriteFaultScope::Contents});
      EXPECT_THROW(Fill("T", kRows, [](int) { return false; }), ETarnEngineError);
      os::SetWriteFault({});
      EXPECT_TRUE(Rows("T").empty());
      EXPECT_EQ(Findings(), std::vector<std::string>{});
      Fill("T", 10, [](int) { return false; });
      EXPECT_EQ(Rows("T").size(), 10u);
      ExpectIndexesMatch("T");
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support
