// Optimize: the records come back in the chosen index's order without
// deleted slots, with their RecordIDs, hashes and BLOBs; the indexes hold
// exactly the records; the old files stay under the backup names unless no
// backup is wanted; a failure at any step of the file exchange leaves a table
// that opens with all its records.
#include <algorithm>
#include <filesystem>
#include <map>

#include "db/table/maintenance_test_support.h"
#include "platform/os/write_fault.h"

namespace tarn::testing_support {
namespace {

class TableOptimizeTest : public MaintenanceTest {
 protected:
  int32_t Optimize(const std::string& name, const std::string& index, bool no_backup,
                   std::vector<int>* progress = nullptr) {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.Exclusive = true;
    if (progress) c.SetProgressHandler([progress](int p) { progress->push_back(p); });
    return c.OptimizeTable(index, no_backup);
  }

  // Table T with 70 live records of 100 for the fault sweeps: its rows in
  // physical and in Amount order, its files kept for RestoreFiles, and the
  // file writes of a whole optimize by Amount (the exchange is the last).
  struct TSweep {
    std::vector<TRow> before, sorted;
    uint32_t total = 0;
  };
  TSweep PrepareSweep() {
    TSweep sweep;
    MakeTable("T");
    Fill("T", 100, [](int n) { return n % 10 < 3; });
    sweep.before = Rows("T");
    EXPECT_EQ(sweep.before.size(), 70u);
    sweep.sorted = sweep.before;
    std::stable_sort(sweep.sorted.begin(), sweep.sorted.end(),
                     [](const TRow& a, const TRow& b) { return a.amount < b.amount; });
    sessions_.clear();
    EngineFiles().Clear();
    kept_files_ = Files();
    RestoreFiles();
    os::SetWriteFault({os::TWriteFaultKind::FailIO, 1u << 30, os::TWriteFaultScope::Everything});
    EXPECT_EQ(Optimize("T", "ByAmount", false), 70);
    sweep.total = os::WritesSinceArmed();
    os::SetWriteFault({});
    return sweep;
  }
  // The kept files back, opened in a fresh session.
  void RestoreFiles() {
    sessions_.clear();
    EngineFiles().Clear();
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    for (const auto& [file, bytes] : kept_files_) WriteFile(file, bytes);
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  }

  std::map<std::string, std::vector<uint8_t>> kept_files_;
};

TEST_F(TableOptimizeTest, RecordsComeBackInIndexOrderWithoutDeletedSlotsAndBackupsStay) {
  MakeTable("T");
  Fill("T", 10000, [](int n) { return n % 10 < 3; });
  std::vector<TRow> before = Rows("T");
  ASSERT_EQ(before.size(), 7000u);
  std::vector<int> progress;
  EXPECT_EQ(Optimize("T", "ByAmount", false, &progress), 7000);
  std::stable_sort(before.begin(), before.end(),
                   [](const TRow& a, const TRow& b) { return a.amount < b.amount; });
  EXPECT_EQ(Rows("T"), before);  // slots 1..7000 in Amount order, same ids, hashes, BLOBs
  {
    auto o = OpenT("T");
    EXPECT_EQ(o->cursor->GetPhysicalRecordCount(), 7000);
    EXPECT_EQ(o->cursor->Table()->GetRecordCount(), 7000);
  }
  ExpectIndexesMatch("T");
  for (const char* kept : {"T.dbk", "T.ibk", "T.bbk"})
    EXPECT_TRUE(std::filesystem::exists(Path(kept))) << kept;
  // Progress: Trunc steps of at least 5 (ProgressSteps 20), ending with 100.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1] + 5);
  // Without backups only the table's own files remain.
  for (const char* kept : {"T.dbk", "T.ibk", "T.bbk"}) std::filesystem::remove(Path(kept));
  EXPECT_EQ(Optimize("T", "", true), 7000);
  for (const auto& [file, bytes] : Files())
    EXPECT_TRUE(file == "T.dat" || file == "T.idx" || file == "T.blb" || file == "tarn.lck") << file;
}

TEST_F(TableOptimizeTest, WithoutBlobsTheRecordsGoOverWholeAndEveryIndexIsBuiltFromItsKeys) {
  struct TCase {
    std::string what;
    std::string index;
    bool encrypted;
  };
  // The new table is private to its cursor: its records and index pages go
  // straight to its files, enciphered in an encrypted table.
  const std::vector<TCase> cases = {
      {"by Amount", "ByAmount", false},
      {"by the primary index", "", false},
      {"by Name", "ByName", false},
      {"encrypted, by Amount", "ByAmount", true},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    MakeTable("T", {.Notes = false, .TextIndexOnName = true, .Encrypted = t.encrypted});
    Fill("T", 10000, [](int n) { return n % 10 < 3; });
    std::vector<TRow> before = Rows("T");
    ASSERT_EQ(before.size(), 7000u);
    int32_t last_id = 0, last_autoinc = 0;
    {
      auto o = OpenT("T");
      last_id = o->cursor->Table()->GetLastRecordID();
      last_autoinc = o->cursor->Table()->GetLastAutoInc();
    }
    EXPECT_EQ(Optimize("T", t.index, true), 7000);
    if (t.index == "ByAmount")
      std::stable_sort(before.begin(), before.end(), [](const TRow& a, const TRow& b) { return a.amount < b.amount; });
    if (t.index == "ByName")  // names "n<i>": the records in text order of i
      std::stable_sort(before.begin(), before.end(), [](const TRow& a, const TRow& b) {
        return std::to_string(a.id) < std::to_string(b.id);
      });
    EXPECT_EQ(Rows("T"), before);  // slots 1..7000 in index order, same ids and hashes
    {
      auto o = OpenT("T");
      EXPECT_EQ(o->cursor->GetPhysicalRecordCount(), 7000);
      EXPECT_EQ(o->cursor->Table()->GetRecordCount(), 7000);
      EXPECT_EQ(o->cursor->Table()->GetLastRecordID(), last_id);
      EXPECT_EQ(o->cursor->Table()->GetLastAutoInc(), last_autoinc);
    }
    ExpectIndexesMatch("T");
    // Verification walks every key and every record's words.
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    std::vector<std::string> lines;
    c.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(c.RepairTable({.VerifyOnly = true}));
    EXPECT_EQ(lines.size(), 2u);
  }
}

TEST_F(TableOptimizeTest, AnIndexInPhysicalOrderCopiesTheLiveRecordsAsTheyLie) {
  // Amounts rising with the slot number: the index visits the records in
  // physical order (read straight from the file in runs); a third deleted.
  MakeTable("T", {.Notes = false});
  {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int32_t i = 1; i <= 9000; ++i) {
      c.InitNewRecord(rec.data());
      c.SetFieldValue(kAmount, rec.data(), &i);
      c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      c.AppendRecord(rec.data(), {.PositionOnNew = false});
    }
    c.SelectIndex(kPhysicalOrder);
    for (int32_t n = 3; n <= 9000; n += 3) {
      c.GoToPhysicalRecord(n);
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
      c.DeleteRecord(rec.data(), false);
    }
  }
  const std::vector<TRow> before = Rows("T");
  ASSERT_EQ(before.size(), 6000u);
  EXPECT_EQ(Optimize("T", "ByAmount", true), 6000);
  EXPECT_EQ(Rows("T"), before);
  {
    auto o = OpenT("T");
    EXPECT_EQ(o->cursor->GetPhysicalRecordCount(), 6000);
  }
  ExpectIndexesMatch("T");
}

TEST_F(TableOptimizeTest, APrimaryIndexOutOfPhysicalOrderIsFoundMidCopyAndTheCopyStartsAgainByTheIndex) {
  // Records are copied as they lie while each key follows the one before;
  // slots 101..110 freed and taken again by later appends break the order
  // at slot 111, after progress has been reported.
  MakeTable("T", {.Notes = false});
  Fill("T", 1000, [](int) { return false; });
  {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SelectIndex(kPhysicalOrder);
    for (int32_t n = 101; n <= 110; ++n) {
      c.GoToPhysicalRecord(n);
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
      c.DeleteRecord(rec.data(), false);
    }
    for (int32_t i = 1; i <= 10; ++i) {
      c.InitNewRecord(rec.data());
      c.SetFieldValue(kAmount, rec.data(), &i);
      c.SetFieldValue(kName, rec.data(), ("late" + std::to_string(i)).c_str());
      c.AppendRecord(rec.data(), {.PositionOnNew = false});
    }
    ASSERT_EQ(c.GetPhysicalRecordCount(), 1000);  // the freed slots were taken again
  }
  std::vector<TRow> before = Rows("T");
  ASSERT_EQ(before.size(), 1000u);
  ASSERT_FALSE(std::is_sorted(before.begin(), before.end(), [](const TRow& a, const TRow& b) { return a.id < b.id; }));
  std::vector<int> progress;
  EXPECT_EQ(Optimize("T", "", true, &progress), 1000);
  std::stable_sort(before.begin(), before.end(), [](const TRow& a, const TRow& b) { return a.id < b.id; });
  EXPECT_EQ(Rows("T"), before);
  ExpectIndexesMatch("T");
  // Reported once each, as one copy would (ProgressSteps 20).
  std::vector<int> once;
  for (int p = 5; p <= 100; p += 5) once.push_back(p);
  EXPECT_EQ(progress, once);
  for (const auto& [file, bytes] : Files())
    EXPECT_TRUE(file == "T.dat" || file == "T.idx" || file == "tarn.lck") << file;
}

TEST_F(TableOptimizeTest, EmptyTableGivesZeroAndKeepsItsDefinitions) {
  MakeTable("E");
  std::vector<int> progress;
  EXPECT_EQ(Optimize("E", "ByName", true, &progress), 0);
  EXPECT_EQ(progress, std::vector<int>{100});
  auto o = OpenT("E");
  EXPECT_EQ(o->cursor->GetIndexCount(), 2);
  EXPECT_TRUE(o->cursor->IndexExists("ByName"));
  EXPECT_EQ(o->cursor->GetFieldCount(), 3);
  EXPECT_EQ(o->cursor->GetRecordCount(), 0);
}

TEST_F(TableOptimizeTest, AFailureAtAnyStepOfTheExchangeLeavesAWholeTable) {
  const auto [before, sorted, total] = PrepareSweep();
  ASSERT_FALSE(HasFailure());
  int failures = 0;
  for (uint32_t k = total - 12; k <= total; ++k) {
    SCOPED_TRACE("fault at write " + std::to_string(k) + " of " + std::to_string(total));
    RestoreFiles();
    os::SetWriteFault({os::TWriteFaultKind::FailIO, k, os::TWriteFaultScope::Everything});
    bool failed = false;
    try {
      Optimize("T", "ByAmount", false);
    } catch (const ETarnEngineError&) {
      failed = true;
    }
    os::SetWriteFault({});
    failures += failed;
    std::vector<TRow> after = Rows("T");
    EXPECT_EQ(after, failed ? before : sorted);
    ExpectIndexesMatch("T");
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string file = e.path().filename().string();
      // A journal whose delete failed is left empty (it reads as torn).
      const bool emptied_journal = e.path().extension() == ".jrn" && e.file_size() == 0;
      EXPECT_TRUE(file.rfind("T.", 0) == 0 || file == "tarn.lck" || emptied_journal) << file;
    }
  }
  EXPECT_GE(failures, 9);  // at least the flushes and moves of the exchange
}

TEST_F(TableOptimizeTest, AnExchangeWhoseUndoFailsIsUndoneByTheNextOpen) {
  const auto [before, sorted, total] = PrepareSweep();
  ASSERT_FALSE(HasFailure());
  // A failure in the exchange and another in its undo: the optimize fails,
  // and the table, opened again in this process, holds its records as before.
  int not_undone = 0;
  for (uint32_t k = total - 12; k <= total; ++k) {
    SCOPED_TRACE("faults at writes " + std::to_string(k) + " and " + std::to_string(k + 1));
    RestoreFiles();
    os::SetWriteFault({.Kind = os::TWriteFaultKind::FailIO, .AtWrite = k,
                       .Scope = os::TWriteFaultScope::Everything, .Count = 2});
    bool failed = false;
    std::string detail;
    try {
      Optimize("T", "ByAmount", false);
    } catch (const ETarnEngineError& e) {
      failed = true;
      detail = e.Detail();
    }
    os::SetWriteFault({});
    const bool undo_failed = detail.find("could not be undone") != std::string::npos;
    not_undone += undo_failed;
    if (undo_failed) EXPECT_TRUE(std::filesystem::exists(Path("T.xch")));
    EXPECT_EQ(Rows("T"), failed ? before : sorted);
    ExpectIndexesMatch("T");
    EXPECT_FALSE(std::filesystem::exists(Path("T.xch")));
  }
  EXPECT_GE(not_undone, 4);  // after a failure at each move but the first
}

}  // namespace
}  // namespace tarn::testing_support
