// Who gets a link to the server: links that never log in are closed at the
// login deadline and have a share of their own, so they keep no one out;
// ConnectionLimit counts logged-in links; refused logins are remembered per
// user name and address, and their replies wait longer each time.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "db/engine/remote/remote_server_calls.h"
#include "db/server/login_refusals.h"
#include "db/server/server_test_support.h"

namespace tarn {
namespace {

using test::TRawLink;
using test::TServerClient;

constexpr int kLoginSeconds = 1;

class ServerAdmissionTest : public test::ServerTest {
 protected:
  TServerSettings Settings() override {
    TServerSettings s = ServerTest::Settings();
    s.LoginTimeout = kLoginSeconds;
    return s;
  }
  void StartWithBob() {
    Start();
    ASSERT_TRUE(server_->Configuration().AddUser("bob", "pw", "", false, 5));
  }
  void SetConnectionLimit(uint16_t limit) {
    std::vector<std::string> allow, block;
    TConfigSettings settings = server_->Configuration().GetSettings(&allow, &block);
    settings.ConnectionLimit = limit;
    server_->Configuration().SetSettings(settings, allow, block);
  }
  // True when the server closed the socket (within the test's bound).
  static bool ClosedByServer(os::TTcpSocket& socket) {
    if (!socket.WaitReadable(test::kTestWaitMs)) return false;
    uint8_t byte;
    return socket.Receive(&byte, 1) <= 0;
  }
};

// 150 sockets that connect and never send: a client whose every wait is
// bounded by the login deadline plus a second still connects and logs in,
// every silent socket is closed (the longest waiting when the share of
// links waiting for a login is taken, the rest at the deadline), and a
// second client logs in after them.
TEST_F(ServerAdmissionTest, SilentSocketsNeitherShutOutNorOutstayALogin) {
  StartWithBob();
  // A share of 8 links waiting for a login: the silent sockets overrun it
  // however slowly they come.
  SetConnectionLimit(kMinPendingLinks);
  ASSERT_EQ(server_->PendingLinkShare(false), kMinPendingLinks);
  std::vector<std::unique_ptr<os::TTcpSocket>> silent;
  for (int i = 0; i < 150; ++i) {
    silent.push_back(std::make_unique<os::TTcpSocket>());
    ASSERT_TRUE(silent.back()->Connect(test::Loopback(server_->MainPort()), test::kTestWaitMs)) << i;
  }
  TServerClient first(server_->MainPort(), "bob", "pw");
  first.Client.Settings.Timeout = kLoginSeconds + 1;
  first.ConnectAndLogin();
  EXPECT_EQ(RemoteGetServerName(first.Client), "Probe");
  for (std::size_t i = 0; i < silent.size(); ++i) EXPECT_TRUE(ClosedByServer(*silent[i])) << i;
  const int overrun = log_.Count("Connection closed, too many connections waiting for a login");
  const int expired = log_.Count("Connection closed, no login in time");
  EXPECT_GE(overrun, 1);
  EXPECT_GE(expired, 1);
  EXPECT_EQ(overrun + expired, 150) << "each silent socket closed once, the client's links never";
  TServerClient second(server_->MainPort(), "bob", "pw");
  second.Client.Settings.Timeout = kLoginSeconds + 1;
  second.ConnectAndLogin();
  EXPECT_EQ(RemoteGetServerName(second.Client), "Probe");
  EXPECT_EQ(RemoteGetServerName(first.Client), "Probe") << "a logged-in link has no deadline";
  EXPECT_EQ(server_->GetConnectedSessionCount(), 2);
}

// A handshake without a login counts against no limit but its own share:
// with ConnectionLimit 1 a client logs in beside it, then the limit refuses
// the next handshake and the next login; the idle link goes at the deadline.
TEST_F(ServerAdmissionTest, TheConnectionLimitCountsLoggedInLinks) {
  StartWithBob();
  SetConnectionLimit(1);
  TCryptoContext cipher = DefaultCipher();
  TRawLink idle(server_->MainPort());
  ASSERT_EQ(idle.Connect(), 0);
  TRawLink late(server_->MainPort());
  ASSERT_EQ(late.Connect(), 0);
  TRawLink user(server_->MainPort());
  ASSERT_EQ(user.Connect(), 0);
  EXPECT_EQ(user.Login("bob", "pw", cipher), 0);
  EXPECT_EQ(late.Login("bob", "pw", cipher), TARN_REMOTEMAXCONNECT);
  TRawLink refused(server_->MainPort());
  EXPECT_EQ(refused.Connect(), TARN_REMOTEMAXCONNECT);
  EXPECT_TRUE(idle.Closed());
  EXPECT_TRUE(late.Closed());
  EXPECT_EQ(log_.Count("Connection closed, no login in time"), 2);
  user.Send(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(user.Receive());
  EXPECT_EQ(user.Reply().Code(), 0);
}

// The connection limit is the data port's: with its one link logged in, a
// data-port handshake is refused, and an administrator still connects and
// logs in on the admin port.
TEST_F(ServerAdmissionTest, TheAdminPortHasNoConnectionLimitOfItsOwn) {
  StartWithBob();
  SetConnectionLimit(1);
  TCryptoContext cipher = DefaultCipher();
  TRawLink user(server_->MainPort());
  ASSERT_EQ(user.Connect(), 0);
  ASSERT_EQ(user.Login("bob", "pw", cipher), 0);
  TRawLink refused(server_->MainPort());
  EXPECT_EQ(refused.Connect(), TARN_REMOTEMAXCONNECT);
  TServerClient admin(server_->AdminPort(), "Admin", "Marlock");
  admin.Client.SetEncryption(true);
  EXPECT_NO_THROW(admin.ConnectAndLogin());
  EXPECT_EQ(log_.Count("Admin login"), 1);
}

// The server remembers refused logins by user name and address until one
// succeeds.
TEST_F(ServerAdmissionTest, RefusedLoginsAreRememberedUntilOneSucceeds) {
  StartWithBob();
  TCryptoContext cipher = DefaultCipher();
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  EXPECT_EQ(link.Login("bob", "guess", cipher), TARN_REMOTEINVLOGIN);
  EXPECT_EQ(link.Login("BOB", "guess", cipher), TARN_REMOTEINVLOGIN);
  EXPECT_EQ(server_->LoginRefusals().Size(), 1u) << "one pair: names compare ignoring case";
  EXPECT_EQ(link.Login("bob", "pw", cipher), 0);
  EXPECT_EQ(server_->LoginRefusals().Size(), 0u);
}

TEST(LoginRefusals, EachRefusalInARowWaitsLongerUpToTheBound) {
  using std::chrono::milliseconds;
  const std::vector<milliseconds> expected = {milliseconds(0),    milliseconds(250),  milliseconds(500),
                                              milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                              milliseconds(8000), milliseconds(8000)};
  TLoginRefusals refusals;
  const auto start = TLoginRefusals::TClock::now();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(refusals.Refused("10.0.0.1", "bob", start), expected[i]) << i + 1;
  EXPECT_EQ(TLoginRefusals::Delay(1000000), TLoginRefusals::kMaxDelay);
  // Another name or another address counts on its own.
  EXPECT_EQ(refusals.Refused("10.0.0.1", "ann", start), milliseconds(0));
  EXPECT_EQ(refusals.Refused("10.0.0.2", "bob", start), milliseconds(0));
  // A success forgets the pair; so does a quarter of an hour without a refusal.
  refusals.Accepted("10.0.0.1", "Bob");
  EXPECT_EQ(refusals.Refused("10.0.0.1", "bob", start), milliseconds(0));
  EXPECT_EQ(refusals.Refused("10.0.0.2", "bob", start), milliseconds(250));
  EXPECT_EQ(refusals.Refused("10.0.0.2", "bob", start + TLoginRefusals::kMemory + std::chrono::seconds(1)),
            milliseconds(0));
}

TEST(LoginRefusals, TheMemoryIsBounded) {
  TLoginRefusals refusals;
  const auto start = TLoginRefusals::TClock::now();
  for (std::size_t i = 0; i <= TLoginRefusals::kMaxPairs; ++i)
    refusals.Refused("10.0.0.1", "user" + std::to_string(i), start + std::chrono::milliseconds(i));
  EXPECT_EQ(refusals.Size(), TLoginRefusals::kMaxPairs);
  // The pair refused longest ago was forgotten, the newest kept.
  EXPECT_EQ(refusals.Refused("10.0.0.1", "user0", start + std::chrono::seconds(10)), std::chrono::milliseconds(0));
  EXPECT_EQ(refusals.Refused("10.0.0.1", "user4096", start + std::chrono::seconds(10)),
            std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace tarn
