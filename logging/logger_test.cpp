/*
 * Drives loggers against a recording manager whose connection keeps each message in a list instead
 * of delivering it. The tests send through the public methods, then read that list to check text,
 * type, identity fields and the order of registrations, unregistrations and messages. Flags on the
 * connection imitate refusal, an unreachable dispatcher and a restarted one. Since a logger's
 * first send also records a registration, tests either filter with Messages() or count the
 * registrations on purpose.
 */
#include "logging/logger.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "logging/destination.h"
#include "logging/destination_error.h"
#include "logging/destination_hash.h"
#include "logging/recording_connection_test.h"
#include "platform/os/system_info.h"

namespace beacon {
namespace {

using namespace std::string_literals;

// The test framework builds a new fixture for each test, so recorded messages and connection flags
// do not carry over from one to the next.
class LoggerTest : public ::testing::Test {
 protected:
  TRecordingManager rec;
  TRecordingConnection& conn() { return *rec.connection; }
  // Messages other than registrations.
  std::vector<TBeaconMessage> Messages() {
    std::vector<TBeaconMessage> out;
    for (const TBeaconMessage& m : conn().sent)
      if (m.MsgType != kMsgRegister && m.MsgType != kMsgUnregister) out.push_back(m);
    return out;
  }
};

TEST_F(LoggerTest, NameValueTexts) {
  TBeaconLogger logger(nullptr, &rec.manager);
  struct Case {
    std::function<void()> send;
    std::string text;
  };
  // Values are quoted but not escaped, as the O'Brien case shows. The string with a zero byte
  // needs the s suffix on both sides, since a plain literal would end at the zero. INT32_MIN
  // covers the one value whose positive counterpart does not fit in 32 bits.
  const Case cases[] = {
      {[&] { logger.SendString("Result", "x"); }, "Result = 'x'"},
      {[&] { logger.SendString("Name", "O'Brien"); }, "Name = 'O'Brien'"},
      {[&] { logger.SendString("", ""); }, " = ''"},
      {[&] { logger.SendString("Z", "a\0b"s); }, "Z = 'a\0b'"s},
      {[&] { logger.SendInteger("Count", 42); }, "Count = 42"},
      {[&] { logger.SendInteger("Neg", -7); }, "Neg = -7"},
      {[&] { logger.SendInteger("Min", INT32_MIN); }, "Min = -2147483648"},
      {[&] { logger.SendBoolean("Result", true); }, "Result = True"},
      {[&] { logger.SendBoolean("Done", false); }, "Done = False"},
      {[&] { logger.SendBoolean("Found:", true); }, "Found: True"},
      {[&] { logger.SendBoolean("Flag=", false); }, "Flag= False"},
      {[&] { logger.SendBoolean("", true); }, " True"},
  };
  for (const Case& c : cases) {
    // Clearing before each send lets the size check below prove that one call makes one message.
    // The registration recorded by the first case is left out by Messages().
    conn().sent.clear();
    c.send();
    const std::vector<TBeaconMessage> m = Messages();
    ASSERT_EQ(m.size(), 1u) << c.text;
    EXPECT_EQ(m[0].Text, c.text);
    EXPECT_EQ(m[0].MsgType, kMsgInfo) << c.text;
    EXPECT_EQ(m[0].TypeName, "") << c.text;
  }
}

TEST_F(LoggerTest, TypedSendersAndErrors) {
  TBeaconLogger logger(nullptr, &rec.manager);
  struct Case {
    std::function<void()> send;
    std::int32_t type;
    std::string text;
    std::string type_name;
  };
  rtl::TComponent owner(nullptr);
  rtl::TComponent named(&owner);
  named.SetName("btnNext");
  // Has an owner but no name, so its method text must drop the "( Name )" part.
  rtl::TComponent unnamed(&owner);
  // Types are written as numbers to pin the values sent, not just the constants. The two calls
  // with bad arguments ask for type 0 and must arrive as type 2 with the fixed error text. Calls
  // with a sender also carry its class as type name, while a null sender leaves it empty and sends
  // the bare method name.
  const Case cases[] = {
      {[&] { logger.SendString(1, "W", "v"); }, 1, "W = 'v'", ""},
      {[&] { logger.SendInteger(3, "I", 5); }, 3, "I = 5", ""},
      {[&] { logger.SendBoolean(8, "B", true); }, 8, "B = True", ""},
      {[&] { logger.SendMsg(17, "any type"); }, 17, "any type", ""},
      {[&] { logger.SendError("bad"); }, 2, "bad", ""},
      {[&] { logger.SendFmtMsg(0, "%d items, %s", {3, "ok"}); }, 0, "3 items, ok", ""},
      {[&] { logger.SendFmtMsg(0, "%d", {"text"}); }, 2,
       "SendFmtMsg Error: Invalid Format Arguments", ""},
      {[&] { logger.SendFmtMsg(0, "%s %s", {"one"}); }, 2,
       "SendFmtMsg Error: Invalid Format Arguments", ""},
      {[&] { logger.SendFmtError("E%x", {255}); }, 2, "EFF", ""},
      {[&] { logger.DoSendMsg(44, "raw", "TType"); }, 44, "raw", "TType"},
      {[&] { logger.EnterMethod("Go"); }, 9, "Go", ""},
      {[&] { logger.EnterMethod(&named, "Click"); }, 9, "TComponent( btnNext ).Click",
       "TComponent"},
      {[&] { logger.EnterMethod(&unnamed, "Click"); }, 9, "TComponent.Click", "TComponent"},
      {[&] { logger.EnterMethod(nullptr, "Plain"); }, 9, "Plain", ""},
      {[&] { logger.ExitMethod("Go"); }, 10, "Go", ""},
      {[&] { logger.ExitMethod(&named, "Click"); }, 10, "TComponent( btnNext ).Click",
       "TComponent"},
      {[&] { logger.ExitMethod(&unnamed, "Calc", rtl::Variant(12)); }, 10,
       "TComponent.Calc = 12", "TComponent"},
      {[&] { logger.ExitMethodCollapse("Go"); }, 43, "Go", ""},
      {[&] { logger.ExitMethodCollapse(&named, "F", rtl::Variant("s")); }, 43,
       "TComponent( btnNext ).F = s", "TComponent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    conn().sent.clear();
    c.send();
    const std::vector<TBeaconMessage> m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].MsgType, c.type);
    EXPECT_EQ(m[0].Text, c.text);
    EXPECT_EQ(m[0].TypeName, c.type_name);
  }
}

TEST_F(LoggerTest, MessageCarriesIdentityTimeAndCategory) {
  TBeaconLogger logger(nullptr, &rec.manager);
  // Ten characters over the limit, so the message must carry the first 40.
  logger.SetCategory(std::string(50, 'c'));
  logger.SetCategoryColor(0x00FF00);
  logger.SetCategoryFontColor(0x0000FF);
  const rtl::TTimeStamp before = rec.manager.GetTimeStamp();
  logger.SendString("a", "b");
  const std::vector<TBeaconMessage> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Category, std::string(40, 'c'));
  EXPECT_EQ(m[0].CategoryColor, 0x00FF00u);
  EXPECT_EQ(m[0].CategoryFontColor, 0x0000FFu);
  EXPECT_EQ(m[0].ProcessId, os::GetProcessId());
  EXPECT_EQ(m[0].ThreadName, std::to_string(os::GetThreadId()));
  EXPECT_EQ(m[0].AppName, rec.manager.AppName());
  EXPECT_EQ(m[0].TimeZoneBias, rec.manager.TimeZoneBias());
  // Day and millisecond are joined into one number so the comparison also holds when midnight
  // falls between the two stamps. The 64-bit type is needed because 50 days already make
  // 4,320,000,000 ms, more than 32 bits hold.
  EXPECT_GE(std::int64_t{m[0].Date} * 86400000 + m[0].Time,
            std::int64_t{before.Date} * 86400000 + before.Time);
  EXPECT_EQ(m[0].DispatchId, logger.DispatchId());
}

// One send yields two records: the registration, with the destination string as its text, and then
// the message under the same dispatch id. The logger's own id is empty before that and equal to
// the registered one after it.
TEST_F(LoggerTest, FirstMessageRegistersWithViewer) {
  TBeaconLogger logger(nullptr, &rec.manager);
  logger.SetCategory("Cat");
  EXPECT_EQ(logger.DispatchId(), "");
  logger.SendString("Result", "x");
  ASSERT_EQ(conn().sent.size(), 2u);
  // Copied rather than referenced, because the later send grows the list and may move its
  // elements.
  const TBeaconMessage reg = conn().sent[0];
  EXPECT_EQ(reg.MsgType, kMsgRegister);
  EXPECT_EQ(reg.Text, "Viewer");
  EXPECT_EQ(reg.Category, "Cat");
  EXPECT_EQ(reg.Time, 0u);
  EXPECT_EQ(reg.ThreadName, "");
  EXPECT_EQ(reg.ProcessId, os::GetProcessId());
  EXPECT_EQ(reg.DispatchId.size(), 38u);
  EXPECT_EQ(conn().sent[1].DispatchId, reg.DispatchId);
  EXPECT_EQ(logger.DispatchId(), reg.DispatchId);
  // A second message needs no registration.
  logger.SendInteger("n", 1);
  ASSERT_EQ(conn().sent.size(), 3u);
  EXPECT_EQ(conn().sent[2].DispatchId, reg.DispatchId);
  const auto ids = conn().DispatchIds();
  ASSERT_EQ(ids.size(), 1u);
  // The tag stored with an id is the hash of the destination string it was registered for.
  EXPECT_EQ(ids[0].tag, std::int64_t{ComputeDestinationHash("Viewer")});
}

// A changed destination takes effect at the next send, not inside SetDestination. That send yields
// three records in order: unregister the old id, register a new one, deliver the message under the
// new id.
TEST_F(LoggerTest, DestinationChangeUnregistersOldAndRegistersNew) {
  rtl::TComponent owner(nullptr);
  TBeaconLogger logger(&owner, &rec.manager);
  logger.SetCategory("K");
  logger.SendString("a", "1");
  const std::string first = logger.DispatchId();
  auto* d = new TBeaconDestination(&owner);
  d->SetDestinationString("File[Path=/tmp/x.log]");
  logger.SetDestination(d);
  // Drops the records of the first send, so the unregistration is at index 0.
  conn().sent.clear();
  logger.SendString("a", "2");
  ASSERT_EQ(conn().sent.size(), 3u);
  EXPECT_EQ(conn().sent[0].MsgType, kMsgUnregister);
  EXPECT_EQ(conn().sent[0].DispatchId, first);
  EXPECT_EQ(conn().sent[0].Category, "K");
  EXPECT_EQ(conn().sent[0].Text, "");
  EXPECT_EQ(conn().sent[1].MsgType, kMsgRegister);
  EXPECT_NE(conn().sent[1].DispatchId, first);
  EXPECT_EQ(conn().sent[1].Text, "File[Path=/tmp/x.log]");
  EXPECT_EQ(conn().sent[2].DispatchId, conn().sent[1].DispatchId);
  EXPECT_EQ(conn().sent[2].Text, "a = '2'");
  // Freeing the destination clears the logger's reference: back to the default.
  rtl::TComponent::Free(d);
  EXPECT_EQ(logger.Destination(), nullptr);
}

TEST_F(LoggerTest, DisabledLoggerOrManagerSendsNothing) {
  TBeaconLogger logger(nullptr, &rec.manager);
  logger.SetEnabled(false);
  logger.SendString("a", "b");
  // The wrong argument would normally produce an error message. Nothing may appear here, which
  // shows that the switch is tested before formatting.
  logger.SendFmtMsg(0, "%d", {"wrong"});
  logger.EnterMethod("m");
  EXPECT_TRUE(conn().sent.empty());
  // Switched back on so that the manager's switch alone holds back the next two calls.
  logger.SetEnabled(true);
  rec.manager.SetEnabled(false);
  logger.SendBoolean("a", true);
  logger.ExitMethod(nullptr, "m", rtl::Variant(1));
  EXPECT_TRUE(conn().sent.empty());
  // A logger takes the manager's switch when it is made.
  TBeaconLogger later(nullptr, &rec.manager);
  EXPECT_FALSE(later.Enabled());
  TBeaconLogger orphan(nullptr, static_cast<TBeaconManager*>(nullptr));
  // A logger without a manager starts disabled. Forcing its own switch on shows that Active()
  // still answers false and that the send does not touch the null manager.
  orphan.SetEnabled(true);
  orphan.SendString("a", "b");
  EXPECT_FALSE(orphan.Active());
}

// Each logger has its own switch: a zero result turns off the one that sent, while the other stays
// on and can send once the connection accepts again.
TEST_F(LoggerTest, RefusedMessageSwitchesOnlyThatLoggerOff) {
  TBeaconLogger a(nullptr, &rec.manager);
  TBeaconLogger b(nullptr, &rec.manager);
  conn().result = 0;
  a.SendString("x", "1");
  EXPECT_FALSE(a.Enabled());
  EXPECT_TRUE(b.Enabled());
  // The refused attempt may itself have been recorded, so the test compares against this count
  // instead of zero.
  const std::size_t count = conn().sent.size();
  a.SendString("x", "2");
  EXPECT_EQ(conn().sent.size(), count);
  conn().result = 1;
  b.SendString("x", "3");
  EXPECT_TRUE(b.Enabled());
}

// Two ways to fail before the message itself goes out. An unreachable dispatcher records nothing
// at all; a refused registration records just the registration. Both turn the sending logger off.
TEST_F(LoggerTest, UnreachableDispatcherOrRefusedRegistration) {
  TBeaconLogger a(nullptr, &rec.manager);
  conn().reachable = false;
  a.SendString("x", "1");
  EXPECT_FALSE(a.Enabled());
  EXPECT_TRUE(conn().sent.empty());
  conn().reachable = true;
  conn().register_result = 0;
  TBeaconLogger b(nullptr, &rec.manager);
  b.SendString("x", "1");
  EXPECT_FALSE(b.Enabled());
  ASSERT_EQ(conn().sent.size(), 1u);
  EXPECT_EQ(conn().sent[0].MsgType, kMsgRegister);
  // The failed registration stays due: re-enabled, the logger tries again.
  conn().register_result = 1;
  b.SetEnabled(true);
  b.SendString("x", "2");
  // The three records are the refused registration, its repeat and the message. The repeat uses
  // the same dispatch id rather than a new one.
  ASSERT_EQ(conn().sent.size(), 3u);
  EXPECT_EQ(conn().sent[1].MsgType, kMsgRegister);
  EXPECT_EQ(conn().sent[1].DispatchId, conn().sent[0].DispatchId);
}

// An invalid destination raises out of the send instead of returning zero, so the code that
// switches the logger off is not reached.
TEST_F(LoggerTest, InvalidDestinationRaisesAndKeepsLoggerOn) {
  TBeaconLogger logger(nullptr, &rec.manager);
  TBeaconDestination d(nullptr);
  d.LogFile().SetActive(true);
  logger.SetDestination(&d);
  EXPECT_THROW(logger.SendString("a", "b"), EBeaconInvalidDestination);
  EXPECT_TRUE(logger.Enabled());
  // The destination is declared after the logger and therefore destroyed first. Detaching it here
  // ends the link before that happens.
  logger.SetDestination(nullptr);
}

// The connection reports the restart once, yet both loggers must get new ids.
TEST_F(LoggerTest, NewDispatcherMakesEveryLoggerRegisterAgain) {
  TBeaconLogger a(nullptr, &rec.manager);
  TBeaconLogger b(nullptr, &rec.manager);
  a.SendString("a", "1");
  b.SendString("b", "1");
  const std::string a1 = a.DispatchId();
  const std::string b1 = b.DispatchId();
  conn().next_reconnected = true;  // the dispatcher was restarted
  conn().sent.clear();
  a.SendString("a", "2");
  b.SendString("b", "2");
  // Four records: registration and message for the first logger, then the same pair for the
  // second.
  ASSERT_EQ(conn().sent.size(), 4u);
  EXPECT_EQ(conn().sent[0].MsgType, kMsgRegister);
  EXPECT_NE(a.DispatchId(), a1);
  EXPECT_EQ(conn().sent[2].MsgType, kMsgRegister);
  EXPECT_EQ(conn().sent[2].DispatchId, b.DispatchId());
  EXPECT_NE(b.DispatchId(), b1);
}

// Checks what the manager sends when it is destroyed. The outer lists outlive the inner block, so
// the records made during destruction can be read afterwards.
TEST(LoggerManager, DestroyingUnregistersEveryIdInOrder) {
  std::vector<TBeaconMessage> log;
  std::vector<std::string> issued;
  {
    // Declared first and so destroyed last, after the loggers that point to its manager.
    TRecordingManager rec;
    rec.connection->log = &log;
    rtl::TComponent owner(nullptr);
    TBeaconLogger a(&owner, &rec.manager);
    TBeaconLogger b(&owner, &rec.manager);
    TBeaconLogger c(&owner, &rec.manager);
    a.SendString("a", "1");
    b.SendString("b", "1");
    c.SendString("c", "1");
    auto* d = new TBeaconDestination(&owner);
    d->SetDestinationString("Alias[Name=n]");
    a.SetDestination(d);
    a.SendString("a", "2");  // replaces a's id
    // Four ids for three loggers, because the first logger received a second one with its new
    // destination. The replaced id stays in the table and is unregistered again at the end.
    for (const auto& e : rec.connection->DispatchIds()) issued.push_back(e.id);
    // Removes everything recorded so far, so what remains afterwards comes from the destruction
    // alone.
    log.clear();
  }
  ASSERT_EQ(issued.size(), 4u);
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i].MsgType, kMsgUnregister);
    EXPECT_EQ(log[i].DispatchId, issued[i]);
    // Unlike the unregistration sent on a destination change, these carry no category.
    EXPECT_EQ(log[i].Category, "");
  }
}

TEST_F(LoggerTest, SendHookTakesOverOrLetsThrough) {
  TBeaconLogger logger(nullptr, &rec.manager);
  logger.SetCategory("Hooked");
  std::vector<TBeaconMsgData> seen;
  bool let_through = false;
  // The line count is checked inside the handler because Details points to a list that is gone
  // after the call, so the copies kept in seen must not be read through it. The flag is captured
  // by reference, which lets the test change the handler's behaviour between sends.
  logger.SetOnSendMsg([&](rtl::TPersistent* sender, const TBeaconMsgData& data, bool& handled) {
    EXPECT_EQ(sender, &logger);
    seen.push_back(data);
    EXPECT_EQ(data.Details->Count(), 2);
    if (let_through) handled = false;
  });
  logger.SendMsgCore(0, "kept", "d1\r\nd2", "TT");
  EXPECT_TRUE(conn().sent.empty());
  // The handled message made SendMsgCore return zero, but that zero must not count as a failed
  // delivery.
  EXPECT_TRUE(logger.Enabled());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Msg, "kept");
  EXPECT_EQ(seen[0].TypeName, "TT");
  EXPECT_EQ(seen[0].Category, "Hooked");
  EXPECT_EQ(seen[0].ThreadName, std::to_string(os::GetThreadId()));
  let_through = true;
  // Here the details use a bare line feed, and the handler still sees two lines. The message
  // itself carries the details string unchanged.
  logger.SendMsgCore(0, "through", "d1\nd2", "");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Text, "through");
  EXPECT_EQ(Messages()[0].Details, "d1\nd2");
  // Types 90..99 bypass the hook.
  let_through = false;
  const std::size_t hooks = seen.size();
  conn().sent.clear();
  // The handler would take this message over if it were called, so its arrival on the connection
  // and the unchanged count both show the bypass.
  logger.SendMsgCore(95, "control", "x\ny", "");
  EXPECT_EQ(seen.size(), hooks);
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(LoggerTest, EscapedControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The cases sit on the edges of the range: 31 is escaped and the space, 32, is kept. A carriage
  // return and line feed pair becomes two marks, not one. Bytes 128 and 255 must pass unchanged,
  // which fails if they are compared as signed values.
  const Case cases[] = {
      {"a\tb", "a[TAB]b"},       {"x\r\ny", "x[CR][LF]y"}, {"\x07", "[#7]"},
      {"\x01\x1F", "[#1][#31]"}, {"\x80\xFF", "\x80\xFF"}, {" ~", " ~"},
      {"z\0z"s, "z[#0]z"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControlChars(c.in), c.out);
  TBeaconLogger logger(nullptr, &rec.manager);
  // The function is tested on its own above; this part shows that the logger applies it when the
  // manager's switch is on.
  rec.manager.SetEscapeControlChars(true);
  logger.SendMsg(0, "t\tx\x07");
  EXPECT_EQ(Messages().at(0).Text, "t[TAB]x[#7]");
}

TEST_F(LoggerTest, ThreadsAreNamedByTheirIdsUntilRenamed) {
  const std::string mine = std::to_string(os::GetThreadId());
  EXPECT_EQ(rec.manager.CurrentThreadName(), mine);
  // The table has one "id=name" line per thread, and a thread that was not renamed has its id on
  // both sides.
  EXPECT_EQ(rec.manager.ThreadNamesText(), mine + "=" + mine + "\r\n");
  std::string other;
  std::thread worker([&] {
    other = rec.manager.CurrentThreadName();
    rec.manager.SetCurrentThreadName("worker");
    // Holds both names as "id/worker", so the checks after the join can split them at the slash.
    other += "/" + rec.manager.CurrentThreadName();
  });
  worker.join();
  EXPECT_NE(other.substr(0, other.find('/')), mine);
  EXPECT_EQ(other.substr(other.find('/') + 1), "worker");
  // Renaming in the worker must affect that thread's entry alone.
  EXPECT_EQ(rec.manager.CurrentThreadName(), mine);
}

TEST_F(LoggerTest, ThreadNameTableIsSafeUnderConcurrentLogging) {
  TBeaconLogger logger(nullptr, &rec.manager);
  rec.connection->result = 1;
  std::vector<std::thread> threads;
  std::vector<std::string> names(8);
  // The index is captured by value because the loop changes it while threads are running. Each
  // thread writes to its own slot of names, so the slots need no lock.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) names[t] = rec.manager.CurrentThreadName();
    });
  for (std::thread& t : threads) t.join();
  rtl::TStringList table;
  table.SetText(rec.manager.ThreadNamesText());
  // 400 lookups must leave eight entries, one per thread, with none lost or doubled. The main
  // thread has not asked for its name here, so it adds none.
  EXPECT_EQ(table.Count(), 8);
  for (const std::string& n : names) EXPECT_GE(table.IndexOfName(n), 0) << n;
}

TEST(LoggerStreaming, DestinationDetailsMakesANamedDestination) {
  TRecordingManager rec;
  rtl::TComponent form(nullptr);
  // Occupies the first two numbers, so the new destination must be named with 3.
  for (const char* taken : {"BcDestination1", "BcDestination2"}) {
    auto* c = new rtl::TComponent(&form);
    c->SetName(taken);
  }
  TBeaconLogger logger(&form, &rec.manager);
  EXPECT_TRUE(logger.ReadDefinedProperty("DestinationDetails", rtl::Variant("Viewer,Alias[Name=a]")));
  ASSERT_NE(logger.Destination(), nullptr);
  EXPECT_EQ(logger.Destination()->Name(), "BcDestination3");
  EXPECT_EQ(logger.Destination()->Owner(), &form);
  EXPECT_EQ(logger.Destination()->GetDestinationString(), "Viewer,Alias[Name=a]");
  for (const char* dropped : {"HexNumPrefix", "QuoteChar", "HexViewWidth"})
    EXPECT_TRUE(logger.ReadDefinedProperty(dropped, rtl::Variant("x")));
  EXPECT_FALSE(logger.ReadDefinedProperty("Colour", rtl::Variant("x")));
  // Without an owner the logger keeps the destination itself.
  TBeaconLogger lone(nullptr, &rec.manager);
  lone.ReadDefinedProperty("DestinationDetails", rtl::Variant("Viewer"));
  // The second read replaces the destination made by the first. The old one is detached before it
  // is destroyed, and the name starts at 1 again because there is no owner whose components could
  // hold it.
  lone.ReadDefinedProperty("DestinationDetails", rtl::Variant("Alias[Name=b]"));
  ASSERT_NE(lone.Destination(), nullptr);
  EXPECT_EQ(lone.Destination()->Name(), "BcDestination1");
  EXPECT_EQ(lone.Destination()->GetDestinationString(), "Alias[Name=b]");
}

}  // namespace
}  // namespace beacon
