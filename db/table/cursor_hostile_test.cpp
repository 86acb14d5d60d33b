// Damaged table files met by the cursor: index pages claiming more entries
// than fit, a root page of a leaf's kind, leaf links that loop, and a
// free-record list head past the file.  Each is reported with its corrupt
// error and nothing is written.
#include <gtest/gtest.h>

#include <functional>

#include "db/engine/codec/le_bytes.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

constexpr std::size_t kPageBase = 512 + 0x6000;
constexpr std::size_t kPage = 1024;

class CursorHostileTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    CreateClosed("T", MakeDefinition({MakeField(1, "Qty", T::Integer)}, {}));
    auto c = Open();
    for (int32_t i = 0; i < 300; ++i) {
      std::vector<uint8_t> rec(c->GetRecordSize());
      c->SetFieldValue(1, rec.data(), &i);
      c->AppendRecord(rec.data());
    }
  }
  std::unique_ptr<TDataCursor> Open() {
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName("T");
    c->OpenCursor();
    return c;
  }
  std::size_t PageAt(int32_t n) const { return kPageBase + static_cast<std::size_t>(n - 1) * kPage; }
  int32_t Root() { return static_cast<int32_t>(GetLE32(&ReadFile("T.idx")[34])); }
  // The first leaf of the primary index (entry 1 of the root).
  int32_t FirstLeaf() {
    const std::vector<uint8_t> idx = ReadFile("T.idx");
    const std::size_t root = PageAt(Root());
    // Root entries: key (5 bytes), child page, count.
    return static_cast<int32_t>(GetLE32(&idx[root + 13 + 5]));
  }
};

TEST_F(CursorHostileTest, DamagedFilesAreReportedAndLeftAlone) {
  struct TCase {
    std::string what;
    std::function<void()> damage;
    uint16_t code;
  };
  const std::vector<TCase> cases = {
      {"root of a leaf's kind", [&] { Patch("T.idx", PageAt(Root()), {pkLeaf}); }, TARN_INDEXCORRUPT},
      {"entries over capacity", [&] { Patch("T.idx", PageAt(FirstLeaf()) + 1, {0x60, 0xEA}); }, TARN_INDEXCORRUPT},
      {"leaf link looping back",
       [&] {
         const int32_t first = FirstLeaf();
         const std::vector<uint8_t> idx = ReadFile("T.idx");
         const int32_t second = static_cast<int32_t>(GetLE32(&idx[PageAt(first) + 7]));
         std::vector<uint8_t> link(4);
         PutLE32(link.data(), static_cast<uint32_t>(first));
         Patch("T.idx", PageAt(second) + 7, link);
       },
       TARN_INDEXCORRUPT},
      // The data file's open check refuses such a header before any read.
      {"free-record head past the file", [&] { Patch("T.dat", 25, {0xE7, 0x03, 0, 0}); }, TARN_HEADERCORRUPT},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    t.damage();
    const std::vector<uint8_t> dat = ReadFile("T.dat"), idx = ReadFile("T.idx");
    const uint16_t code = ErrorOf([&] {
      auto c = Open();
      std::vector<uint8_t> rec(c->GetRecordSize());
      for (int i = 0; i < 1000 && c->GetNextRecord(rec.data()) == rrOk; ++i) {
      }
      c->ClearRecordBuffer(rec.data());
      c->AppendRecord(rec.data());
    });
    EXPECT_EQ(code, t.code);
    EXPECT_EQ(ReadFile("T.dat"), dat);
    EXPECT_EQ(ReadFile("T.idx"), idx);
  }
}

}  // namespace
}  // namespace tarn::testing_support
