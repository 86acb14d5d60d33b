// The table tests' fixture: what a test changes in the process's one engine
// does not reach the tests after it.
#include <gtest/gtest.h>

#include <tuple>

#include "db/table/table_test_support.h"

namespace tarn::testing_support {
namespace {

auto LockWaits() {
  const TDataEngine& e = GetEngine();
  return std::make_tuple(e.Settings.TableReadLockRetryCount, e.Settings.TableReadLockWaitTime, e.Settings.TableWriteLockRetryCount,
                         e.Settings.TableWriteLockWaitTime, e.Settings.TableTransLockRetryCount, e.Settings.TableTransLockWaitTime);
}

// A test that shortens the engine's table lock waits for the peers it forks
// (as the two-process commit test does): the tests after it in the same
// program wait as long as before, so two processes appending under load do
// not give up on the write lock.
TEST(TableFilesFixture, ATestThatChangesTheLockWaitsLeavesTheNextTheEngines) {
  struct TChangingTest : TableFilesTest {
    void TestBody() override {
      TDataEngine& e = GetEngine();
      e.Settings.TableReadLockRetryCount = e.Settings.TableWriteLockRetryCount = e.Settings.TableTransLockRetryCount = 200;
      e.Settings.TableReadLockWaitTime = e.Settings.TableWriteLockWaitTime = e.Settings.TableTransLockWaitTime = 2;
    }
  };
  const auto before = LockWaits();
  TChangingTest test;
  test.SetUp();
  test.TestBody();
  ASSERT_NE(LockWaits(), before);
  test.TearDown();
  EXPECT_EQ(LockWaits(), before);
}

}  // namespace
}  // namespace tarn::testing_support
