/*
 * Exercises TDataEngine without the rest of the engine: default settings, the limits worked out by
 * Activate, hook dispatch, the session list, file tables and the server object. Each test builds
 * its own engine on the stack instead of using GetEngine, so settings and attached parts do not
 * carry over. Sessions, file tables and server are replaced by fakes that count or log the calls
 * reaching them. Sessions and server record into static members, which outlive the engine but also
 * the test, so those tests reset them first.
 */
#include "db/engine/core/data_engine.h"
#include "db/engine/core/test_engine_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/core/engine_error_exception.h"

namespace tarn {
namespace {

TEST(DataEngineTest, SettingsHaveTheirDefaults) {
  TDataEngine e;
  EXPECT_FALSE(e.Active());
  EXPECT_FALSE(e.IsServer);
  EXPECT_FALSE(e.Settings.LargeFileSupport);
  EXPECT_EQ(e.LockFileName(), "tarn.lck");
  EXPECT_EQ(e.EngineSignature(), "MCSCDV_MJP");
  // Temporary tables share the extensions of ordinary ones, while backup and upgrade files have
  // their own.
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {e.Settings.TableDataExtension, ".dat"},        {e.Settings.TableIndexExtension, ".idx"},
      {e.Settings.TableBlobExtension, ".blb"},        {e.Settings.TableDataBackupExtension, ".dbk"},
      {e.Settings.TableIndexBackupExtension, ".ibk"}, {e.Settings.TableBlobBackupExtension, ".bbk"},
      {e.Settings.TableDataUpgradeExtension, ".dup"}, {e.Settings.TableIndexUpgradeExtension, ".iup"},
      {e.Settings.TableBlobUpgradeExtension, ".bup"}, {e.Settings.TableDataTempExtension, ".dat"},
      {e.Settings.TableIndexTempExtension, ".idx"},   {e.Settings.TableBlobTempExtension, ".blb"},
  };
  for (const auto& [actual, expected] : extensions) EXPECT_EQ(actual, expected);
  EXPECT_FALSE(e.Settings.CreateTempTablesInDatabase);
  EXPECT_EQ(e.Settings.MaxTableDataBufferSize, 32768);
  EXPECT_EQ(e.Settings.MaxTableDataBufferCount, 8192);
  EXPECT_EQ(e.Settings.MaxTableIndexBufferSize, 65536);
  EXPECT_EQ(e.Settings.MaxTableIndexBufferCount, 8192);
  EXPECT_EQ(e.Settings.MaxTableBlobBufferSize, 32768);
  EXPECT_EQ(e.Settings.MaxTableBlobBufferCount, 8192);
  EXPECT_EQ(e.Settings.TableFilterIndexThreshhold, 1);
  EXPECT_EQ(e.Settings.TableReadLockWaitTime, 3);
  EXPECT_EQ(e.Settings.TableReadLockRetryCount, 0x8000);
  EXPECT_EQ(e.Settings.TableWriteLockWaitTime, 3);
  EXPECT_EQ(e.Settings.TableWriteLockRetryCount, 0x8000);
  EXPECT_EQ(e.Settings.TableTransLockWaitTime, 3);
  EXPECT_EQ(e.Settings.TableTransLockRetryCount, 0x8000);
  EXPECT_EQ(e.Settings.TableMaxReadLockCount, 100);
}

// Holds only the values that differ between the two file sizes; those common to both are written
// out in ExpectLimits.
struct Limits {
  bool large;
  int64_t max_file_size;
  int32_t max_records;
  int64_t lock_file_top;
  int64_t table_lock_top;
  int64_t lock_list_base;
  int64_t table_read_base;
  int64_t record_range_base;
};

void ExpectLimits(const TDataEngine& e, const Limits& l) {
  // The helper runs several times in one test, so the trace tells which file size a failing line
  // belongs to.
  SCOPED_TRACE(l.large ? "large files" : "small files");
  EXPECT_EQ(e.MaxTableFileSize(), l.max_file_size);
  EXPECT_EQ(e.MaxTableRecords(), l.max_records);
  EXPECT_EQ(e.LockFileTop(), l.lock_file_top);
  EXPECT_EQ(e.TableLockTop(), l.table_lock_top);
  EXPECT_EQ(e.LockListSize(), 65535);
  EXPECT_EQ(e.LockSlotCount(), 4096);
  EXPECT_EQ(e.TableReadRegionSize(), 65535);
  EXPECT_EQ(e.TableWriteRegionSize(), 65535);
  // One 65535 region for each of the 4096 slots: 65535 * 4096 = 268431360.
  EXPECT_EQ(e.AllTablesRegionSize(), 268431360);
  EXPECT_EQ(e.RecordRangeSize(), l.max_records);
  EXPECT_EQ(e.LockListBase(), l.lock_list_base);
  EXPECT_EQ(e.TableReadBase(), l.table_read_base);
  // The read, write and all-tables regions start at the same offset and differ only in size, so
  // one expected base serves for all three.
  EXPECT_EQ(e.TableWriteBase(), l.table_read_base);
  EXPECT_EQ(e.AllTablesBase(), l.table_read_base);
  EXPECT_EQ(e.RecordRangeBase(), l.record_range_base);
  EXPECT_EQ(e.SemaphoreCount(), 1024);
}

// The bases are counted down from the top 0xFFFFFFFF. Less the list size 65535 gives the lock list
// base 0xFFFF0000; less 4096 slots gives the table base 0xFFFEF000. The record range base is the
// top less the 200000000 records, 0xF4143DFF.
const Limits kSmall{false,        4000000000LL, 200000000,    0xFFFFFFFFLL,
                    0xFFFFFFFFLL, 0xFFFF0000LL, 0xFFFEF000LL, 0xF4143DFFLL};
// The same arithmetic from the highest signed 64-bit value: less 65535, then less 4096, and
// separately less 1000000000 records for the record range base.
const Limits kLarge{true,
                    0x1DCD650000LL,
                    1000000000,
                    0x7FFFFFFFFFFFFFFFLL,
                    0x7FFFFFFFFFFFFFFFLL,
                    0x7FFFFFFFFFFF0000LL,
                    0x7FFFFFFFFFFEF000LL,
                    0x7FFFFFFFC46535FFLL};

TEST(DataEngineTest, ActivationComputesLimitsAndLockBasesForBothFileSizes) {
  TDataEngine e;
  e.Activate("my.lck");
  EXPECT_TRUE(e.Active());
  EXPECT_EQ(e.LockFileName(), "my.lck");
  ExpectLimits(e, kSmall);
  EXPECT_EQ(e.MaxTableFileSize(), 4000000000LL);
  // The decimal form cross-checks the hexadecimal constant: 4294967295 - 200000000 = 4094967295.
  EXPECT_EQ(e.RecordRangeBase(), 4094967295LL);

  // Settings may change only while the engine is inactive, so it is deactivated before
  // LargeFileSupport is switched.
  e.Deactivate();
  EXPECT_FALSE(e.Active());
  e.Settings.LargeFileSupport = true;
  e.Activate("tarn.lck");
  ExpectLimits(e, kLarge);
  EXPECT_EQ(e.MaxTableFileSize(), 128000000000LL);
  EXPECT_EQ(e.RecordRangeBase(), 9223372035854775807LL);

  e.Deactivate();
  // Going back to small files shows that Activate recomputes every limit and keeps nothing from
  // the large run.
  e.Settings.LargeFileSupport = false;
  e.Activate();
  ExpectLimits(e, kSmall);
}

TEST(DataEngineTest, LockFileNameIsCutToAShortString) {
  TDataEngine e;
  e.Activate(std::string(300, 'l'));
  EXPECT_EQ(e.LockFileName(), std::string(255, 'l'));
}

TEST(DataEngineTest, EachEventGoesToTheLatestInstalledHooksThatHandleIt) {
  TDataEngine e;
  for (std::size_t i = 0; i < kEngineEventCount; ++i)
    EXPECT_EQ(e.HookFor(static_cast<TEngineEvent>(i)), nullptr) << i;
  EXPECT_EQ(e.CustomFunctionCount(), 0u);

  auto compress = [](const uint8_t*, std::size_t, uint8_t, TEngineBuffer&) {};
  // Declared after the engine, so it is destroyed before it; the engine keeps bare pointers to
  // installed hooks.
  testing_support::TFunctionHooks first(e);
  first.OnCompress = compress;
  first.OnServerStart = [] {};
  first.Refresh();
  {
    testing_support::TFunctionHooks second(e);
    second.OnCompress = compress;
    second.Refresh();
    EXPECT_EQ(e.HookFor(TEngineEvent::Compress), &second);
    // The newer object does not handle ServerStart, so that event falls through to the older one:
    // the choice is made per event, not per object.
    EXPECT_EQ(e.HookFor(TEngineEvent::ServerStart), &first);
    EXPECT_EQ(e.HookFor(TEngineEvent::Decompress), nullptr);
    // Still installed but no longer handling Compress, so the event goes back to the older object
    // after the refresh.
    second.OnCompress = nullptr;
    second.Refresh();
    EXPECT_EQ(e.HookFor(TEngineEvent::Compress), &first);
    // Takes Compress over again, so that the check after the block can show the event returning
    // when this object is destroyed.
    second.OnCompress = compress;
    second.Refresh();
  }
  // Hooks that go are taken off: the earlier ones serve again.
  EXPECT_EQ(e.HookFor(TEngineEvent::Compress), &first);
  e.RemoveHooks(first);
  EXPECT_EQ(e.HookFor(TEngineEvent::ServerStart), nullptr);
  e.InstallHooks(first);
}

// A stand-in session kind that records what the engine does with sessions.
struct FakeSessions {
  static inline std::vector<int> freed;
  static inline int next_id = 0;
  // Indexed by session id, so ids must stay below 8.
  static inline bool local[8] = {};
};

// Ids start at 1 because the counter is raised first, so no session is a null pointer.
TDataSession* FakeCreate(TDataEngine&) {
  // The id is smuggled in the pointer value; the engine never dereferences it.
  return reinterpret_cast<TDataSession*>(static_cast<uintptr_t>(++FakeSessions::next_id));
}
void FakeFree(TDataSession* s) {
  FakeSessions::freed.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(s)));
}
bool FakeGetLocal(TDataSession* s) { return FakeSessions::local[reinterpret_cast<uintptr_t>(s)]; }
void FakeSetLocal(TDataSession* s, bool on) { FakeSessions::local[reinterpret_cast<uintptr_t>(s)] = on; }

TEST(DataEngineTest, SessionList) {
  FakeSessions::freed.clear();
  FakeSessions::next_id = 0;
  {
    TDataEngine e;
    // No handlers are installed yet, so there is nothing to create a session with and the call
    // raises.
    EXPECT_THROW(e.CreateSession(), rtl::Exception);
    e.SetSessionHandlers({FakeCreate, FakeFree, FakeGetLocal, FakeSetLocal});
    TDataSession* s1 = e.CreateSession();
    TDataSession* s2 = e.CreateSession();
    TDataSession* s3 = e.CreateSession();
    EXPECT_EQ(e.SessionCount(), 3u);
    EXPECT_EQ(e.Sessions(), (std::vector<TDataSession*>{s1, s2, s3}));
    e.FreeSession(s2);
    EXPECT_EQ(FakeSessions::freed, std::vector<int>{2});
    // A session the engine does not list is ignored.
    e.FreeSession(s2);
    // Id 7 was never handed out, so this covers a pointer the engine has not seen, besides the one
    // already freed above.
    e.FreeSession(reinterpret_cast<TDataSession*>(uintptr_t{7}));
    EXPECT_EQ(FakeSessions::freed, std::vector<int>{2});
    e.CreateSession();
    e.FreeAllSessions();
    // After 2 was freed and 4 created the list held 1, 3, 4; freeing from the back gives 4, 3, 1
    // after the earlier 2.
    EXPECT_EQ(FakeSessions::freed, (std::vector<int>{2, 4, 3, 1}));  // last first
    EXPECT_EQ(e.SessionCount(), 0u);
    e.CreateSession();  // freed with the engine
  }
  EXPECT_EQ(FakeSessions::freed, (std::vector<int>{2, 4, 3, 1, 5}));
}

// A stand-in for the shared file tables.
struct FakeFileTables : TEngineFileTables {
  // The counters belong to the test, because the engine owns this object and destroys it before
  // the last counts are read.
  int* physical;
  int* memory;
  FakeFileTables(int* p, int* m) : physical(p), memory(m) {}
  void ClearPhysicalFiles() override { ++*physical; }
  void ClearMemoryFiles() override { ++*memory; }
};

TEST(DataEngineTest, DeactivationEmptiesBothFileTables) {
  int physical = 0;
  int memory = 0;
  {
    TDataEngine e;
    e.SetFileTables(std::make_unique<FakeFileTables>(&physical, &memory));
    e.Activate();
    e.Deactivate();
    EXPECT_EQ(physical, 1);
    EXPECT_EQ(memory, 1);
  }
  // Destruction deactivates once more.
  EXPECT_EQ(physical, 2);
  EXPECT_EQ(memory, 2);
}

// Server engines only: the server object is made at activation and its
// listeners are started on request.
struct FakeServer : TEngineServer {
  // Static because the engine destroys the server in Deactivate, and the counts are read after
  // that.
  static inline int admin_started = 0;
  static inline int main_started = 0;
  static inline int stopped = 0;
  static inline int destroyed = 0;
  static inline std::string name;
  // The counts start from zero in each run of a test.
  static void Reset() {
    admin_started = main_started = stopped = destroyed = 0;
    name.clear();
  }
  ~FakeServer() override { ++destroyed; }
  void StartAdminServer() override { ++admin_started; }
  void StartServer() override { ++main_started; }
  void StopAdminServer() override { ++stopped; }
  void StopServer() override { ++stopped; }
};
std::unique_ptr<TEngineServer> MakeFakeServer(TDataEngine&, const TServerSettings& settings) {
  FakeServer::name = settings.ServerName;
  return std::make_unique<FakeServer>();
}

TEST(DataEngineTest, ServerExistsOnlyForAServerEngine) {
  FakeServer::Reset();
  TDataEngine e;
  e.SetServerFactory(MakeFakeServer);
  e.Activate();
  EXPECT_EQ(e.Server(), nullptr);
  // Without a server object the request does nothing, rather than failing.
  e.StartServer();
  EXPECT_EQ(FakeServer::main_started, 0);
  e.Deactivate();
  e.IsServer = true;
  TServerSettings settings;
  settings.ServerName = "DBSRVR";
  e.Activate("tarn.lck", settings);
  ASSERT_NE(e.Server(), nullptr);
  EXPECT_EQ(FakeServer::name, "DBSRVR");
  e.StartAdminServer();
  e.StartServer();
  EXPECT_EQ(FakeServer::admin_started, 1);
  EXPECT_EQ(FakeServer::main_started, 1);
  e.StopServer();
  e.StopAdminServer();
  // Both stop calls add to one counter, hence 2.
  EXPECT_EQ(FakeServer::stopped, 2);
  e.Deactivate();
  EXPECT_EQ(e.Server(), nullptr);
  // Checked while the engine still exists, so it is Deactivate, not the engine's destructor, that
  // frees the server.
  EXPECT_EQ(FakeServer::destroyed, 1);
}

}  // namespace
}  // namespace tarn
