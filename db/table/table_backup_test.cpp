// Backup and restore of tables in this format: three tables (one with BLOBs)
// backed up stored and compressed, restored into an empty directory, give
// the same files byte for byte.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "db/table/blob_block.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

class TableBackupTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    db_->SetOnLogMessage(&log_, [](void* data, const std::string& m) {
      static_cast<std::vector<std::string>*>(data)->push_back(m);
    });
    target_ = target_folder_.Path();
  }
  static TTableDefinition PlainDefinition(uint16_t name_size) {
    TTableDefinition def;
    def.FieldDefs = {MakeField(1, "ID", TEngineDataType::Integer),
                     MakeField(2, "Name", TEngineDataType::String, 0, name_size)};
    ComputeFieldOffsets(def.FieldDefs);
    def.IndexDefs.resize(32);
    def.IndexDefs[0] = MakeDefaultPrimaryIndex().Data;
    def.IndexDefs[31] = MakeTextIndex(nullptr, 0).Data;
    def.BlobBlockSize = 512;
    def.IndexPageSize = 1024;
    return def;
  }
  // BLOB blocks of distinct contents, written under the write lock.
  static void PutBlobs(TDataTable* t, int count) {
    t->WriteLock();
    for (int i = 0; i < count; ++i) {
      TBlock* b = nullptr;
      ASSERT_TRUE(Blob(t)->AllocateBlock(nullptr, b));
      const std::string text = "memo text " + std::to_string(i * 7919);
      b->WriteData(0, static_cast<uint32_t>(text.size()), text.data());
      Blob(t)->ReleaseBuffer(b);
    }
    t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true});
    t->WriteUnlock();
  }
  std::vector<uint8_t> TargetFile(const std::string& file) const {
    std::ifstream in(target_ + file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  rtl::test_support::ScratchFolder target_folder_;
  std::string target_;
  std::vector<std::string> log_;
};

TEST_F(TableBackupTest, ThreeTablesRestoredIntoAnEmptyDirectoryAreIdentical) {
  TDataTable* contacts = Create("Contacts", SampleDefinition());
  for (uint32_t n = 1; n <= 40; ++n) PutRecord(contacts, n, static_cast<uint8_t>(n * 3));
  PutBlobs(contacts, 25);
  Close(contacts);
  TDataTable* plain = Create("Plain", PlainDefinition(40));
  for (uint32_t n = 1; n <= 300; ++n) PutRecord(plain, n, static_cast<uint8_t>(n));
  Close(plain);
  TDataTable* codes = Create("Codes", PlainDefinition(8));
  PutRecord(codes, 1, 0x42);
  Close(codes);
  ASSERT_TRUE(std::filesystem::exists(Path("Contacts.blb")));
  ASSERT_FALSE(std::filesystem::exists(Path("Plain.blb")));

  const char* files[] = {"Contacts.dat", "Contacts.idx", "Contacts.blb", "Plain.dat",
                         "Plain.idx",    "Codes.dat",    "Codes.idx"};
  for (int level : {0, 9}) {
    SCOPED_TRACE(level);
    const std::string backup = Path("all" + std::to_string(level) + ".bak");
    log_.clear();
    ASSERT_TRUE(db_->Backup(backup, "three tables", true, false, {"Contacts", "Plain", "Codes"},
                            level))
        << (log_.empty() ? std::string() : log_.back());
    std::string description;
    std::vector<std::string> names;
    double when = 0;
    ASSERT_TRUE(db_->GetBackupInfo(backup, description, names, when));
    EXPECT_EQ(description, "three tables");
    EXPECT_EQ(names, (std::vector<std::string>{"Contacts", "Plain", "Codes"}));

    for (const auto& entry : std::filesystem::directory_iterator(target_))
      std::filesystem::remove_all(entry.path());
    TDataDirectory* target = session_->OpenDataDir("", target_, {});
    target->SetOnLogMessage(&log_, [](void* data, const std::string& m) {
      static_cast<std::vector<std::string>*>(data)->push_back(m);
    });
    log_.clear();
    ASSERT_TRUE(target->Restore(backup, {"Contacts", "Plain", "Codes"}, true, false))
        << (log_.empty() ? std::string() : log_.back());
    for (const char* file : files) {
      SCOPED_TRACE(file);
      const std::vector<uint8_t> original = ReadFile(file);
      ASSERT_FALSE(original.empty());
      EXPECT_EQ(TargetFile(file), original);
    }
    EXPECT_FALSE(std::filesystem::exists(target_ + "Plain.blb"));
    // The restored tables open and read as the originals.
    TDataTable* restored = Open("Plain", target);
    EXPECT_EQ(Data(restored)->GetRecordCount(), 300);
    EXPECT_EQ(RecordByte(restored, 123), 123);
    Close(restored, target);
    session_->CloseDataDir(target);
  }
}

// A backup that says a table with BLOB fields has no BLOB file, or names a
// file of the table otherwise, restores nothing: the table it would give
// cannot open, so the restore fails and the target directory keeps exactly
// the files it had.
TEST_F(TableBackupTest, ABackupThatWouldGiveATableThatCannotOpenRestoresNothing) {
  TDataTable* contacts = Create("Contacts", SampleDefinition());
  for (uint32_t n = 1; n <= 5; ++n) PutRecord(contacts, n, static_cast<uint8_t>(n));
  PutBlobs(contacts, 3);
  Close(contacts);
  const std::string backup = Path("contacts.bak");
  ASSERT_TRUE(db_->Backup(backup, "c", false, false, {"Contacts"}, 0));
  // The BLOB-file count follows the signature, format, time, description,
  // table names and the data file's name.
  const std::size_t count_at = 16 + 8 + 8 + (1 + 1) + 4 + (1 + 8) + (1 + 12);
  std::vector<uint8_t> bytes = ReadFile("contacts.bak");
  ASSERT_EQ(bytes[count_at], 1) << "one BLOB field";
  const std::string damaged = Path("damaged.bak");
  bytes[count_at] = 0;
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));

  TDataDirectory* target = session_->OpenDataDir("", target_, {});
  target->SetOnLogMessage(&log_, [](void* data, const std::string& m) {
    static_cast<std::vector<std::string>*>(data)->push_back(m);
  });
  // The target's own Contacts, another table of that name, stays as it is.
  TDataTable* mine = target->CreateTable("Contacts", false, PlainDefinition(12));
  PutRecord(mine, 1, 0x11);
  Close(mine, target);
  // Every file of the target by name, with the contents of the table's files.
  auto listing = [&] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& entry : std::filesystem::directory_iterator(target_)) {
      const std::string name = entry.path().filename().string();
      files.emplace_back(name, name.rfind("Contacts.", 0) == 0 ? TargetFile(name) : std::vector<uint8_t>{});
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = listing();
  ASSERT_TRUE(std::filesystem::exists(target_ + "Contacts.dat"));
  log_.clear();
  EXPECT_FALSE(target->Restore(damaged, {"Contacts"}, true, false));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back().rfind("Error during restore of database", 0), 0u) << log_.back();
  EXPECT_EQ(listing(), before);
  // Nor does a backup whose index file of the table is named otherwise: the
  // table would not find it.
  std::vector<uint8_t> renamed = ReadFile("contacts.bak");
  const std::string index_name = "Contacts.idx";
  auto at = std::search(renamed.begin(), renamed.end(), index_name.begin(), index_name.end());
  ASSERT_NE(at, renamed.end());
  at[index_name.size() - 1] = 'y';
  std::ofstream(Path("renamed.bak"), std::ios::binary)
      .write(reinterpret_cast<const char*>(renamed.data()), static_cast<std::streamsize>(renamed.size()));
  EXPECT_FALSE(target->Restore(Path("renamed.bak"), {"Contacts"}, true, false));
  EXPECT_EQ(listing(), before);
  // The sound backup restores, and the table it gives opens.
  EXPECT_TRUE(target->Restore(backup, {"Contacts"}, true, false)) << log_.back();
  TDataTable* restored = Open("Contacts", target);
  EXPECT_EQ(Data(restored)->GetRecordCount(), 5);
  Close(restored, target);
  session_->CloseDataDir(target);
}

}  // namespace
}  // namespace tarn
