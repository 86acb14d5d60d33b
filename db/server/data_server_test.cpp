/*
 * Runs a real TDataServer on a loopback port and checks it from outside, through reply codes,
 * session counts and log lines. Raw links send handshake messages by hand, while TServerClient
 * goes through the client library. A connection ends on a server thread of its own, so tests poll
 * with Eventually until the connected count has dropped before they check what is left. Time comes
 * from the fixture's clock, which tests move forward instead of waiting for a time-out to pass.
 */
#include "db/server/data_server.h"

#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/remote/remote_server_calls.h"
#include "db/server/server_test_support.h"

namespace tarn {
namespace {

using test::TRawLink;
using test::TServerClient;

class DataServerTest : public test::ServerTest {
 protected:
  // A logged-in raw link; answers the session handle.
  uint32_t LogIn(TRawLink& link) {
    EXPECT_EQ(link.Connect(), 0);
    // The handle arrives in the reply to the connect, so it is taken before the login brings a
    // reply of its own.
    const uint32_t handle = link.Reply().ReadU32();
    TCryptoContext cipher = DefaultCipher();
    EXPECT_EQ(link.Login("Admin", "Marlock", cipher), 0);
    return handle;
  }
  // Writes the fields in the order HandleReconnect reads them: version, handle, encrypted flag,
  // client id, process number. The link must be connected to the port but needs no handshake
  // first. A link closed without a reply gives 0xffff, which keeps it apart from 0 for success.
  uint16_t Reconnect(TRawLink& link, uint32_t handle, uint32_t process = 1) {
    link.Send(REQUEST_RECONNECT, [&](TRemoteMessage& m) {
      m.WriteU64(42500);
      m.WriteU32(handle);
      m.WriteBool(false);
      m.WriteText("probe");
      m.WriteU32(process);
    });
    return link.Receive() ? link.Reply().Code() : 0xffff;
  }
};

TEST_F(DataServerTest, ListenersStartOnceAndReportUpTime) {
  TServerSettings s = Settings();
  server_ = std::make_unique<TDataServer>(GetEngine(), s, [this] { return Clock(); });
  EXPECT_EQ(server_->GetUpTime(), -1);
  server_->StartServer();
  // The second start must do nothing: the log line is still counted once. The port in that line is
  // the setting, 0, not the port that was bound.
  server_->StartServer();
  EXPECT_EQ(log_.Count("Starting server on address 127.0.0.1 and port 0"), 1);
  AdvanceSeconds(5);
  EXPECT_EQ(server_->GetUpTime(), 5);
  server_->StopServer();
  server_->StopServer();
  EXPECT_EQ(server_->GetUpTime(), -1);
}

// The second server asks for the port the first one holds. Its starting line is logged before the
// bind fails, so both that line and the error are expected.
TEST_F(DataServerTest, APortInUseFailsTheStart) {
  Start();
  TServerSettings s = Settings();
  s.MainPort = server_->MainPort();
  // A configuration file of its own keeps the second server off the one the first server uses.
  s.ConfigFileName = folder_ / "second";
  TDataServer second(GetEngine(), s);
  EXPECT_THROW(second.StartServer(), ETarnEngineError);
  EXPECT_EQ(log_.Count("Starting server on address 127.0.0.1 and port " + std::to_string(s.MainPort)), 1);
  bool logged = false;
  {
    // The lock is needed because server threads may add records while the loop reads them. The
    // search is for a prefix only, as the text in the brackets depends on the system's error.
    std::lock_guard<std::mutex> lock(log_.Mutex);
    for (const TLogRecord& r : log_.Records)
      logged |= LogText(r.Message).rfind("Internal error starting server [", 0) == 0;
  }
  EXPECT_TRUE(logged);
}

// ConnectionLimit counts attached sessions: a second client is refused until
// the first link ends, even while the first session stays as a dead one.
TEST_F(DataServerTest, TheConnectionLimitRefusesUntilAClientLeaves) {
  Start();
  TConfigSettings settings = server_->Configuration().GetSettings();
  settings.ConnectionLimit = 1;
  server_->Configuration().SetSettings(settings, {"*"}, {});
  auto first = std::make_unique<TRawLink>(server_->MainPort());
  LogIn(*first);
  TRawLink second(server_->MainPort());
  // The refusal comes at the connect, before any login: HandleConnectParams asks
  // CanAcceptConnection, and one logged-in link already fills the limit of 1.
  EXPECT_EQ(second.Connect(), TARN_REMOTEMAXCONNECT);
  EXPECT_EQ(log_.Count("Connection rejected, max connections reached"), 1);
  first.reset();
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(server_->GetSessionCount(), 1) << "the logged-in session stays, dead";
  TRawLink third(server_->MainPort());
  EXPECT_EQ(third.Connect(), 0);
}

// A cut link leaves the session dead; the same client takes it up again.
TEST_F(DataServerTest, ADeadSessionIsTakenUpByAReconnect) {
  Start();
  auto first = std::make_unique<TRawLink>(server_->MainPort());
  const uint32_t handle = LogIn(*first);
  first.reset();
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  // The handle is right but the process number is not, and the answer is the same as for an
  // unknown handle. The refused try must leave the session in place, since the next link takes it
  // up with the same handle.
  TRawLink stranger(server_->MainPort());
  EXPECT_EQ(Reconnect(stranger, handle, /*process=*/2), TARN_REMOTECONNECT);
  EXPECT_TRUE(stranger.Closed());
  EXPECT_EQ(log_.Count("Re-connection rejected, session not found"), 1);
  TRawLink again(server_->MainPort());
  EXPECT_EQ(Reconnect(again, handle), 0);
  again.Send(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(again.Receive());
  EXPECT_EQ(again.Reply().Code(), 0) << "the session is still logged in";
}

// A reconnect while the old link is open closes the old one and waits for it.
TEST_F(DataServerTest, AReconnectClosesTheOldLink) {
  Start();
  TRawLink old(server_->MainPort());
  const uint32_t handle = LogIn(old);
  TRawLink fresh(server_->MainPort());
  // The reply of 0 comes only after the old connection has let go, because HandleReconnect retries
  // while the session is busy. The count of 1 below shows that the session moved and was not
  // copied.
  EXPECT_EQ(Reconnect(fresh, handle), 0);
  EXPECT_TRUE(old.Closed());
  EXPECT_EQ(server_->GetSessionCount(), 1);
}

// Dead sessions go after the idle time-out, with their transactions.
TEST_F(DataServerTest, TheSweepRemovesSessionsDeadForTheIdleTimeOut) {
  Start();
  auto link = std::make_unique<TRawLink>(server_->MainPort());
  LogIn(*link);
  link.reset();
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  // The clock has not moved since the link ended, so this sweep must leave the session alone. Only
  // the step past the time-out lets the second sweep remove it.
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetSessionCount(), 1);
  AdvanceSeconds(server_->Configuration().GetSettings().IdleConnectionTimeout + 1);
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetSessionCount(), 0);
  EXPECT_EQ(log_.Count("Dead session removed"), 1);
}

TEST_F(DataServerTest, TheSweepKeepsAtMostTheLimitOfDeadSessions) {
  Start();
  TConfigSettings settings = server_->Configuration().GetSettings();
  settings.DisconnectedSessionLimit = 2;
  server_->Configuration().SetSettings(settings, {"*"}, {});
  for (int i = 0; i < 4; ++i) {
    // Each link is closed at the end of its pass, which leaves one dead session behind. With four
    // dead sessions, a limit of 2 and no time gone by, the limit alone must account for the two
    // removed.
    TRawLink link(server_->MainPort());
    LogIn(link);
  }
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  ASSERT_EQ(server_->GetSessionCount(), 4);
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetSessionCount(), 2);
}

TEST_F(DataServerTest, AnAdministratorEndsSessions) {
  Start();
  TRawLink live(server_->MainPort());
  const uint32_t handle = LogIn(live);
  EXPECT_TRUE(server_->AdminDisconnectSession(handle));
  EXPECT_TRUE(live.Closed());
  // The removal below is checked at once, so the session has to be detached first: an attached one
  // would only be marked, and freed later by its own thread.
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(server_->GetSessionCount(), 1);
  EXPECT_TRUE(server_->AdminRemoveSession(handle));
  EXPECT_EQ(server_->GetSessionCount(), 0);
  EXPECT_FALSE(server_->AdminRemoveSession(handle));
}

TEST_F(DataServerTest, LogoutRemovesTheSessionAndItsUserConnection) {
  Start();
  ASSERT_TRUE(server_->Configuration().AddUser("solo", "pw", "", false, 1));
  // The user may hold one connection, so the other client is refused while the first is logged in.
  // The second round is what proves the logout gave the connection back; otherwise its first login
  // would fail.
  for (int round = 0; round < 2; ++round) {
    TServerClient client(server_->MainPort(), "solo", "pw");
    client.ConnectAndLogin();
    TServerClient other(server_->MainPort(), "solo", "pw");
    other.Client.Connect();
    EXPECT_THROW(other.Client.Login(), ETarnEngineError);
    client.Client.Logout();
    ASSERT_TRUE(Eventually([&] { return server_->GetSessionCount() == 0; }));
  }
}

// A restarted server keeps its configuration; the client's old session is
// gone (11280), and a new login works.
TEST_F(DataServerTest, ARestartKeepsTheConfigurationAndEndsOldSessions) {
  Start();
  ASSERT_TRUE(server_->Configuration().AddUser("bob", "pw", "", false, 5));
  TServerSettings settings = Settings();
  // The bound port is carried over so that the client, which keeps its port, reaches the new
  // server.
  settings.MainPort = server_->MainPort();
  test::TServerClient bob(settings.MainPort, "bob", "pw");
  bob.ConnectAndLogin();
  EXPECT_EQ(RemoteGetServerName(bob.Client), "Probe");
  // The old server has to be gone before the new one starts, or the port would still be in use.
  server_.reset();
  Start(settings);
  try {
    RemoteGetServerName(bob.Client);
    ADD_FAILURE() << "the old session answered";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_REMOTECONNECT);
  }
  bob.Client.Disconnect();
  bob.ConnectAndLogin();
  EXPECT_EQ(RemoteGetServerName(bob.Client), "Probe");
}

}  // namespace
}  // namespace tarn
