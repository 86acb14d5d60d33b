#include "platform/os/tcp_socket.h"

#include "platform/os/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace os {
namespace {

struct ConnectCase {
  const char* name;
  const char* listen_address;
  TTcpEndpoint endpoint;  // Port filled in with the listener's when 0
  bool service_from_port;
};

// Each way of naming the server reaches the loopback listener: a numeric
// address of either family, a host name that wins over a wrong address, and
// a service that wins over a wrong port.
TEST(TcpSocket, ConnectsByAddressHostAndService) {
  const ConnectCase cases[] = {
      {"ipv4 address", "127.0.0.1", {"", "127.0.0.1", 0, ""}, false},
      {"ipv6 address", "::1", {"", "::1", 0, ""}, false},
      {"host wins over address", "127.0.0.1", {"localhost", "127.0.0.2", 0, ""}, false},
      {"service wins over port", "127.0.0.1", {"", "127.0.0.1", 1, ""}, true},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTcpListener listener;
    ASSERT_TRUE(listener.Listen(c.listen_address, 0));
    TTcpEndpoint endpoint = c.endpoint;
    if (c.service_from_port)
      endpoint.Service = std::to_string(listener.Port());
    else
      endpoint.Port = listener.Port();
    TTcpSocket client;
    ASSERT_TRUE(client.Connect(endpoint, 2000)) << GetLastSocketError();
    TTcpSocket server = listener.Accept(2000);
    ASSERT_TRUE(server.IsOpen());
    ASSERT_TRUE(client.SendAll("ping", 4));
    char got[4] = {};
    ASSERT_TRUE(server.WaitReadable(2000));
    ASSERT_EQ(server.Receive(got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
  }
}

TEST(TcpSocket, ClosedPortAndUnknownServiceFail) {
  TTcpListener listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  const int32_t port = listener.Port();
  listener.Close();
  TTcpSocket client;
  EXPECT_FALSE(client.Connect({"", "127.0.0.1", port, ""}, 2000));
  EXPECT_EQ(GetLastSocketError(), ECONNREFUSED);
  EXPECT_FALSE(client.IsOpen());
  EXPECT_FALSE(client.Connect({"", "127.0.0.1", 0, "no-such-service-name"}, 2000));
  EXPECT_FALSE(client.IsOpen());
}

// A listener that never accepts and whose queue is full drops new handshakes:
// the connect gives up after its time-out instead of waiting for the system's.
TEST(TcpSocket, ConnectIsBoundedByItsTimeout) {
  TTcpListener listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0, 0));
  std::vector<TTcpSocket> queued;
  bool timed_out = false;
  for (int i = 0; i < 16 && !timed_out; ++i) {
    TTcpSocket client;
    if (client.Connect({"", "127.0.0.1", listener.Port(), ""}, 150)) {
      queued.push_back(std::move(client));
    } else {
      EXPECT_EQ(GetLastSocketError(), ETIMEDOUT);
      timed_out = true;
    }
  }
  EXPECT_TRUE(timed_out);
}

// A loopback listener with one client connected to it and the server's end
// of that connection accepted.
class ConnectedPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    ASSERT_TRUE(client.Connect({"", "127.0.0.1", listener.Port(), ""}, 2000));
    server = listener.Accept(2000);
    ASSERT_TRUE(server.IsOpen());
  }

  TTcpListener listener;
  TTcpSocket client;
  TTcpSocket server;
};

TEST_F(ConnectedPair, LargeTransferEndOfStreamAndPoll) {
  EXPECT_FALSE(server.WaitReadable(10));  // nothing sent yet

  std::vector<uint8_t> sent(3 << 20);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  std::thread writer([&] {
    EXPECT_TRUE(client.SendAll(sent.data(), sent.size()));
    client.Shutdown();
  });
  std::vector<uint8_t> got;
  uint8_t piece[65536];
  for (;;) {
    ASSERT_TRUE(server.WaitReadable(5000));
    ssize_t n = server.Receive(piece, sizeof piece);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    got.insert(got.end(), piece, piece + n);
  }
  writer.join();
  EXPECT_EQ(got, sent);
}

// A receive that does not wait answers at once: nothing yet, what has
// arrived (no more than asked), then the end of the stream.
TEST_F(ConnectedPair, TryReceiveNeverWaits) {
  uint8_t piece[8] = {};
  SetLastSocketError(0);
  EXPECT_EQ(server.TryReceive(piece, sizeof piece), TTcpSocket::kNothingYet);
  EXPECT_EQ(GetLastSocketError(), 0);
  const uint8_t sent[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(client.SendAll(sent, sizeof sent));
  ASSERT_TRUE(server.WaitReadable(2000));
  EXPECT_EQ(server.TryReceive(piece, sizeof piece), 8);
  EXPECT_EQ(piece[7], 8);
  EXPECT_EQ(server.TryReceive(piece, sizeof piece), 4);
  EXPECT_EQ(piece[3], 12);
  client.Shutdown();
  ASSERT_TRUE(server.WaitReadable(2000));
  EXPECT_EQ(server.TryReceive(piece, sizeof piece), 0);
}

// A receive that waits itself: nothing within its time-out (no error), what
// has arrived, bytes sent while it waits (a time-out set before does not
// cut a later wait without limit short), then the end of the stream; a zero
// time-out does not wait at all.
TEST_F(ConnectedPair, ReceiveWithinWaitsForTheFirstByte) {
  uint8_t piece[8] = {};
  SetLastSocketError(0);
  EXPECT_EQ(server.ReceiveWithin(piece, sizeof piece, 10), TTcpSocket::kNothingYet);
  EXPECT_EQ(server.ReceiveWithin(piece, sizeof piece, 0), TTcpSocket::kNothingYet);
  EXPECT_EQ(GetLastSocketError(), 0);
  const uint8_t sent[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(client.SendAll(sent, 4));
  EXPECT_EQ(server.ReceiveWithin(piece, sizeof piece, 30000), 4);
  EXPECT_EQ(piece[3], 4);
  EXPECT_EQ(server.ReceiveWithin(piece, 1, 10), TTcpSocket::kNothingYet);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(client.SendAll(sent + 4, 8));
  });
  const ssize_t got = server.ReceiveWithin(piece, sizeof piece, -1);
  writer.join();
  ASSERT_GE(got, 1);
  EXPECT_EQ(piece[0], 5);
  client.Shutdown();
  ssize_t n = 0;
  while ((n = server.ReceiveWithin(piece, sizeof piece, 30000)) > 0) {
  }
  EXPECT_EQ(n, 0);
}

// A receive that spins first answers as a waiting one: bytes that are there,
// bytes that come after its spin ran out (it then waits for them), and the
// end of the stream; a zero time-out still does not wait at all.
TEST_F(ConnectedPair, ReceiveSoonSpinsThenWaits) {
  uint8_t piece[8] = {};
  SetLastSocketError(0);
  EXPECT_EQ(server.ReceiveSoon(piece, sizeof piece, 1000, 0), TTcpSocket::kNothingYet);
  EXPECT_EQ(server.ReceiveSoon(piece, sizeof piece, 50, 10), TTcpSocket::kNothingYet);
  EXPECT_EQ(GetLastSocketError(), 0);
  const uint8_t sent[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(client.SendAll(sent, 4));
  ASSERT_TRUE(server.WaitReadable(30000));
  EXPECT_EQ(server.ReceiveSoon(piece, sizeof piece, 50, 30000), 4);
  EXPECT_EQ(piece[3], 4);
  // Spins that ran out leave later calls waiting at once, and answering
  // the same.
  for (int call = 0; call < 8; ++call)
    EXPECT_EQ(server.ReceiveSoon(piece, 1, 1, 1), TTcpSocket::kNothingYet);
  // Bytes sent long after a spin of 1 us ran out are waited for.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(client.SendAll(sent + 4, 8));
  });
  const ssize_t got = server.ReceiveSoon(piece, sizeof piece, 1, -1);
  writer.join();
  ASSERT_GE(got, 1);
  EXPECT_EQ(piece[0], 5);
  client.Shutdown();
  ssize_t n = 0;
  while ((n = server.ReceiveSoon(piece, sizeof piece, 50, 30000)) > 0) {
  }
  EXPECT_EQ(n, 0);
}

// Sending to a peer that has gone fails with an error, never a signal.
TEST_F(ConnectedPair, SendToClosedPeerFails) {
  server.Close();
  std::vector<uint8_t> block(1 << 16, 1);
  bool failed = false;
  for (int i = 0; i < 64 && !failed; ++i) failed = !client.SendAll(block.data(), block.size());
  EXPECT_TRUE(failed);
  EXPECT_TRUE(GetLastSocketError() == EPIPE || GetLastSocketError() == ECONNRESET);
}

}  // namespace
}  // namespace os
