// Records a new unique index refuses leave the table as a delete takes them:
// their BLOB chains are freed and their slots keep the BLOB stamps, so the
// table verifies clean and the chains are reused.
#include "db/table/maintenance_test_support.h"

namespace tarn::testing_support {
namespace {

class CursorIndexDropTest : public MaintenanceTest {};

TEST_F(CursorIndexDropTest, RefusedRecordsFreeTheirBlobsAsADeleteDoes) {
  MakeTable("T");
  int64_t blob_blocks = 0;
  {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int i = 1; i <= 6; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = i % 2;  // records 3 to 6 repeat an amount
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      SetNotes(*o, rec.data(), std::string(900, 'a' + static_cast<char>(i)));
      c.AppendRecord(rec.data());
    }
    blob_blocks = c.Table()->GetBlobBlockCount();
    c.SetDataLostHandler([](TDataLossCause, const std::string&, bool& stop, bool& go) {
      stop = true;
      go = true;
    });
    TIndexDescriptor d;
    d.SetName("UAmount");
    d.SetFieldNumber(1, kAmount);
    d.Data[TIndexDescriptor::kUnique] = 1;
    c.AddSecondaryIndex(d);
    EXPECT_EQ(c.GetRecordCount(), 2);
    // Four records' chains are free again: new memos take them.
    for (int i = 7; i <= 10; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = i;
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      SetNotes(*o, rec.data(), std::string(900, 'z'));
      c.AppendRecord(rec.data());
    }
    EXPECT_EQ(c.Table()->GetBlobBlockCount(), blob_blocks);
  }
  TDataCursor c(db_);
  c.SetTableName("T");
  c.Exclusive = true;
  std::vector<std::string> lines;
  c.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(c.RepairTable({.VerifyOnly = true}));
  EXPECT_EQ(lines.size(), 2u);  // start and end only
}

}  // namespace
}  // namespace tarn::testing_support
