/*
 * Exercises a running database server over real connections, from the handshake to logins,
 * requests, damaged messages and the engine's own client. Each test calls Start() first, with
 * changed settings where it needs them, then opens links to MainPort(). A TRawLink sends
 * hand-built messages and exposes the reply bytes, so it suits checks of layout, refusals and
 * closing; a TServerClient goes through the engine's session and client classes. On a link the
 * order is connect, login, then requests, and several tests break that order on purpose.
 */
#include "db/server/server_thread.h"

#include <gtest/gtest.h>

#include "db/engine/data_directory.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/remote/remote_server_calls.h"
#include "db/server/server_session.h"
#include "db/server/server_test_support.h"
#include "platform/os/clock.h"

namespace tarn {
namespace {

using test::TRawLink;
using test::TServerClient;

// The server, its log and its folder come from the base fixture. The exact log counts in the tests
// below hold only if the log starts empty for each test.
class ServerThreadTest : public test::ServerTest {};

// The connect reply to a hand-built handshake, byte by byte.
TEST_F(ServerThreadTest, ConnectRepliesWithHandleVersionValueAndIdent) {
  Start();
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(42500), 0);
  const std::vector<uint8_t>& raw = link.Raw();
  // The message is a 27-byte header and its payload, filled up to a multiple of 8. In the header
  // the total length stands at offset 16, the compression flag at 20, the code at 21 and the
  // payload length at 23.
  ASSERT_EQ(raw.size(), 80u);
  EXPECT_EQ(raw[20], 0) << "not compressed";
  EXPECT_EQ(raw[21] | raw[22] << 8, 0) << "code";
  TRemoteMessage& r = link.Reply();
  const uint32_t handle = r.ReadU32();
  EXPECT_NE(handle, 0u);
  // With the top bit clear, the handle stays positive when read as a signed 32-bit number.
  EXPECT_LT(handle, 0x80000000u);
  // The version's bytes on the wire: its value at offset 27 + 8 + 4.
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 39, raw.begin() + 47),
            (std::vector<uint8_t>{0x04, 0xa6, 0, 0, 0, 0, 0, 0}));
  // 42500 is 0xA604, hence the bytes 04 a6 with the low byte first. The reads must follow the
  // order of the wire, as each one moves the reply's position forward.
  EXPECT_EQ(r.ReadU64(), 42500u);
  EXPECT_EQ(r.ReadU32(), 1u);
  EXPECT_EQ(r.ReadText(), "Tarn Server425");
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 77, raw.end()), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(log_.Count("Connection accepted"), 1);
}

TEST_F(ServerThreadTest, ClientVersionsOutsideFourAreRefused) {
  Start();
  const struct {
    uint64_t Version;
    uint16_t Code;
  } cases[] = {{39900, 11286}, {50000, 11286}, {40000, 0}, {49900, 0}};
  // The accepted range is tested from both sides: 39900 and 50000 are refused, 40000 and 49900
  // pass. Each case needs a link of its own because a refusal closes the link.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TRawLink link(server_->MainPort());
    EXPECT_EQ(link.Connect(c.Version), c.Code);
    // A refusal is 32 bytes, the 27 header bytes with room for at most five more. Accepted clients
    // below 42300 get a reply 8 bytes shorter than newer ones, so 40000 gives 72 and 49900 gives
    // 80.
    EXPECT_EQ(link.Raw().size(), c.Code ? 32u : c.Version >= 42300 ? 80u : 72u);
    if (c.Code) {
      EXPECT_TRUE(link.Closed());
    }
  }
  EXPECT_EQ(log_.Count("Connection rejected, incorrect client version"), 2);
}

TEST_F(ServerThreadTest, AnEncryptedOnlyServerRefusesPlainLinks) {
  TServerSettings s = Settings();
  s.EncryptedOnly = true;
  Start(s);
  TRawLink plain(server_->MainPort());
  // The second argument asks for an encrypted link. The version is the same in both attempts, so
  // encryption alone decides the outcome.
  EXPECT_EQ(plain.Connect(42500, false), TARN_REMOTEENCRYPTREQ);
  EXPECT_TRUE(plain.Closed());
  TRawLink ciphered(server_->MainPort());
  EXPECT_EQ(ciphered.Connect(42500, true), 0);
}

// Refused logins keep the link twice; the third refusal closes it.
TEST_F(ServerThreadTest, TheThirdRefusedLoginClosesTheLink) {
  Start();
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    // A reply to the second and third attempt also proves that the link outlived the refusal
    // before it, so closing is checked only after the loop.
    ASSERT_EQ(link.Login("Admin", "wrong", cipher), TARN_REMOTEINVLOGIN);
    EXPECT_EQ(link.Raw().size(), 32u);
    // The code is stored low byte first: 0x17 and 0x2c make 0x2c17, which is 11287.
    EXPECT_EQ(link.Raw()[21], 0x17);
    EXPECT_EQ(link.Raw()[22], 0x2c);
  }
  EXPECT_TRUE(link.Closed());
  EXPECT_EQ(log_.Count("Invalid login"), 3);
}

TEST_F(ServerThreadTest, ASecondLoginIsRefused) {
  Start();
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("admin", "Marlock", cipher), 0);
  // The credentials are the ones just accepted, so the refusal comes from the link being logged in
  // already and not from a bad password.
  EXPECT_EQ(link.Login("admin", "Marlock", cipher), TARN_REMOTEINVREQUEST);
}

// Requests out of turn: 11308 with eight empty strings and two zero integers;
// the link stays.  A ping gets no reply at all.
TEST_F(ServerThreadTest, RequestsOutOfTurnGetNotLoggedIn) {
  Start();
  TRawLink link(server_->MainPort());
  bool connected = false;  // versions are known from the handshake on
  // Sends one request and checks the whole refusal. The two integers are expected only after the
  // handshake, and AtEnd() proves that they are absent before it. A failed ASSERT in here leaves
  // the lambda only, not the test.
  auto expect_not_logged_in = [&](uint16_t code) {
    SCOPED_TRACE(code);
    link.Send(code, [](TRemoteMessage& m) { m.WriteText("Sales"); });
    ASSERT_TRUE(link.Receive());
    TRemoteMessage& r = link.Reply();
    EXPECT_EQ(r.Code(), TARN_REMOTEINVREQUEST);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.ReadText(), "");
    if (connected) {
      EXPECT_EQ(r.ReadU32(), 0u);
      EXPECT_EQ(r.ReadU32(), 0u);
    }
    EXPECT_TRUE(r.AtEnd());
  };
  expect_not_logged_in(REQUEST_LOGIN);  // before any connect
  ASSERT_EQ(link.Connect(), 0);
  connected = true;
  // Connected but not logged in: the handshake alone does not open the way to databases.
  expect_not_logged_in(REQUEST_OPENDATADIR);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("Admin", "Marlock", cipher), 0);
  // These codes are refused even after a successful login, and the loop also shows that one
  // refusal does not spoil the link for the next.
  for (uint16_t code : {REQUEST_GETUSERNAMES, REQUEST_CALLBACKRESPONSE, uint16_t{777}, uint16_t{65535}})
    expect_not_logged_in(code);
  link.Send(REQUEST_PING);
  EXPECT_FALSE(link.Receive(300));
  // The next reply must belong to this request; a late answer to the ping would be read here
  // instead and fail the name check.
  link.Send(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().ReadText(), "Probe");
}

// Requests that reach the server in one piece (a ping and two requests sent
// with one write, then one split across three writes) are each served in
// their order: the bytes after a message wait for the next.
TEST_F(ServerThreadTest, RequestsArrivingTogetherOrInPiecesAreServedInTurn) {
  Start();
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("Admin", "Marlock", cipher), 0);
  // Builds the finished bytes of a message without sending them. Pack must come after the last
  // write and before Bytes(), as the bytes taken are those of the packed message.
  auto packed = [](uint16_t code, const std::string& text) {
    TRemoteMessage m(GetEngine());
    m.Reset(code);
    if (!text.empty()) m.WriteText(text);
    m.Pack({});
    return m.Bytes();
  };
  std::vector<uint8_t> together = packed(REQUEST_PING, "");
  for (uint16_t code : {REQUEST_GETSERVERNAME, REQUEST_OPENDATADIR}) {
    const std::vector<uint8_t> m = packed(code, code == REQUEST_OPENDATADIR ? "NoSuchDatabase" : "");
    together.insert(together.end(), m.begin(), m.end());
  }
  link.SendRaw(together);
  // The ping stands first in the block but has no reply, so the first reply received is the one
  // for the server name.
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), 0);
  EXPECT_EQ(link.Reply().ReadText(), "Probe");
  ASSERT_TRUE(link.Receive());
  EXPECT_NE(link.Reply().Code(), 0) << "the unknown database";
  const std::vector<uint8_t> split = packed(REQUEST_GETSERVERNAME, "");
  // The pieces are 7 bytes, 16 bytes and the rest. The first cut falls inside the 16-byte digest
  // and the second just before the payload length, so the server has to wait with an incomplete
  // header twice.
  const std::size_t cuts[] = {0, 7, 23, split.size()};
  for (int i = 0; i < 3; ++i) {
    link.SendRaw(std::vector<uint8_t>(split.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                                      split.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1])));
    // The pause gives each piece time to arrive by itself; without it the three writes could reach
    // the server as one.
    os::Sleep(20);
  }
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().ReadText(), "Probe");
  EXPECT_FALSE(link.Receive(300)) << "one reply each, none for the ping";
}

// Damaged framing ends the link without a reply; the server goes on serving.
TEST_F(ServerThreadTest, BrokenFramingClosesTheLink) {
  Start();
  TRemoteMessage good(GetEngine());
  good.Reset(REQUEST_PING);
  good.Pack({});
  // Overwrites the total length at offset 16, low byte first, in a copy of the valid ping. The
  // copy is not packed again, so the rest of the message stays as it was.
  auto with_total = [&](uint32_t total) {
    std::vector<uint8_t> bytes = good.Bytes();
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(total >> (8 * i));
    return bytes;
  };
  std::vector<uint8_t> foreign = good.Bytes();
  // Flipping one bit of the first digest byte is enough to make the digest wrong.
  foreign[0] ^= 1;
  // A megabyte of zeros packs into a small message that would inflate far
  // past what a link may send before its login.
  TRemoteMessage bomb(GetEngine());
  bomb.Reset(REQUEST_GETSERVERNAME);
  const std::vector<uint8_t> zeros(1 << 20, 0);
  bomb.WriteValue(zeros.data(), zeros.size());
  bomb.Pack({.SessionLevel = 9});
  // The packed size must stay below 64 KiB, or the message would be refused for its length and the
  // inflation limit would go untested.
  ASSERT_LT(bomb.Bytes().size(), 64u * 1024);
  std::vector<uint8_t> long_payload = good.Bytes();
  long_payload[23] = 0xff;  // payload length past the total
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"total 0x7FFFFFF8", with_total(0x7FFFFFF8)},
      {"total 24", with_total(24)},
      {"total not a multiple of 8", with_total(36)},
      {"foreign digest", foreign},
      {"payload past the total", long_payload},
      {"more than 64 KiB before login", with_total(70000 & ~7u)},
      {"a payload inflating past the limit", bomb.Bytes()},
  };
  // Some totals break one rule each: 24 is shorter than the 27-byte header, and 36 is no multiple
  // of 8. 70000 is already a multiple of 8, so the mask leaves it as it is and only its size is
  // wrong.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TRawLink link(server_->MainPort());
    link.SendRaw(c.Bytes);
    EXPECT_TRUE(link.Closed());
  }
  // A fresh link has to connect after all the damaged ones, which shows that only the offending
  // links ended.
  TRawLink after(server_->MainPort());
  EXPECT_EQ(after.Connect(), 0);
}

// A value of the wrong width is answered with 15002; the link stays.
TEST_F(ServerThreadTest, WrongWidthsAreErrorReplies) {
  Start();
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("Admin", "Marlock", cipher), 0);
  link.Send(REQUEST_SESSIONPARAMS, [](TRemoteMessage& m) {
    m.WriteU32(1);  // a flag of four bytes
  });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_UNCOMPRESS);
  // 12345 has the right width but is no handle that this link has opened, so the code differs from
  // the one above.
  link.Send(REQUEST_CLOSEDATADIR, [](TRemoteMessage& m) { m.WriteU32(12345); });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST);
  // An ordinary request after two error replies shows that the link is still in step.
  link.Send(REQUEST_GETSERVERDESC);
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().ReadText(), "Test server");
}

// The remote client of the engine against the server: connect, login,
// server facts, databases and their rights.
TEST_F(ServerThreadTest, TheRemoteClientWorksAgainstTheServer) {
  Start();
  bool failed = false;
  TConfiguration& config = server_->Configuration();
  ASSERT_TRUE(config.AddUser("bob", "pw", "", false, 4));
  ASSERT_TRUE(config.AddDatabase("Sales", "", folder_ / "sales", failed));
  ASSERT_TRUE(config.AddDatabaseUser("Sales", "bob", 1));
  // bob gets no entry for this database. It must therefore be missing from his list of names, and
  // opening it must fail with TARN_REMOTENODB.
  ASSERT_TRUE(config.AddDatabase("Hidden", "", folder_ / "hidden", failed));

  TServerClient bob(server_->MainPort(), "bob", "pw");
  bob.ConnectAndLogin();
  EXPECT_EQ(RemoteGetServerName(bob.Client), "Probe");
  EXPECT_EQ(RemoteGetDatabaseNames(bob.Client), std::vector<std::string>{"Sales"});
  TDataDirectory* sales = bob.Session.OpenDataDir("Sales", "", {});
  ASSERT_NE(sales, nullptr);
  std::vector<std::string> tables;
  bob.Client.GetTableNames(*sales, tables);
  EXPECT_TRUE(tables.empty());
  try {
    bob.Session.OpenDataDir("Hidden", "", {});
    // Reached only if the call did not throw; without this line a missing error would let the test
    // pass.
    ADD_FAILURE() << "an unreadable database opened";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_REMOTENODB);
  }
  try {
    // Opening the database worked with the right given above, but a backup needs more. The message
    // has to name the user, the database and the server address.
    bob.Client.Backup(*sales, "b.bkp", "", false, false, {}, 0);
    ADD_FAILURE() << "a reader backed up";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_REMOTENOTAUTH);
    EXPECT_NE(e.Message().find("The user 'bob' is not authorized to perform this operation with the "
                               "database 'Sales' on the database server at '127.0.0.1'"),
              std::string::npos)
        << e.Message();
  }
  bob.Client.Logout();
  // The server may drop the session a little after Logout returns, so the count is polled and not
  // read once.
  EXPECT_TRUE(Eventually([&] { return server_->GetSessionCount() == 0; }));
}

// "Memory" needs no configuration and belongs to the session that opened it.
TEST_F(ServerThreadTest, EachSessionHasItsOwnMemoryDatabase) {
  Start();
  TServerClient one(server_->MainPort(), "Admin", "Marlock");
  // Both clients use the same account, so different handles show that the database belongs to the
  // session and not to the user. The second spelling shows that the case of the name does not
  // matter.
  TServerClient two(server_->MainPort(), "Admin", "Marlock");
  one.ConnectAndLogin();
  two.ConnectAndLogin();
  TDataDirectory* a = one.Session.OpenDataDir("Memory", "", {});
  TDataDirectory* b = two.Session.OpenDataDir("memory", "", {});
  EXPECT_NE(a->RemoteHandle, b->RemoteHandle);
  // A handle of another session is not this session's.
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("Admin", "Marlock", cipher), 0);
  // The handle is still open in the first client's session, yet a third session of the same user
  // may not use it.
  link.Send(REQUEST_GETTABLENAMES, [&](TRemoteMessage& m) { m.WriteI32(a->RemoteHandle); });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST);
}

TEST_F(ServerThreadTest, EncryptedLinksWorkEndToEnd) {
  TServerSettings s = Settings();
  s.EncryptedOnly = true;
  Start(s);
  TServerClient client(server_->MainPort(), "Admin", "Marlock");
  // Encryption has to be chosen before connecting, because this server refuses a plain handshake.
  client.Client.SetEncryption(true);
  client.ConnectAndLogin();
  EXPECT_EQ(RemoteGetServerDescription(client.Client), "Test server");
}

}  // namespace
}  // namespace tarn
