// Where restructuring works: the temporary table of a full rebuild and the
// index file's backup of an index rebuild are made in the session's private
// directory, or in the table's own folder when temporary tables belong in
// the database.  The new table reaches the table's folder (moved there, or
// copied from another filesystem) and is exchanged there; a kept index
// backup ends beside the table; nothing stays in the private directory, and
// a stopped or failed rebuild leaves the table's folder as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/table/table_alter_test_support.h"

namespace tarn::testing_support {
namespace {

// A folder under /dev/shm, removed with its contents; empty Path() when
// /dev/shm is missing or lies on the same filesystem as `than`.
class TOtherFilesystemFolder {
 public:
  explicit TOtherFilesystemFolder(const std::string& than) {
    struct stat shm {}, other {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(than.c_str(), &other) != 0 || shm.st_dev == other.st_dev) return;
    std::string pattern = "/dev/shm/ferrovane-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern + "/";
  }
  ~TOtherFilesystemFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The engine's CreateTempTablesInDatabase for the life of the object.
class TTempTablesInDatabase {
 public:
  explicit TTempTablesInDatabase(bool on) : saved_(GetEngine().Settings.CreateTempTablesInDatabase) {
    GetEngine().Settings.CreateTempTablesInDatabase = on;
  }
  ~TTempTablesInDatabase() { GetEngine().Settings.CreateTempTablesInDatabase = saved_; }

 private:
  bool saved_;
};

enum class TWorkPlace { PrivateFolder, PrivateOnOtherFilesystem, TableFolder };

struct TPlaceCase {
  const char* what;
  TWorkPlace place;
  bool no_backup;
};

const TPlaceCase kPlaces[] = {
    {"private folder, backups kept", TWorkPlace::PrivateFolder, false},
    {"private folder on another filesystem, no backup", TWorkPlace::PrivateOnOtherFilesystem, true},
    {"private folder on another filesystem, backups kept", TWorkPlace::PrivateOnOtherFilesystem, false},
    {"temporary tables in the database", TWorkPlace::TableFolder, false},
};

// Fails the n-th key insert of the cursor's writes and, at the first,
// notes the files of the table's and the private folder.
class TWatchedCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;
  void InsertIndexKey(const TActiveIndex& index, const uint8_t* key, int32_t record_no) override {
    if (++calls == 1 && watch) watch();
    if (calls == fail_at) RaiseError(TARN_INDEXCORRUPT);
    TDataCursor::InsertIndexKey(index, key, record_no);
  }
  std::function<void()> watch;
  int calls = 0;
  int fail_at = 0;
};

class TableAlterWorkDatabaseTest : public AlterTest {
 protected:
  // The files of a folder, but for the lock file that opening it as a
  // database leaves.
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename() != "tarn.lck") names.insert(entry.path().filename());
    return names;
  }
  // The bytes of the table's records (the data file after its headers).
  std::vector<uint8_t> RecordBytes(const std::string& name) {
    const TLayout layout = Layout(name);
    const std::vector<uint8_t> data = ReadFile(name + ".dat");
    return std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(layout.records), data.end());
  }
  // The files of the table's folder that belong to no table of these names
  // (nor the lock file).
  std::set<std::string> Strangers(const std::set<std::string>& tables) {
    std::set<std::string> strangers;
    for (const std::string& name : Names(dir_)) {
      const std::string stem = name.substr(0, name.find('.'));
      if (tables.count(stem) == 0) strangers.insert(name);
    }
    return strangers;
  }
  // Points the session's private directory where the case works; false when
  // the case cannot be made here (no second filesystem).
  bool Place(const TPlaceCase& k, const TOtherFilesystemFolder& other, std::string& folder) {
    folder = private_->Path();
    if (k.place == TWorkPlace::PrivateOnOtherFilesystem) {
      if (other.Path().empty()) return false;
      folder = other.Path();
    }
    session_->SetPrivateDir(folder);
    return true;
  }
  // Runs `body` for each place a case can be made here, on a new table of 60
  // records (one in seven deleted) named in `tables`, with temporary tables
  // kept in the database when the case works in the table's folder.
  template <class Body>
  void ForEachPlace(std::set<std::string>& tables, Body body) {
    const TOtherFilesystemFolder other(dir_);
    int n = 0;
    for (const TPlaceCase& k : kPlaces) {
      SCOPED_TRACE(k.what);
      std::string folder;
      if (!Place(k, other, folder)) continue;
      const TTempTablesInDatabase in_database(k.place == TWorkPlace::TableFolder);
      const std::string name = "T" + std::to_string(++n);
      tables.insert(name);
      MakeTable(name);
      Fill(name, 60, [](int i) { return i % 7 == 0; });
      body(k, folder, name);
    }
  }
};

TEST_F(TableAlterWorkDatabaseTest, AFullRebuildMakesItsTableWhereTemporaryTablesBelong) {
  std::set<std::string> tables;
  ForEachPlace(tables, [&](const TPlaceCase& k, const std::string& folder, const std::string& name) {
    const auto rows = Values(name);
    const std::vector<uint8_t> old_data = ReadFile(name + ".dat");
    TAlterTableRequest r = RequestOf(name);
    r.BlobBlockSize = 1024;  // the records are carried over into new files
    r.NoBackup = k.no_backup;
    // What the folders hold while the records are copied.
    std::set<std::string> in_private, beside;
    TDataCursor c(db_);
    std::vector<int> progress;
    c.SetProgressHandler([&](int percent) {
      if (percent == 0 || percent >= 100 || !in_private.empty() || !beside.empty()) return;
      in_private = Names(folder);
      beside = Strangers(tables);
    });
    Alter(name, r, nullptr, nullptr, &c);

    const bool apart = k.place != TWorkPlace::TableFolder;
    EXPECT_EQ(in_private.empty(), !apart);
    EXPECT_EQ(beside.empty(), apart);
    for (const std::set<std::string>* temp : {&in_private, &beside})
      for (const std::string& file : *temp) EXPECT_EQ(file.find(name + "."), std::string::npos) << file;
    EXPECT_EQ(Values(name), rows);
    EXPECT_EQ(OpenT(name)->cursor->Table()->GetBlobBlockSize(), 1024);
    ExpectIndexesMatch(name);
    EXPECT_EQ(Findings(name), std::vector<std::string>{});
    if (k.no_backup) {
      for (const char* ext : {".dbk", ".ibk", ".bbk"}) EXPECT_FALSE(std::filesystem::exists(Path(name + ext))) << ext;
    } else {
      EXPECT_EQ(ReadFile(name + ".dbk"), old_data);
    }
    EXPECT_EQ(Names(folder), std::set<std::string>{});
    EXPECT_EQ(Strangers(tables), std::set<std::string>{});
  });
}

TEST_F(TableAlterWorkDatabaseTest, AnIndexRebuildKeepsItsBackupWhereTemporaryTablesBelongAndEndsItBesideTheTable) {
  std::set<std::string> tables;
  ForEachPlace(tables, [&](const TPlaceCase& k, const std::string& folder, const std::string& name) {
    const std::vector<uint8_t> old_index = ReadFile(name + ".idx");
    const std::vector<uint8_t> old_records = RecordBytes(name);
    TAlterTableRequest r = RequestOf(name);
    r.Indexes[1].Data[TIndexDescriptor::kUnique] = 1;  // ByAmount: its amounts are all different
    r.NoBackup = k.no_backup;
    std::set<std::string> in_private, beside;
    TWatchedCursor c(db_);
    c.watch = [&] {
      in_private = Names(folder);
      beside = Strangers(tables);
    };
    Alter(name, r, nullptr, nullptr, &c);

    const std::set<std::string> backup = {name + ".ibk"};
    const bool apart = k.place != TWorkPlace::TableFolder;
    EXPECT_EQ(in_private, apart ? backup : std::set<std::string>{});
    EXPECT_EQ(beside, std::set<std::string>{});  // the table's own backup name counts as the table's
    EXPECT_EQ(RecordBytes(name), old_records);
    EXPECT_TRUE(OpenT(name)->cursor->Table()->GetIndexDef(1).Unique());
    ExpectIndexesMatch(name);
    EXPECT_EQ(std::filesystem::exists(Path(name + ".ibk")), !k.no_backup);
    if (!k.no_backup) {
      EXPECT_EQ(ReadFile(name + ".ibk"), old_index);
    }
    EXPECT_EQ(Names(folder), std::set<std::string>{});
    EXPECT_EQ(Strangers(tables), std::set<std::string>{});
  });
}

// A full rebuild stopped by the handler and an index rebuild that fails half
// way each leave the table's folder byte for byte and the private folder empty.
TEST_F(TableAlterWorkDatabaseTest, AStoppedOrFailedRebuildLeavesBothFoldersAsTheyWere) {
  const TOtherFilesystemFolder other(dir_);
  for (const TPlaceCase& k : kPlaces) {
    if (k.place == TWorkPlace::TableFolder) continue;
    SCOPED_TRACE(k.what);
    std::string folder;
    if (!Place(k, other, folder)) continue;
    MakeTable("T");
    Fill("T", 40, [](int i) { return i == 9; });
    const auto before = Files();

    TAlterTableRequest drop = RequestOf("T");
    drop.Fields.erase(drop.Fields.begin() + 2);  // Notes
    drop.NoBackup = k.no_backup;
    Alter("T", drop, [](int) { return std::make_pair(false, false); });
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Names(folder), std::set<std::string>{});

    TAlterTableRequest unique = RequestOf("T");
    unique.Indexes[1].Data[TIndexDescriptor::kUnique] = 1;
    unique.NoBackup = k.no_backup;
    TWatchedCursor c(db_);
    c.fail_at = 20;
    TEngineErrorCode code = 0;
    try {
      Alter("T", unique, nullptr, nullptr, &c);
    } catch (const ETarnEngineError& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, TARN_INDEXCORRUPT);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Names(folder), std::set<std::string>{});
    ExpectIndexesMatch("T");
    questions_.clear();
    db_->DeleteTable("T");
  }
}

}  // namespace
}  // namespace tarn::testing_support
