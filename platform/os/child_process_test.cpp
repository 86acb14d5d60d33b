/*
 * Runs real programs from PATH and polls with short sleeps until they are reaped, since ChildEnded
 * and Reap return at once. Both polling loops stop after 2000 rounds of 5 ms, about ten seconds,
 * so a stuck child fails the test instead of hanging it.
 */
#include "platform/os/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/os/clock.h"

namespace os {
namespace {

// Waits (bounded) until the child ends; its exit code, or -1.
int WaitExitCode(TChildProcess child) {
  for (int i = 0; i < 2000; ++i) {
    int status = 0;
    if (ChildEnded(child, &status)) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Sleep(5);
  }
  return -1;
}

TEST(ChildProcess, ArgumentsReachTheProgramAndItsExitCodeIsReaped) {
  const auto child = SpawnProgram("sh", {"-c", "exit 7"});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(WaitExitCode(*child), 7);
  // Reaped once: asking again finds no such child.
  EXPECT_TRUE(ChildEnded(*child));
}

TEST(ChildProcess, AProgramThatCannotStartIsRefused) {
  EXPECT_FALSE(SpawnProgram("ferrovane-no-such-program", {}).has_value());
  EXPECT_FALSE(SpawnProgram("", {}).has_value());
}

TEST(ChildProcess, ReaperCollectsEndedChildren) {
  TChildReaper reaper;
  for (int i = 0; i < 3; ++i) {
    const auto child = SpawnProgram("true", {});
    ASSERT_TRUE(child.has_value());
    reaper.Add(*child);
  }
  // Holds even if the children have already exited, because Pending counts list entries and only
  // Reap removes them.
  EXPECT_EQ(reaper.Pending(), 3);
  for (int i = 0; i < 2000 && reaper.Pending() > 0; ++i) {
    reaper.Reap();
    if (reaper.Pending() > 0) Sleep(5);
  }
  EXPECT_EQ(reaper.Pending(), 0);
}

}  // namespace
}  // namespace os
