// Secondary indexes built from sorted keys: for a table of index kinds
// (ascending, descending, case-insensitive with compression, two fields with
// one descending, unique, locale-ordered strings) over 3,000 records, some
// deleted, on small pages, the tree has sound levels, links, separators and
// counts, its leaves hold every live record's key in key order, and it keeps
// working under later appends and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/engine/core/engine_error_exception.h"
#include "db/engine/text/locale_services.h"
#include "db/table/bulk_append.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;
using TEntry = std::pair<std::vector<uint8_t>, int32_t>;

class IndexBulkBuildTest : public TableFilesTest {
 public:
  std::unique_ptr<TDataCursor> OpenCursor() {
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName("T");
    c->Exclusive = true;
    c->OpenCursor();
    return c;
  }
  static std::vector<TFieldDescriptor> Fields() {
    std::vector<TFieldDescriptor> f = {MakeField(1, "Name", T::String, 0, 20), MakeField(2, "Qty", T::Integer),
                                       MakeField(3, "Serial", T::Integer)};
    ComputeFieldOffsets(f);
    return f;
  }
  // Record i: a name from a small set in mixed case (many repeats, some
  // null), a quantity with repeats (some null), a serial unique to it.
  static void Fill(TDataCursor& c, int32_t from, int32_t to) {
    static const char* names[] = {"apple", "Apple", "BANANA", "cherry", "\xC4pfel", "zebra", "Zeta", "mango"};
    for (int32_t i = from; i < to; ++i) {
      TRecordImage r(c);
      if (i % 17 != 0) r.SetText(1, std::string(names[(i * 7) % 8]) + std::to_string(i % 23));
      if (i % 13 != 0) r.SetInt(2, (i * 7919) % 500 - 250);
      r.SetInt(3, (i * 7919) % 100003);
      c.AppendRecord(r.data());
    }
  }
  static void DeleteEvery(TDataCursor& c, int step) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SelectIndex(kPhysicalOrder);
    for (int32_t n = 1; n <= c.GetPhysicalRecordCount(); n += step) {
      c.GoToPhysicalRecord(n);
      if (c.GetCurRecord(rec.data(), false) == rrOk) c.DeleteRecord(rec.data(), false);
    }
  }
  // Every live record's key under the active index with its number, in key order.
  static std::vector<TEntry> Expected(TDataCursor& c) { return KeysOfRecords(c); }
};

TEST_F(IndexBulkBuildTest, BuiltTreeIsSoundOrderedAndKeepsWorking) {
  struct TCase {
    std::string what;
    TIndexSpec spec;
    int32_t locale;
  };
  const std::vector<TCase> cases = {
      {"ascending integer", {"ByQty", {2}, false, false, {}, 0}, 0},
      {"descending integer", {"ByQtyDown", {2}, false, false, {2}, 0}, 0},
      {"case-insensitive string, full compression", {"ByName", {1}, false, true, {}, icFull}, 0},
      {"string then descending integer, leading-byte compression",
       {"ByNameQty", {1, 2}, false, false, {2}, icDuplicateByte},
       0},
      {"unique integer, trailing-byte compression", {"BySerial", {3}, true, false, {}, icTrailingByte}, 0},
      {"unique descending integer, a key shorter than the sort prefix",
       {"BySerialDown", {3}, true, false, {3}, 0},
       0},
      {"locale-ordered string", {"ByNameLocale", {1}, false, true, {}, 0}, 1031},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    if (t.locale != 0 && !IsLocaleInstalled(t.locale)) continue;
    TearDown();
    SetUp();
    CreateClosed("T", MakeDefinition(Fields(), {}, 512, t.locale));
    auto c = OpenCursor();
    Fill(*c, 1, 3001);
    DeleteEvery(*c, 5);
    ASSERT_TRUE(c->BuildSecondaryIndex(MakeIndex(t.spec, Fields()), nullptr));
    ASSERT_EQ(c->GetIndexCount(), 1);
    c->SetActiveIndex(1);
    TTreeChecker checker(*c);
    EXPECT_EQ(checker.Check(Expected(*c)), "");
    EXPECT_GE(checker.Depth(), 3u);
    // Appends split the packed leaves; deletes empty some of them.
    Fill(*c, 3001, 3401);
    DeleteEvery(*c, 3);
    c->SetActiveIndex(1);
    EXPECT_EQ(checker.Check(Expected(*c)), "");
  }
}

TEST_F(IndexBulkBuildTest, EmptyTableGetsAnEmptyIndex) {
  CreateClosed("T", MakeDefinition(Fields(), {}, 512));
  auto c = OpenCursor();
  ASSERT_TRUE(c->BuildSecondaryIndex(MakeIndex({"ByQty", {2}, false, false, {}, 0}, Fields()), nullptr));
  c->SetActiveIndex(1);
  EXPECT_EQ(c->GetRootPage(), 0);
  Fill(*c, 1, 50);
  c->SetActiveIndex(1);
  TTreeChecker checker(*c);
  EXPECT_EQ(checker.Check(Expected(*c)), "");
}

// A bulk append told that its records come in the primary index's order
// loads that index as it writes them, keeping no keys: the tree is as sound
// as one built from sorted keys, whatever the key's compression (the keys
// it packs are copies of the one before); records out of order raise the
// index's corrupt error instead of making a wrong tree.
TEST_F(IndexBulkBuildTest, RecordsAppendedInPrimaryKeyOrderLoadTheIndexAsTheyAreWritten) {
  struct TCase {
    std::string what;
    TIndexSpec primary;
    bool reversed;  // the records handed over against the key order
    bool raises;
  };
  const std::vector<TCase> cases = {
      {"case-insensitive string, full compression", {"", {1, -1}, true, true, {}, icFull}, false, false},
      {"descending integer, no compression", {"", {3, -1}, true, false, {3}, 0}, false, false},
      {"integer, leading-byte compression", {"", {2, -1}, true, false, {}, icDuplicateByte}, false, false},
      {"integer handed over in reverse", {"", {2, -1}, true, false, {}, 0}, true, true},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    TTableDefinition def = MakeDefinition(Fields(), {}, 512);
    def.IndexDefs[0] = MakeIndex(t.primary, Fields()).Data;
    CreateClosed("T", def);
    auto c = OpenCursor();
    c->SetActiveIndex(0);
    // The records sorted by their keys without a RecordID (equal keys in the
    // order made, as the RecordIDs they take will go).
    std::vector<std::vector<uint8_t>> records;
    {
      TDataCursor& maker = *c;
      struct TRow {
        std::vector<uint8_t> Key, Record;
      };
      std::vector<TRow> rows;
      static const char* names[] = {"apple", "Apple", "BANANA", "cherry", "zebra", "Zeta", "mango"};
      for (int32_t i = 1; i <= 3000; ++i) {
        TRecordImage r(maker);
        if (i % 17 != 0) r.SetText(1, std::string(names[(i * 7) % 7]) + std::to_string(i % 23));
        if (i % 13 != 0) r.SetInt(2, (i * 7919) % 500 - 250);
        r.SetInt(3, (i * 7919) % 100003);
        TRow row{std::vector<uint8_t>(maker.GetKeyLength()), std::vector<uint8_t>(r.data(), r.data() + maker.GetRecordSize())};
        maker.BuildKey(row.Record.data(), row.Key.data());
        rows.push_back(std::move(row));
      }
      std::stable_sort(rows.begin(), rows.end(), [&](const TRow& a, const TRow& b) {
        return maker.CompareKeys(a.Key.data(), b.Key.data(), maker.GetKeyLength()) < 0;
      });
      if (t.reversed) std::reverse(rows.begin(), rows.end());
      for (TRow& row : rows) records.push_back(std::move(row.Record));
    }
    ASSERT_TRUE(TBulkAppend::Usable(*c));
    auto load = [&] {
      TBulkAppend bulk(*c, {.ComputeHash = false, .NoUniqueCheck = true, .PrimaryInOrder = true});
      for (auto& r : records) bulk.Append(r.data());
      bulk.Finish();
    };
    if (t.raises) {
      try {
        load();
        ADD_FAILURE() << "no error";
      } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), TARN_INDEXCORRUPT);
      }
      continue;
    }
    load();
    c->Resync();
    c->SetActiveIndex(0);
    EXPECT_EQ(c->GetTableRecordCount(), 3000);
    TTreeChecker checker(*c);
    EXPECT_EQ(checker.Check(Expected(*c)), "");
    EXPECT_GE(checker.Depth(), 3u);
  }
}

}  // namespace
}  // namespace tarn::testing_support
