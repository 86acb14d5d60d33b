/*
 * Runs the start-up scope, the assertion handler and several helpers of the logging library
 * against expected results, mostly through tables of cases. The scope tests work on process-wide
 * pointers to the manager, the logger and the assertion hook, so a test that installs a hook of
 * its own has to clear it again. The assertion-mode and path tests create a TDispatcherTestWorld
 * before they log or write the registry file. The remaining tests use local objects and leave no
 * such state behind.
 */
#include "logging/beacon_logging.h"

#include <gtest/gtest.h>

#include "platform/rtl/assertion.h"
#include "logging/dispatcher_path.h"
#include "logging/dispatcher_test_env_test.h"
#include "logging/format_args.h"
#include "logging/formatter_list.h"
#include "logging/time_stamp_clock.h"
#include "logging/unique_name.h"
#include "platform/os/registry_ini.h"
#include "platform/rtl/exception.h"

namespace beacon {
namespace {

TEST(StartUp, CreatesManagerLoggerAndHookAndWithdrawsThem) {
  // Both pointers must be null beforehand, or the null checks after the scope would say nothing
  // about what the scope withdrew.
  ASSERT_EQ(BeaconManager(), nullptr);
  ASSERT_EQ(rtl::AssertErrorProc(), nullptr);
  {
    TBeaconLoggingScope unit;
    // ASSERT, because the lines below dereference both pointers.
    ASSERT_NE(BeaconManager(), nullptr);
    ASSERT_NE(BeaconLogger(), nullptr);
    EXPECT_TRUE(BeaconManager()->Enabled());
    EXPECT_TRUE(BeaconLogger()->Enabled());
    EXPECT_EQ(BeaconLogger()->Owner(), nullptr);
    EXPECT_EQ(BeaconLogger()->Destination(), nullptr);
    EXPECT_EQ(BeaconLogger()->CategoryColor(), 0xFFFFFFu);
    EXPECT_EQ(BeaconLogger()->CategoryFontColor(), 0u);
    EXPECT_EQ(BeaconManager()->AssertMode(), 0);
    EXPECT_EQ(BeaconManager()->DefaultDestination().GetDestinationString(), "Viewer");
    EXPECT_EQ(rtl::AssertErrorProc(), &BeaconAssertHandler);
    // A logger made without a manager joins the process-wide one.
    TBeaconLogger form_logger(nullptr);
    EXPECT_EQ(form_logger.Manager(), BeaconManager());
  }
  EXPECT_EQ(BeaconManager(), nullptr);
  EXPECT_EQ(BeaconLogger(), nullptr);
  EXPECT_EQ(rtl::AssertErrorProc(), nullptr);
  // After shut-down an assertion raises without touching the freed objects.
  EXPECT_THROW(RTL_ASSERT(false, "late"), rtl::EAssertionFailed);
}

// The hook is set before the scope starts, so the scope has something other than null to put back.
TEST(StartUp, ShutDownPutsBackTheHookItReplaced) {
  // Static, since a lambda that becomes a plain function pointer cannot capture a local counter.
  static int calls;
  calls = 0;  // a repeated run starts from none
  const rtl::TAssertErrorProc mine = [](const std::string&, const std::string&, int, const void*) {
    ++calls;
  };
  rtl::SetAssertErrorProc(mine);
  {
    TBeaconLoggingScope unit;
    EXPECT_EQ(rtl::AssertErrorProc(), &BeaconAssertHandler);
  }
  EXPECT_EQ(rtl::AssertErrorProc(), mine);
  // The replacement hook returns instead of throwing, and the test expects to carry on from here
  // with one call counted.
  RTL_ASSERT(1 == 2, "x");
  EXPECT_EQ(calls, 1);
  // The hook outlives this test, and the start-up test requires a null one.
  rtl::SetAssertErrorProc(nullptr);
}

TEST(AssertHandler, ModesRaiseOrLog) {
  // Declared before the scope, so it is destroyed after it and the private world still exists
  // while logging shuts down.
  TDispatcherTestWorld world;  // a logged assertion would start a private dispatcher
  TBeaconLoggingScope unit;
  struct Case {
    std::uint8_t mode;
    bool raises;
    bool logs;
  };
  // Mode 0 raises, mode 1 logs and mode 2 does both.
  const Case cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    BeaconManager()->SetAssertMode(c.mode);
    // Fresh for each case, as is the callback that refers to it, so messages of an earlier mode
    // are not counted again.
    std::vector<std::string> logged;
    BeaconLogger()->SetOnSendMsg(
        [&](rtl::TPersistent*, const TBeaconMsgData& data, bool& handled) {
          logged.push_back(data.Msg);
          // 2 is kMsgError: a failed assertion is logged as an error.
          EXPECT_EQ(data.MsgType, 2);
          handled = true;
        });
    bool raised = false;
    try {
      // Calls the handler directly, with an empty message and a known place and address, so that
      // the whole texts can be compared. The empty message makes the exception fall back to
      // "Assertion failed".
      BeaconAssertHandler("", "unit.cpp", 12, reinterpret_cast<const void*>(0xABCD));
    } catch (const rtl::EAssertionFailed& e) {
      raised = true;
      EXPECT_EQ(e.Message(), "Assertion failed (unit.cpp, line 12)");
      EXPECT_EQ(e.ErrorAddr(), reinterpret_cast<const void*>(0xABCD));
    }
    EXPECT_EQ(raised, c.raises);
    // ASSERT guards the read of logged[0] below.
    ASSERT_EQ(logged.size(), c.logs ? 1u : 0u);
    if (c.logs) {
      // Lines are separated by a bare CR, and the address is padded to eight hex digits.
      EXPECT_EQ(logged[0], "Assertion Failed: \rFile: unit.cpp\rLine: 12\rAddress: 0000ABCD");
    }
  }
  // Mode 0 does not log, so the callback from the last case, whose vector ended with the loop, is
  // not called by the assertion below.
  BeaconManager()->SetAssertMode(0);
  try {
    RTL_ASSERT(false, "Index in range");
    ADD_FAILURE() << "no exception";
  } catch (const rtl::EAssertionFailed& e) {
    // rfind from position 0 tests for a prefix. The file and line come from this very place in the
    // source, so just the fixed parts of the message are compared.
    EXPECT_EQ(e.Message().rfind("Index in range (", 0), 0u);
    EXPECT_NE(e.Message().find(", line "), std::string::npos);
    EXPECT_NE(e.ErrorAddr(), nullptr);
  }
  // Removes the callback before the scope shuts down, since it refers to a vector that no longer
  // exists.
  BeaconLogger()->SetOnSendMsg(nullptr);
}

TEST(DispatcherPath, RegistryOrderThenDefault) {
  TDispatcherTestWorld world;
  struct Case {
    const char* ini;
    const char* path;
  };
  // An empty registry gives the default name. Key and value names match in any letter case, and
  // blanks and quotes around the value are stripped. The policies key counts when the first key is
  // absent, whatever the order in the file, and the current-user key is not consulted.
  const Case cases[] = {
      {"", "beacon_dispatcher"},
      {"[HKEY_LOCAL_MACHINE\\Software\\Zorer\\Beacon\\4.0]\r\nDispatcher=/opt/a\r\n", "/opt/a"},
      {"[hkey_local_machine\\software\\zorer\\beacon\\4.0]\r\n dispatcher = \"/opt/q p\" \r\n",
       "/opt/q p"},
      {"[HKEY_LOCAL_MACHINE\\Software\\Policies\\Zorer\\Beacon\\4.0]\r\nDispatcher=/opt/b\r\n",
       "/opt/b"},
      // The first key exists without the value: the policies key is not read.
      {"[HKEY_LOCAL_MACHINE\\Software\\Zorer\\Beacon\\4.0]\r\nOther=1\r\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Zorer\\Beacon\\4.0]\r\nDispatcher=/opt/b\r\n",
       "beacon_dispatcher"},
      {"[HKEY_LOCAL_MACHINE\\Software\\Policies\\Zorer\\Beacon\\4.0]\r\nDispatcher=/opt/b\r\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Zorer\\Beacon\\4.0]\r\nDispatcher=/opt/a\r\n",
       "/opt/a"},
      {"[HKEY_CURRENT_USER\\Software\\Zorer\\Beacon\\4.0]\r\nDispatcher=/opt/user\r\n",
       "beacon_dispatcher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    // Opened anew for each case, which discards the previous content; binary mode writes the CR LF
    // pairs as given.
    std::FILE* f = std::fopen(os::RegistryFileName().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(c.ini, f);
    std::fclose(f);
    EXPECT_EQ(GetDispatcherPath(), c.path);
  }
  // A missing file must give the same default as an empty one.
  world.RemoveRegistry();
  EXPECT_EQ(GetDispatcherPath(), "beacon_dispatcher");
}

TEST(UniqueName, FirstFreeNumber) {
  rtl::TComponent owner(nullptr);
  // With true the bare name is accepted when free; with false the numbering starts at 1 even
  // though nothing is taken.
  EXPECT_EQ(UniqueComponentName(&owner, "BcDestination", true), "BcDestination");
  EXPECT_EQ(UniqueComponentName(&owner, "BcDestination", false), "BcDestination1");
  for (const char* name : {"BcDestination", "BcDestination1", "BcDestination2"}) {
    auto* c = new rtl::TComponent(&owner);
    c->SetName(name);
  }
  // The bare name, 1 and 2 are taken, so both calls arrive at 3.
  EXPECT_EQ(UniqueComponentName(&owner, "BcDestination", true), "BcDestination3");
  // Names collide regardless of letter case, yet the result keeps the spelling that was passed in.
  EXPECT_EQ(UniqueComponentName(&owner, "bcdestination", false), "bcdestination3");
  // Without an owner there are no siblings to collide with.
  EXPECT_EQ(UniqueComponentName(nullptr, "X", true), "X");
}

TEST(FormatterList, FreesItsItems) {
  static int alive = 0;
  // Counts constructions against destructions, so a leaked item leaves the counter above zero and
  // a double deletion takes it below.
  struct TCounted : TBeaconFormatter {
    TCounted() { ++alive; }
    ~TCounted() override { --alive; }
  };
  {
    TBeaconFormatterList list;
    list.Add(new TCounted);
    list.Add(new TCounted);
    EXPECT_EQ(alive, 2);
    list.Clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(list.Count(), 0);
    // Left in the list on purpose: the list's destructor, not Clear, has to free it.
    list.Add(new TCounted);
  }
  EXPECT_EQ(alive, 0);
}

TEST(FormatArgs, Directives) {
  struct Case {
    std::string format;
    // A callable, because the argument lists differ in length and type; the loop can then run each
    // one under its format as label.
    std::function<std::string()> run;
    std::string expected;
  };
  // Precision pads digits without counting the sign, so -7 in "%.3d" gives -007, while for a
  // string it cuts. Hex is upper case for both letters, and -1 is shown as 32 bits. "%1:s" picks
  // an argument by index, "%*d" takes its width 4 from the arguments, and "%f" gives two decimals
  // by default.
  const Case cases[] = {
      {"%s = '%s'", [] { return FormatArgs("%s = '%s'", {"a", "b"}); }, "a = 'b'"},
      {"%d", [] { return FormatArgs("%d", {-5}); }, "-5"},
      {"%5d|%-5d|", [] { return FormatArgs("%5d|%-5d|", {42, 42}); }, "   42|42   |"},
      {"%.3d", [] { return FormatArgs("%.3d", {-7}); }, "-007"},
      {"%x %X", [] { return FormatArgs("%x %X", {255, -1}); }, "FF FFFFFFFF"},
      {"%u", [] { return FormatArgs("%u", {-1}); }, "4294967295"},
      {"%d of %d", [] { return FormatArgs("%d of %d", {std::size_t{3}, std::int64_t{-4}}); },
       "3 of -4"},
      {"%.2s", [] { return FormatArgs("%.2s", {"abc"}); }, "ab"},
      {"%1:s %0:s", [] { return FormatArgs("%1:s %0:s", {"a", "b"}); }, "b a"},
      {"%*d", [] { return FormatArgs("%*d", {4, 1}); }, "   1"},
      {"100%%", [] { return FormatArgs("100%%", {}); }, "100%"},
      {"%f", [] { return FormatArgs("%f", {1.5}); }, "1.50"},
      {"%g", [] { return FormatArgs("%g", {0.25}); }, "0.25"},
      {"%p", [] { return FormatArgs("%p", {reinterpret_cast<const void*>(0x1F)}); }, "0000001F"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.format;
  // A text for a number, a number for a text, too few arguments, an integer for "%f", an unknown
  // letter and a lone percent sign.
  const std::function<void()> bad[] = {
      [] { FormatArgs("%d", {"x"}); }, [] { FormatArgs("%s", {1}); },
      [] { FormatArgs("%s %s", {"x"}); }, [] { FormatArgs("%f", {1}); },
      [] { FormatArgs("%q", {1}); },  [] { FormatArgs("%", {1}); },
  };
  for (const auto& b : bad) EXPECT_THROW(b(), rtl::EConvertError);
  // Repeats the first bad call to read its message, which EXPECT_THROW does not give access to.
  try {
    FormatArgs("%d", {"x"});
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
}

TEST(TimeStamp, AdvancesByRoundedMilliseconds) {
  struct Case {
    rtl::TTimeStamp start;
    std::int64_t ticks;
    std::int64_t frequency;
    rtl::TTimeStamp expected;
  };
  // At 1000000000 ticks a second, 1499999 ticks are 1.499999 ms and round to 1, while 1.5 and 2.5
  // both round to 2. One millisecond after 86399999 the time returns to 0 and the date grows by
  // one; three full days change the date alone. With 3579545 ticks at that same frequency, one
  // second passes.
  const Case cases[] = {
      {{1000, 700000}, 0, 1000000000, {1000, 700000}},
      {{1000, 700000}, 1499999, 1000000000, {1001, 700000}},
      {{1000, 700000}, 1500000, 1000000000, {1002, 700000}},  // tie: to even
      {{1000, 700000}, 2500000, 1000000000, {1002, 700000}},  // tie: to even
      {{1000, 700000}, 2500001, 1000000000, {1003, 700000}},
      {{86399999, 700000}, 1000000, 1000000000, {0, 700001}},
      {{86000000, 700000}, std::int64_t{3} * 86400 * 1000000000, 1000000000, {86000000, 700003}},
      {{0, 1}, 3579545, 3579545, {1000, 1}},
  };
  for (const Case& c : cases) {
    const rtl::TTimeStamp t = AdvanceTimeStamp(c.start, c.ticks, c.frequency);
    EXPECT_EQ(t.Time, c.expected.Time) << c.ticks;
    EXPECT_EQ(t.Date, c.expected.Date) << c.ticks;
  }
  TBeaconClock clock;
  const rtl::TTimeStamp a = clock.Now();
  const rtl::TTimeStamp b = clock.Now();
  // Date and time are joined in one 64-bit millisecond count, so the order holds across midnight.
  // Equality is allowed, as both readings may fall in the same millisecond.
  EXPECT_LE(std::int64_t{a.Date} * 86400000 + a.Time, std::int64_t{b.Date} * 86400000 + b.Time);
}

}  // namespace
}  // namespace beacon
