// Filters over BLOB columns read the BLOB's content, not its reference: a
// memo compares as its text, a NULL memo as NULL; with or without the
// cursor's own BLOB keeper, alone or after an index-answered condition.
#include <gtest/gtest.h>

#include <optional>

#include "db/expr/expression_filter.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"

namespace tarn::filter_blob_column_test {
namespace {

using namespace testing_support;
namespace T = TEngineDataType;

constexpr int kNotes = 2;

// Holds a cursor and the BLOB keeper that writes its memos; each refers to the other, which fixes
// the order in TearDown.
class FilterBlobColumnTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", T::Integer, T::SubTypeAutoInc), MakeField(kNotes, "Notes", T::Blob, T::SubTypeMemo)},
        {});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    def.BlobBlockSize = 512;
    CreateClosed("T", def);
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("T");
    cursor_->OpenCursor();
    blobs_ = std::make_unique<TCursorBlobs>(*cursor_);
    // Set before the first Add, so the keeper takes part in every append.
    cursor_->SetRecordWriteHooks(blobs_.get());
    // In the order they are added, the records get the IDs 1 to 6 that the cases compare against.
    const char* const kNotesTexts[] = {"the quick fox", nullptr, "dog", "", "fox"};
    for (const char* notes : kNotesTexts) Add(notes ? std::optional<std::string>(notes) : std::nullopt);
    // At 610 characters this memo is longer than one 512-byte BLOB block, and its "fox" stands at
    // the very end.
    Add(std::string(600, 'x') + " and a fox");
  }
  void TearDown() override {
    // The keeper closes while its cursor still exists. The cursor then goes before the keeper
    // object, because it was given a pointer to it as its write hooks.
    blobs_->Close();
    cursor_.reset();
    blobs_.reset();
    TableFilesTest::TearDown();
  }
  void Add(const std::optional<std::string>& notes) {
    std::vector<uint8_t> rec(cursor_->GetRecordSize());
    cursor_->InitNewRecord(rec.data());
    // No value leaves the BLOB untouched, while an empty string opens it and writes zero bytes.
    if (notes) {
      TOpenBlobs& b = blobs_->Blobs();
      b.OpenBlob(kNotes, rec.data(), TBlobMode::Write, false, false);
      b.PutBlob(kNotes, rec.data(), 0, notes->data(), static_cast<int64_t>(notes->size()), false);
    }
    cursor_->AppendRecord(rec.data());
    // The BLOB is freed only after the record it was opened on has been appended.
    blobs_->Blobs().FreeAllBlobs(true);
  }
  std::int32_t CountWith(const std::string& text, TCursorBlobs* blobs) {
    TExpressionFilterOptions options;
    options.Blobs = blobs;
    TCursorFilter* f = AddExpressionFilter(*cursor_, text, options);
    cursor_->ActivateFilter(f);
    const std::int32_t n = cursor_->GetRecordCount();
    cursor_->DropFilter(f);
    return n;
  }

  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TCursorBlobs> blobs_;
};

// Records 1, 5 and 6 contain "fox", so '%fox%' counts 3; with ID >= 3 record 1 falls out and 2
// remain. ID > 4 leaves records 5 and 6, neither of them NULL.
TEST_F(FilterBlobColumnTest, MemoColumnsCompareByTheirText) {
  const struct {
    const char* text;
    std::int32_t count;
  } cases[] = {
      {"Notes LIKE '%fox%'", 3},
      {"Notes = 'dog'", 1},
      {"Notes = NULL", 2},  // the unwritten memo and the empty one
      {"Notes <> NULL AND ID > 4", 2},
      {"ID >= 3 AND Notes LIKE '%fox'", 2},
      {"UPPER(Notes) = 'FOX'", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountWith(c.text, blobs_.get()), c.count) << c.text;
    // With no keeper in the options, the filter's columns make one of their own, and the counts
    // must not change.
    EXPECT_EQ(CountWith(c.text, nullptr), c.count) << c.text << " (own BLOB keeper)";
  }
}

}  // namespace
}  // namespace tarn::filter_blob_column_test
