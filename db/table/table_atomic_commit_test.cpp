// A commit is all or nothing: a process killed at any write of a commit (or of
// the recovery after one), or a commit whose write fails, leaves a table that a
// fresh process opens with checks and finds either wholly old or wholly new.
// Each run happens in a forked child; another child inspects the result.
#include <sys/wait.h>

#include <algorithm>

#include "db/engine/data_engine.h"
#include "db/engine/rollback_journal.h"
#include "db/table/table_test_support.h"
#include "platform/os/write_fault.h"

namespace tarn {
namespace {

using namespace testing_support;

constexpr uint32_t kRecords = 16;

class TableAtomicCommitTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    // Records, an index page and two BLOB blocks on disk: the old state.
    TDataTable* t = Create("T", SampleDefinition());
    for (uint32_t n = 1; n <= kRecords; ++n) PutRecord(t, n, static_cast<uint8_t>(n));
    t->WriteLock();
    MarkBlock(Index(t), 1, Index(t)->GetBlockCount() + 1, 0x11);
    MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, 0x21);
    MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, 0x22);
    t->FlushBuffers({.ForceDataHeader = true});
    t->WriteUnlock();
    Close(t);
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
    b->Dirty = true;
    f->ReleaseBuffer(b);
  }

  // The transaction: odd records changed, one appended, an index page changed
  // and one appended, a BLOB block changed and one appended; the fault is armed
  // just before the commit.  Answers 0 when the commit returned, 1 when it
  // raised; the table and its database stay open for the caller.
  int CommitTransaction(const os::TWriteFault& fault = {}, TDataTable** table = nullptr,
                        TDataDirectory** database = nullptr) {
    TDataSession* s = NewSession();
    TDataDirectory* db = s->OpenDataDir("", dir_, {});
    TDataTable* t = db->OpenTable("T", "T", {.CheckStructures = true});
    if (table) *table = t;
    if (database) *database = db;
    db->StartTransaction(nullptr);
    for (uint32_t n = 1; n <= kRecords; n += 2) PutRecord(t, n, 0xB0);
    PutRecord(t, kRecords + 1, 0xB1);
    MarkBlock(Index(t), 1, 1, 0x31);
    MarkBlock(Index(t), 1, Index(t)->GetBlockCount() + 1, 0x32);
    MarkBlock(Blob(t), 0, 1, 0x41);
    MarkBlock(Blob(t), 0, Blob(t)->GetBlockCount() + 1, 0x42);
    t->MarkHeadersChanged({.Data = true, .Index = true, .Blob = true});
    os::SetWriteFault(fault);
    int result = 0;
    try {
      db->CommitTransaction(false, true);
    } catch (const ETarnEngineError&) {
      result = 1;
    }
    os::SetWriteFault({});
    return result;
  }

  // The table as a fresh process sees it: counts and every block byte, or an
  // empty text when it does not open with checks or its verify finds anything.
  std::string Inspect() {
    std::string state;
    const int status = RunChild([&] {
      try {
        TDataSession* s = NewSession();
        TDataDirectory* db = s->OpenDataDir("", dir_, {});
        TDataTable* t = db->OpenTable("T", "T", {.CheckStructures = true});
        TLogCursor log;
        if (!Data(t)->VerifyHeader(&log, false) || !Index(t)->VerifyHeader(&log, false) ||
            !Blob(t)->VerifyHeader(&log, false) || !log.Lines.empty())
          return 2;
        std::string out = std::to_string(t->GetRecordCount()) + "/" +
                          std::to_string(t->GetPhysicalRecordCount()) + "/" +
                          std::to_string(t->GetIndexPageCount()) + "/" +
                          std::to_string(t->GetBlobBlockCount()) + ":";
        TBufferedFile* files[] = {Data(t), Index(t), Blob(t)};
        for (TBufferedFile* f : files) {
          const std::vector<uint8_t> bytes = ReadFile(
              std::filesystem::path(f->FileName).filename().string());
          out.append(bytes.begin() + std::min<std::size_t>(bytes.size(), f->GetHeaderSize()),
                     bytes.end());
          out += '|';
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

  // The exit status of f run in a child, -1 when the child was killed.
  static int RunChild(const std::function<int()>& f) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(f() & 0xFF);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  struct TFiles {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  };
  TFiles Snapshot() const {
    TFiles s;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("T.", 0) == 0) s.files.emplace_back(name, ReadFile(name));
    }
    std::sort(s.files.begin(), s.files.end());
    return s;
  }
  void Restore(const TFiles& s) const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.path().filename().string().rfind("T.", 0) == 0)
        std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : s.files) WriteFile(name, bytes);
  }
  bool JournalPresent() const { return std::filesystem::exists(Path("T.jrn")); }

  std::string NewState() {
    Restore(old_files_);
    EXPECT_EQ(RunChild([&] { return CommitTransaction(); }), 0);
    EXPECT_FALSE(JournalPresent());
    return Inspect();
  }

  TFiles old_files_;
  std::string old_state_;
};

TEST_F(TableAtomicCommitTest, KilledAtAnyWriteOfACommitLeavesAllOrNothing) {
  const std::string new_state = NewState();
  ASSERT_FALSE(new_state.empty());
  ASSERT_NE(new_state, old_state_);
  int olds = 0, news = 0;
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    Restore(old_files_);
    const int status =
        RunChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, k}); });
    const std::string state = Inspect();
    EXPECT_FALSE(JournalPresent());  // the fresh open rolled it back
    ASSERT_TRUE(state == old_state_ || state == new_state);
    (state == old_state_ ? olds : news)++;
    if (status == 0) break;  // the commit ended before write k
    ASSERT_EQ(status, -1);
    ASSERT_LT(k, 500u);
  }
  EXPECT_GT(olds, 3);  // kills inside the commit's writes were rolled back
  EXPECT_GE(news, 1);
}

TEST_F(TableAtomicCommitTest, FailedWriteRaisesRollsBackAndTheSessionGoesOn) {
  const std::string new_state = NewState();
  for (os::TWriteFaultKind kind : {os::TWriteFaultKind::FailIO, os::TWriteFaultKind::FailNoSpace}) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE("failed at write " + std::to_string(k));
      Restore(old_files_);
      // 0 finished without the fault firing, 1 raised, then rolled back and
      // committed again; 5.. something went wrong.
      const int status = RunChild([&] {
        TDataTable* t = nullptr;
        TDataDirectory* db = nullptr;
        if (CommitTransaction({kind, k}, &t, &db) == 0) return 0;
        if (std::filesystem::exists(Path("T.jrn"))) return 5;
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
  // A commit killed half-way: the table files are torn and the journal is hot.
  Restore(old_files_);
  ASSERT_EQ(RunChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, 12}); }), -1);
  ASSERT_TRUE(JournalPresent());
  const TFiles crashed = Snapshot();
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("recovery killed at write " + std::to_string(k));
    Restore(crashed);
    const int status = RunChild([&] {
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
  ASSERT_EQ(RunChild([&] { return CommitTransaction({os::TWriteFaultKind::Kill, 12}); }), -1);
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
    const int status = RunChild([&] {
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
    EXPECT_EQ(JournalPresent(), cases[i].stays);
    if (!cases[i].stays)
      std::erase_if(before.files, [](const auto& f) { return f.first == "T.jrn"; });
    const TFiles after = Snapshot();
    EXPECT_TRUE(after.files == before.files);
  }
}

TEST_F(TableAtomicCommitTest, CleanCommitLeavesNoJournalAndInMemoryTablesWriteNone) {
  EXPECT_FALSE(NewState().empty());
  EXPECT_FALSE(JournalPresent());
  TDataDirectory* memory = session_->OpenDataDir("Memory", "", {});
  ASSERT_TRUE(memory && memory->IsMemoryDatabase());
  TDataTable* t = memory->CreateTable("M", false, SampleDefinition());
  EXPECT_FALSE(TRollbackJournal::Applies(*t));
  PutRecord(t, 1, 0x55);
  EXPECT_EQ(RecordByte(t, 1), 0x55);
  memory->CloseTable(t, {});
}

}  // namespace
}  // namespace tarn
