// A process killed at any step of an optimize's whole-file exchange leaves a
// table that opens whole: before the exchange's intent is on disk the old
// table, after it the new one (the next open finishes the exchange).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "db/table/maintenance_test_support.h"
#include "platform/os/test_support.h"
#include "platform/os/write_fault.h"

namespace tarn::testing_support {
namespace {

using os::test_support::RunInChild;

class TableExchangeKillTest : public MaintenanceTest {
 protected:
  int32_t Optimize() {
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    return c.OptimizeTable("ByAmount", false);
  }
};

TEST_F(TableExchangeKillTest, AKillAtAnyStepOfTheExchangeLeavesAWholeTable) {
  MakeTable("T");
  Fill("T", 100, [](int n) { return n % 10 < 3; });
  const std::vector<TRow> before = Rows("T");
  std::vector<TRow> sorted = before;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TRow& a, const TRow& b) { return a.amount < b.amount; });
  sessions_.clear();
  EngineFiles().Clear();
  const auto original = Files();
  auto reopen = [&] {
    sessions_.clear();
    EngineFiles().Clear();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  };
  auto restore = [&] {
    sessions_.clear();
    EngineFiles().Clear();
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    for (const auto& [file, bytes] : original) WriteFile(file, bytes);
    reopen();
  };
  // The writes of a whole run; the exchange is its last steps.
  restore();
  os::SetWriteFault({os::TWriteFaultKind::FailIO, 1u << 30, os::TWriteFaultScope::Everything});
  ASSERT_EQ(Optimize(), 70);
  const uint32_t total = os::WritesSinceArmed();
  os::SetWriteFault({});
  int killed = 0, finished_forward = 0;
  for (uint32_t k = total - 14; k <= total + 1; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(total));
    restore();
    const int status = RunInChild([&] {
      os::SetWriteFault({os::TWriteFaultKind::Kill, k, os::TWriteFaultScope::Everything});
      Optimize();
      return 0;
    });
    killed += status == -1;
    reopen();
    const bool intent_left = std::filesystem::exists(Path("T.xch"));
    const std::vector<TRow> after = Rows("T");
    EXPECT_TRUE(after == before || after == sorted);
    finished_forward += intent_left && after == sorted;
    EXPECT_FALSE(std::filesystem::exists(Path("T.xch")));
    ExpectIndexesMatch("T");
  }
  EXPECT_GE(killed, 10);
  EXPECT_GE(finished_forward, 3);  // killed among the moves, finished by the next open
}

}  // namespace
}  // namespace tarn::testing_support
