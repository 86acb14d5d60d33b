/*
 * Drives the admin port of a running server from the client's side and compares the answers with
 * what the server object itself holds. Each test calls Start first, because the ports are read
 * from the running server. Most tests then log in through Admin() and send single requests. Raw
 * links are used where a refusal, a close or a session handle must be seen on the connection
 * itself.
 */
#include "db/server/admin_thread.h"

#include <gtest/gtest.h>

#include <bit>

#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/test_error_of.h"
#include "db/server/server_session.h"
#include "db/server/server_test_support.h"

namespace tarn {
namespace {

using testing_support::ErrorOf;

using test::TRawLink;
using test::TServerClient;

// Adds to the server fixture the encrypted administrator login and the add-user request that
// several tests build on.
class AdminThreadTest : public test::ServerTest {
 protected:
  // An administrator's encrypted session on the admin port.
  std::unique_ptr<TServerClient> Admin() {
    auto admin = std::make_unique<TServerClient>(server_->AdminPort(), "Admin", "Marlock");
    // Encryption has to be chosen before connecting, since the admin port answers a plain
    // connection with TARN_REMOTEENCRYPTREQ.
    admin->Client.SetEncryption(true);
    admin->ConnectAndLogin();
    return admin;
  }
  // A refusal leaves Call as an exception, which the tests turn into a code with ErrorOf. The
  // closing 3 is the connection limit that is read back later as MaxConnections.
  static void AddUser(TRemoteClient& c, const std::string& name, bool admin = false) {
    c.Call(REQUEST_ADDUSER, [&](TRemoteMessage& m) {
      m.WriteText(name);
      m.WriteText("pw");
      m.WriteText("");
      m.WriteBool(admin);
      m.WriteU16(3);
    });
  }
};

TEST_F(AdminThreadTest, OnlyEncryptedLinksConnect) {
  Start();
  TRawLink plain(server_->AdminPort());
  // The refusal comes as a reply code before the server closes the link, so the client learns the
  // reason.
  EXPECT_EQ(plain.Connect(42500, false), TARN_REMOTEENCRYPTREQ);
  EXPECT_TRUE(plain.Closed());
  EXPECT_EQ(log_.Count("Admin connection rejected, encrypted connection required"), 1);
}

// A user without the administrator flag is refused; the link stays for
// another login.
TEST_F(AdminThreadTest, OnlyAdministratorsLogIn) {
  Start();
  ASSERT_TRUE(server_->Configuration().AddUser("bob", "pw", "", false, 5));
  TRawLink link(server_->AdminPort());
  ASSERT_EQ(link.Connect(42500, true), 0);
  TCryptoContext cipher = DefaultCipher();
  auto login = [&](const std::string& user, const std::string& password) {
    // The login block is enciphered by itself and sent behind its length, as ReadLoginBlock reads
    // it. The message around it is enciphered as well, because the link's first exchange is over.
    const std::vector<uint8_t> block = RemoteLoginBlock(GetEngine(), user, password, cipher);
    link.Send(REQUEST_LOGIN, [&](TRemoteMessage& m) {
      m.WriteU32(static_cast<uint32_t>(block.size()));
      m.WriteValue(block.data(), block.size());
    }, &cipher);
    // A missing reply yields 0xffff, so that a time-out cannot pass for the 0 of a successful
    // login.
    return link.Receive(test::kTestWaitMs, &cipher) ? link.Reply().Code() : 0xffff;
  };
  // Bob's password is right, so the refusal comes from the missing administrator flag alone.
  EXPECT_EQ(login("bob", "pw"), TARN_REMOTENOTADMIN);
  EXPECT_EQ(log_.Count("Invalid admin login"), 1);
  EXPECT_EQ(login("Admin", "Marlock"), 0);
}

TEST_F(AdminThreadTest, ConfigurationRequestsCheckTheirNames) {
  Start();
  auto admin = Admin();
  TRemoteClient& c = admin->Client;
  EXPECT_EQ(ErrorOf([&] { AddUser(c, ""); }), TARN_REMOTEINVUSER);
  EXPECT_EQ(ErrorOf([&] { AddUser(c, "carol"); }), 0);
  // User names are compared without regard to case, so "CAROL" is a duplicate of "carol".
  EXPECT_EQ(ErrorOf([&] { AddUser(c, "CAROL"); }), TARN_REMOTEDUPUSER);
  TConfigUser carol;
  ASSERT_TRUE(server_->Configuration().GetUser("carol", carol));
  EXPECT_EQ(carol.MaxConnections, 3);

  auto add_db = [&](const std::string& name, const std::string& directory) {
    c.Call(REQUEST_ADDDB, [&](TRemoteMessage& m) {
      m.WriteText(name);
      m.WriteText("");
      m.WriteText(directory);
    });
  };
  EXPECT_EQ(ErrorOf([&] { add_db("memory", ""); }), TARN_REMOTEINVDB);
  EXPECT_EQ(ErrorOf([&] { add_db("Remote_Query", ""); }), TARN_REMOTEINVDB);
  EXPECT_EQ(ErrorOf([&] { add_db("Sales", folder_ / "sales"); }), 0);
  EXPECT_EQ(ErrorOf([&] { add_db("sales", ""); }), TARN_REMOTEDUPDB);
  auto add_db_user = [&](const std::string& db, const std::string& user) {
    c.Call(REQUEST_ADDDBUSER, [&](TRemoteMessage& m) {
      m.WriteText(db);
      m.WriteText(user);
      m.WriteU32(1);
    });
  };
  // Both the database and the user are wrong here; the answer shows that the database is checked
  // first.
  EXPECT_EQ(ErrorOf([&] { add_db_user("Nowhere", ""); }), TARN_REMOTENODB);
  EXPECT_EQ(ErrorOf([&] { add_db_user("Sales", ""); }), TARN_REMOTEINVDBUSER);
  EXPECT_EQ(ErrorOf([&] { add_db_user("Sales", "carol"); }), 0);
  EXPECT_EQ(server_->Configuration().GetDatabaseRights("carol", "Sales"), 1u);

  std::string directory, description;
  // The reply carries the directory before the description, while add_db writes the directory
  // last.
  c.Call(REQUEST_GETDB, [](TRemoteMessage& m) { m.WriteText("SALES"); },
         [&](TRemoteMessage& r) {
           directory = r.ReadText();
           description = r.ReadText();
         });
  EXPECT_EQ(directory, folder_ / "sales");
  EXPECT_EQ(ErrorOf([&] { c.Call(REQUEST_DELETEPROC, [](TRemoteMessage& m) { m.WriteText("x"); }); }), 11300);
}

TEST_F(AdminThreadTest, TheIdleTimeOutIsAtLeastOneMinute) {
  Start();
  auto admin = Admin();
  // The second number is the idle time-out in seconds: 10 is sent and 60 comes back, while 50 and
  // 8 return as sent.
  admin->Client.Call(REQUEST_MODIFYCONFIG, [](TRemoteMessage& m) {
    m.WriteBool(false);
    for (uint16_t v : {uint16_t{50}, uint16_t{10}, uint16_t{30}, uint16_t{600}, uint16_t{8}}) m.WriteU16(v);
    m.WriteText("/tmp/");
    m.WriteTextList({"127.*"});
    m.WriteTextList({});
  });
  uint16_t values[5] = {};
  std::vector<std::string> allow;
  // Values have no names in the reply, so the flag and the path must be read too, in order, to
  // reach the allow list.
  admin->Client.Call(REQUEST_GETCONFIG, {}, [&](TRemoteMessage& r) {
    r.ReadBool();
    for (uint16_t& v : values) v = r.ReadU16();
    r.ReadText();
    allow = r.ReadTextList();
  });
  EXPECT_EQ(values[0], 50);
  EXPECT_EQ(values[1], 60);
  EXPECT_EQ(values[4], 8);
  EXPECT_EQ(allow, std::vector<std::string>{"127.*"});
}

// A live data session that an administrator disconnects is left dead.
TEST_F(AdminThreadTest, DisconnectSessionLeavesALiveSessionDead) {
  Start();
  TRawLink data(server_->MainPort());
  ASSERT_EQ(data.Connect(), 0);
  // ReplyConnected writes the session handle first; it identifies this session in the
  // administrator's requests below.
  const uint32_t handle = data.Reply().ReadU32();
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(data.Login("Admin", "Marlock", cipher), 0);

  auto admin = Admin();
  bool found = false;
  uint32_t listed = 0;
  std::string user;
  admin->Client.Call(REQUEST_GETSESSIONINFO, [](TRemoteMessage& m) { m.WriteI32(1); },
                     [&](TRemoteMessage& r) {
                       found = r.ReadBool();
                       listed = r.ReadU32();
                       r.ReadU64();
                       r.ReadU64();
                       user = r.ReadText();
                     });
  EXPECT_TRUE(found);
  EXPECT_EQ(listed, handle);
  EXPECT_EQ(user, "Admin");
  // Session numbers start at 1. For a number without a session the reply is a lone false, so a
  // client must not read further fields.
  admin->Client.Call(REQUEST_GETSESSIONINFO, [](TRemoteMessage& m) { m.WriteI32(0); },
                     [&](TRemoteMessage& r) {
                       EXPECT_FALSE(r.ReadBool());
                       EXPECT_TRUE(r.AtEnd());
                     });
  bool done = false;
  admin->Client.Call(REQUEST_DISCONNECTSESSION, [&](TRemoteMessage& m) { m.WriteU32(handle); },
                     [&](TRemoteMessage& r) { done = r.ReadBool(); });
  EXPECT_TRUE(done);
  EXPECT_TRUE(data.Closed());
  // The data connection ends in its own thread, not within the admin request, so the count is
  // polled.
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  // No session is connected any more, yet one is still kept: disconnecting does not remove it.
  EXPECT_EQ(server_->GetSessionCount(), 1);
}

TEST_F(AdminThreadTest, TheLogAndTheServerFactsAreServed) {
  Start();
  auto admin = Admin();
  int32_t count = 0;
  admin->Client.Call(REQUEST_GETLOGCOUNT, {}, [&](TRemoteMessage& r) { count = r.ReadI32(); });
  EXPECT_GT(count, 0);
  std::string first;
  admin->Client.Call(REQUEST_GETLOGRECORD, [](TRemoteMessage& m) { m.WriteI32(1); },
                     [&](TRemoteMessage& r) {
                       const std::string_view raw = r.ReadView(416);
                       // A failed assertion only leaves the lambda; the text then stays empty and
                       // the comparison below fails as well.
                       ASSERT_EQ(raw.size(), 416u);
                       TLogRecord record;
                       std::memcpy(&record, raw.data(), sizeof record);
                       first = LogText(record.Message);
                     });
  EXPECT_EQ(first, "Starting server on address 127.0.0.1 and port 0");
  int32_t port = 0;
  // The log shows the configured port 0, for which the system picks a free port; this request
  // returns the port really in use.
  admin->Client.Call(REQUEST_GETMAINPORT, {}, [&](TRemoteMessage& r) { port = r.ReadI32(); });
  EXPECT_EQ(port, server_->MainPort());
  EXPECT_EQ(ErrorOf([&] { admin->Client.Call(REQUEST_OPENCURSOR, {}); }), TARN_REMOTEINVREQUEST);
  // Only the main listener stops. The admin connection goes on answering, and an up time of -1
  // says that the server is not running.
  admin->Client.Call(REQUEST_STOPSERVER, {});
  int64_t up = 0;
  admin->Client.Call(REQUEST_GETUPTIME, {}, [&](TRemoteMessage& r) { up = r.ReadI64(); });
  EXPECT_EQ(up, -1);
}

}  // namespace
}  // namespace tarn
