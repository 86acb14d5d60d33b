/*
 * Exercises TTarnSession through its public interface: automatic naming, database binding, setting
 * rules, activation, engine questions, remote failures and creation from several threads. Tests
 * configure a component, activate it where the case needs that, and compare either the component's
 * own state or the engine session behind it. Refusals are checked by message text through
 * MessageOf, which yields an empty string when the call goes through. The remote cases use a port
 * without a listener and a scripted peer in place of a database server.
 */
#include "db/components/tarn_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/remote/remote_test_peer.h"
#include "db/engine/protocol/request_codes.h"

namespace tarn {
namespace {

using TarnSessionTest = ComponentsTest;

// A data module stand-in: a component that owns others.
std::unique_ptr<rtl::TComponent> Module() { return std::make_unique<rtl::TComponent>(nullptr); }

// The component name is set before the automatic naming is switched on, because the session name
// is built from it: "DBSession" gives "DBSession_1". The owner destroys the session, so callers
// keep just a plain pointer.
TTarnSession* AutoSession(rtl::TComponent* owner, const std::string& name) {
  auto* s = new TTarnSession(owner);
  s->SetName(name);
  s->SetAutoSessionName(true);
  return s;
}

TEST_F(TarnSessionTest, AutoNamesCountPerProcessAndReuseFreedNumbers) {
  auto dm1 = Module();
  auto dm2 = Module();
  TTarnSession* first = AutoSession(dm1.get(), "DBSession");
  TTarnSession* second = AutoSession(dm2.get(), "DBSession");
  EXPECT_EQ(first->SessionName(), "DBSession_1");
  EXPECT_EQ(second->SessionName(), "DBSession_2");
  // Destroying the module destroys its session and frees number 1. The next automatic session
  // takes 1 again instead of going on to 3, although number 2 is still in use.
  dm1.reset();
  auto dm3 = Module();
  EXPECT_EQ(AutoSession(dm3.get(), "DBSession")->SessionName(), "DBSession_1");

  // While naming is automatic the session name can't be set by hand; it follows the component
  // name. Renaming the component below swaps the stem but keeps the number, so "DBSession_2"
  // becomes "Renamed_2".
  EXPECT_EQ(MessageOf([&] { second->SetSessionName("Other"); }),
            "Cannot perform this operation on the active auto-session");
  second->SetName("Renamed");
  EXPECT_EQ(second->SessionName(), "Renamed_2");
  // An owner that already holds an automatic session refuses a further session in the constructor
  // itself. The reverse order is tried next: two plain sessions may share an owner, but then
  // neither can turn automatic.
  EXPECT_EQ(MessageOf([&] { new TTarnSession(dm2.get()); }), "This auto-session already exists");
  auto dm4 = Module();
  new TTarnSession(dm4.get());
  auto* late = new TTarnSession(dm4.get());
  EXPECT_EQ(MessageOf([&] { late->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
}

TEST_F(TarnSessionTest, AutoSessionBindsTheDatabasesOfItsOwner) {
  auto dm = Module();
  auto* db = new TTarnDatabase(dm.get());
  // A database made before the automatic session starts out on the default session. Switching
  // automatic naming on moves it over, while a database created afterwards finds the session by
  // itself.
  EXPECT_EQ(db->Session(), GetDefaultSession());
  TTarnSession* s = AutoSession(dm.get(), "DBSession");
  EXPECT_EQ(db->SessionName(), s->SessionName());
  EXPECT_EQ(db->Session(), s);
  auto* later = new TTarnDatabase(dm.get());
  EXPECT_EQ(later->Session(), s);
}

TEST_F(TarnSessionTest, SettingRules) {
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Rules");
  s->SetRemoteTimeout(10);
  EXPECT_EQ(s->Settings().RemoteTimeout, 60);
  s->SetRemotePingInterval(5);
  EXPECT_EQ(s->Settings().RemotePingInterval, 30);
  // A value above 100 is dropped, not cut down to the limit: after 50 and then 150 the setting is
  // still 50. The two intervals above behave differently and are raised to their minimum.
  s->SetProgressSteps(50);
  s->SetProgressSteps(150);
  EXPECT_EQ(s->Settings().ProgressSteps, 50);

  s->SetActive(true);
  // Writing the value a setting already has passes even on an active session, since nothing would
  // change. A different address is refused.
  EXPECT_EQ(MessageOf([&] { s->SetRemoteAddress("127.0.0.1"); }), "");
  EXPECT_EQ(MessageOf([&] { s->SetRemoteAddress("10.0.0.1"); }),
            "Cannot perform this operation on an active session");
  EXPECT_EQ(MessageOf([&] { s->SetSessionName("Else"); }),
            "Cannot perform this operation on an active session");
  // These three are live settings: they are accepted while the session is active, and the engine
  // session must show the new values at once.
  s->SetLockRetryCount(3);
  s->SetLockWaitTime(7);
  s->SetProgressSteps(10);
  EXPECT_EQ(s->EngineSession()->LockRetryCount, 3);
  EXPECT_EQ(s->EngineSession()->LockWaitTime, 7);
  EXPECT_EQ(s->EngineSession()->ProgressSteps, 10);

  auto* other = new TTarnSession(nullptr);
  // Session names are compared without regard to case, so "RULES" collides with "Rules". The
  // refused call leaves the name empty, which is why activation fails further down with the
  // missing name message.
  EXPECT_EQ(MessageOf([&] { other->SetSessionName("RULES"); }),
            "Session name 'RULES' already exists");
  EXPECT_EQ(MessageOf([&] { other->AddPassword("x"); }),
            "Cannot perform this operation on an inactive session");
  EXPECT_EQ(MessageOf([&] { other->SetActive(true); }), "Session name is missing");
  EXPECT_FALSE(other->Active());
}

TEST_F(TarnSessionTest, ActivationGoesThroughDefaultAndNamesTheEngineSession) {
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Named");
  s->SetPrivateDir(Dir());
  s->SetLockProtocol(TTarnLockProtocol::lpOptimistic);
  int startups = 0;
  s->OnStartup = [&](TTarnSession*) { ++startups; };
  s->SetActive(true);
  EXPECT_EQ(startups, 1);
  // Activating a named session also brings up the default session and the engine, neither of which
  // this test activates itself.
  EXPECT_TRUE(GetDefaultSession()->Active());
  EXPECT_TRUE(Engine().Active());
  TDataSession* es = s->EngineSession();
  EXPECT_EQ(es->SessionName, s->EngineSessionName());
  // A search with rfind limited to position 0 is a prefix test. The part after "Named_" is a
  // process-unique number, so the test doesn't fix its value.
  EXPECT_EQ(es->SessionName.rfind("Named_", 0), 0u);
  EXPECT_NE(es->SessionName, GetDefaultSession()->EngineSessionName());
  EXPECT_EQ(es->LockProtocol, TLockProtocol::Optimistic);
  EXPECT_EQ(es->GetPrivateDir(), Dir() + "/");
  s->AddPassword("secret");
  EXPECT_TRUE(es->HasPassword("secret"));
  s->RemoveAllPasswords();
  EXPECT_FALSE(es->HasPassword("secret"));
  s->SetActive(false);
  EXPECT_EQ(s->EngineSession(), nullptr);
}

TEST_F(TarnSessionTest, PasswordQuestionIsAnsweredByTheEventElseNo) {
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Pw");
  s->SetActive(true);
  EXPECT_FALSE(s->EngineSession()->RequestPassword());
  // The handler supplies the password through the sender and answers through go_on. Without a
  // handler the same question came back false above.
  s->OnPassword = [](TTarnSession* sender, bool& go_on) {
    sender->AddPassword("late");
    go_on = true;
  };
  EXPECT_TRUE(s->EngineSession()->RequestPassword());
  EXPECT_TRUE(s->EngineSession()->HasPassword("late"));
}

TEST_F(TarnSessionTest, RefusedRemoteSessionStaysInactiveWithTheEngineError) {
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Remote");
  s->SetSessionType(TSessionType::stRemote);
  s->SetRemoteAddress("127.0.0.1");
  s->SetRemotePort(1);  // nothing listens there
  try {
    s->SetActive(true);
    FAIL() << "activation succeeded";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11280);
    EXPECT_EQ(e.RemoteName(), "127.0.0.1:1");  // address and port: where nothing answered
  }
  EXPECT_FALSE(s->Active());

  // The refusal for a server engine comes from the component's own check and has its own message,
  // unlike the connection error above. The engine type is changed while the engine is inactive and
  // is put back at the end.
  Engine().SetActive(false);
  Engine().SetEngineType(TEngineType::etServer);
  EXPECT_EQ(MessageOf([&] { s->SetActive(true); }),
            "Cannot activate a remote session with the server engine");
  Engine().SetEngineType(TEngineType::etClient);
}

TEST_F(TarnSessionTest, RefusedRemoteLoginLeavesTheSessionInactive) {
  // The peer's script fixes the exchange: handshake, login request, refusal, then the client has
  // to close the connection. A client that kept it open after the refused login would fail the
  // last step.
  test::TScriptedPeer peer([](test::TPeerSide& p) {
    p.Handshake();
    p.Expect(REQUEST_LOGIN);
    p.Reply(TARN_REMOTEINVLOGIN);
    EXPECT_TRUE(p.ClientClosed());
  });
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Larkspan");
  s->SetSessionType(TSessionType::stRemote);
  s->SetRemotePort(peer.Port());
  s->SetRemoteUser("Admin");
  s->SetRemotePassword("wrong");
  int asked = 0;
  s->OnRemoteLogin = [&](TTarnSession* sender, std::string&, std::string&, bool& go_on) {
    EXPECT_EQ(sender, s);
    ++asked;
    // Declining to go on ends the attempt after one question, and the caller gets the server's
    // login error instead of a second prompt.
    go_on = false;
  };
  try {
    s->SetActive(true);
    FAIL() << "activation succeeded";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_REMOTEINVLOGIN);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(s->Active());
}

TEST_F(TarnSessionTest, ThreadsMakingSessionsGetUniqueNames) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10;
  std::vector<std::unique_ptr<rtl::TComponent>> modules;
  for (int i = 0; i < kThreads * kPerThread; ++i) modules.push_back(Module());
  std::vector<std::string> names(kThreads * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each thread writes its own block of slots, so the vector needs no lock: thread 2 at step
        // 3 writes slot 23. The vector has its full size beforehand and never reallocates.
        const int k = t * kPerThread + i;
        names[k] = AutoSession(modules[k].get(), "DBSession")->SessionName();
      }
    });
  }
  // All threads are joined before the names are read. The modules, and with them the sessions,
  // live until the clear below, so no number is freed and reused during the run and 80 sessions
  // must give 80 different names.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  modules.clear();
}

}  // namespace
}  // namespace tarn
