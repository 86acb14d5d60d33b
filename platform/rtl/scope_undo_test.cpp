/*
 * Checks that TScopeUndo runs its steps, in the order given, unless Done was called first.
 * RunUndoWork ends one piece of work in four ways and returns a trace of what ran, which the first
 * test compares with a table; the second test lets a step fail itself.
 */
#include "platform/rtl/scope_undo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace rtl {
namespace {

// How a piece of work guarded by two undo steps ends.
enum class TWorkEnd { Done, ErrorBeforeDone, ErrorAfterDone, ReturnWithoutDone };

// Runs the work; the steps note "1" and "2" in order.
std::string RunUndoWork(TWorkEnd end) {
  // Declared outside the lambda, so it outlives the guard and can take the notes of its steps.
  std::string order;
  auto work = [&] {
    TScopeUndo undo([&] { order += "1"; }, [&] { order += "2"; });
    if (end == TWorkEnd::ReturnWithoutDone) return;
    if (end == TWorkEnd::ErrorBeforeDone) throw std::runtime_error("work");
    undo.Done();
    if (end == TWorkEnd::ErrorAfterDone) throw std::runtime_error("after");
  };
  try {
    work();
  } catch (const std::runtime_error&) {
    // The guard is destroyed before the handler runs, so an undone failure reads "12!" and not
    // "!12".
    order += "!";
  }
  return order;
}

TEST(ScopeUndoTest, StepsRunInTheirOrderOnlyWhenTheWorkIsNotDone) {
  const struct {
    TWorkEnd end;
    const char* order;
  } cases[] = {
      {TWorkEnd::Done, ""},
      {TWorkEnd::ErrorBeforeDone, "12!"},
      {TWorkEnd::ErrorAfterDone, "!"},
      {TWorkEnd::ReturnWithoutDone, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    EXPECT_EQ(RunUndoWork(c.end), c.order);
  }
}

TEST(ScopeUndoTest, AFailingStepLeavesTheLaterStepsAndTheFirstErrorToTheCaller) {
  std::string order;
  try {
    TScopeUndo undo(
        [&] {
          order += "1";
          throw std::logic_error("undo");
        },
        [&] { order += "2"; });
    throw std::runtime_error("work");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "work");
  }
  EXPECT_EQ(order, "12");
}

}  // namespace
}  // namespace rtl
