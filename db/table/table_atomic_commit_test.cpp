// A commit is all or nothing: a process killed at any write of a commit (or of
// the recovery after one), or a commit whose write fails, leaves tables that a
// fresh process opens with checks and finds either wholly old or wholly new;
// a transaction on two tables commits on both or on neither.  Each run happens
// in a forked child; another child inspects the result.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "db/engine/core/data_engine.h"
#include "db/engine/rollback_journal.h"
#include "db/table/table_header.h"
#include "db/table/table_test_support.h"
#include "platform/os/test_forked_peer.h"
#include "platform/os/test_support.h"
#include "platform/os/write_fault.h"

namespace tarn {
namespace {

using os::test_support::RunInChild;
using os::test_support::TForkedPeer;

using namespace testing_support;

constexpr uint32_t kRecords = 16;
const char* const kTables[] = {"T", "U"};

class TableAtomicCommitTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    // Records, an index page and two BLOB blocks on disk in each table: the old
    // state.
    for (const char* name : kTables) {
      TDataTable* t = Create(name, SampleDefinition());
      for (uint32_t n = 1; n <= kRecords; ++n) PutRecord(t, n, static_cast<uint8_t>(n));
      t->WriteLock();
      MarkBlock(Index(t), 1, Index(t)->GetBlockCount() + 1, 0x11);
      MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, 0x21);
      MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, 0x22);
      t->FlushBuffers({.ForceDataHeader = true});
      t->WriteUnlock();
      Close(t);
    }
    EngineFiles().Clear();
    old_files_ = Snapshot();
    old_state_ = Inspect();
    ASSERT_FALSE(old_state_.empty());
  }

  // Sets the last payload byte of block n (appended when n is one past the end).
  static void MarkBlock(TBufferedFile* f, int kind, uint32_t n, uint8_t value) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, kind, n, false, TReadDirection::None, b));
    b->DataPtr()[b->Size - 1] = value;
    b->MarkDirty();
    f->ReleaseBuffer(b);
  }

  // Opens the tables (T alone or T and U) in a new session, makes `change` to
  // each inside a transaction and commits with the fault armed just before the
  // commit (with armed_from_start, before the transaction begins).  Answers 0
  // when the commit returned, 1 when it raised; T and its database stay open
  // for the caller.
  int CommitChanges(const std::function<void(TDataTable*)>& change, const os::TWriteFault& fault = {},
                    TDataTable** table = nullptr, TDataDirectory** database = nullptr,
                    bool armed_from_start = false) {
    TDataSession* s = NewSession();
    TDataDirectory* db = s->OpenDataDir("", dir_, {});
    std::vector<TDataTable*> tables;
    for (std::size_t i = 0; i < table_count_; ++i)
      tables.push_back(db->OpenTable(kTables[i], kTables[i], {.CheckStructures = true}));
    if (table) *table = tables[0];
    if (database) *database = db;
    if (armed_from_start) os::SetWriteFault(fault);
    db->StartTransaction(nullptr);
    for (TDataTable* t : tables) change(t);
    if (!armed_from_start) os::SetWriteFault(fault);
    int result = 0;
    try {
      db->CommitTransaction(false, true);
    } catch (const ETarnEngineError&) {
      result = 1;
    }
    os::SetWriteFault({});
    return result;
  }

  // The transaction: odd records changed, one appended, an index page changed
  // and one appended, a BLOB block changed and one appended in each table.
  int CommitTransaction(const os::TWriteFault& fault = {}, TDataTable** table = nullptr,
                        TDataDirectory** database = nullptr) {
    return CommitChanges(
        [&](TDataTable* t) {
          for (uint32_t n = 1; n <= kRecords; n += 2) PutRecord(t, n, 0xB0);
          PutRecord(t, kRecords + 1, 0xB1);
          MarkBlock(Index(t), 1, 1, 0x31);
          MarkBlock(Index(t), 1, Index(t)->GetBlockCount() + 1, 0x32);
          MarkBlock(Blob(t), 0, 1, 0x41);
          MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, 0x42);
          t->MarkHeadersChanged({.Data = true, .Index = true, .Blob = true});
        },
        fault, table, database);
  }

  // Both tables as a fresh process sees them: counts and every block byte, or
  // an empty text when one does not open with checks or its verify finds
  // anything.
  std::string Inspect() {
    std::string state;
    const int status = RunInChild([&] {
      try {
        TDataSession* s = NewSession();
        TDataDirectory* db = s->OpenDataDir("", dir_, {});
        std::string out;
        for (const char* name : kTables) {
          TDataTable* t = db->OpenTable(name, name, {.CheckStructures = true});
          TLogCursor log;
          if (!Data(t)->VerifyHeader(&log, false) || !Index(t)->VerifyHeader(&log, false) ||
              !Blob(t)->VerifyHeader(&log, false) || !log.Lines.empty())
            return 2;
          out += std::string(name) + "=" + std::to_string(t->GetRecordCount()) + "/" +
                 std::to_string(t->GetPhysicalRecordCount()) + "/" +
                 std::to_string(t->GetIndexPageCount()) + "/" +
                 std::to_string(t->GetBlobBlockCount()) + ":";
          TBufferedFile* files[] = {Data(t), Index(t), Blob(t)};
          for (TBufferedFile* f : files) {
            const std::vector<uint8_t> bytes =
                ReadFile(std::filesystem::path(f->FileName).filename().string());
            out.append(bytes.begin() + std::min<std::size_t>(bytes.size(), f->GetHeaderSize()),
                       bytes.end());
            out += '|';
          }
        }
        WriteFile("state", std::vector<uint8_t>(out.begin(), out.end()));
        return 0;
      } catch (...) {
        return 3;
      }
    });
    if (status != 0) return {};
    const std::vector<uint8_t> bytes = ReadFile("state");
    std::filesystem::remove(Path("state"));
    return std::string(bytes.begin(), bytes.end());
  }


  struct TFiles {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  };
  // The tables' files and journals (every file but the lock file).
  static bool Tracked(const std::string& name) { return name != "tarn.lck" && name != "state"; }
  TFiles Snapshot() const {
    TFiles s;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (Tracked(name)) s.files.emplace_back(name, ReadFile(name));
    }
    std::sort(s.files.begin(), s.files.end());
    return s;
  }
  void Restore(const TFiles& s) const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (Tracked(entry.path().filename().string())) std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : s.files) WriteFile(name, bytes);
  }
  // Any master journal, or a table journal that is not finished (a finished
  // one stays in the folder for the next commit).
  bool HotJournalPresent() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".mjr" || (ext == ".jrn" && TRollbackJournal::IsLive(entry.path().string())))
        return true;
    }
    return false;
  }

  // ---- A transaction larger than its memory budget ----
  // Caches of two blocks per file and a transaction budget of as many (0: no
  // budget, everything kept in memory as before spilling existed).
  static void SetTransactionBudget(int32_t factor) {
    TDataEngine& e = GetEngine();
    e.Settings.MaxTableDataBufferCount = 2;
    e.Settings.MaxTableIndexBufferCount = 2;
    e.Settings.MaxTableBlobBufferCount = 2;
    e.Settings.MaxTransactionBufferFactor = factor;
    e.Settings.MinTransactionBufferSize = 0;
  }
  static constexpr uint32_t kAppended = 40;
  // Every record changed, kAppended appended; index and BLOB blocks changed
  // and appended; Spilled tells whether any of it went to a spill file.
  void MakeLargeChange(TDataTable* t) {
    for (uint32_t n = 1; n <= kRecords; ++n) PutRecord(t, n, 0xC0);
    for (uint32_t n = 1; n <= kAppended; ++n) PutRecord(t, kRecords + n, static_cast<uint8_t>(0xC0 + n));
    MarkBlock(Index(t), 1, 1, 0x33);
    for (uint8_t v = 0x61; v <= 0x64; ++v) MarkBlock(Index(t), 1, Index(t)->GetBlockCount() + 1, v);
    MarkBlock(Blob(t), 0, 1, 0x43);
    for (uint8_t v = 0x71; v <= 0x74; ++v) MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, v);
    t->MarkHeadersChanged({.Data = true, .Index = true, .Blob = true});
    spilled_ += Data(t)->SpilledCount() + Index(t)->SpilledCount() + Blob(t)->SpilledCount();
  }
  // The large transaction committed; 9 when nothing was spilled although the
  // budget asked for it.
  int CommitLargeTransaction(int32_t factor, const os::TWriteFault& fault = {}) {
    SetTransactionBudget(factor);
    spilled_ = 0;
    const int status = CommitChanges([&](TDataTable* t) { MakeLargeChange(t); }, fault, nullptr, nullptr,
                                     fault.Kind != os::TWriteFaultKind::None);
    return factor != 0 && spilled_ == 0 ? 9 : status;
  }
  std::size_t spilled_ = 0;
  // The state the large transaction commits with the budget factor given.
  std::string LargeNewState(int32_t factor) {
    Restore(old_files_);
    EXPECT_EQ(RunInChild([&] { return CommitLargeTransaction(factor); }), 0);
    EXPECT_FALSE(HotJournalPresent());
    return Inspect();
  }

  std::string NewState() {
    Restore(old_files_);
    EXPECT_EQ(RunInChild([&] { return CommitTransaction(); }), 0);
    EXPECT_FALSE(HotJournalPresent());
    return Inspect();
  }

  TFiles old_files_;
  std::string old_state_;
  // Tables the transaction changes: T, or T and U.
  std::size_t table_count_ = 1;
};

// Every K: the process dies just before its K-th write, flush, rename or
// delete of the commit; a transaction on one table and one on two.
TEST_F(TableAtomicCommitTest, KilledAtAnyStepOfACommitLeavesAllOrNothing) {
  for (const std::size_t tables : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(tables) + " table(s)");
    table_count_ = tables;
    const std::string new_state = NewState();
    ASSERT_FALSE(new_state.empty());
    ASSERT_NE(new_state, old_state_);
    int olds = 0, news = 0;
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k));
      Restore(old_files_);
      const int status = RunInChild([&] {
        return CommitTransaction(
            {os::TWriteFaultKind::Kill, k, os::TWriteFaultScope::Everything});
      });
      const std::string state = Inspect();
      EXPECT_FALSE(HotJournalPresent());  // the fresh opens rolled back or dropped them
      ASSERT_TRUE(state == old_state_ || state == new_state);
      (state == old_state_ ? olds : news)++;
      if (status == 0) break;  // the commit ended before step k
      ASSERT_EQ(status, -1);
      ASSERT_LT(k, 500u);
    }
    EXPECT_GT(olds, 3 * static_cast<int>(tables));  // kills in the writes were rolled back
    // A kill after the commit point keeps the commit (with two tables also one
    // between the master's delete and the table journals').
    EXPECT_GE(news, static_cast<int>(tables));
  }
}

// A commit that changes only headers (the data header's settings and its
// description, with the index and BLOB headers written again) killed at any
// step: a fresh process finds the old settings or the new ones, never a mix,
// in tables that open with checks and verify clean.
TEST_F(TableAtomicCommitTest, KilledHeaderOnlyCommitLeavesOldOrNewHeaders) {
  auto commit = [&](const os::TWriteFault& fault) {
    return CommitChanges(
        [](TDataTable* t) {
          t->SetTableParams(t->GetLocaleID(), 4, t->GetLastAutoInc() + 1000, t->GetBlobBlockSize(),
                            t->GetIndexPageSize(), "Changed settings", nullptr, false, 8);
          t->MarkHeadersChanged({.Data = true, .Index = true, .Blob = true});
        },
        fault);
  };
  // T's settings as a fresh process reads them ("" when it cannot).
  auto settings = [&] {
    const int status = RunInChild([&] {
      try {
        TDataSession* s = NewSession();
        TDataDirectory* db = s->OpenDataDir("", dir_, {});
        TDataTable* t = db->OpenTable("T", "T", {.CheckStructures = true});
        const std::string out = t->GetDescription() + "/" +
                                std::to_string(t->GetUserMajorVersion()) + "." +
                                std::to_string(t->GetUserMinorVersion()) + "/" +
                                std::to_string(t->GetLastAutoInc());
        WriteFile("state", std::vector<uint8_t>(out.begin(), out.end()));
        return 0;
      } catch (...) {
        return 1;
      }
    });
    if (status != 0) return std::string();
    const std::vector<uint8_t> bytes = ReadFile("state");
    std::filesystem::remove(Path("state"));
    return std::string(bytes.begin(), bytes.end());
  };
  Restore(old_files_);
  const std::string old_settings = settings();
  ASSERT_EQ(RunInChild([&] { return commit({}); }), 0);
  const std::string new_settings = settings();
  ASSERT_FALSE(old_settings.empty());
  ASSERT_NE(new_settings, old_settings);
  EXPECT_EQ(new_settings.rfind("Changed settings/4.8/", 0), 0u) << new_settings;
  EXPECT_EQ(Inspect(), old_state_);  // no block changed
  int olds = 0, news = 0;
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    Restore(old_files_);
    const int status =
        RunInChild([&] { return commit({os::TWriteFaultKind::Kill, k, os::TWriteFaultScope::Everything}); });
    const std::string now = settings();
    ASSERT_TRUE(now == old_settings || now == new_settings) << now;
    (now == old_settings ? olds : news)++;
    EXPECT_FALSE(HotJournalPresent());
    EXPECT_EQ(Inspect(), old_state_);
    if (status == 0) break;
    ASSERT_EQ(status, -1);
    ASSERT_LT(k, 100u);
  }
  // Kills while the journal and the headers were written were rolled back.
  EXPECT_GE(olds, 3);
  EXPECT_GE(news, 1);
}

// A commit that changes records only writes the data file alone: the index
// and BLOB files' header areas stay out of its journal, and so do the data
// file's field definitions (only its header is rewritten); a kill at any step
// still leaves all or nothing.
TEST_F(TableAtomicCommitTest, RecordsOnlyCommitJournalsTheDataFileAlone) {
  auto commit = [&](const os::TWriteFault& fault) {
    return CommitChanges([&](TDataTable* t) {
      for (uint32_t n = 1; n <= kRecords; n += 2) PutRecord(t, n, 0xB0);
    }, fault);
  };
  Restore(old_files_);
  ASSERT_EQ(RunInChild([&] { return commit({}); }), 0);
  EXPECT_FALSE(HotJournalPresent());
  const std::string new_state = Inspect();
  ASSERT_FALSE(new_state.empty());
  ASSERT_NE(new_state, old_state_);
  int olds = 0, news = 0, journals_read = 0;
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    Restore(old_files_);
    const int status = RunInChild([&] { return commit({os::TWriteFaultKind::Kill, k}); });
    for (const auto& [name, bytes] : Snapshot().files) {
      if (name != "T.jrn") continue;
      const TRollbackJournal::TContents contents = TRollbackJournal::Decode(bytes);
      if (!contents.Valid) continue;  // killed while it was written
      ++journals_read;
      for (const TRollbackJournal::TImage& image : contents.Images) {
        EXPECT_EQ(image.Kind, 0);
        if (image.Offset == 0) {
          EXPECT_EQ(image.Bytes.size(), TTableFileHeader::kSize);
        }
      }
    }
    const std::string state = Inspect();
    ASSERT_TRUE(state == old_state_ || state == new_state);
    (state == old_state_ ? olds : news)++;
    if (status == 0) break;
    ASSERT_EQ(status, -1);
    ASSERT_LT(k, 500u);
  }
  EXPECT_GT(journals_read, 0);
  EXPECT_GE(olds, 2);
  EXPECT_GE(news, 1);
}

// An exclusive table's run of flushes (as an exclusive cursor's caches run
// full) shares one journal, which holds each block once: a kill at any step
// of three run flushes and the flush that ends the run leaves the table as
// one of the flushes left it whole (the run rolled back, or the last flush
// before one whose journal addition was cut short), never torn.
TEST_F(TableAtomicCommitTest, KilledAtAnyStepOfAnExclusiveRunLeavesAWholeFlush) {
  constexpr int kFlushes = 3;
  // The run: flush i changes records, appends one, changes an index page and
  // a BLOB block and appends one of each.  With keep_journal the child stops
  // after run_flushes, keeping a copy of the journal; otherwise the run ends
  // with a plain flush after run_flushes.
  auto run = [&](int run_flushes, const os::TWriteFault& fault, bool keep_journal) {
    TDataSession* s = NewSession();
    TDataDirectory* db = s->OpenDataDir("", dir_, {});
    TDataTable* t = db->OpenTable("T", "T", {.CheckStructures = true, .Exclusive = true});
    os::SetWriteFault(fault);
    try {
      for (int i = 1; i <= run_flushes; ++i) {
        const uint8_t v = static_cast<uint8_t>(0x50 + i);
        for (uint32_t n = static_cast<uint32_t>(i); n <= kRecords; n += 3) SetRecord(t, n, v);
        SetRecord(t, Data(t)->GetBlockCount() + 1, v);
        MarkBlock(Index(t), 1, static_cast<uint32_t>(i), v);
        MarkBlock(Index(t), 1, Index(t)->GetBlockCount() + 1, v);
        MarkBlock(Blob(t), 0, 1, v);
        MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, v);
        t->FlushBuffers({.Trim = true,
                         .ForceDataHeader = true,
                         .ForceBlobHeader = true,
                         .ForceIndexHeader = true,
                         .ContinueRun = true});
      }
      if (keep_journal) {
        WriteFile("run.jrn", ReadFile("T.jrn"));
        ::_exit(0);
      }
      t->FlushBuffers({});
    } catch (const ETarnEngineError&) {
      return 1;
    }
    os::SetWriteFault({});
    return HotJournalPresent() ? 2 : 0;
  };
  // The state after each count of whole flushes.
  std::vector<std::string> states;
  for (int i = 0; i <= kFlushes; ++i) {
    Restore(old_files_);
    ASSERT_EQ(RunInChild([&] { return run(i, {}, false); }), 0);
    states.push_back(Inspect());
    ASSERT_FALSE(states.back().empty());
  }
  EXPECT_EQ(states[0], old_state_);
  // The run's journal: every header area and the blocks inside the old files,
  // each once.
  Restore(old_files_);
  ASSERT_EQ(RunInChild([&] { return run(kFlushes, {}, true); }), 0);
  const TRollbackJournal::TContents contents = TRollbackJournal::Decode(ReadFile("run.jrn"));
  std::filesystem::remove(Path("run.jrn"));
  ASSERT_TRUE(contents.Valid) << contents.Problem;
  std::vector<std::pair<int, int64_t>> offsets;
  for (const TRollbackJournal::TImage& image : contents.Images) offsets.emplace_back(image.Kind, image.Offset);
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
  EXPECT_EQ(std::count_if(offsets.begin(), offsets.end(), [](const auto& o) { return o.second == 0; }), 3);
  for (const TRollbackJournal::TImage& image : contents.Images) {
    for (const TRollbackJournal::TFileState& f : contents.Files) {
      if (f.Kind == image.Kind) {
        EXPECT_LE(image.Offset + static_cast<int64_t>(image.Bytes.size()), f.OldLength);
      }
    }
  }
  std::vector<int> seen(states.size(), 0);
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    Restore(old_files_);
    const int status = RunInChild(
        [&] { return run(kFlushes, {os::TWriteFaultKind::Kill, k, os::TWriteFaultScope::Everything}, false); });
    const std::string state = Inspect();
    EXPECT_FALSE(HotJournalPresent());
    const auto at = std::find(states.begin(), states.end(), state);
    ASSERT_NE(at, states.end());
    ++seen[static_cast<std::size_t>(at - states.begin())];
    if (status == 0) break;
    ASSERT_EQ(status, -1);
    ASSERT_LT(k, 500u);
  }
  // Most kills roll the whole run back; a kill inside a later flush's journal
  // addition keeps the flushes before it; one after the run's end keeps all.
  EXPECT_GT(seen[0], 3);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[kFlushes], 0);
}

TEST_F(TableAtomicCommitTest, FailedWriteRaisesRollsBackAndTheSessionGoesOn) {
  table_count_ = 2;
  const std::string new_state = NewState();
  for (os::TWriteFaultKind kind : {os::TWriteFaultKind::FailIO, os::TWriteFaultKind::FailNoSpace}) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE("failed at write " + std::to_string(k));
      Restore(old_files_);
      // 0 finished without the fault firing, 1 raised, then rolled back and
      // committed again; 5.. something went wrong.
      const int status = RunInChild([&] {
        TDataTable* t = nullptr;
        TDataDirectory* db = nullptr;
        if (CommitTransaction({kind, k}, &t, &db) == 0) return 0;
        if (HotJournalPresent()) return 5;
        // The files hold the old state and the session reads it.
        if (RecordByte(t, 1) != 1 || t->GetPhysicalRecordCount() != kRecords) return 6;
        if (db->InTransaction) db->RollbackTransaction();
        db->CloseTable(t, {});
        return CommitTransaction() == 0 ? 1 : 7;
      });
      ASSERT_TRUE(status == 0 || status == 1) << status;
      EXPECT_TRUE(Inspect() == new_state);
      if (status == 0) break;
      ASSERT_LT(k, 500u);
    }
  }
}

TEST_F(TableAtomicCommitTest, KilledRecoveryRunsAgainAndEndsInTheOldState) {
  // A commit on two tables killed half-way: T's files are torn and the
  // journals are hot.
  table_count_ = 2;
  Restore(old_files_);
  ASSERT_EQ(RunInChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, 12}); }), -1);
  ASSERT_TRUE(HotJournalPresent());
  const TFiles crashed = Snapshot();
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("recovery killed at write " + std::to_string(k));
    Restore(crashed);
    const int status = RunInChild([&] {
      TDataSession* s = NewSession();
      TDataDirectory* db = s->OpenDataDir("", dir_, {});
      os::SetWriteFault({os::TWriteFaultKind::Kill, k});
      db->OpenTable("T", "T", {});
      return 0;
    });
    EXPECT_TRUE(Inspect() == old_state_);
    if (status == 0) break;
    ASSERT_EQ(status, -1);
    ASSERT_LT(k, 500u);
  }
}

TEST_F(TableAtomicCommitTest, TornOrForeignJournalIsIgnoredWithALogLine) {
  Restore(old_files_);
  ASSERT_EQ(RunInChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, 12}); }), -1);
  const TFiles crashed = Snapshot();
  std::vector<uint8_t> journal;
  for (const auto& [name, bytes] : crashed.files)
    if (name == "T.jrn") journal = bytes;
  ASSERT_GT(journal.size(), 16u);
  // The same journal given to another table is foreign.
  const TRollbackJournal::TContents contents = TRollbackJournal::Decode(journal);
  ASSERT_TRUE(contents.Valid);
  const std::vector<uint8_t> foreign =
      TRollbackJournal::Encode("U", contents.Files, contents.Images);
  // Torn journals are dropped, foreign ones stay; neither touches the table.
  const struct {
    std::vector<uint8_t> journal;
    bool stays;
  } cases[] = {{{}, false},
               {std::vector<uint8_t>(journal.begin(), journal.begin() + 5), false},
               {std::vector<uint8_t>(journal.begin(), journal.begin() + journal.size() / 2), false},
               {std::vector<uint8_t>(journal.begin(), journal.end() - 1), false},
               {foreign, true},
               {std::vector<uint8_t>(100, 'x'), true}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("journal case " + std::to_string(i));
    Restore(crashed);
    WriteFile("T.jrn", cases[i].journal);
    TFiles before = Snapshot();
    const int status = RunInChild([&] {
      TDataSession* s = NewSession();
      TDataDirectory* db = s->OpenDataDir("", dir_, {});
      static std::vector<std::string> lines;
      db->SetOnLogMessage(nullptr, [](void*, const std::string& line) { lines.push_back(line); });
      try {
        db->OpenTable("T", "T", {});
      } catch (const ETarnEngineError&) {
      }
      return lines.size() == 1 && lines[0].find("T.jrn") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(HotJournalPresent(), cases[i].stays);
    TFiles after = Snapshot();
    if (!cases[i].stays) {
      // A torn journal is left marked finished.
      auto journal = [](const auto& f) { return f.first == "T.jrn"; };
      std::erase_if(before.files, journal);
      std::erase_if(after.files, journal);
    }
    EXPECT_TRUE(after.files == before.files);
  }
}

TEST_F(TableAtomicCommitTest, CleanCommitLeavesNoHotJournalAndInMemoryTablesWriteNone) {
  EXPECT_FALSE(NewState().empty());
  EXPECT_FALSE(HotJournalPresent());
  TDataDirectory* memory = session_->OpenDataDir("Memory", "", {});
  ASSERT_TRUE(memory && memory->IsMemoryDatabase());
  TDataTable* t = memory->CreateTable("M", false, SampleDefinition());
  EXPECT_FALSE(TRollbackJournal::Applies(*t));
  PutRecord(t, 1, 0x55);
  EXPECT_EQ(RecordByte(t, 1), 0x55);
  memory->CloseTable(t, {});
}

// A process that had both tables open and cached before another process died
// inside a commit reads the old state at its next read: its read lock finds the
// hot journals and rolls them back, and the moved change counters drop its
// cached blocks.
TEST_F(TableAtomicCommitTest, ProcessWithTheTablesOpenSeesTheOldStateAfterACrash) {
  table_count_ = 2;
  for (const uint32_t k : {5u, 9u, 14u, 19u}) {
    SCOPED_TRACE("committer killed at write " + std::to_string(k));
    Restore(old_files_);
    TForkedPeer reader([&](TForkedPeer& parent) {
      int code = 0;
      TDataSession* s = NewSession();
      TDataDirectory* db = s->OpenDataDir("", dir_, {});
      std::vector<TDataTable*> tables;
      for (const char* name : kTables) tables.push_back(db->OpenTable(name, name, {}));
      for (TDataTable* t : tables)
        for (uint32_t n = 1; n <= kRecords; ++n)
          if (RecordByte(t, n) != n) code |= 1;
      if (!parent.Signal() || !parent.AwaitSignal()) return code | 64;  // the committer died
      for (TDataTable* t : tables) {
        for (uint32_t n = 1; n <= kRecords; ++n)
          if (RecordByte(t, n) != n) code |= 2;
        if (t->GetPhysicalRecordCount() != kRecords) code |= 4;
      }
      return code;
    });
    ASSERT_TRUE(reader.AwaitSignal());
    const int committer = RunInChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, k}); });
    EXPECT_EQ(committer, -1);
    ASSERT_TRUE(reader.Signal());
    EXPECT_EQ(reader.Wait(), 0);
    EXPECT_FALSE(HotJournalPresent());
    EXPECT_EQ(Inspect(), old_state_);
  }
}

// A master journal left behind with none of the table journals it names (a
// recovery killed between deleting the last of them and deleting the master)
// changes nothing: the tables open in the state recovery left, and later
// commits, one killed and one whole, recover and commit as without it.
TEST_F(TableAtomicCommitTest, OrphanedMasterJournalIsHarmless) {
  table_count_ = 2;
  const std::string new_state = NewState();
  Restore(old_files_);
  ASSERT_EQ(RunInChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, 12}); }), -1);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> masters;
  for (const auto& [name, bytes] : Snapshot().files)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".mjr") masters.emplace_back(name, bytes);
  ASSERT_EQ(masters.size(), 1u);
  // Recovery of both tables, then the master put back: the orphan.
  ASSERT_EQ(Inspect(), old_state_);
  ASSERT_FALSE(HotJournalPresent());
  WriteFile(masters[0].first, masters[0].second);
  // Table journals that are not finished.
  auto table_journals = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      n += entry.path().extension() == ".jrn" && TRollbackJournal::IsLive(entry.path().string());
    return n;
  };
  EXPECT_EQ(Inspect(), old_state_);
  EXPECT_TRUE(std::filesystem::exists(Path(masters[0].first)));
  // A commit killed half-way with the orphan there rolls back as ever.
  ASSERT_EQ(RunInChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, 12}); }), -1);
  EXPECT_GT(table_journals(), 0);
  EXPECT_EQ(Inspect(), old_state_);
  EXPECT_EQ(table_journals(), 0);
  // And a whole one commits.
  ASSERT_EQ(RunInChild([&] { return CommitTransaction(); }), 0);
  EXPECT_EQ(table_journals(), 0);
  EXPECT_EQ(Inspect(), new_state);
  EXPECT_EQ(ReadFile(masters[0].first), masters[0].second);  // left as it was
}

// A table opened while another process commits waits for the commit as any
// reader does: its journal is live, not hot, and the opener must not need the
// write lock to find that out (it would fail while readers or the committer
// hold the table for longer than the write-lock retries last).
TEST_F(TableAtomicCommitTest, OpeningDuringAnotherProcesssCommitWaitsForIt) {
  TForkedPeer committer([&](TForkedPeer& parent) {
    TDataTable* t = NewSession()->OpenDataDir("", dir_, {})->OpenTable("T", "T", {});
    t->WriteLock();
    const std::string journal = TRollbackJournal::PathFor(*t);
    WriteFile(std::filesystem::path(journal).filename().string(), std::vector<uint8_t>(64, 0x5A));
    if (!parent.Signal()) return 64;
    ::usleep(300 * 1000);  // longer than the opener's write-lock retries
    std::filesystem::remove(journal);
    t->WriteUnlock();
    return 0;
  });
  ASSERT_TRUE(committer.AwaitSignal());
  const int opener = RunInChild([&] {
    GetEngine().Settings.TableWriteLockRetryCount = 5;
    GetEngine().Settings.TableWriteLockWaitTime = 2;
    TDataDirectory* db = NewSession()->OpenDataDir("", dir_, {});
    return db->OpenTable("T", "T", {.CheckStructures = true})->GetRecordCount() == kRecords ? 0 : 2;
  });
  EXPECT_EQ(opener, 0);
  EXPECT_EQ(committer.Wait(), 0);
  EXPECT_EQ(Inspect(), old_state_);
}

// Two processes each add 1 to the first record of T and of U in a transaction
// on both, many times over, with journals in place: no update is lost and the
// tables stay sound.
TEST_F(TableAtomicCommitTest, TwoProcessesCommittingInALoopLoseNoUpdate) {
  constexpr int kRounds = 40;
  TDataEngine& e = GetEngine();
  e.Settings.TableTransLockRetryCount = 200;
  e.Settings.TableTransLockWaitTime = 2;
  e.Settings.TableWriteLockRetryCount = 200;
  e.Settings.TableWriteLockWaitTime = 2;
  auto worker = [&] {
    try {
      TDataSession* s = NewSession();
      s->LockRetryCount = 200;
      TDataDirectory* db = s->OpenDataDir("", dir_, {});
      std::vector<TDataTable*> tables;
      for (const char* name : kTables) tables.push_back(db->OpenTable(name, name, {}));
      const std::vector<std::string> names(std::begin(kTables), std::end(kTables));
      for (int round = 0; round < kRounds;) {
        try {
          db->StartTransaction(&names);
        } catch (const ETarnEngineError&) {
          continue;  // the other process holds the tables: try again
        }
        for (TDataTable* t : tables) PutRecord(t, 1, static_cast<uint8_t>(RecordByte(t, 1) + 1));
        db->CommitTransaction(false, true);
        ++round;
      }
      return 0;
    } catch (...) {
      return 1;
    }
  };
  std::fflush(nullptr);
  pid_t pids[2];
  for (pid_t& pid : pids) {
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(worker());
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_FALSE(HotJournalPresent());
  const std::string state = Inspect();
  ASSERT_FALSE(state.empty());  // both open with checks and verify clean
  EXPECT_EQ(RunInChild([&] {
              TDataSession* s = NewSession();
              TDataDirectory* db = s->OpenDataDir("", dir_, {});
              int code = 0;
              for (const char* name : kTables) {
                TDataTable* t = db->OpenTable(name, name, {});
                if (RecordByte(t, 1) != 1 + 2 * kRounds || RecordByte(t, 2) != 2) code |= 1;
              }
              return code;
            }),
            0);
}

// A transaction that changes more than its budget keeps in memory spills the
// rest to its own file: the commit writes exactly what the same transaction
// kept wholly in memory writes.
TEST_F(TableAtomicCommitTest, SpilledTransactionCommitsWhatTheInMemoryOneCommits) {
  for (const std::size_t tables : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(tables) + " table(s)");
    table_count_ = tables;
    const std::string in_memory = LargeNewState(0);
    ASSERT_FALSE(in_memory.empty());
    ASSERT_NE(in_memory, old_state_);
    EXPECT_EQ(LargeNewState(1), in_memory);
  }
}

// Every K: the process dies just before its K-th write, flush, rename or
// delete from the start of a spilled transaction (its spill writes, then the
// commit): a fresh process finds the old state or the new one.
TEST_F(TableAtomicCommitTest, KilledAtAnyStepOfASpilledTransactionLeavesAllOrNothing) {
  table_count_ = 2;
  const std::string new_state = LargeNewState(1);
  ASSERT_FALSE(new_state.empty());
  int olds = 0, news = 0;
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    Restore(old_files_);
    const int status = RunInChild([&] {
      return CommitLargeTransaction(1, {os::TWriteFaultKind::Kill, k, os::TWriteFaultScope::Everything});
    });
    const std::string state = Inspect();
    EXPECT_FALSE(HotJournalPresent());
    ASSERT_TRUE(state == old_state_ || state == new_state);
    (state == old_state_ ? olds : news)++;
    if (status == 0) break;
    ASSERT_EQ(status, -1);
    ASSERT_LT(k, 1000u);
  }
  EXPECT_GT(olds, 10);  // kills in the spill writes and in the commit's journal
  EXPECT_GE(news, 1);
}

// A spilled transaction rolled back: the session reads the old records again
// and the files are as before the transaction.
TEST_F(TableAtomicCommitTest, RolledBackSpilledTransactionLeavesTheOldState) {
  Restore(old_files_);
  const int status = RunInChild([&] {
    SetTransactionBudget(1);
    TDataSession* s = NewSession();
    TDataDirectory* db = s->OpenDataDir("", dir_, {});
    TDataTable* t = db->OpenTable("T", "T", {.CheckStructures = true});
    db->StartTransaction(nullptr);
    spilled_ = 0;
    MakeLargeChange(t);
    if (spilled_ == 0) return 9;
    if (RecordByte(t, 1) != 0xC0 || RecordByte(t, kRecords + kAppended) != 0xC0 + kAppended) return 2;
    db->RollbackTransaction();
    if (Data(t)->SpilledCount() != 0 || Data(t)->HasDirtyBlocks()) return 3;
    for (uint32_t n = 1; n <= kRecords; ++n)
      if (RecordByte(t, n) != n) return 4;
    return t->GetPhysicalRecordCount() == kRecords ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(HotJournalPresent());
  EXPECT_EQ(Inspect(), old_state_);
}

// While a process holds a spilled transaction open, another process opens
// the tables and reads the old state, and the table files are untouched;
// once it commits, the new state.
TEST_F(TableAtomicCommitTest, OtherProcessReadsTheOldStateDuringASpilledTransaction) {
  table_count_ = 2;
  const std::string new_state = LargeNewState(1);
  ASSERT_FALSE(new_state.empty());
  Restore(old_files_);
  TForkedPeer holder([&](TForkedPeer& parent) {
    SetTransactionBudget(1);
    TDataSession* s = NewSession();
    TDataDirectory* db = s->OpenDataDir("", dir_, {});
    std::vector<TDataTable*> tables;
    for (const char* name : kTables) tables.push_back(db->OpenTable(name, name, {}));
    db->StartTransaction(nullptr);
    spilled_ = 0;
    for (TDataTable* t : tables) MakeLargeChange(t);
    if (spilled_ == 0) return 9;
    if (!parent.Signal() || !parent.AwaitSignal()) return 64;
    db->CommitTransaction(false, true);
    return 0;
  });
  ASSERT_TRUE(holder.AwaitSignal());
  const TFiles during = Snapshot();
  for (const auto& [name, bytes] : old_files_.files) {
    const std::string& file = name;  // a lambda may not capture a binding
    const auto at = std::find_if(during.files.begin(), during.files.end(),
                                 [&](const auto& f) { return f.first == file; });
    ASSERT_NE(at, during.files.end()) << name;
    EXPECT_EQ(at->second, bytes) << name;
  }
  EXPECT_EQ(Inspect(), old_state_);
  ASSERT_TRUE(holder.Signal());
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(Inspect(), new_state);
}

}  // namespace
}  // namespace tarn
