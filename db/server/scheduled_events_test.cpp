/*
 * Checks the due rules at fixed moments, then a running server that acts on them. The EventDue
 * tests play a run by setting LastRun by hand, so no clock is involved. The server test counts
 * calls of a hook instead, and pairs each CheckScheduledEvents with WaitForEvents before it reads
 * counts or the log.
 */
#include "db/server/scheduled_events.h"
#include "db/engine/core/test_engine_hooks.h"

#include <gtest/gtest.h>

#include "db/server/server_test_support.h"
#include "platform/rtl/datetime.h"

namespace tarn {
namespace {

double At(int year, int month, int day, int hour, int minute) {
  return rtl::EncodeDate(year, month, day) + rtl::EncodeTime(hour, minute, 0, 0);
}

// An event open from 09:00 to 17:00 throughout 2026. LastRun keeps its default, which the tests
// rely on to mean never run.
TConfigEvent Event(TScheduleKind kind) {
  TConfigEvent e;
  e.RunType = kind;
  e.StartDate = rtl::EncodeDate(2026, 1, 1);
  e.EndDate = rtl::EncodeDate(2026, 12, 31);
  e.StartTime = rtl::EncodeTime(9, 0, 0, 0);
  e.EndTime = rtl::EncodeTime(17, 0, 0, 0);
  e.Interval = 1;
  e.Months.fill(true);
  return e;
}

TEST(EventDue, OnceRunsInItsWindowsUntilItRan) {
  TConfigEvent e = Event(TScheduleKind::Once);
  const struct {
    double Now;
    bool Due;
  } cases[] = {{At(2026, 3, 2, 8, 59), false}, {At(2026, 3, 2, 9, 0), true},
               {At(2026, 3, 2, 17, 0), true},  {At(2026, 3, 2, 17, 1), false},
               {At(2027, 1, 1, 10, 0), false}};
  for (const auto& c : cases) EXPECT_EQ(EventDue(e, c.Now), c.Due) << c.Now;
  // The next day at 10:00 lies in both windows, so only the recorded run can refuse it.
  e.LastRun = At(2026, 3, 2, 9, 0);
  EXPECT_FALSE(EventDue(e, At(2026, 3, 3, 10, 0)));
}

// Monday and Wednesday: both days of the week run, each once.
TEST(EventDue, WeeklyRunsOnEveryFlaggedDayOnce) {
  TConfigEvent e = Event(TScheduleKind::Weekly);
  // The flags start at Sunday, so indexes 1 and 3 are Monday and Wednesday.
  e.DaysOfWeek = {false, true, false, true, false, false, false};
  const double monday = At(2026, 3, 2, 10, 0), tuesday = At(2026, 3, 3, 10, 0),
               wednesday = At(2026, 3, 4, 10, 0), next_monday = At(2026, 3, 9, 10, 0);
  EXPECT_TRUE(EventDue(e, monday));
  e.LastRun = At(2026, 3, 2, 9, 0);
  // 0.01 day is 14 minutes 24 seconds, still inside the window.
  EXPECT_FALSE(EventDue(e, monday + 0.01)) << "once that day";
  EXPECT_FALSE(EventDue(e, tuesday));
  EXPECT_TRUE(EventDue(e, wednesday));
  e.LastRun = At(2026, 3, 4, 9, 0);
  EXPECT_TRUE(EventDue(e, next_monday));
  e.Interval = 2;
  EXPECT_FALSE(EventDue(e, next_monday)) << "every second week";
  EXPECT_TRUE(EventDue(e, next_monday + 7));
}

// The last Friday of the month, once that day.
TEST(EventDue, MonthlyLastFridayRunsOnceThatDay) {
  TConfigEvent e = Event(TScheduleKind::Monthly);
  e.DayOfMonth = 36;
  e.WeekdayInMonth = 6;
  // The 20th is a Friday too, but 20 + 7 = 27 still falls in March; 27 + 7 = 34 does not, which
  // makes the 27th the last.
  EXPECT_FALSE(EventDue(e, At(2026, 3, 20, 10, 0)));
  EXPECT_TRUE(EventDue(e, At(2026, 3, 27, 10, 0)));
  e.LastRun = At(2026, 3, 27, 9, 0);
  EXPECT_FALSE(EventDue(e, At(2026, 3, 27, 10, 1)));
  EXPECT_TRUE(EventDue(e, At(2026, 4, 24, 10, 0)));
  e.DayOfMonth = 31;
  // Clears the run so that only the day rule can refuse 30 April.
  e.LastRun = 0;
  EXPECT_FALSE(EventDue(e, At(2026, 4, 30, 10, 0))) << "April has no 31st";
}

TEST(EventDue, WindowsMaySpanMidnight) {
  TConfigEvent e = Event(TScheduleKind::Daily);
  e.StartTime = rtl::EncodeTime(22, 0, 0, 0);
  e.EndTime = rtl::EncodeTime(2, 0, 0, 0);
  EXPECT_TRUE(EventDue(e, At(2026, 3, 2, 23, 0)));
  // 01:00 on the 3rd belongs to the window opened at 22:00 on the 2nd.
  EXPECT_TRUE(EventDue(e, At(2026, 3, 3, 1, 0)));
  EXPECT_FALSE(EventDue(e, At(2026, 3, 3, 12, 0)));
}

class ScheduledEventTest : public test::ServerTest {
 protected:
  static void OnEvent(void* context, std::string_view, bool& completed) {
    auto* self = static_cast<ScheduledEventTest*>(context);
    ++self->runs_;
    completed = self->complete_;
  }
  // Atomic because the hook counts on the events' threads while the test reads on its own.
  std::atomic<int> runs_{0};
  bool complete_ = true;
};

// On the server's clock: a once event runs once; one that does not complete
// is logged and runs again.
TEST_F(ScheduledEventTest, TheServerRunsDueEventsOnTheirOwnThreads) {
  testing_support::TFunctionHooks hooks(GetEngine());
  hooks.OnServerScheduledEvent = testing_support::Bind(this, &OnEvent);
  hooks.Refresh();
  Start();
  TConfigEvent once = Event(TScheduleKind::Once);
  // The server uses the real clock, so the windows are opened wide enough for the test to pass at
  // whatever time it runs.
  once.StartDate = 0;
  once.EndDate = 100000;
  once.StartTime = 0;
  once.EndTime = rtl::EncodeTime(23, 59, 59, 999);
  ASSERT_TRUE(server_->Configuration().AddEvent("Tidy", once));
  complete_ = false;
  // The hook reports failure here. A once event is due only while LastRun is 0, so the second run
  // below shows that a failed run leaves it unset.
  server_->CheckScheduledEvents();
  server_->WaitForEvents();
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(log_.Count("Scheduled event Tidy did not complete"), 1);
  complete_ = true;
  server_->CheckScheduledEvents();
  server_->WaitForEvents();
  // This third check must start nothing, which is why runs_ stays at 2.
  server_->CheckScheduledEvents();
  server_->WaitForEvents();
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(log_.Count("Scheduled event Tidy completed"), 1);
  TConfigEvent stored;
  ASSERT_TRUE(server_->Configuration().GetEvent("Tidy", stored));
  EXPECT_NE(stored.LastRun, 0);
  EXPECT_FALSE(stored.Running);
  // The hook is bound to this fixture, so it is detached before the test ends.
  hooks.OnServerScheduledEvent = nullptr;
  hooks.Refresh();
}

}  // namespace
}  // namespace tarn
