/*
 * Exercises the shared engine component together with the core engine it drives. Most tests change
 * something through the component and then look at both sides, because a setting lives once in the
 * component and once in the core. The fixture supplies an engine that is already referenced, and
 * the tests go on from there to activation, reference counting, session numbers and names. The
 * last test takes the whole component layer down and has to start it again before the fixture's
 * own clean-up.
 */
#include "db/components/tarn_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "db/components/components_test_support.h"
#include "db/components/tarn_session.h"
#include "db/engine/core/data_engine.h"

namespace tarn {
namespace {

using TarnEngineTest = ComponentsTest;

// The cases run in order on one engine, so each sees what earlier ones left. Too small values are
// raised, not refused: 1000 becomes 32768, 3 becomes 16 and -3 becomes 0, while 10000 is above its
// minimum and stays.
TEST_F(TarnEngineTest, SettersStoreAndPushWithTheirRules) {
  TTarnEngine& e = Engine();
  TDataEngine& core = e.Engine();
  // `stored` reads the component's copy and `pushed` the core's. For the lock file name `pushed`
  // is reversed: it holds while the core still has a different name.
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<bool()> stored;
    std::function<bool()> pushed;
  };
  const std::vector<Case> cases = {
      {"index buffer size below the minimum", [&] { e.SetMaxTableIndexBufferSize(1000); },
       [&] { return e.Settings().MaxTableIndexBufferSize == 32768; },
       [&] { return core.Settings.MaxTableIndexBufferSize == 32768; }},
      {"data buffer count below the minimum", [&] { e.SetMaxTableDataBufferCount(3); },
       [&] { return e.Settings().MaxTableDataBufferCount == 16; },
       [&] { return core.Settings.MaxTableDataBufferCount == 16; }},
      {"blob buffer size above the minimum", [&] { e.SetMaxTableBlobBufferSize(10000); },
       [&] { return e.Settings().MaxTableBlobBufferSize == 10000; },
       [&] { return core.Settings.MaxTableBlobBufferSize == 10000; }},
      {"transaction buffer factor below 0", [&] { e.SetMaxTransactionBufferFactor(-3); },
       [&] { return e.Settings().MaxTransactionBufferFactor == 0; },
       [&] { return core.Settings.MaxTransactionBufferFactor == 0; }},
      {"transaction buffer factor", [&] { e.SetMaxTransactionBufferFactor(8); },
       [&] { return e.Settings().MaxTransactionBufferFactor == 8; },
       [&] { return core.Settings.MaxTransactionBufferFactor == 8; }},
      {"filter threshold above 100 keeps the old value and pushes it",
       [&] {
         // The 77 is planted in the core so that the push can be seen. The setter refuses 150 and
         // keeps 1, yet it still writes that 1 over the 77; without the planted value a missing
         // push would go unnoticed.
         core.Settings.TableFilterIndexThreshhold = 77;
         e.SetTableFilterIndexThreshhold(150);
       },
       [&] { return e.Settings().TableFilterIndexThreshhold == 1; },
       [&] { return core.Settings.TableFilterIndexThreshhold == 1; }},
      {"read lock count 0 is ignored", [&] { e.SetTableMaxReadLockCount(0); },
       [&] { return e.Settings().TableMaxReadLockCount == 100; },
       [&] { return core.Settings.TableMaxReadLockCount == 100; }},
      {"extension without a dot", [&] { e.SetTableExtension(TTableExtension::Data, "dat"); },
       [&] { return e.TableExtension(TTableExtension::Data) == ".dat"; },
       [&] { return core.Settings.TableDataExtension == ".dat"; }},
      {"other extension", [&] { e.SetTableExtension(TTableExtension::BlobBackup, "xbk"); },
       [&] { return e.TableExtension(TTableExtension::BlobBackup) == ".xbk"; },
       [&] { return core.Settings.TableBlobBackupExtension == ".xbk"; }},
      {"empty extension keeps the old one",
       [&] { e.SetTableExtension(TTableExtension::Index, ""); },
       [&] { return e.TableExtension(TTableExtension::Index) == ".idx"; },
       [&] { return core.Settings.TableIndexExtension == ".idx"; }},
      {"server engine", [&] { e.SetEngineType(TEngineType::etServer); },
       [&] { return e.Settings().EngineType == TEngineType::etServer; },
       [&] { return core.IsServer; }},
      {"signature", [&] { e.SetEngineSignature("OTHER"); },
       [&] { return e.Settings().EngineSignature == "OTHER"; },
       [&] { return core.EngineSignature() == "OTHER"; }},
      {"lock file name waits for activation", [&] { e.SetLockFileName("x.lck"); },
       [&] { return e.Settings().LockFileName == "x.lck"; },
       [&] { return core.LockFileName() != "x.lck"; }},
  };
  // The trace puts the case's name into a failure message, and EXPECT rather than ASSERT lets the
  // remaining cases run after one fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_TRUE(c.stored());
    EXPECT_TRUE(c.pushed());
  }
  // Takes back the server mode and the changed signature, so that neither is still set when the
  // test ends.
  e.SetEngineType(TEngineType::etClient);
  e.SetEngineSignature("MCSCDV_MJP");
}

TEST_F(TarnEngineTest, ActivationHandsOverTheLockFileNameAndGuardsSettings) {
  TTarnEngine& e = Engine();
  e.SetLockFileName("other.lck");
  std::vector<std::string> calls;
  // Both handlers record Active() at the moment of the call, and to_string turns the bool into 0
  // or 1. The expected "startup 0" and "shutdown 0" therefore say that startup fires before the
  // engine counts as active and shutdown after it has stopped counting as active.
  e.OnStartup = [&](TTarnEngine*) { calls.push_back("startup " + std::to_string(e.Active())); };
  e.OnShutdown = [&](TTarnEngine*) { calls.push_back("shutdown " + std::to_string(e.Active())); };
  e.SetActive(true);
  EXPECT_TRUE(e.Engine().Active());
  EXPECT_EQ(e.Engine().LockFileName(), "other.lck");

  const std::string guard = "Cannot perform this operation when the engine is active";
  EXPECT_EQ(MessageOf([&] { e.SetLockFileName("tarn.lck"); }), guard);
  EXPECT_EQ(MessageOf([&] { e.SetMaxTableDataBufferSize(50000); }), guard);
  EXPECT_EQ(MessageOf([&] { e.SetTableExtension(TTableExtension::Data, ".x"); }), guard);
  EXPECT_EQ(MessageOf([&] { e.SetLockFileName("other.lck"); }), "");  // unchanged: no guard
  // This setting is not guarded: it may change while the engine runs, and the new value is stored
  // at once.
  EXPECT_EQ(MessageOf([&] { e.SetFilterRecordCounts(false); }), "");
  EXPECT_FALSE(e.Settings().FilterRecordCounts);
  // The refused call with "tarn.lck" must leave the stored name as it was.
  EXPECT_EQ(e.Settings().LockFileName, "other.lck");

  e.SetActive(false);
  // Exactly two entries also shows that the setter calls in between did not stop and restart the
  // engine.
  EXPECT_EQ(calls, (std::vector<std::string>{"startup 0", "shutdown 0"}));
}

TEST_F(TarnEngineTest, OneSharedInstanceWithAtMostTwoReferences) {
  TTarnEngine* first = GetEngineComponent();
  EXPECT_EQ(first->EngineVersion(), "4.25 Build 1");
  // The version setter accepts a value without effect; the version read back stays the same.
  first->SetEngineVersion("9");
  EXPECT_EQ(first->EngineVersion(), "4.25 Build 1");
  first->SetLockFileName("kept.lck");

  // The fixture holds the first reference, so this call raises the count from 1 to 2 and returns
  // the same object. A third call throws, and the count must still be 2 afterwards.
  TTarnEngine* second = TTarnEngine::AcquireInstance();
  EXPECT_EQ(second, first);
  EXPECT_EQ(TTarnEngine::ReferenceCount(), 2);
  EXPECT_EQ(MessageOf([] { TTarnEngine::AcquireInstance(); }),
            "An engine component already exists");
  EXPECT_EQ(TTarnEngine::ReferenceCount(), 2);
  // Gives back only the second reference, so the instance and its settings survive.
  TTarnEngine::ReleaseInstance();
  EXPECT_EQ(GetEngineComponent(), first);
  EXPECT_EQ(first->Settings().LockFileName, "kept.lck");
}

TEST_F(TarnEngineTest, DesignStateReferenceRestoresDefaults) {
  TTarnEngine* e = GetEngineComponent();
  e->SetDesigning(true);
  e->SetLockFileName("design.lck");
  e->SetActive(true);
  // With the design flag set, taking a second reference stops the running engine and resets its
  // settings, so "design.lck" falls back to "tarn.lck". Outside design state the second reference
  // leaves settings alone, as the test above shows.
  TTarnEngine::AcquireInstance();
  EXPECT_FALSE(e->Active());
  EXPECT_EQ(e->Settings().LockFileName, "tarn.lck");
  TTarnEngine::ReleaseInstance();
  e->SetDesigning(false);
}

TEST_F(TarnEngineTest, SessionNumbersReuseTheLowestFree) {
  TTarnEngine& e = Engine();
  EXPECT_EQ(e.AllocSessionNumber(), 0);
  EXPECT_EQ(e.AllocSessionNumber(), 1);
  e.ReleaseSessionNumber(0);
  // Releasing -1 must change nothing. With 0 freed and 1 still in use, the next numbers are 0 and
  // then 2.
  e.ReleaseSessionNumber(-1);
  EXPECT_EQ(e.AllocSessionNumber(), 0);
  EXPECT_EQ(e.AllocSessionNumber(), 2);
}

TEST_F(TarnEngineTest, SessionLookUp) {
  TTarnEngine& e = Engine();
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Work");
  // Names match without regard to case, and an empty name means the default session. For an
  // unknown name FindSession returns null, while GetSession throws.
  EXPECT_EQ(e.FindSession("WORK"), s);
  EXPECT_EQ(e.FindSession(""), GetDefaultSession());
  EXPECT_EQ(e.FindSession("nope"), nullptr);
  EXPECT_EQ(MessageOf([&] { e.GetSession("nope"); }), "Session name 'nope' is not valid");
  EXPECT_EQ(e.FindSession("default"), GetDefaultSession());
}

TEST_F(TarnEngineTest, LastReleaseFreesSessionsAndDeactivates) {
  auto* s = new TTarnSession(nullptr);
  s->SetSessionName("Left");
  s->SetActive(true);
  // Activating the session has also activated the engine.
  EXPECT_TRUE(GetEngineComponent()->Active());
  ComponentsShutdown();
  EXPECT_EQ(GetEngineComponent(), nullptr);
  EXPECT_EQ(GetDefaultSession(), nullptr);
  // The core engine can still be asked after the component is gone; it must be inactive and hold
  // no sessions.
  EXPECT_FALSE(GetEngine().Active());
  EXPECT_EQ(GetEngine().SessionCount(), 0u);
  ComponentsStartup();  // for TearDown
  EXPECT_NE(GetDefaultSession(), nullptr);
  EXPECT_EQ(GetDefaultSession()->SessionName(), "Default");
}

}  // namespace
}  // namespace tarn
