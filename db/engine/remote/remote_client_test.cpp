/*
 * Drives the remote client against a scripted peer, or a bare listener, on the loopback address
 * and checks both ends. The peer's script reads each request value by value and answers it, while
 * the test body calls the client and checks results, error codes and connection state. Where a
 * peer is used it is built first, the client is pointed at its port, and only then does the client
 * connect and log in. Variables a script captures are declared before the peer so that they
 * outlive it, and what a script writes is read after Join unless it is atomic. Scripts expect
 * requests in a fixed order, so an extra or missing request makes an expectation fail.
 */
#include "db/engine/remote/remote_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/codec/compression.h"
#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/remote/remote_test_peer.h"
#include "db/engine/protocol/request_codes.h"
#include "platform/os/system_info.h"
#include "platform/rtl/exception.h"

namespace tarn {
namespace {

using test::TPeerSide;
using test::TScriptedPeer;

// The code and message of the engine error fn raises; -1 for a silent abort.
struct TRaised {
  // 0 means fn returned normally, so comparing with an expected error code also catches the case
  // where nothing was raised.
  int Code = 0;
  std::string Message;
};
// Turns an exception into a value, so that code and message can be checked apart and the test can
// go on to look at the client's state. An exception of another type is not caught here and fails
// the test that called this.
template <typename Fn>
TRaised Raised(Fn&& fn) {
  try {
    fn();
  } catch (const ETarnEngineError& e) {
    return {e.ErrorCode(), e.Message()};
  } catch (const rtl::EAbort&) {
    return {-1, {}};
  }
  return {};
}

// Gives the comparison an owned string, so what is compared does not depend on how long the viewed
// bytes live.
std::string Text(std::string_view v) { return std::string(v); }

// The exact bytes expected for the login test's user and password under that test's key. Because
// they are fixed, a change in how the block is built fails the test even if client and peer were
// changed alike.
const std::vector<uint8_t> kAdminMarlockBlock = {0xcd, 0x99, 0xa1, 0xec, 0x7e, 0x80, 0x41, 0x82,
                                                 0xb0, 0x32, 0xcd, 0xe5, 0xd4, 0x42, 0xb8, 0x56};

// One session with its client, for tests that need a single connection or reuse one on purpose.
// Tests that need untouched connection state in each round build their own session inside the loop
// instead.
class RemoteClientTest : public ::testing::Test {
 protected:
  // Call this before connecting: the port is known only once the peer exists.
  void Use(const TScriptedPeer& peer) { test::AimAtPeer(client_, peer.Port()); }
  void ConnectAndLogin() {
    client_.Connect();
    client_.Login();
  }

  // Must stay above client_: members are initialised in declaration order, and client_ is made
  // from this session.
  TDataSession session_{GetEngine()};
  TRemoteClient& client_ = MakeRemoteClient(session_);
};

// The handshake carries version, flag, identification and token; servers
// before 42300 send no extra value.  RECONNECT repeats identification and token.
TEST_F(RemoteClientTest, HandshakeAndReconnectIdentifyTheClient) {
  // One server version on each side of 42300. The client reports its own version, 42500, to both;
  // only the reading of the reply depends on what the server reports back.
  for (const uint64_t version : {uint64_t{42500}, uint64_t{42200}}) {
    SCOPED_TRACE(version);
    uint32_t token = 0;
    std::string ident;
    TScriptedPeer peer([&](TPeerSide& p) {
      p.Version = version;
      if (!p.Accept()) return;
      TRemoteMessage& m = p.Expect(REQUEST_CONNECTPARAMS);
      EXPECT_EQ(m.ReadU64(), 42500u);
      EXPECT_EQ(m.ReadBool(), false);
      ident = m.ReadText();
      token = m.ReadU32();
      EXPECT_TRUE(m.AtEnd());
      p.Reply(0, [&](TRemoteMessage& r) {
        r.WriteU32(77);
        r.WriteU64(version);
        // Left out for 42200, so a client that read it anyway would take the following text for
        // the number. ServerValue then has to stay 0.
        if (version >= 42300) r.WriteU32(5);
        r.WriteText("Test server 01");
      });
      // Closing ends the first connection on this side, and the next Accept takes the one that
      // Reconnect opens.
      p.Close();
      if (!p.Accept()) return;
      TRemoteMessage& again = p.Expect(REQUEST_RECONNECT);
      EXPECT_EQ(again.ReadU64(), 42500u);
      // The session id handed out in the handshake reply comes back here, which ties the new
      // connection to the old session.
      EXPECT_EQ(again.ReadU32(), 77u);
      EXPECT_EQ(again.ReadBool(), false);
      EXPECT_EQ(again.ReadText(), ident);
      EXPECT_EQ(again.ReadU32(), token);
      p.Reply(0);
    });
    TDataSession session(GetEngine());
    TRemoteClient& client = MakeRemoteClient(session);
    client.Settings.Port = peer.Port();
    client.Connect();
    EXPECT_EQ(client.ServerVersion(), version);
    EXPECT_EQ(client.ServerValue(), version >= 42300 ? 5u : 0u);
    EXPECT_EQ(client.ServerSessionId(), 77u);
    client.Disconnect();
    client.Reconnect();
    EXPECT_TRUE(client.Connected());
    // ident and token are written by the script, so they may be compared only after Join.
    peer.Join();
    // The identification is at most 15 characters of the computer name followed directly by the
    // process id: "build-machine-0042" in process 1234 gives "build-machine-01234".
    const std::string host = os::GetComputerNameText().substr(0, 15);
    EXPECT_EQ(ident, host + std::to_string(os::GetProcessId()));
    EXPECT_NE(token, 0u);
    EXPECT_EQ(token, RemoteClientToken());
  }
}

TEST_F(RemoteClientTest, LoginBlockIsEncipheredEvenOnAPlainConnection) {
  // The test sets no encryption password on the client, so this key has to match the one the
  // client starts out with.
  const TDigest key = DigestString("quarrystone");
  TCryptoContext cipher = GetEngine().CryptoInit(key.data(), key.size());
  EXPECT_EQ(RemoteLoginBlock(GetEngine(), "Admin", "Marlock", cipher), kAdminMarlockBlock);
  EXPECT_EQ(RemoteLoginBlock(GetEngine(), "bob", "pass", cipher).size(), 16u);

  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    // Made anew for each round, so that no cipher state is carried over from the previous
    // connection.
    TCryptoContext peer_cipher = GetEngine().CryptoInit(key.data(), key.size());
    TScriptedPeer peer([&](TPeerSide& p) {
      p.Handshake();  // never enciphered
      // Set only after the handshake, which travels in the clear even on an encrypted connection;
      // setting it sooner would make the peer decipher plain bytes.
      if (encrypted) p.Cipher = &peer_cipher;
      TRemoteMessage& m = p.Expect(REQUEST_LOGIN);
      // The block is a value like others, its length first and then 16 bytes. They are the same in
      // both rounds, because the block has its own encipherment and the message cipher, when on,
      // is applied over it.
      EXPECT_EQ(m.ReadU32(), 16u);
      std::string_view block = m.ReadView(16);
      EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), kAdminMarlockBlock);
      p.Reply(0);
    });
    test::TTestRemote remote(peer.Port());
    TRemoteClient& client = remote.Client;
    client.SetEncryption(encrypted);
    remote.ConnectAndLogin();
    EXPECT_TRUE(client.LoggedIn());
    peer.Join();
  }
}

TEST_F(RemoteClientTest, LoginAsksFirstWithoutAPasswordAndGivesUpAfterThreeRefusals) {
  std::vector<std::string> asked;
  // Records what the client offers before overwriting it. Returning true lets the login go ahead
  // with the new values, and the differing passwords make each attempt a distinct one.
  client_.Hooks.OnLogin = [&](std::string& user, std::string& password) {
    asked.push_back(user + "/" + password);
    user = "Admin";
    password = "wrong" + std::to_string(asked.size());
    return true;
  };
  TScriptedPeer peer([](TPeerSide& p) {
    p.Handshake();
    for (int i = 0; i < 3; ++i) {
      p.Expect(REQUEST_LOGIN);
      p.Reply(TARN_REMOTEINVLOGIN);
    }
    // After the third refusal the client must hang up by itself; the script sends nothing further
    // to make it do so.
    EXPECT_TRUE(p.ClientClosed());
  });
  Use(peer);
  // With no password set, the client has to ask before it sends a first login request, so three
  // questions match three requests.
  client_.Settings.Password.clear();
  client_.Connect();
  const TRaised raised = Raised([&] { client_.Login(); });
  EXPECT_EQ(raised.Code, TARN_REMOTEINVLOGIN);
  EXPECT_NE(raised.Message.find("A connection to the database server at '127.0.0.1' cannot be "
                                "established, the login information provided is invalid"),
            std::string::npos);
  // The first question shows the configured user. Each refusal then clears both settings, so what
  // the hook filled in is not offered again: "Admin/", then "/" twice.
  EXPECT_EQ(asked, (std::vector<std::string>{"Admin/", "/", "/"}));
  EXPECT_FALSE(client_.Connected());
  EXPECT_FALSE(client_.LoggedIn());
  EXPECT_EQ(client_.Settings.User, "");
  EXPECT_EQ(client_.Settings.Password, "");
}

// A changed setting goes to the server once; an unchanged one not at all.
// Logout sends its code, reads nothing and never raises.
TEST_F(RemoteClientTest, SessionParamsOnChangeAndSilentLogout) {
  TScriptedPeer peer([](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    // The only settings request expected. It carries the whole group of settings, of which just
    // the 250 was changed by the test after login.
    TRemoteMessage& m = p.Expect(REQUEST_SESSIONPARAMS);
    EXPECT_EQ(m.ReadBool(), false);
    EXPECT_EQ(m.ReadBool(), false);
    EXPECT_EQ(m.ReadU8(), 15);
    EXPECT_EQ(m.ReadI16(), 250);
    EXPECT_EQ(m.ReadU8(), 0);
    EXPECT_EQ(m.ReadU16(), 20);
    EXPECT_TRUE(m.AtEnd());
    p.Reply(0);
    // Coming straight after the settings request, this also proves that the second, equal
    // SetLockWaitTime sent nothing. No reply is given, so a client that waited for one would not
    // get past Logout.
    p.Expect(REQUEST_LOGOUT);
    EXPECT_TRUE(p.ClientClosed());
  });
  Use(peer);
  session_.SetLockWaitTime(300);  // not logged in yet: nothing sent
  // Leaves 100 as the value in force at login, so that 250 is a real change afterwards.
  session_.SetLockWaitTime(100);
  ConnectAndLogin();
  session_.SetLockWaitTime(250);
  session_.SetLockWaitTime(250);
  client_.Logout();
  EXPECT_FALSE(client_.Connected());
  EXPECT_FALSE(client_.LoggedIn());
  client_.Logout();  // a second logout does nothing
  peer.Join();
}

TEST_F(RemoteClientTest, ServerErrorsRaiseTheirCodeWithTheServerAddressFirst) {
  struct Case {
    uint64_t version;
    uint16_t code;
    std::vector<std::string> strings;
    int32_t line, column;
    // A part of the message is enough, since it is looked up with find.
    const char* message;
  } cases[] = {
      {42500, TARN_REMOTENOTAUTH, {"bob", "Sales"}, 3, 4,
       "The user 'bob' is not authorized to perform this operation with the database 'Sales' on "
       "the database server at '127.0.0.1'"},
      {42500, TARN_REMOTEUNKNOWN, {"", "", "", "", "", "boom"}, 3, 4,
       "An unknown error ('boom') occurred with the connection to the database server at "
       "'127.0.0.1', please check the server log"},
      {40800, TARN_REMOTENOTAUTH, {"bob", "Sales"}, 0, 0, "The user 'bob'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TScriptedPeer peer([&](TPeerSide& p) {
      p.Version = c.version;
      p.Handshake();
      p.AcceptLogin();
      EXPECT_EQ(Text(p.Expect(REQUEST_ADDPASSWORD).ReadText()), "secret");
      p.ReplyError(c.code, c.strings, 3, 4);
      p.Expect(REQUEST_LOGOUT);
    });
    test::TTestRemote remote(peer.Port());
    TDataSession& session = remote.Session;
    TRemoteClient& client = remote.Client;
    remote.ConnectAndLogin();
    // Written out instead of using Raised, because the remote name, line and column are checked as
    // well as the code and message.
    try {
      session.AddPassword("secret");
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
      EXPECT_EQ(e.RemoteName(), "127.0.0.1");
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.Column(), c.column);
    }
    EXPECT_TRUE(client.Connected());  // an error reply leaves the connection up
    client.Logout();
  }
}

// Replies that break the framing end the connection with 11276 (the request was
// delivered, so it is not sent again: the client reconnects and fails).
TEST_F(RemoteClientTest, HostileRepliesDisconnectWithoutLargeAllocations) {
  // Builds a message by hand so that single header fields can be false. The header is 27 bytes:
  // digest at 0, total length at 16, compression at 20, code at 21, payload length at 23. An
  // override of 0 means the true value is used.
  auto framed = [](uint16_t code, const std::vector<uint8_t>& payload, uint8_t compression,
                   int32_t total_override, int32_t sent_override) {
    // Rounds header plus payload up to a multiple of 8. An empty payload gives 34 rounded down to
    // 32, the smallest message; 5 bytes give 39, also 32.
    std::size_t total = (27 + payload.size() + 7) & ~std::size_t{7};
    std::vector<uint8_t> m(total, 0);
    const TDigest& d = RemoteDefaultSignatureDigest();
    std::copy(d.begin(), d.end(), m.begin());
    PutLE32(&m[16], static_cast<uint32_t>(total_override ? total_override : static_cast<int32_t>(total)));
    m[20] = compression;
    PutLE16(&m[21], code);
    PutLE32(&m[23], static_cast<uint32_t>(sent_override ? sent_override
                                                         : static_cast<int32_t>(payload.size())));
    std::copy(payload.begin(), payload.end(), m.begin() + 27);
    return m;
  };
  const std::vector<uint8_t> zeros(std::size_t{4} << 20, 0);
  // 4 MiB of zeros pack into very little, so the message passes the length check while its
  // unpacked size is four times the 1 MiB limit set below. The limit must therefore hold for the
  // unpacked size too.
  const std::vector<uint8_t> bomb = CompressBuffer(zeros.data(), zeros.size(), 9);
  std::vector<uint8_t> foreign = framed(0, {}, 0, 0, 0);
  // Flipping all bits of one byte guarantees a digest that differs, whatever the real one is.
  foreign[0] ^= 0xff;
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
  } cases[] = {
      {"foreign digest", foreign},
      {"total below 32", framed(0, {}, 0, 24, 0)},
      {"total not a multiple of 8", framed(0, {}, 0, 36, 0)},
      {"total above the cap", framed(0, {}, 0, 0x7ffffff8, 0)},
      {"payload past the total", framed(0, {1, 0, 0, 0, 9}, 0, 0, 200)},
      {"zlib bomb", framed(0, bomb, 9, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Atomic because the script counts on its own thread.
    std::atomic<int> seen{0};
    TScriptedPeer peer([&](TPeerSide& p) {
      p.Handshake();
      p.AcceptLogin();
      p.Expect(REQUEST_ADDPASSWORD);
      ++seen;
      p.SendRaw(c.reply);
      if (!p.Accept()) return;  // the client comes back under its session id
      p.Expect(REQUEST_RECONNECT);
      p.Reply(0);
      // Waits a while for a request that must not come. The server had read the first one, so a
      // repeat could carry it out twice.
      EXPECT_FALSE(p.TryRead(200)) << "the request was sent twice";
    });
    test::TTestRemote remote(peer.Port());
    TDataSession& session = remote.Session;
    TRemoteClient& client = remote.Client;
    // Far below the sizes claimed above, so a refusal has to come from the limit and not from
    // running out of memory.
    client.Settings.MaxMessage = 1 << 20;
    remote.ConnectAndLogin();
    const TRaised raised = Raised([&] { session.AddPassword("x"); });
    EXPECT_EQ(raised.Code, TARN_REMOTECOMMLOST);
    EXPECT_NE(raised.Message.find("The connection to the database server at '127.0.0.1' has been lost"),
              std::string::npos);
    peer.Join();
    EXPECT_EQ(seen, 1);
  }
}

// The framing of these replies is sound and only a value inside is wrong. The call fails with
// TARN_UNCOMPRESS, but the connection stays usable, which the logout request at the end of each
// script confirms.
TEST_F(RemoteClientTest, ReplyValuesAreBoundsChecked) {
  struct Case {
    const char* name;
    std::function<void(TRemoteMessage&)> write;
  } cases[] = {
      {"negative length", [](TRemoteMessage& m) { m.WriteI32(-1); }},  // the value is fine...
      {"handle longer than 4 bytes", [](TRemoteMessage& m) { m.WriteU64(1); }},
      {"flag missing", [](TRemoteMessage& m) { m.WriteI32(9); }},
  };
  // ...so the first case gets its length patched to -1 below.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TScriptedPeer peer([&](TPeerSide& p) {
      p.Handshake();
      p.AcceptLogin();
      p.Expect(REQUEST_OPENDATADIR);
      if (i == 0) {
        TRemoteMessage reply(GetEngine());
        reply.Reset(0);
        reply.WriteI32(0);
        // Pack first, patch afterwards: the header then describes a valid message, and the damage
        // is confined to the payload.
        reply.Pack({});
        std::vector<uint8_t> bytes = reply.Bytes();
        // Offset 27 is the first payload byte, where the length of the first value stands. Read as
        // a signed number, 0xfffffffc is -4.
        PutLE32(&bytes[27], 0xfffffffcu);  // length -4
        p.SendRaw(bytes);
      } else {
        p.Reply(0, c.write);
      }
      p.Expect(REQUEST_LOGOUT);
    });
    test::TTestRemote remote(peer.Port());
    TRemoteClient& client = remote.Client;
    remote.ConnectAndLogin();
    EXPECT_EQ(Raised([&] { client.OpenDataDir("Sales", false); }).Code, TARN_UNCOMPRESS);
    client.Logout();
  }
}

// A peer that stops in the middle of a message: after the time-out the hook
// decides; without one the connection is lost.  Never a hang.
TEST_F(RemoteClientTest, SilentPeerTimesOut) {
  // Round 0 has no hook and round 1 has one; the same unfinished reply ends in a lost connection
  // or a silent abort.
  for (const int hook : {0, 1}) {
    SCOPED_TRACE(hook);
    TScriptedPeer peer([&](TPeerSide& p) {
      p.Handshake();
      p.AcceptLogin();
      p.Expect(REQUEST_ADDPASSWORD);
      TRemoteMessage reply(GetEngine());
      reply.Reset(0);
      reply.Pack({});
      // The smallest message is 32 bytes and its header 27, so 24 bytes stop inside the header and
      // the client cannot even know the payload length.
      p.SendRaw(std::vector<uint8_t>(reply.Bytes().begin(), reply.Bytes().begin() + 24));
      EXPECT_TRUE(p.ClientClosed());
      if (!p.Accept()) return;
      p.Expect(REQUEST_RECONNECT);
      p.Reply(0);
    });
    test::TTestRemote remote(peer.Port());
    TDataSession& session = remote.Session;
    TRemoteClient& client = remote.Client;
    client.Settings.Timeout = 1;
    int asked = 0;
    if (hook)
      client.Hooks.OnTimeout = [&](bool& stay) {
        ++asked;
        // The first time-out sets stay to true and the client waits again; the second sets it to
        // false. Hence exactly two questions.
        stay = asked < 2;  // wait once more, then give up
      };
    remote.ConnectAndLogin();
    // Giving up through the hook is the user's own choice and raises the silent abort, -1; without
    // a hook the loss is reported as an error.
    EXPECT_EQ(Raised([&] { session.AddPassword("x"); }).Code, hook ? -1 : TARN_REMOTECOMMLOST);
    EXPECT_EQ(asked, hook ? 2 : 0);
    peer.Join();
  }
}

// Closes the connection with a reset, so the client's next send fails.
void ResetConnection(TPeerSide& p, int fd) {
  // Linger on with a time of zero makes close discard the connection with a reset instead of an
  // orderly end. The option has to be set before Close, while the descriptor is still open.
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  p.Close();
}

TEST_F(RemoteClientTest, UndeliveredRequestIsSentAgainAfterReconnect) {
  // Tells the test body that the reset was made, so the request cannot go out before it.
  std::promise<void> reset;
  TScriptedPeer peer([&](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    ResetConnection(p, p.Descriptor());
    reset.set_value();
    if (!p.Accept()) return;
    TRemoteMessage& m = p.Expect(REQUEST_RECONNECT);
    EXPECT_EQ(m.ReadU64(), 42500u);
    EXPECT_EQ(m.ReadU32(), 77u);
    EXPECT_EQ(m.ReadBool(), false);
    // Values can only be read in order, so the identification is read to get to the token behind
    // it.
    m.ReadText();
    EXPECT_EQ(m.ReadU32(), RemoteClientToken());
    p.Reply(0);
    // The request that failed follows on the new connection without the caller noticing:
    // AddPassword returns normally.
    EXPECT_EQ(Text(p.Expect(REQUEST_ADDPASSWORD).ReadText()), "again");
    p.Reply(0);
  });
  Use(peer);
  ConnectAndLogin();
  reset.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the reset arrive
  // The first send may still be taken by the socket; then the reset shows on
  // the next.  Either way the request reaches the server exactly once.
  session_.AddPassword("again");
  peer.Join();
}

// The counterpart of the previous test. Here the server has read the request before the connection
// goes, so the client cannot tell whether the record was appended. Sending again might add it
// twice, so the client reconnects but reports the loss to the caller.
TEST_F(RemoteClientTest, LostReplyIsNotSentAgain) {
  TScriptedPeer peer([](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    EXPECT_EQ(p.Expect(REQUEST_APPENDRECORD).ReadI32(), 12);
    p.Close();
    if (!p.Accept()) return;
    p.Expect(REQUEST_RECONNECT);
    p.Reply(0);
    EXPECT_FALSE(p.TryRead(300)) << "the record was sent twice";
  });
  Use(peer);
  ConnectAndLogin();
  EXPECT_EQ(Raised([&] {
              client_.Call(REQUEST_APPENDRECORD, [](TRemoteMessage& m) { m.WriteI32(12); });
            }).Code,
            TARN_REMOTECOMMLOST);
  // The error concerns the one request; by the time it is raised the connection has been restored.
  EXPECT_TRUE(client_.Connected());
  peer.Join();
}

TEST_F(RemoteClientTest, RefusedReconnectAbortsSilentlyUntilTheNextConnect) {
  TScriptedPeer peer([](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    EXPECT_TRUE(p.ClientClosed());
    p.Handshake();  // the next Connect
  });
  Use(peer);
  int asked = 0;
  // Declines the reconnect and asks not to be asked again. The second AddPassword must then abort
  // without calling this, which keeps asked at 1.
  client_.Hooks.OnReconnect = [&](bool& go_on, bool& stop_asking) {
    ++asked;
    go_on = false;
    stop_asking = true;
  };
  ConnectAndLogin();
  client_.Disconnect();
  EXPECT_EQ(Raised([&] { session_.AddPassword("x"); }).Code, -1);
  EXPECT_EQ(Raised([&] { session_.AddPassword("x"); }).Code, -1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(client_.StopAsking());
  // An explicit Connect is a fresh decision by the caller, so it clears the refusal and later
  // losses may ask again.
  client_.Connect();
  EXPECT_FALSE(client_.StopAsking());
  peer.Join();
}

TEST_F(RemoteClientTest, ClosedPortCannotBeReached) {
  os::TTcpListener listener;
  // Port 0 lets the system choose a free port. Closing the listener afterwards leaves a port
  // number on which nothing listens.
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  client_.Settings.Port = listener.Port();
  listener.Close();
  const TRaised raised = Raised([&] { client_.Connect(); });
  EXPECT_EQ(raised.Code, TARN_REMOTECONNECT);
  EXPECT_NE(raised.Message.find("A connection to the database server at '127.0.0.1:" +
                                std::to_string(client_.Settings.Port) + "' cannot be established"),
            std::string::npos)
      << raised.Message;
  EXPECT_FALSE(client_.Connected());
}

// A port that takes the connection and never answers the handshake is given
// up at the handshake's deadline, long before the reply time-out, without
// asking whether to wait on.
TEST_F(RemoteClientTest, ASilentPortIsGivenUpAtTheHandshakeDeadline) {
  os::TTcpListener listener;  // listens, never accepts, never answers
  // The system completes the TCP connection for a listening socket even without accept, so
  // connecting succeeds and only the handshake reply is missing.
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  client_.Settings.Port = listener.Port();
  // The two limits are far apart on purpose: falling back to the reply time-out would show as a
  // very long wait.
  client_.Settings.Timeout = 300;
  client_.Settings.HandshakeTimeout = 1;
  int asked = 0;
  client_.Hooks.OnTimeout = [&](bool& stay_connected) {
    ++asked;
    // Would keep the client waiting if it were consulted; asked staying 0 shows that the handshake
    // deadline does not go through this hook.
    stay_connected = true;
  };
  const TRaised raised = Raised([&] { client_.Connect(); });
  EXPECT_EQ(raised.Code, TARN_REMOTECONNECT);
  EXPECT_NE(raised.Message.find("A connection to the database server at '127.0.0.1:" +
                                std::to_string(listener.Port()) + "' cannot be established"),
            std::string::npos)
      << raised.Message;
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(client_.Connected());
}

// Password (kind 0) and procedure progress (kind 7) callbacks are answered by
// the session before the real reply; a kind nobody serves ends the call.
TEST_F(RemoteClientTest, SessionCallbacksAreAnsweredBeforeTheReply) {
  std::vector<std::string> progress;
  TScriptedPeer peer([](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    p.Expect(REQUEST_OPENDATADIR);
    p.Callback(0);
    // The password handler answers true on its first call and false on its second, which is what
    // the two responses, 1 and 0, carry back.
    EXPECT_EQ(p.Expect(REQUEST_CALLBACKRESPONSE).ReadU8(), 1);
    p.Callback(0);
    EXPECT_EQ(p.Expect(REQUEST_CALLBACKRESPONSE).ReadU8(), 0);
    p.Callback(7, [](TRemoteMessage& m) {
      m.WriteText("Packing");
      // The percentage may come in two or four bytes, and the client has to accept both widths for
      // the same value.
      m.WriteU16(40);  // two bytes
      m.WriteBool(false);
    });
    EXPECT_EQ(p.Expect(REQUEST_CALLBACKRESPONSE).ReadU8(), 0);
    p.Callback(7, [](TRemoteMessage& m) {
      m.WriteText("Packing");
      m.WriteU32(80);  // four bytes
      m.WriteBool(false);
    });
    // At 80 percent the hook sets abort, and the response carries that to the server. The client
    // still waits for the real reply, which here succeeds, so the call returns normally.
    EXPECT_EQ(p.Expect(REQUEST_CALLBACKRESPONSE).ReadU8(), 1);
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteI32(41);
      m.WriteBool(true);
    });
    p.Expect(REQUEST_ADDPASSWORD);
    p.Callback(5, [](TRemoteMessage& m) { m.WriteText("log"); });
    // The callback gets no response, so the exchange cannot be continued and the client must close
    // the connection.
    EXPECT_TRUE(p.ClientClosed());
  });
  Use(peer);
  int passwords = 0;
  // The counter is passed as untyped data and has to outlive the calls that may ask for a
  // password.
  session_.SetOnPassword(&passwords, [](void* data) { return ++*static_cast<int*>(data) == 1; });
  client_.Hooks.OnProcedureProgress = [&](const std::string& status, int percent, bool& abort) {
    progress.push_back(status + " " + std::to_string(percent));
    abort = percent >= 80;
  };
  ConnectAndLogin();
  const TRemoteSession::TOpenedDatabase opened = client_.OpenDataDir("Sales", true);
  EXPECT_EQ(opened.Handle, 41);
  EXPECT_TRUE(opened.ReadOnly);
  EXPECT_EQ(progress, (std::vector<std::string>{"Packing 40", "Packing 80"}));
  EXPECT_EQ(Raised([&] { session_.AddPassword("x"); }).Code, TARN_REMOTECALLBACKERR);
  EXPECT_FALSE(client_.Connected());
  peer.Join();
}

// Compressed and enciphered traffic both ways, on a database's operations.
TEST_F(RemoteClientTest, DatabaseOperationsOverAnEncryptedCompressedConnection) {
  const TDigest key = DigestString("tern");
  // Derived from the same text that is given to the client as its encryption password below;
  // otherwise neither side could read the other.
  TCryptoContext peer_cipher = GetEngine().CryptoInit(key.data(), key.size());
  const std::vector<std::string> many(300, std::string(20, 'n'));
  TScriptedPeer peer([&](TPeerSide& p) {
    p.Handshake();
    p.Cipher = &peer_cipher;
    p.AcceptLogin();
    TRemoteMessage& open = p.Expect(REQUEST_OPENDATADIR);
    EXPECT_EQ(Text(open.ReadText()), "Sales");
    EXPECT_EQ(open.ReadBool(), false);
    p.Reply(0, [](TRemoteMessage& m) {
      // The handle 41 given out here is what later requests on this database must carry, down to
      // the one that closes it.
      m.WriteI32(41);
      m.WriteBool(false);
    });
    EXPECT_EQ(p.Expect(REQUEST_GETTABLENAMES).ReadI32(), 41);
    // 300 names of 20 equal characters are sent compressed, so the client has to decipher and
    // unpack the list and return it unchanged and in order.
    p.Reply(
        0,
        [&](TRemoteMessage& m) {
          m.WriteU32(static_cast<uint32_t>(many.size()));
          for (const std::string& n : many) m.WriteText(n);
        },
        6);
    TRemoteMessage& start = p.Expect(REQUEST_STARTTRANS);
    EXPECT_GE(start.CompressionByte(), 10);  // small: compressed less than asked
    EXPECT_EQ(start.ReadI32(), 41);
    // A count comes before the table names, so the reader knows how many follow.
    EXPECT_EQ(start.ReadU32(), 2u);
    EXPECT_EQ(Text(start.ReadText()), "Contacts");
    EXPECT_EQ(Text(start.ReadText()), "Notes");
    p.Reply(0);
    TRemoteMessage& commit = p.Expect(REQUEST_COMMITTRANS);
    EXPECT_EQ(commit.ReadI32(), 41);
    EXPECT_EQ(commit.ReadBool(), true);   // end transaction
    EXPECT_EQ(commit.ReadBool(), false);  // force flush
    p.Reply(0);
    EXPECT_EQ(p.Expect(REQUEST_CLOSEDATADIR).ReadI32(), 41);
    p.Reply(0);
    p.Expect(REQUEST_LOGOUT);
  });
  Use(peer);
  // Encryption and its password have to be set before connecting; a later change of password is
  // ignored, as the check after login shows.
  client_.SetEncryption(true);
  client_.SetEncryptionPassword("tern");
  client_.Settings.Compression = 6;
  ConnectAndLogin();
  client_.SetEncryptionPassword("other");  // ignored while connected
  EXPECT_EQ(client_.Settings.EncryptionPassword, "tern");
  TDataDirectory* db = session_.OpenDataDir("Sales", "", {});
  std::vector<std::string> names;
  client_.GetTableNames(*db, names);
  EXPECT_EQ(names, many);
  const std::vector<std::string> tables{"Contacts", "Notes"};
  client_.StartTransaction(*db, &tables);
  // The arguments are in the reverse of the order on the wire: the second, false, is the forced
  // flush and the third, true, ends the transaction.
  client_.CommitTransaction(*db, false, true);
  session_.CloseDataDir(db);
  client_.Logout();
  peer.Join();
}

// The trace follows the connection's life; a failing trace hook changes
// nothing.  Progress comes in steps of the session's ProgressSteps, and only at
// 0 and 100 % when it is 0; the last piece's 100 % is the one report of the end.
TEST_F(RemoteClientTest, TraceAndProgressReports) {
  const std::string big(300000, 'b');
  TScriptedPeer peer([&](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(p.Expect(REQUEST_ADDPASSWORD).ReadText(big.size()), big);
      p.Reply(0);
    }
    p.Expect(REQUEST_LOGOUT);
  });
  Use(peer);
  std::vector<std::string> trace;
  client_.Settings.Trace = true;
  client_.Hooks.OnTrace = [&](const TTraceRecord& r) {
    std::string line = std::to_string(static_cast<int>(r.Event));
    if (r.Event == TTraceEvent::RequestSent) line += " " + r.RequestName;
    if (r.Event == TTraceEvent::ReplyReceived) line += " " + std::to_string(r.ReplyCode);
    trace.push_back(line);
    EXPECT_EQ(r.Address, "127.0.0.1");
    // Thrown after the line is recorded, so the trace stays complete while every reply still puts
    // the client through a failing hook.
    if (r.Event == TTraceEvent::ReplyReceived) throw std::runtime_error("a failing hook");
  };
  std::vector<int> percents;
  client_.Hooks.OnSendProgress = [&](int64_t, int percent) { percents.push_back(percent); };
  ConnectAndLogin();
  // The hook is already in place during handshake and login, so their reports are discarded first.
  percents.clear();
  // The expected figures fit pieces of 65536 bytes of a message slightly over 300000: 65536 is
  // 21.8 percent, cut to 21, and four pieces are 87.3 percent, cut to 87. The short fifth piece
  // completes it.
  session_.AddPassword(big);  // five pieces: 21, 43, 65, 87 and 100 %
  EXPECT_EQ(percents, (std::vector<int>{0, 21, 43, 65, 87, 100}));
  session_.ProgressSteps = 0;  // set directly: nothing goes to the server
  percents.clear();
  session_.AddPassword(big);
  EXPECT_EQ(percents, (std::vector<int>{0, 100}));
  // Logs out while trace and percents still exist: the fixture's client outlives these locals,
  // which its hooks hold by reference. In the trace no reply event follows the logout request,
  // only the disconnect.
  client_.Logout();
  EXPECT_EQ(trace, (std::vector<std::string>{"0", "3 REQUEST_CONNECTPARAMS", "4 0", "3 REQUEST_LOGIN",
                                             "4 0", "3 REQUEST_ADDPASSWORD", "4 0",
                                             "3 REQUEST_ADDPASSWORD", "4 0", "3 REQUEST_LOGOUT",
                                             "2"}));
  peer.Join();
}

// The keep-alive: one PING per idle tick, never inside a call, on two sessions
// at once.  A timer ticks at most once a second, so a session sends no more
// pings than the whole seconds it lived (a restart that left a second timer
// running would tick twice in the last second); however late the ticks come
// on a loaded machine, the session waits for its first ping.
TEST_F(RemoteClientTest, PingKeepsIdleSessionsAliveBetweenCalls) {
  auto script = [](std::atomic<int>& pings) {
    return [&pings](TPeerSide& p) {
      p.Handshake();
      p.AcceptLogin();
      for (;;) {
        if (!p.TryRead(test::kPeerWaitMs)) break;
        const uint16_t code = p.Message().Code();
        if (code == REQUEST_PING) {
          // Counted but not answered. The client reads no reply to a ping, so an answer would be
          // left over and be taken for the reply to the next call.
          ++pings;
        } else if (code == REQUEST_ADDPASSWORD) {
          p.Reply(0);
        } else {
          EXPECT_EQ(code, REQUEST_LOGOUT);
          break;
        }
      }
    };
  };
  std::atomic<int> pings_a{0}, pings_b{0};
  TScriptedPeer peer_a(script(pings_a)), peer_b(script(pings_b));
  using Clock = std::chrono::steady_clock;
  // Answers the whole seconds the session lived.
  auto run = [](int32_t port, const std::atomic<int>& pings) {
    // Taken before the session exists and read again after logout, so the measured time covers the
    // session's whole life. Cutting to whole seconds keeps the bound strict: 2.7 seconds allow 2
    // pings.
    const Clock::time_point start = Clock::now();
    test::TTestRemote remote(port);
    TDataSession& session = remote.Session;
    TRemoteClient& client = remote.Client;
    client.SetRemotePingInterval(1);
    client.SetRemotePing(true);
    remote.ConnectAndLogin();
    // Six calls a quarter of a second apart keep the session busy across a tick of the timer, so a
    // ping that cut into a call would upset the request and reply order.
    for (int i = 0; i < 6; ++i) {
      session.AddPassword("p" + std::to_string(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    client.SetRemotePing(false);
    client.SetRemotePing(true);  // restarted: still one timer
    // More than a tick of the restarted timer, and on until a ping came.
    const Clock::time_point least = Clock::now() + std::chrono::milliseconds(1200);
    // Bounds the wait for a first ping, so a timer that never ticks fails the test instead of
    // hanging it.
    const Clock::time_point deadline = least + std::chrono::seconds(30);
    while ((Clock::now() < least || pings == 0) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.Logout();
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
  };
  int lived_a = 0, lived_b = 0;
  // The two sessions run at the same time on separate threads; lived_a and lived_b are read only
  // after both are joined.
  std::thread a([&] { lived_a = run(peer_a.Port(), pings_a); });
  std::thread b([&] { lived_b = run(peer_b.Port(), pings_b); });
  a.join();
  b.join();
  peer_a.Join();
  peer_b.Join();
  EXPECT_GE(pings_a, 1);
  EXPECT_GE(pings_b, 1);
  EXPECT_LE(pings_a, lived_a);
  EXPECT_LE(pings_b, lived_b);
}

// A request sent ahead whose reply is still to come is read and dropped by
// whatever request goes out next, however it reaches the connection: each
// request gets its own reply, and the owner then has nothing to take.
TEST_F(RemoteClientTest, ARequestGoingOutWhileAReplyIsOutstandingGetsItsOwnReply) {
  // The owners have no content that matters here: their addresses tell the client whose
  // outstanding reply is meant.
  const TReadAheadOwner owner, other;
  auto read_value = [](int32_t& value) { return [&value](TRemoteMessage& r) { value = r.ReadI32(); }; };
  const struct {
    const char* how;
    std::function<int32_t(TRemoteClient&)> request;  // answers the value of its reply
  } cases[] = {
      {"a call",
       [&](TRemoteClient& client) {
         int32_t value = 0;
         client.Call(REQUEST_APPENDRECORD, [](TRemoteMessage& m) { m.WriteI32(5); }, read_value(value));
         return value;
       }},
      {"an exchange straight through the transport",
       [](TRemoteClient& client) {
         // This path goes around Call, so it must hold the request lock itself while it uses the
         // connection's request and reply buffers.
         std::lock_guard<os::TCriticalSection> lock(client.RequestLock());
         TRemoteTransport& transport = client.Transport();
         transport.Request().Reset(REQUEST_APPENDRECORD);
         transport.Request().WriteI32(5);
         // The order is fixed: reset, write the values, pack, send, receive. The outstanding reply
         // has to be dropped somewhere along this path for Receive to deliver the right one.
         transport.Pack();
         transport.Send();
         EXPECT_EQ(transport.Receive(), -1);
         return transport.Reply().ReadI32();
       }},
      {"another owner's request sent ahead",
       [&](TRemoteClient& client) {
         client.SendAhead(&other, REQUEST_APPENDRECORD, [](TRemoteMessage& m) { m.WriteI32(5); }, {});
         int32_t value = 0;
         EXPECT_TRUE(client.TakeAhead(&other, read_value(value)));
         return value;
       }},
  };
  TScriptedPeer peer([&](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    for (std::size_t n = 0; n < std::size(cases); ++n) {
      EXPECT_EQ(p.Expect(REQUEST_GETNEXTRECORD).ReadI32(), 1);
      // The values tell the replies apart: 111 belongs to the request sent ahead, and a case that
      // returned it would have read the stale reply instead of its own 222.
      p.Reply(0, [](TRemoteMessage& m) { m.WriteI32(111); });
      EXPECT_EQ(p.Expect(REQUEST_APPENDRECORD).ReadI32(), 5);
      p.Reply(0, [](TRemoteMessage& m) { m.WriteI32(222); });
    }
    p.Expect(REQUEST_LOGOUT);
  });
  Use(peer);
  ConnectAndLogin();
  for (const auto& c : cases) {
    client_.SendAhead(&owner, REQUEST_GETNEXTRECORD, [](TRemoteMessage& m) { m.WriteI32(1); }, {});
    EXPECT_EQ(c.request(client_), 222) << c.how;
    // Taking a reply that was dropped is not an error. It returns false, and the owner knows it
    // has to ask again.
    EXPECT_FALSE(client_.TakeAhead(&owner, {})) << c.how << ": the dropped reply is gone";
    EXPECT_TRUE(client_.Connected()) << c.how;
  }
  client_.Logout();
  peer.Join();
}

// With nothing sent ahead, DropAhead and TakeAhead leave the connection's
// buffers alone: a call's reader (a statement closing its old result while it
// reads the new one) still reads the reply it has.
TEST_F(RemoteClientTest, NothingOutstandingLeavesTheReplyBeingReadAlone) {
  const TReadAheadOwner owner;
  TScriptedPeer peer([](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    p.Expect(REQUEST_APPENDRECORD);
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteI32(7);
      m.WriteI32(8);
    });
    p.Expect(REQUEST_LOGOUT);
  });
  Use(peer);
  ConnectAndLogin();
  int32_t first = 0, second = 0;
  client_.Call(REQUEST_APPENDRECORD, {}, [&](TRemoteMessage& r) {
    first = r.ReadI32();
    // Called between two reads of the same reply. If either call reset or refilled the buffer, the
    // second read would not find the 8 that is still waiting there.
    client_.DropAhead(&owner);
    EXPECT_FALSE(client_.TakeAhead(&owner, {}));
    second = r.ReadI32();
  });
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 8);
  client_.Logout();
  peer.Join();
}

}  // namespace
}  // namespace tarn
