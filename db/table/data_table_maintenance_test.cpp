// The whole-file steps of maintenance on a table with this format's files:
// header verification of a sound table, emptying the index file, and the
// index file's backup and restore, also with a failure injected at every
// write, flush, rename and delete of the restore.
#include "db/table/table_test_support.h"

#include "platform/os/write_fault.h"

namespace tarn {
namespace {

using namespace testing_support;

class DataTableMaintenanceTest : public TableFilesTest {
 protected:
  TDataTable* OpenExclusive(const std::string& name) {
    return db_->OpenTable(name, name, {.CheckStructures = true, .Exclusive = true});
  }
};

TEST_F(DataTableMaintenanceTest, SoundHeadersVerifyCleanAndResetEmptiesTheIndexFile) {
  TTableDefinition def = SampleDefinition();
  CreateClosed("T", def);
  def.FieldDefs.pop_back();  // no BLOB field
  CreateClosed("P", def);
  for (const char* name : {"T", "P"}) {
    SCOPED_TRACE(name);
    TDataTable* t = OpenExclusive(name);
    TLogCursor log;
    for (const bool verify_only : {true, false}) {
      const THeaderSet sound = t->VerifyHeaders(&log, verify_only);
      EXPECT_TRUE(sound.Data && sound.Index && sound.Blob);
    }
    EXPECT_TRUE(log.Lines.empty());
    TBuffer* page = nullptr;
    ASSERT_TRUE(t->GetIndexPage(nullptr, 0, 1, page));
    page->MarkDirty();
    t->ReleaseIndexPage(page);
    t->SetIndexRootPage(0, 1);
    t->ResetIndexFile();
    EXPECT_EQ(t->GetIndexPageCount(), 0u);
    EXPECT_EQ(t->GetIndexRootPage(0), 0);
    Close(t);
    // The emptied file keeps its definitions and opens with its checks.
    t = OpenExclusive(name);
    EXPECT_EQ(t->GetIndexPageCount(), 0u);
    EXPECT_TRUE(t->HasDefaultPrimaryIndex());
    Close(t);
  }
}

TEST_F(DataTableMaintenanceTest, RestoredIndexFileIsTheBackupOrTheCurrentFileNeverAMix) {
  CreateClosed("T", SampleDefinition());
  const std::string index = "T.idx", backup = "T.ibk";
  TDataTable* t = OpenExclusive("T");
  t->BackupIndexFile(*db_);
  const std::vector<uint8_t> saved = ReadFile(backup);
  EXPECT_EQ(saved, ReadFile(index));
  // The index change that is to be undone: two pages and a root.
  for (uint32_t n = 1; n <= 2; ++n) {
    TBuffer* page = nullptr;
    ASSERT_TRUE(t->GetIndexPage(nullptr, 0, n, page));
    page->MarkDirty();
    t->ReleaseIndexPage(page);
  }
  t->SetIndexRootPage(0, 2);
  t->FlushBuffers({.ForceIndexHeader = true});
  const std::vector<uint8_t> changed = ReadFile(index);
  ASSERT_NE(changed, saved);
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("fault at step " + std::to_string(k));
    ASSERT_LT(k, 40u);
    os::SetWriteFault({os::TWriteFaultKind::FailIO, k, os::TWriteFaultScope::Everything});
    bool failed = false;
    try {
      t->RestoreIndexFile(*db_, false, false);
    } catch (const ETarnEngineError&) {
      failed = true;
    }
    const bool fired = os::WritesSinceArmed() >= k;
    os::SetWriteFault({});
    if (failed) {
      EXPECT_EQ(ReadFile(index), changed);
      EXPECT_EQ(t->GetIndexRootPage(0), 2);
      EXPECT_EQ(ReadFile(backup), saved);
      continue;
    }
    EXPECT_EQ(ReadFile(index), saved);
    EXPECT_EQ(t->GetIndexRootPage(0), 0);
    EXPECT_EQ(ReadFile(backup), saved);
    if (!fired) break;
    // Put the change back for the next round.
    Close(t);
    WriteFile(index, changed);
    t = OpenExclusive("T");
  }
  // Keeping the current file deletes the backup when asked, and only then.
  t->RestoreIndexFile(*db_, true, false);
  EXPECT_EQ(ReadFile(backup), saved);
  t->RestoreIndexFile(*db_, true, true);
  EXPECT_FALSE(std::filesystem::exists(Path(backup)));
  EXPECT_EQ(ReadFile(index), saved);
  Close(t);
  // At most the old index file of the round whose last delete failed is
  // left under a temporary name.
  int temporary = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    temporary += entry.path().extension() == ".tmp";
  EXPECT_LE(temporary, 1);
}

}  // namespace
}  // namespace tarn
