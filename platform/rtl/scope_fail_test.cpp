/*
 * Checks when TScopeFail runs its step by counting the runs or noting their order in a string. The
 * cases cover a normal exit, an error leaving the scope, two guards in one scope, and guards
 * created while another error is being handled or is unwinding the stack.
 */
#include "platform/rtl/scope_fail.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace rtl {
namespace {

TEST(ScopeFailTest, RunsOnlyWhenAnErrorLeavesTheScope) {
  int undone = 0;
  {
    TScopeFail undo([&] { ++undone; });
  }
  EXPECT_EQ(undone, 0);
  EXPECT_THROW(
      {
        TScopeFail undo([&] { ++undone; });
        throw std::runtime_error("work");
      },
      std::runtime_error);
  EXPECT_EQ(undone, 1);
}

TEST(ScopeFailTest, StepsRunInReverseOrderAndTheFirstErrorReachesTheCaller) {
  std::string order;
  try {
    TScopeFail first([&] { order += "1"; });
    // Destroyed first, so its step runs first; its own error is swallowed and the other guard
    // still runs.
    TScopeFail second([&] {
      order += "2";
      throw std::logic_error("undo");
    });
    throw std::runtime_error("work");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "work");
  }
  EXPECT_EQ(order, "21");
}

TEST(ScopeFailTest, AGuardMadeWhileAnErrorIsHandledWatchesOnlyItsOwnScope) {
  int undone = 0;
  try {
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
    // Built and left normally inside a handler: nothing new leaves its scope.
    { TScopeFail undo([&] { ++undone; }); }
    EXPECT_EQ(undone, 0);
  }
  struct TUnwinder {
    int* undone;
    // A destructor is noexcept by default, so the inner error must be caught here or the program
    // ends.
    ~TUnwinder() {
      // Runs during unwinding; an error caught inside does not count.
      try {
        // One error is already in flight when this guard is built; the inner throw makes two, and
        // that rise triggers the step.
        TScopeFail undo([this] { ++*undone; });
        throw std::runtime_error("inner");
      } catch (const std::runtime_error&) {
      }
    }
  };
  EXPECT_THROW(
      {
        TUnwinder unwinder{&undone};
        throw std::runtime_error("work");
      },
      std::runtime_error);
  EXPECT_EQ(undone, 1);
}

}  // namespace
}  // namespace rtl
