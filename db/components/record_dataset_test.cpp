// One engine record shown as a dataset.
#include "db/components/record_dataset.h"

#include "db/components/dataset_test_support.h"

namespace tarn::testing_support {
namespace {

using namespace data;

// Binds one record to two hand-filled images and follows it through reading, moving, reopening, an
// ignored edit, a real edit and a second Bind.
TEST_F(DataSetOverCursorTest, RecordDatasetShowsTheBoundImages) {
  TDataCursor cursor(db_);
  cursor.SetTableName("People");
  cursor.OpenCursor();
  std::vector<uint8_t> current(cursor.GetRecordSize()), old(cursor.GetRecordSize());
  cursor.InitNewRecord(current.data());
  cursor.InitNewRecord(old.data());
  const int32_t id = 7;
  cursor.SetFieldValue(kID, current.data(), &id);
  cursor.SetFieldValue(kName, current.data(), "New");
  cursor.SetFieldValue(kName, old.data(), "Old");

  // Declared after the cursor and the buffers, so it is destroyed before the memory its dataset
  // points to.
  TTarnRecord record;
  record.Bind(&cursor, nullptr, 5, false, current.data(), old.data());
  TTarnRecordDataSet& ds = record.DataSet();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.RecNo(), 5);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "New");
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "Old");
  ds.First();
  ds.Next();
  EXPECT_TRUE(ds.Eof()) << "one record, then the end";
  // Closing leaves the binding in place, so Open works again without another Bind.
  ds.Close();
  ds.Open();

  ds.FieldByName("Name")->SetAsString("ignored");  // browse state: nothing changes, nothing raised
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "New");
  record.BeginEdit();
  EXPECT_TRUE(record.IsEditing());
  ds.FieldByName("Name")->SetAsString("Event");
  record.EndEdit();
  EXPECT_FALSE(record.IsEditing());
  char name[21] = {};
  cursor.GetFieldValue(kName, current.data(), name);
  EXPECT_STREQ(name, "Event") << "edits go straight into the engine's image";

  // The image is changed through the cursor, not through a field. The dataset is still open, so
  // this Bind takes the refresh path, which must show the new name and move the record number from
  // 5 to 6.
  cursor.SetFieldValue(kName, current.data(), "Rebound");
  record.Bind(&cursor, nullptr, 6, false, current.data(), old.data());
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Rebound");
  EXPECT_EQ(ds.RecNo(), 6);
  ds.Close();
  cursor.CloseCursor();
}

}  // namespace
}  // namespace tarn::testing_support
