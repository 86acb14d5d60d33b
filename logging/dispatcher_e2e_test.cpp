// End to end: loggers, the socket transport and the real dispatcher program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "logging/copy_data_connection.h"
#include "logging/destination.h"
#include "logging/destination_error.h"
#include "logging/dispatcher_address.h"
#include "logging/dispatcher_channel.h"
#include "logging/dispatcher_path.h"
#include "logging/dispatcher_test_env_test.h"
#include "logging/logger.h"
#include "logging/manager.h"
#include "logging/packet.h"

namespace beacon {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Gives each test a fresh world. Without the dispatcher program SetUp skips, and GoogleTest then
// does not run the test body, so the tests can rely on a program that starts.
class DispatcherEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef BEACON_DISPATCHER_PROGRAM
    GTEST_SKIP() << "the dispatcher program is not part of this build";
#endif
  }
  TDispatcherTestWorld world;
};

TEST_F(DispatcherEndToEnd, FirstSendStartsDispatcherAndRegistersWithViewer) {
  ASSERT_FALSE(world.DispatcherListening());
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SendString("Result", "x");
  EXPECT_TRUE(logger.Enabled());
  EXPECT_TRUE(world.DispatcherListening());
  // Each trace line is split into columns: 0 is the message type, 1 the dispatch id, 2 the
  // category, 3 the text and 4 the details. Type 91 registers an id with its destination as the
  // text, 92 unregisters it, and 0 is an ordinary message.
  const Lines trace = world.TraceLines();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0][0], "91");
  EXPECT_EQ(trace[0][3], "Viewer");
  EXPECT_EQ(trace[1][0], "0");
  EXPECT_EQ(trace[1][3], "Result = 'x'");
  EXPECT_EQ(trace[0][1].size(), 38u);
  EXPECT_EQ(trace[0][1], trace[1][1]);
  // The registration, the message and the logger must agree on one id, since the dispatcher
  // matches messages to destinations by it.
  EXPECT_EQ(trace[0][1], logger.DispatchId());
  EXPECT_NE(world.ViewerText().find("\tInfo\tResult = 'x'\n"), std::string::npos);
}

TEST_F(DispatcherEndToEnd, SendersProduceTheirTextsThroughTheDispatcher) {
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SendString("Name", "Smith");
  logger.SendInteger("Count", -12);
  logger.SendBoolean("Found", true);
  logger.SendBoolean("Ok:", false);
  const Lines trace = world.TraceLines();
  // One registration comes before the four messages, which is why the loop below reads from index
  // i + 1.
  ASSERT_EQ(trace.size(), 5u);
  // A label that already ends in a colon is followed by a space and the value instead of " = ".
  const char* const expected[] = {"Name = 'Smith'", "Count = -12", "Found = True", "Ok: False"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(trace[i + 1][0], "0");
    EXPECT_EQ(trace[i + 1][3], expected[i]);
  }
}

// Expects the trace 91, 0, 92, 91, 0: register and send, then drop the old id, register a new one
// for the new destination, and send under it. The change of destination only shows up in the trace
// along with the second send.
TEST_F(DispatcherEndToEnd, DestinationChangeReRegisters) {
  rtl::TComponent owner(nullptr);
  TBeaconManager manager;
  TBeaconLogger logger(&owner, &manager);
  logger.SetCategory("Book");
  logger.SendString("a", "1");
  // Copied now, because the logger has a different id after the next send.
  const std::string first = logger.DispatchId();
  auto* d = new TBeaconDestination(&owner);
  const std::string file = world.Folder() + "/logs/app.log";
  d->LogFile().SetActive(true);
  d->LogFile().SetFilePath(world.Folder() + "/logs");
  d->LogFile().SetFileName("app.log");
  logger.SetDestination(d);
  logger.SendString("a", "2");
  const Lines trace = world.TraceLines();
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[2][0], "92");
  EXPECT_EQ(trace[2][1], first);
  EXPECT_EQ(trace[2][2], "Book");
  EXPECT_EQ(trace[3][0], "91");
  EXPECT_NE(trace[3][1], first);
  // The registration text joins folder and file name into one path and leaves out the inactive
  // targets.
  EXPECT_EQ(trace[3][3], "File[Path=" + file + "]");
  EXPECT_EQ(trace[4][1], trace[3][1]);
  EXPECT_EQ(trace[4][3], "a = '2'");
  const std::string logged = TDispatcherTestWorld::ReadFile(file);
  EXPECT_NE(logged.find("\tBook\tInfo\ta = '2'\n"), std::string::npos);
  // The first message was sent before the file destination existed, so it must not appear in the
  // file.
  EXPECT_EQ(logged.find("a = '1'"), std::string::npos);
}

// At the end of the scope the loggers are destroyed in the order c, b, a and the manager last, yet
// the ids must be unregistered in the order a, b, c in which they were registered.
TEST_F(DispatcherEndToEnd, DestroyingTheManagerUnregistersItsIdsInOrder) {
  std::vector<std::string> ids;
  {
    TBeaconManager manager;
    TBeaconLogger a(nullptr, &manager);
    TBeaconLogger b(nullptr, &manager);
    TBeaconLogger c(nullptr, &manager);
    a.SendString("a", "1");
    b.SendString("b", "1");
    c.SendString("c", "1");
    // The ids have to be copied inside the scope, as the loggers are gone when the trace is
    // checked.
    ids = {a.DispatchId(), b.DispatchId(), c.DispatchId()};
  }
  const Lines trace = world.TraceLines();
  ASSERT_EQ(trace.size(), 9u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(trace[6 + i][0], "92");
    EXPECT_EQ(trace[6 + i][1], ids[i]);
  }
}

// Tests the two switches separately: first the logger is off under an enabled manager, then the
// logger is on under a disabled one. Either must stop a send before it launches the program or
// gives the logger an id.
TEST_F(DispatcherEndToEnd, DisabledLoggerSendsNothingAndStartsNothing) {
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SetEnabled(false);
  logger.SendString("a", "b");
  logger.SendInteger("n", 1);
  manager.SetEnabled(false);
  logger.SetEnabled(true);
  logger.SendBoolean("c", true);
  EXPECT_FALSE(world.DispatcherListening());
  EXPECT_TRUE(world.TraceLines().empty());
  EXPECT_EQ(logger.DispatchId(), "");
}

TEST_F(DispatcherEndToEnd, MissingProgramSwitchesTheLoggerOff) {
  // Redirects the program lookup to a file that does not exist, so the launch itself fails.
  world.SetRegistryPath(kDispatcherKey, world.Folder() + "/no-such-dispatcher");
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  TBeaconLogger other(nullptr, &manager);
  EXPECT_NO_THROW(logger.SendString("a", "b"));
  EXPECT_FALSE(logger.Enabled());
  // Only the logger whose send failed is switched off. The other shares the manager but has not
  // tried to send.
  EXPECT_TRUE(other.Enabled());
  EXPECT_FALSE(world.DispatcherListening());
  logger.SendString("a", "c");  // off: nothing happens
  EXPECT_FALSE(logger.Enabled());
}

TEST_F(DispatcherEndToEnd, ProgramIsFoundOnPathWithoutRegistry) {
#ifdef BEACON_DISPATCHER_PROGRAM
  // With no registry entry the lookup yields the bare default name, which the launch then has to
  // resolve through PATH.
  world.RemoveRegistry();
  const std::filesystem::path program(BEACON_DISPATCHER_PROGRAM);
  // The PATH search can only succeed if the built program carries the default name, so this is
  // checked first.
  ASSERT_EQ(program.filename().string(), kDefaultDispatcherProgram);
  world.SetEnv("PATH", program.parent_path().string());
  EXPECT_EQ(GetDispatcherPath(), kDefaultDispatcherProgram);
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SendInteger("n", 5);
  EXPECT_TRUE(logger.Enabled());
  const Lines trace = world.TraceLines();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[1][3], "n = 5");
#endif
}

TEST_F(DispatcherEndToEnd, EveryLoggerRegistersAgainAfterARestart) {
  TBeaconManager manager;
  TBeaconLogger a(nullptr, &manager);
  TBeaconLogger b(nullptr, &manager);
  a.SendString("a", "1");
  b.SendString("b", "1");
  const std::string b_first = b.DispatchId();
  ASSERT_TRUE(world.StopDispatcher());
  a.SendString("a", "2");  // starts a new dispatcher
  b.SendString("b", "2");
  EXPECT_TRUE(a.Enabled());
  EXPECT_TRUE(b.Enabled());
  EXPECT_NE(b.DispatchId(), b_first);
  const Lines trace = world.TraceLines();
  ASSERT_EQ(trace.size(), 8u);
  EXPECT_EQ(trace[6][0], "91");
  EXPECT_EQ(trace[6][1], b.DispatchId());
  EXPECT_EQ(trace[7][3], "b = '2'");
}

TEST_F(DispatcherEndToEnd, DispatcherGoneAndNotStartableSwitchesOff) {
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SendString("a", "1");
  ASSERT_TRUE(world.StopDispatcher());
  // Changed only after the first dispatcher was started and stopped, so that the restart, not the
  // first launch, is what fails.
  world.SetRegistryPath(kDispatcherKey, "/nonexistent/dispatcher");
  logger.SendString("a", "2");
  EXPECT_FALSE(logger.Enabled());
  logger.SendString("a", "3");
  // Just the first registration and message. The second send found no dispatcher, and the third
  // was ignored because the logger was off.
  EXPECT_EQ(world.TraceLines().size(), 2u);
}

// A destination that cannot be used is reported to the caller by an exception and leaves the
// logger on, unlike a dispatcher that cannot be started, which is swallowed and switches the
// logger off.
TEST_F(DispatcherEndToEnd, InvalidDestinationRaisesOutOfTheSend) {
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  TBeaconDestination d(nullptr);
  d.TCP().SetActive(true);
  d.TCP().SetHost("");
  logger.SetDestination(&d);
  EXPECT_THROW(logger.SendString("a", "b"), EBeaconInvalidDestination);
  EXPECT_TRUE(logger.Enabled());
  // The destination is declared after the logger and so destroyed before it; detaching it first
  // keeps the logger from outliving its destination.
  logger.SetDestination(nullptr);
}

// Speaks to the dispatcher over a second, raw connection. Refusals must come back as answer 0 with
// the connection left open, since all six exchanges share one channel and a closed one would give
// no answer.
TEST_F(DispatcherEndToEnd, DispatcherRefusesMalformedAndUnregisteredPackets) {
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SendString("a", "1");  // starts the dispatcher
  TDispatcherChannel channel;
  ASSERT_TRUE(channel.Open(DispatcherSocketPath()));
  TBeaconMessage msg;
  msg.DispatchId = logger.DispatchId();  // registered by another client
  msg.Text = "x";
  // The four leading bytes make room for the tag, and the packet follows directly behind them.
  std::string good(4, '\0');
  PutUInt32(good, 0, kCopyDataTag);
  good += BuildPacket(msg);
  std::string bad_size = good;
  // Packet offsets count from the start of the packet, hence the extra 4 for the tag. The length
  // field now claims 100 while the text is the single character "x".
  PutUInt32(bad_size, 4 + packet_offset::TextLength, 100);
  std::string bad_tag = good;
  PutUInt32(bad_tag, 0, 0x12345678);
  // The fallback of 99 tells a missing answer apart from a refusal, which is 0.
  EXPECT_EQ(channel.Exchange(bad_size, kDispatcherTimeoutMs).value_or(99), 0u);
  EXPECT_EQ(channel.Exchange(bad_tag, kDispatcherTimeoutMs).value_or(99), 0u);
  // This packet is well formed, but its id was registered over the logger's connection, so it is
  // refused on this one.
  EXPECT_EQ(channel.Exchange(good, kDispatcherTimeoutMs).value_or(99), 0u);
  TBeaconMessage reg;
  reg.MsgType = kMsgRegister;
  reg.DispatchId = "{TEST}";
  // Not a destination the dispatcher accepts, so the registration is refused and {TEST} stays free
  // for the valid attempt below.
  reg.Text = "Printer";
  std::string bad_reg(4, '\0');
  PutUInt32(bad_reg, 0, kCopyDataTag);
  bad_reg += BuildPacket(reg);
  EXPECT_EQ(channel.Exchange(bad_reg, kDispatcherTimeoutMs).value_or(99), 0u);
  reg.Text = "Viewer";
  std::string ok_reg(4, '\0');
  PutUInt32(ok_reg, 0, kCopyDataTag);
  ok_reg += BuildPacket(reg);
  EXPECT_EQ(channel.Exchange(ok_reg, kDispatcherTimeoutMs).value_or(99), 1u);
  msg.DispatchId = "{TEST}";
  std::string mine(4, '\0');
  PutUInt32(mine, 0, kCopyDataTag);
  mine += BuildPacket(msg);
  // The same kind of message that was refused above is accepted once its id has been registered on
  // this very connection.
  EXPECT_EQ(channel.Exchange(mine, kDispatcherTimeoutMs).value_or(99), 1u);
  // The logger's own connection is unaffected.
  logger.SendString("a", "2");
  EXPECT_TRUE(logger.Enabled());
}

// A loopback listener for the forwarding tests.
class TLoopbackSocket {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back, so
  // parallel test runs do not collide. A stream socket also listens, which lets a sender connect
  // before Read accepts it.
  explicit TLoopbackSocket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (type == SOCK_STREAM) ::listen(fd_, 4);
    socklen_t size = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~TLoopbackSocket() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  int Port() const { return port_; }
  // Reads up to size bytes within the time-out (whole datagrams for UDP).
  std::string Read(std::size_t size, bool stream) {
    int fd = fd_;
    if (stream) {
      // The first stream read accepts the sender, and later reads go on with the same connection,
      // so consecutive calls continue where the last one stopped.
      if (peer_ < 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return "";
        peer_ = ::accept(fd_, nullptr, nullptr);
      }
      fd = peer_;
    }
    std::string out;
    while (out.size() < size) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buffer[4096];
      // Never asks for more than is still missing, so a stream read leaves the bytes of the next
      // packet in the socket.
      const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      // A stream may deliver its bytes in pieces and is read until size is reached, while a
      // datagram read ends after one recv.
      if (!stream) break;
    }
    return out;
  }

 private:
  int fd_;
  int peer_ = -1;
  int port_ = 0;
};

// Sends one message to two targets at once. The sockets are read only after the send has returned;
// until then the kernel holds the connection and the data.
TEST_F(DispatcherEndToEnd, TcpAndUdpForwardOnLoopback) {
  TLoopbackSocket tcp(SOCK_STREAM);
  TLoopbackSocket udp(SOCK_DGRAM);
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  TBeaconDestination d(nullptr);
  // The details for the remote side are a destination string of their own, nested in the brackets
  // of the TCP entry. They travel as the text of the registration.
  d.SetDestinationString("TCP[Host=127.0.0.1;Port=" + std::to_string(tcp.Port()) +
                         ";RemoteDestinationDetails=File[Path=/r/x.log]],UDP[Host=127.0.0.1;Port=" +
                         std::to_string(udp.Port()) + "]");
  logger.SetDestination(&d);
  logger.SendString("Result", "sent");
  ASSERT_TRUE(logger.Enabled());

  // TCP: length-prefixed registration for the remote side, then the message.
  for (const auto& [text, type] : {std::pair<std::string, int>{"File[Path=/r/x.log]", 91},
                                   std::pair<std::string, int>{"Result = 'sent'", 0}}) {
    // The prefix gives the size of the packet that follows. Reading exactly that many bytes puts
    // the next pass of the loop at the following prefix.
    const std::string length = tcp.Read(4, true);
    ASSERT_EQ(length.size(), 4u);
    const std::string packet = tcp.Read(GetUInt32(length, 0), true);
    TBeaconMessage m;
    ASSERT_EQ(ParsePacket(packet, m), "");
    EXPECT_EQ(m.MsgType, type);
    EXPECT_EQ(m.Text, text);
    EXPECT_EQ(m.DispatchId, logger.DispatchId());
  }
  // UDP: one datagram each.
  for (const auto& [text, type] : {std::pair<std::string, int>{"Viewer", 91},
                                   std::pair<std::string, int>{"Result = 'sent'", 0}}) {
    TBeaconMessage m;
    ASSERT_EQ(ParsePacket(udp.Read(65536, false), m), "");
    EXPECT_EQ(m.MsgType, type);
    EXPECT_EQ(m.Text, text);
  }
  logger.SetDestination(nullptr);
}

TEST_F(DispatcherEndToEnd, LoggersOnSeveralThreadsAreServedInTurn) {
  TBeaconManager manager;
  constexpr int kThreads = 4;
  constexpr int kMessages = 25;
  std::vector<std::unique_ptr<TBeaconLogger>> loggers;
  for (int t = 0; t < kThreads; ++t)
    loggers.push_back(std::make_unique<TBeaconLogger>(nullptr, &manager));
  std::vector<std::thread> threads;
  // The index t is captured by value because the loop goes on changing it. Everything else is
  // captured by reference, which holds because the threads are joined before those locals go away.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kMessages; ++i) loggers[t]->SendInteger("n", t * 100 + i);
    });
  for (std::thread& t : threads) t.join();
  for (const auto& logger : loggers) EXPECT_TRUE(logger->Enabled());
  const Lines trace = world.TraceLines();
  // Four loggers with one registration and 25 messages each make 4 * 26 = 104 lines, so a lost
  // message or a repeated registration shows up here.
  ASSERT_EQ(trace.size(), static_cast<std::size_t>(kThreads * (kMessages + 1)));
  // Each logger's messages arrive in its own order under its own id.
  for (int t = 0; t < kThreads; ++t) {
    // Lines of different loggers may interleave, so each id is followed on its own. Logger 2, for
    // example, must show 200, 201 and so on up to 224 without a gap.
    int next = 0;
    for (const auto& line : trace)
      if (line[1] == loggers[t]->DispatchId() && line[0] == "0") {
        EXPECT_EQ(line[3], "n = " + std::to_string(t * 100 + next++));
      }
    EXPECT_EQ(next, kMessages);
  }
}

TEST_F(DispatcherEndToEnd, LargeDetailsTravelWhole) {
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  const std::string details(200000, 'd');
  EXPECT_NE(logger.SendMsgCore(0, "big", details, ""), 0u);
  const Lines trace = world.TraceLines();
  ASSERT_EQ(trace.size(), 2u);
  // Compares only the length, so a failure prints two numbers instead of 200,000 characters.
  EXPECT_EQ(trace[1][4].size(), details.size());
}

}  // namespace
}  // namespace beacon
