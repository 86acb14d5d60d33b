// Test support of the dataset tests: a dataset over a table cursor in a
// temporary database, with a table of ID, Name, Born and Notes (memo), an
// index on Name and one on Name and Born.
#pragma once

#include <memory>
#include <string>

#include "db/components/tarn_dataset.h"
#include "db/table/cursor_factory.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {

// A dataset whose cursor opens the named table of a database directory.
class TTableDataSet : public TTarnDataSet {
 public:
  TTableDataSet(TDataDirectory* db, std::string table) : TTarnDataSet(nullptr), db_(db), table_(std::move(table)) {}
  ~TTableDataSet() override { Close(); }
  bool filter_record_counts = true;
  bool read_only = false;
  using TTarnDataSet::OldValuesBuffer;

 protected:
  TCursorBase* CreateCursor() override {
    auto cursor = NewCursor(db_);
    cursor->SetTableName(table_);
    cursor->ReadOnly = read_only;
    cursor->OpenCursor();
    return cursor.release();
  }
  bool FilterRecordCounts() const override { return filter_record_counts; }

 private:
  TDataDirectory* db_;
  std::string table_;
};

class DataSetOverCursorTest : public TableFilesTest {
 public:
  enum { kID = 1, kName, kBorn, kNotes };
  void SetUp() override {
    TableFilesTest::SetUp();
    // A default session's record lock keeps the table read lock it took, and
    // the write of the edited record then waits on it; with strict change
    // detection the record lock takes none.
    session_->StrictChangeDetection = true;
    CreateClosed("People", MakeDefinition({MakeField(kID, "ID", TEngineDataType::Integer),
                                           MakeField(kName, "Name", TEngineDataType::String, 0, 20),
                                           MakeField(kBorn, "Born", TEngineDataType::Date),
                                           MakeField(kNotes, "Notes", TEngineDataType::Blob,
                                                     TEngineDataType::SubTypeMemo)},
                                          {TIndexSpec{.Name = "ByName", .Fields = {kName}, .DescendingFields = {}},
                                           TIndexSpec{.Name = "ByNameBorn", .Fields = {kName, kBorn}, .DescendingFields = {}}}));
  }
  std::unique_ptr<TTableDataSet> NewDataSet() {
    auto ds = std::make_unique<TTableDataSet>(db_, "People");
    ds->SetName("tblA");
    return ds;
  }
  // Appends rows (id, name) through the dataset.
  static void AddRows(TTarnDataSet& ds, const std::vector<std::pair<int, std::string>>& rows) {
    for (const auto& [id, name] : rows) {
      ds.Append();
      ds.FieldByName("ID")->SetAsInteger(id);
      ds.FieldByName("Name")->SetAsString(name);
      ds.Post();
    }
  }
};

}  // namespace tarn::testing_support
