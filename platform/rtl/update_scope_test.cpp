/*
 * Checks that TUpdateScope ends its update exactly once, and which error the caller sees when the
 * work, EndUpdate or both throw.
 */
#include "platform/rtl/update_scope.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rtl {
namespace {

// Counts the update calls; EndUpdate throws when told to.
struct TUpdateCounter {
  int begun = 0;
  int ended = 0;
  bool end_throws = false;
  void BeginUpdate() { ++begun; }
  void EndUpdate() {
    // Counted before the throw, so a failing call still shows up in ended.
    ++ended;
    if (end_throws) throw std::logic_error("end");
  }
};

TEST(UpdateScopeTest, EndsTheUpdateWhenTheScopeEnds) {
  TUpdateCounter target;
  {
    TUpdateScope update(target);
    EXPECT_EQ(target.begun, 1);
    EXPECT_EQ(target.ended, 0);
  }
  EXPECT_EQ(target.ended, 1);
}

TEST(UpdateScopeTest, AnErrorLeavingTheScopeEndsTheUpdateAndWinsOverOneFromEndUpdate) {
  for (bool end_throws : {false, true}) {
    SCOPED_TRACE(end_throws);
    TUpdateCounter target;
    target.end_throws = end_throws;
    // With end_throws set, two errors meet during unwinding; the one from the work must arrive,
    // and the program must not terminate.
    EXPECT_THROW(
        {
          TUpdateScope update(target);
          throw std::runtime_error("work");
        },
        std::runtime_error);
    EXPECT_EQ(target.ended, 1);
  }
}

TEST(UpdateScopeTest, AnErrorFromEndUpdateReachesTheCallerOnANormalEnd) {
  TUpdateCounter target;
  target.end_throws = true;
  // The inner braces end the scope inside the macro, so the error comes out of the destructor.
  EXPECT_THROW({ TUpdateScope update(target); }, std::logic_error);
  EXPECT_EQ(target.ended, 1);
}

}  // namespace
}  // namespace rtl
