// Keys an append keeps for its table's non-unique indexes inside a
// transaction whose record writes are journalled (one the caller started,
// with no unjournalled writer): an append that a later unique index refuses
// takes back the key it kept, and the others reach the index at the commit;
// an insert of kept keys that fails part-way bars every commit until the
// transaction is rolled back, and the rollback leaves the table as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine/core/test_error_of.h"
#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/table/cursor_test_support.h"
#include "db/table/put_off_keys.h"

namespace tarn::testing_support {
namespace {

// Inserts the first key of a batch, then fails, as a batch whose read of a
// later index page fails does.
class THalfInsertCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;
  void InsertSortedKeys(const TActiveIndex& index, const TKeptKey* keys, std::size_t count) override {
    if (count > 0) InsertIndexKey(index, keys[0].Key, keys[0].RecordNo);
    RaiseError(TARN_READERR);
  }
};

class CursorPutOffKeysTest : public TableFilesTest {
 protected:
  static constexpr int kId = 1, kName = 2, kCode = 3;
  static constexpr uint8_t kByName = 1;

  // ByName (non-unique) comes before ByCode (unique): a record ByCode
  // refuses has had its ByName key kept.
  void MakeTable() {
    const std::vector<TFieldDescriptor> fields = {MakeField(kId, "ID", TEngineDataType::Integer),
                                                  MakeField(kName, "Name", TEngineDataType::String, 0, 20),
                                                  MakeField(kCode, "Code", TEngineDataType::Integer)};
    CreateClosed("T", MakeDefinition(fields, {{"ByName", {kName}, false}, {"ByCode", {kCode}, true}}));
  }

  static void Open(TDataCursor& c) {
    c.SetTableName("T");
    c.OpenCursor();
  }

  // Appends the record of id, named after id mod 3, with code `code`.
  static void Append(TDataCursor& c, int32_t id, int32_t code) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    const std::string name = "n" + std::to_string(id % 3);
    c.SetFieldValue(kId, rec.data(), &id);
    c.SetFieldValue(kName, rec.data(), name.c_str());
    c.SetFieldValue(kCode, rec.data(), &code);
    c.AppendRecord(rec.data(), {.PositionOnNew = false});
  }

  // Records reached through ByName by a cursor of its own.
  int WalkByName() {
    std::unique_ptr<TDataCursor> c = OpenTableCursor(db_, "T", false);
    c->SetActiveIndex(kByName);
    std::vector<uint8_t> rec(c->GetRecordSize());
    int walked = 0;
    c->SetToBegin();
    while (c->GetNextRecord(rec.data()) == rrOk) ++walked;
    return walked;
  }
};

TEST_F(CursorPutOffKeysTest, ARefusedAppendTakesBackTheKeyItKept) {
  MakeTable();
  {
    TDataCursor c(db_);
    Open(c);
    db_->StartTransaction(nullptr);
    ASSERT_TRUE(c.Table()->InTransaction());
    ASSERT_EQ(c.Table()->GetUnjournalledWriter(), nullptr);
    c.PutOffKeys(true);
    for (int32_t id = 1; id <= 20; ++id) Append(c, id, id);
    EXPECT_EQ(c.PutOffKeyCount(), 20u);
    EXPECT_EQ(ErrorOf([&] { Append(c, 21, 5); }), TARN_KEYVIOL);
    EXPECT_EQ(c.PutOffKeyCount(), 20u);
    for (int32_t id = 21; id <= 30; ++id) Append(c, id, id);
    EXPECT_EQ(c.PutOffKeyCount(), 30u);
    c.PutOffKeys(false);
    EXPECT_EQ(c.PutOffKeyCount(), 0u);
    db_->CommitTransaction(false, true);
    c.CloseCursor();
  }
  EXPECT_EQ(WalkByName(), 30);
  EXPECT_EQ(VerificationFindings(db_, "T"), std::vector<std::string>{});
}

TEST_F(CursorPutOffKeysTest, AFailedInsertOfKeptKeysBarsTheCommitUntilTheRollback) {
  MakeTable();
  {
    TDataCursor c(db_);
    Open(c);
    for (int32_t id = 1; id <= 5; ++id) Append(c, id, id);
    c.CloseCursor();
  }
  {
    THalfInsertCursor c(db_);
    Open(c);
    db_->StartTransaction(nullptr);
    c.PutOffKeys(true);
    for (int32_t id = 6; id <= 25; ++id) Append(c, id, id);
    EXPECT_EQ(ErrorOf([&] { c.InsertPutOffKeys(); }), TARN_READERR);
    EXPECT_EQ(ErrorOf([&] { db_->CommitTransaction(false, true); }), TARN_INDEXCORRUPT);
    EXPECT_TRUE(db_->InTransaction);
    c.DropPutOffKeys();
    db_->RollbackTransaction();
    c.PutOffKeys(false);
    c.CloseCursor();
  }
  // The next transaction commits.
  {
    TDataCursor c(db_);
    Open(c);
    db_->StartTransaction(nullptr);
    Append(c, 6, 6);
    db_->CommitTransaction(false, true);
    c.CloseCursor();
  }
  EXPECT_EQ(WalkByName(), 6);
  EXPECT_EQ(VerificationFindings(db_, "T"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarn::testing_support
