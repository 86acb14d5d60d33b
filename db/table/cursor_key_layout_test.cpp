// RecordIDKeyOffsets against BuildKey: for a table of index key layouts the
// offsets it answers are exactly the bytes where keys built from one record
// under two RecordIDs differ, and hold the RecordID's key bytes; a layout
// with a value given at the append (an auto-increment field, the hash) is
// refused.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/engine/text/key_bytes.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

class KeyLayoutTest : public TableFilesTest {};

TEST_F(KeyLayoutTest, RecordIDOffsetsAreWhereBuildKeyWritesIt) {
  struct TCase {
    std::string what;
    TIndexSpec spec;
    bool refused;
  };
  const std::vector<TCase> cases = {
      {"RecordID alone", {"ByID", {-1}, true}, false},
      {"RecordID first", {"IDName", {-1, 1}, true}, false},
      {"RecordID between fields", {"NameIDQty", {1, -1, 2}, true}, false},
      {"non-unique: trailing record number", {"ByQty", {2, 1}}, false},
      {"non-unique with a RecordID field too", {"QtyID", {2, -1}}, false},
      {"descending field before RecordID", {"QtyDescID", {2, -1}, true, false, {2}}, false},
      {"auto-increment field", {"BySerial", {3}, true}, true},
      {"auto-increment after RecordID", {"IDSerial", {-1, 3}}, true},
      {"the hash", {"ByHash", {-1, -2}, true}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TFieldDescriptor> fields = {MakeField(1, "Name", T::String, 0, 20), MakeField(2, "Qty", T::Integer),
                                            MakeField(3, "Serial", T::Integer, T::SubTypeAutoInc)};
    const std::string table = "T" + c.spec.Name;
    Close(Create(table, MakeDefinition(fields, {c.spec})));
    {
      TDataCursor cursor(db_);
      cursor.SetTableName(table);
      cursor.Exclusive = true;
      cursor.OpenCursor();
      cursor.SetActiveIndex(1);
      const std::optional<std::vector<uint16_t>> offsets = cursor.RecordIDKeyOffsets();
      EXPECT_EQ(!offsets.has_value(), c.refused);
      if (offsets) {
        // Every byte of the two IDs' key forms differs, so the keys differ
        // in exactly the bytes that hold the RecordID.
        constexpr int32_t kFirst = 0x11223344, kSecond = 0x55667788;
        TRecordImage r(cursor);
        r.SetText(1, "pear").SetInt(2, -77).SetInt(3, 9);
        const std::vector<uint8_t> first = r.SetRecordID(kFirst).Key();
        const std::vector<uint8_t> second = r.SetRecordID(kSecond).Key();
        std::set<std::size_t> expected, differing;
        uint8_t id_bytes[4];
        IntegerToKeyBytes(kFirst, id_bytes);
        for (const uint16_t at : *offsets) {
          ASSERT_LE(at + 4u, first.size());
          for (std::size_t b = 0; b < 4; ++b) {
            expected.insert(at + b);
            EXPECT_EQ(first[at + b], id_bytes[b]) << "offset " << at;
          }
        }
        for (std::size_t b = 0; b < first.size(); ++b)
          if (first[b] != second[b]) differing.insert(b);
        EXPECT_EQ(differing, expected);
        EXPECT_FALSE(expected.empty());
      }
      cursor.CloseCursor();
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support
