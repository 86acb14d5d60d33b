// An exclusive cursor's appends to an empty table, taken as one run whose
// indexes are built when it ends: the records and indexes equal those of the
// per-record way and verify clean, a repeated unique key raises at its own
// append and the run goes on without it, a read in the middle of the run
// sees every key, a transaction's rollback leaves what was there before it,
// and a run that fails to write leaves the table empty with its counters.
#include <gmock/gmock.h>

#include "db/engine/data_directory.h"
#include "db/table/maintenance_test_support.h"
#include "platform/os/write_fault.h"

namespace tarn::testing_support {
namespace {

using ::testing::HasSubstr;

class CursorAppendRunTest : public MaintenanceTest {
 protected:
  // Name of record i: in append order when ascending, else scattered.
  static std::string NameOf(int i, bool ascending) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "n%06d", ascending ? i : (i * 7919) % 100003);
    return buf;
  }
  static int32_t AmountOf(int i) { return (i * 31) % 97; }
  // Appends records from..to to table name; the error code of each refused one.
  std::vector<std::pair<int, uint16_t>> Append(TDataCursor& c, int from, int to, bool ascending, bool position_on_new,
                                               const std::function<std::string(int)>& name = {}) {
    std::vector<std::pair<int, uint16_t>> refused;
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int i = from; i <= to; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = AmountOf(i);
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), (name ? name(i) : NameOf(i, ascending)).c_str());
      const uint16_t code = ErrorOf([&] { c.AppendRecord(rec.data(), {.PositionOnNew = position_on_new}); });
      if (code != 0) refused.push_back({i, code});
    }
    return refused;
  }
  bool VerifiesClean(const std::string& name) {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.Exclusive = true;
    return c.RepairTable({.VerifyOnly = true});
  }
};

TEST_F(CursorAppendRunTest, RecordsAndIndexesEqualThoseOfThePerRecordWay) {
  for (const bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending names" : "scattered names");
    MakeTable("D", {.Notes = false});
    MakeTable("P", {.Notes = false});
    {
      auto d = OpenT("D");
      auto p = OpenT("P");
      EXPECT_TRUE(Append(*d->cursor, 1, 3000, ascending, false).empty());
      EXPECT_TRUE(Append(*p->cursor, 1, 3000, ascending, true).empty());
      EXPECT_EQ(d->cursor->GetTableRecordCount(), 3000);
    }
    EXPECT_EQ(Rows("D").size(), 3000u);
    EXPECT_EQ(Rows("D"), Rows("P"));
    ExpectIndexesMatch("D");
    ExpectIndexesMatch("P");
    EXPECT_TRUE(VerifiesClean("D"));
    db_->DeleteTable("D");
    db_->DeleteTable("P");
  }
}

TEST_F(CursorAppendRunTest, ARepeatedUniqueKeyRaisesAtItsAppendAndTheRunGoesOn) {
  // Record 600 repeats record 300's name: before and after the keys fall out
  // of ascending order.
  for (const bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending names" : "scattered names");
    MakeTable("T", {.Notes = false});
    {
      auto o = OpenT("T");
      TDataCursor& c = *o->cursor;
      auto name = [&](int i) { return NameOf(i == 600 ? 300 : i, ascending); };
      EXPECT_TRUE(Append(c, 1, 599, ascending, false, name).empty());
      std::vector<uint8_t> rec(c.GetRecordSize());
      c.InitNewRecord(rec.data());
      c.SetFieldValue(kName, rec.data(), name(600).c_str());
      try {
        c.AppendRecord(rec.data(), {.PositionOnNew = false});
        ADD_FAILURE() << "no key violation";
      } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), TARN_KEYVIOL);
        EXPECT_THAT(std::string(e.what()), HasSubstr("Duplicate key found in the index 'ByName' of the table 'T'"));
      }
      EXPECT_TRUE(Append(c, 601, 1000, ascending, false, name).empty());
      EXPECT_EQ(c.GetTableRecordCount(), 999);
    }
    const std::vector<TRow> rows = Rows("T");
    ASSERT_EQ(rows.size(), 999u);
    // The refused record took no RecordID.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, static_cast<int32_t>(i + 1));
    ExpectIndexesMatch("T");
    EXPECT_TRUE(VerifiesClean("T"));
    db_->DeleteTable("T");
  }
}

TEST_F(CursorAppendRunTest, AReadInTheMiddleOfTheRunSeesEveryKey) {
  MakeTable("T", {.Notes = false});
  {
    auto o = OpenT("T");
    TDataCursor& c = *o->cursor;
    EXPECT_TRUE(Append(c, 1, 800, false, false).empty());
    c.SelectIndex(2);  // ByName
    std::vector<uint8_t> key(c.GetRecordSize()), rec(c.GetRecordSize());
    for (const int i : {1, 400, 800}) {
      c.InitNewRecord(key.data());
      c.SetFieldValue(kName, key.data(), NameOf(i, false).c_str());
      EXPECT_TRUE(c.Find(key.data(), rec.data(), {})) << i;
      int32_t amount = 0;
      c.GetFieldValue(kAmount, rec.data(), &amount);
      EXPECT_EQ(amount, AmountOf(i));
    }
    EXPECT_EQ(c.GetRecordCount(), 800);
    // The table is no longer empty: these go the per-record way.
    EXPECT_TRUE(Append(c, 801, 1200, false, false).empty());
    EXPECT_THAT(Append(c, 1201, 1201, false, false, [](int) { return NameOf(5, false); }),
                ::testing::ElementsAre(std::pair<int, uint16_t>{1201, TARN_KEYVIOL}));
  }
  EXPECT_EQ(Rows("T").size(), 1200u);
  ExpectIndexesMatch("T");
  EXPECT_TRUE(VerifiesClean("T"));
}

TEST_F(CursorAppendRunTest, ARollbackLeavesWhatWasThereBeforeTheTransaction) {
  struct TCase {
    const char* name;
    int before;  // records appended before the transaction starts
  };
  for (const TCase& k : {TCase{"empty", 0}, TCase{"run under way", 500}}) {
    SCOPED_TRACE(k.name);
    MakeTable("T", {.Notes = false});
    {
      auto o = OpenT("T");
      TDataCursor& c = *o->cursor;
      EXPECT_TRUE(Append(c, 1, k.before, false, false).empty());
      db_->StartTransaction(nullptr);
      EXPECT_TRUE(Append(c, k.before + 1, k.before + 700, false, false).empty());
      EXPECT_EQ(c.GetTableRecordCount(), k.before + 700);
      db_->RollbackTransaction();
      EXPECT_EQ(c.GetTableRecordCount(), k.before);
    }
    EXPECT_EQ(Rows("T").size(), static_cast<std::size_t>(k.before));
    ExpectIndexesMatch("T");
    EXPECT_TRUE(VerifiesClean("T"));
    db_->DeleteTable("T");
  }
}

TEST_F(CursorAppendRunTest, AWriteFailingWhileTheRunEndsLeavesTheTableAsItWas) {
  // Write k from the end of the run on fails once; the first is the run's own.
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    ASSERT_LT(k, 40u);
    MakeTable("T", {.Notes = false});
    uint16_t code = 0;
    int32_t count = 0;
    {
      auto o = OpenT("T");
      TDataCursor& c = *o->cursor;
      EXPECT_TRUE(Append(c, 1, 2000, false, false).empty());
      os::SetWriteFault({os::TWriteFaultKind::FailIO, k});
      code = ErrorOf([&] { c.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}}); });
      os::SetWriteFault({});
      count = c.GetTableRecordCount();
    }
    // Either the run failed and left the table empty, or it ended and a later
    // write of the flush failed: the close writes that flush again.
    if (k == 1) {
      EXPECT_EQ(count, 0);
    }
    EXPECT_TRUE(count == 0 || count == 2000) << count;
    EXPECT_EQ(Rows("T").size(), static_cast<std::size_t>(count));
    ExpectIndexesMatch("T");
    EXPECT_TRUE(VerifiesClean("T"));
    if (count == 0) {
      // The counters are as before the run: the records come again as 1..2000.
      {
        auto o = OpenT("T");
        EXPECT_TRUE(Append(*o->cursor, 1, 2000, false, false).empty());
      }
      const std::vector<TRow> rows = Rows("T");
      ASSERT_EQ(rows.size(), 2000u);
      EXPECT_EQ(rows.front().id, 1);
      EXPECT_EQ(rows.back().id, 2000);
      ExpectIndexesMatch("T");
    }
    db_->DeleteTable("T");
    if (code == 0) break;
  }
}

}  // namespace
}  // namespace tarn::testing_support
