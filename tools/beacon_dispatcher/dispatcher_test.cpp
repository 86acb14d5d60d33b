/*
 * Drives TDispatcher without a socket: datagrams are built in memory and handed to Handle under
 * made-up client numbers. The fixture's temporary files stand in for the viewer and the trace, so
 * a test can read back what the dispatcher wrote as well as check its answers.
 */
#include "tools/beacon_dispatcher/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/dispatcher_address.h"
#include "logging/packet.h"

namespace beacon {
namespace {

// PutUInt32 writes into existing bytes, so the string starts with four of them for the tag; the
// packet follows.
std::string Datagram(const TBeaconMessage& m) {
  std::string d(4, '\0');
  PutUInt32(d, 0, kCopyDataTag);
  return d + BuildPacket(m);
}

TBeaconMessage Msg(std::int32_t type, const std::string& id, const std::string& text) {
  TBeaconMessage m;
  m.MsgType = type;
  m.DispatchId = id;
  m.Text = text;
  m.Date = 739597;
  return m;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Members are set up in declaration order, so viewer_ and trace_ must stay declared above d_,
  // which receives them.
  DispatcherTest() : viewer_(std::tmpfile()), trace_(std::tmpfile()), d_(viewer_, trace_) {}
  ~DispatcherTest() override {
    std::fclose(viewer_);
    std::fclose(trace_);
  }
  // Flushes pending output before reading from the beginning; the position is left at the end of
  // the file.
  static std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buffer[1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    return out;
  }
  // Also checks that an ordinary packet leaves the close flag alone.
  std::uint32_t Send(int client, const TBeaconMessage& m) {
    bool close = false;
    const std::uint32_t r = d_.Handle(client, Datagram(m), close);
    EXPECT_FALSE(close);
    return r;
  }
  std::FILE* viewer_;
  std::FILE* trace_;
  TDispatcher d_;
};

TEST_F(DispatcherTest, RegistrationsAndMessagesAnswer) {
  struct Step {
    int client;
    TBeaconMessage msg;
    std::uint32_t answer;
  };
  // The steps share one dispatcher, so their order matters: the same message to {A} answers 0
  // before the registration, 1 after it and 0 again after the withdrawal.
  const Step steps[] = {
      {1, Msg(0, "{A}", "before registration"), 0},
      {1, Msg(91, "{A}", "Viewer"), 1},
      {1, Msg(0, "{A}", "one"), 1},
      {2, Msg(0, "{A}", "other client"), 0},
      {1, Msg(91, "{B}", "Printer"), 0},
      {1, Msg(91, "{C}", "File"), 0},  // a File item needs its options
      {1, Msg(91, "", "Viewer"), 0},
      {1, Msg(91, "{D}", "HTTP[URL=http://h/],Alias[Name=x]"), 1},
      {1, Msg(0, "{D}", "not carried"), 1},
      {1, Msg(92, "{A}", ""), 1},
      {1, Msg(92, "{A}", ""), 1},
      {1, Msg(0, "{A}", "after withdrawal"), 0},
  };
  for (const Step& s : steps) EXPECT_EQ(Send(s.client, s.msg), s.answer) << s.msg.Text;
  const std::string viewer = Contents(viewer_);
  EXPECT_NE(viewer.find("\tInfo\tone\n"), std::string::npos);
  // {D} is registered, so its message answered 1, but none of its items is the viewer.
  EXPECT_EQ(viewer.find("not carried"), std::string::npos);
  EXPECT_EQ(viewer.find("other client"), std::string::npos);
  // Every sound packet is traced, refused or not.
  std::istringstream trace(Contents(trace_));
  int lines = 0;
  for (std::string line; std::getline(trace, line);) ++lines;
  EXPECT_EQ(lines, 12);
}

// Both clients hold one registration; dropping client 1 takes the count from 2 to 1 and must leave
// {B} working.
TEST_F(DispatcherTest, ClientsRegistrationsEndWithTheClient) {
  EXPECT_EQ(Send(1, Msg(91, "{A}", "Viewer")), 1u);
  EXPECT_EQ(Send(2, Msg(91, "{B}", "Viewer")), 1u);
  EXPECT_EQ(d_.RegistrationCount(), 2u);
  d_.DropClient(1);
  EXPECT_EQ(d_.RegistrationCount(), 1u);
  EXPECT_EQ(Send(1, Msg(0, "{A}", "x")), 0u);
  EXPECT_EQ(Send(2, Msg(0, "{B}", "x")), 1u);
}

TEST_F(DispatcherTest, EveryItemOfTheDestinationIsATarget) {
  // The process id keeps parallel runs apart. The folder is not created here, so the file targets
  // have to create it.
  const std::string folder = std::filesystem::temp_directory_path().string() + "/beacon-dt-" +
                             std::to_string(::getpid());
  const std::string a = folder + "/a.log";
  const std::string b = folder + "/b.log";
  EXPECT_EQ(Send(1, Msg(91, "{F}", "Viewer,File[Path=" + a + "],File[Path=" + b + "]")), 1u);
  EXPECT_EQ(Send(1, Msg(0, "{F}", "to all")), 1u);
  // The dispatcher is still alive here, so the lines must have reached the files by the time Send
  // returned.
  for (const std::string& file : {a, b}) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("\tto all\n"), std::string::npos) << file;
  }
  EXPECT_NE(Contents(viewer_).find("\tto all\n"), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST_F(DispatcherTest, CloseRequestAndMalformedDatagrams) {
  bool close = false;
  std::string request(4, '\0');
  PutUInt32(request, 0, kCloseRequest);
  EXPECT_EQ(d_.Handle(1, request, close), 1u);
  EXPECT_TRUE(close);
  // In turn: nothing, fewer bytes than a tag, a close request with a byte too many, a tag of zero,
  // and a packet cut short at 200 bytes.
  const std::string bad[] = {"", "abc", request + "x", std::string(4, '\0'),
                             Datagram(Msg(91, "{A}", "Viewer")).substr(0, 200)};
  for (const std::string& datagram : bad) {
    close = false;
    EXPECT_EQ(d_.Handle(1, datagram, close), 0u);
    EXPECT_FALSE(close);
  }
  // Neither the close request nor a malformed datagram leaves a trace line.
  EXPECT_EQ(Contents(trace_), "");
}

}  // namespace
}  // namespace beacon
