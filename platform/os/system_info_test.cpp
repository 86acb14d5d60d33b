/*
 * Checks the system facts, locale identifiers, clocks and GUID text against values read straight
 * from the system or worked out by hand. The tests that change a thread's priority or affinity do
 * so in a worker thread and then confirm that the main thread kept its own. The TMPDIR test
 * changes the environment of the whole process and puts it back at the end.
 */
#include "platform/os/system_info.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/guid.h"
#include "platform/os/locale_ids.h"

namespace os {
namespace {

TEST(SystemInfoTest, Folders) {
  EXPECT_EQ(GetCurrentDirectory(), std::filesystem::current_path().string());
  const std::string program = GetProgramDirectory();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
  // Holds only when the running executable's folder has an entry named platform_os_tests.
  EXPECT_TRUE(std::filesystem::exists(program + "platform_os_tests"));
}

TEST(SystemInfoTest, TempDirectoryFollowsTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  // Copied before the first setenv, since changing the variable may invalidate the pointer getenv
  // returned.
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/var/scratch", 1);
  EXPECT_EQ(GetTempDirectory(), "/var/scratch/");
  ::setenv("TMPDIR", "/var/scratch/", 1);
  // A slash that is already there must not be doubled.
  EXPECT_EQ(GetTempDirectory(), "/var/scratch/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDirectory(), "/tmp/");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(GetTempDirectory(), "/tmp/");
  // A variable that was unset is removed again rather than left empty, so later code sees the
  // environment as it was.
  if (saved) {
    ::setenv("TMPDIR", keep.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(SystemInfoTest, ComputerNameIsTheFirstLabelCutTo15) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string expected(host);
  // With no dot, find answers npos and the first substr keeps the whole name.
  expected = expected.substr(0, expected.find('.')).substr(0, 15);
  EXPECT_EQ(GetComputerNameText(), expected);
}

TEST(SystemInfoTest, IdentityAndVersion) {
  EXPECT_EQ(GetProcessId(), static_cast<uint32_t>(::getpid()));
  uint32_t other = 0;
  std::thread t([&] { other = GetThreadId(); });
  // The join makes the worker's write to other visible here before it is compared.
  t.join();
  EXPECT_NE(other, GetThreadId());
  EXPECT_GE(GetOSVersion(), 2.0);
  EXPECT_EQ(GetOSPlatform(), 2);
}

TEST(SystemInfoTest, LowerPriorityAffectsOnlyTheCallingThread) {
  const int main_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  int before = 0, after = 0;
  bool ok = false;
  std::thread worker([&] {
    const id_t tid = static_cast<id_t>(::gettid());
    before = ::getpriority(PRIO_PROCESS, tid);
    ok = LowerCurrentThreadPriority();
    after = ::getpriority(PRIO_PROCESS, tid);
  });
  worker.join();
  ASSERT_TRUE(ok);
  // 19 is the highest nice value, where the call succeeds and changes nothing.
  EXPECT_EQ(after, before >= 19 ? 19 : before + 1);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), main_nice);
}

// The count follows the calling thread's affinity: a thread bound to one
// processor has one.
TEST(SystemInfoTest, ProcessorsAvailableFollowTheAffinity) {
  const int all = ProcessorsAvailable();
  EXPECT_GE(all, 1);
  int bound = 0;
  std::thread worker([&] {
    cpu_set_t set;
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    // Searches for a processor the thread is already allowed to use, as processor 0 may be outside
    // its mask.
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    bound = ProcessorsAvailable();
  });
  worker.join();
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(ProcessorsAvailable(), all);
}

TEST(SystemInfoTest, LocaleIdentifiers) {
  EXPECT_EQ(MakeLocaleId(0x0409, 0), 0x0409u);
  EXPECT_EQ(MakeLocaleId(0x10407, 1), 0x10407u);  // language cut to 16 bits
  EXPECT_EQ(MakeLanguageId(0x09, 0x01), 0x0409u);
  EXPECT_EQ(MakeLanguageId(0x107, 0x01), 0x0407u);  // primary cut to a byte
  EXPECT_EQ(MakeLanguageId(0x07, 0x100), 0x0007u);  // cut to 18 bits
  // The primary language is the low ten bits and the sublanguage the bits above: 0x0C0A is 3 *
  // 0x400 + 0x0A.
  EXPECT_EQ(PrimaryLanguageId(0x0C0A), 0x0Au);
  EXPECT_EQ(SubLanguageId(0x0C0A), 0x03u);
}

TEST(ClockTest, TicksAndElapsed) {
  // The tick counter wraps at 32 bits: 0x10 ticks lead up to the wrap and 0x10 follow it, 0x20 in
  // all.
  EXPECT_EQ(ElapsedTicks(0xFFFFFFF0u, 0x10u), 0x20u);
  const uint32_t start = CurrentTickCount();
  Sleep(15);
  EXPECT_GE(ElapsedTicks(start, CurrentTickCount()), 15u);
  // Zero and negative lengths must simply return.
  Sleep(0);
  Sleep(-5);
}

TEST(ClockTest, CoarseTicksAreNeverAheadOfTheFineOnesNorFarBehind) {
  for (int i = 0; i < 20; ++i) {
    // The coarse clock has to be read first; in the other order a tick between the two reads could
    // put it ahead and wrap the difference to a huge number.
    const uint32_t coarse = CoarseTickCount();
    const uint32_t fine = CurrentTickCount();
    // Read after it, the fine clock is at or past the coarse one (a
    // difference past half the wrap would be a coarse clock ahead), and the
    // coarse one lags by a timer tick, far below a second.
    EXPECT_LT(ElapsedTicks(coarse, fine), 1000u);
    Sleep(1);
  }
}

TEST(ClockTest, UtcDateTimeAgreesWithTheSystemClock) {
  const time_t before = ::time(nullptr);
  const rtl::TDateTime now = CurrentUtcDateTime();
  const time_t after = ::time(nullptr);
  const double seconds = (now - rtl::UnixDateDelta) * rtl::SecsPerDay;
  EXPECT_GE(seconds, static_cast<double>(before) - 0.001);
  // time() drops the fraction of a second, so the moment read may lie up to one second past the
  // whole number in after.
  EXPECT_LE(seconds, static_cast<double>(after) + 1.001);
  struct tm utc;
  ::gmtime_r(&before, &utc);
  std::uint16_t year, month, day;
  rtl::DecodeDate(now, year, month, day);
  // The date in utc comes from before, so a midnight passing between the two readings would make
  // the days differ; the last minute of the day is skipped.
  if (utc.tm_hour != 23 || utc.tm_min != 59) {  // not across midnight
    EXPECT_EQ(year, utc.tm_year + 1900);
    EXPECT_EQ(month, utc.tm_mon + 1);
    EXPECT_EQ(day, utc.tm_mday);
  }
}

TEST(GuidTest, TextFormAndVersion) {
  const TGuidBytes fixed = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // The first three groups are stored low byte first, so 67 45 23 01 prints as 01234567; the last
  // eight bytes print in their stored order.
  EXPECT_EQ(GuidToString(fixed), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  const std::string a = NewGuidString();
  const std::string b = NewGuidString();
  // 32 hex digits, four dashes and two braces make 38 characters.
  ASSERT_EQ(a.size(), 38u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a[0], '{');
  EXPECT_EQ(a[37], '}');
  EXPECT_EQ(a[15], '4');  // version nibble
  EXPECT_NE(std::string("89AB").find(a[20]), std::string::npos);  // variant
}

}  // namespace
}  // namespace os
