// TEXTSEARCH filters answered from the full-text index show exactly the
// records of the same filter evaluated record by record (a copy of the table
// whose full-text index covers no field), under locales 0 and 1033: words,
// prefixes, case and accent variants, stop words, words past 60 characters,
// NULL texts, and TEXTSEARCH inside AND, OR and NOT.
#include <gtest/gtest.h>

#include <random>

#include "db/engine/storage/index_descriptor.h"
#include "db/expr/expression_filter.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"

namespace tarn::text_search_filter_test {
namespace {

using namespace testing_support;

// ID is field 1 and is written as a plain 1 below.
constexpr int kName = 2, kNotes = 3, kQty = 4;

// The parameter goes into the table definition as its last argument, so both tables are built
// afresh for each locale.
class TextSearchFilterTest : public TableFilesTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  // It has no destructor of its own, so TearDown closes what it holds. Both objects live on the
  // heap, so the cursor's hook pointer stays good when a TOpened is moved into tables_.
  struct TOpened {
    std::unique_ptr<TDataCursor> cursor;
    std::unique_ptr<TCursorBlobs> blobs;
  };

  void SetUp() override {
    TableFilesTest::SetUp();
    const std::string long_word(70, 'w');
    // The words form groups that differ in case, accent or ending, with accented letters as single
    // bytes. The two long words differ at character 71 alone, so the 50-character prefix below
    // covers both.
    const std::vector<std::string> words = {"Smith", "smith", "SMYTHE", "smile", "brown", "Brown-Fox", "fox",
                                            "the", "quick", "caf\xE9", "CAF\xC9", "cafe", "na\xEFve", "and",
                                            long_word, long_word + "x", "Zo\xEB"};
    for (const char* name : {"Indexed", "Plain"}) {
      TTableDefinition def = MakeDefinition(
          {MakeField(1, "ID", TEngineDataType::Integer), MakeField(kName, "Name", TEngineDataType::String, 0, 40),
           MakeField(kNotes, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo),
           MakeField(kQty, "Qty", TEngineDataType::Integer)},
          {}, 1024, GetParam());
      // The text index definition sits in slot 31. Plain keeps what MakeDefinition gave it and so
      // serves as the reference.
      if (std::string(name) == "Indexed") {
        const int16_t fields[] = {kName, kNotes};
        def.IndexDefs[31] = MakeTextIndex(fields, 2).Data;
      }
      CreateClosed(name, def);
      // Indexed becomes tables_[0] and Plain tables_[1]; the test relies on that order.
      tables_.push_back(Open(name));
    }
    // A fixed seed gives the same records on each run. The draws take remainders of rng() because
    // the results of library distributions may differ between standard libraries.
    std::mt19937 rng(11);
    // Gives 0 to most words, joined by a space or by a comma and a space. An empty result leaves
    // its field NULL below.
    auto pick = [&](int most) {
      std::string text;
      const int n = static_cast<int>(rng() % static_cast<unsigned>(most + 1));
      for (int i = 0; i < n; ++i) {
        if (i) text += rng() % 2 ? " " : ", ";
        text += words[rng() % words.size()];
      }
      return text;
    };
    for (int32_t id = 1; id <= 300; ++id) {
      // Drawn once per ID, outside the loop over the tables, so both get the same values. Two long
      // words would run past 140 characters, hence the cut to 39 for a field of 40.
      const std::string name = pick(2).substr(0, 39), notes = pick(5);
      const int32_t qty = static_cast<int32_t>(rng() % 10);
      for (TOpened& t : tables_) {
        std::vector<uint8_t> rec(t.cursor->GetRecordSize());
        t.cursor->InitNewRecord(rec.data());
        t.cursor->SetFieldValue(1, rec.data(), &id);
        if (!name.empty()) t.cursor->SetFieldValue(kName, rec.data(), name.c_str());
        t.cursor->SetFieldValue(kQty, rec.data(), &qty);
        if (!notes.empty()) {
          TOpenBlobs& b = t.blobs->Blobs();
          b.OpenBlob(kNotes, rec.data(), TBlobMode::Write, false, false);
          b.PutBlob(kNotes, rec.data(), 0, notes.data(), static_cast<int64_t>(notes.size()), false);
        }
        t.cursor->AppendRecord(rec.data());
        // The BLOB was opened against rec, so it is freed after the append and before rec goes out
        // of scope.
        if (!notes.empty()) t.blobs->Blobs().FreeBlob(kNotes, rec.data(), false);
      }
    }
    // Some records go, so that the index answer must leave deleted ones out.
    for (TOpened& t : tables_) {
      std::vector<uint8_t> rec(t.cursor->GetRecordSize());
      // The same IDs have to go from both tables, or the answers would differ. An ID occurs once,
      // so the scan stops at its match and starts again from the beginning for the next.
      for (int32_t id : {5, 77, 150}) {
        t.cursor->SetToBegin();
        while (t.cursor->GetNextRecord(rec.data()) == rrOk) {
          int32_t v = 0;
          t.cursor->GetFieldValue(1, rec.data(), &v);
          if (v == id) {
            t.cursor->DeleteRecord(rec.data());
            break;
          }
        }
      }
    }
  }
  void TearDown() override {
    for (TOpened& t : tables_) {
      // The cursor's hook pointer is cleared before the object it points to is closed and
      // destroyed.
      t.cursor->SetRecordWriteHooks(nullptr);
      t.blobs->Close();
    }
    tables_.clear();
    TableFilesTest::TearDown();
  }
  TOpened Open(const std::string& name) {
    TOpened t;
    t.cursor = std::make_unique<TDataCursor>(db_);
    t.cursor->SetTableName(name);
    t.cursor->Exclusive = true;
    t.cursor->OpenCursor();
    t.blobs = std::make_unique<TCursorBlobs>(*t.cursor);
    t.cursor->SetRecordWriteHooks(t.blobs.get());
    return t;
  }
  // The IDs a filter shows, and its level.
  std::vector<int32_t> Visible(TOpened& t, const std::string& text, TOptimizeLevel& level) {
    // The BLOB object goes along because the text of Notes is kept in a BLOB.
    TCursorFilter* f = AddExpressionFilter(*t.cursor, text, {.Blobs = t.blobs.get()});
    level = f->Level();
    ActivateExpressionFilter(*t.cursor, f);
    std::vector<int32_t> ids;
    std::vector<uint8_t> rec(t.cursor->GetRecordSize());
    t.cursor->SetToBegin();
    while (t.cursor->GetNextRecord(rec.data()) == rrOk) {
      int32_t v = 0;
      t.cursor->GetFieldValue(1, rec.data(), &v);
      ids.push_back(v);
    }
    // The record count under the filter has to agree with the number of records a full walk meets.
    EXPECT_EQ(static_cast<int32_t>(ids.size()), t.cursor->GetRecordCount()) << text;
    // Dropped so that the next text starts on an unfiltered table; f must not be used after this.
    t.cursor->DropFilter(f);
    return ids;
  }

  std::vector<TOpened> tables_;
};

TEST_P(TextSearchFilterTest, IndexAnswerEqualsRecordByRecordAnswer) {
  const std::string long_word(70, 'w');
  struct TCase {
    std::string text;
    bool from_index;  // answered by the full-text index alone
  };
  // Where from_index is false the answers still have to agree, but the level is left unchecked.
  // This covers texts of stop words alone, NOT, and the AND with Qty, which has no index. An OR of
  // two text searches stays with the index, and so does <> FALSE, which means the same as the bare
  // search.
  const std::vector<TCase> cases = {
      {"TEXTSEARCH('smith', Name)", true},
      {"TEXTSEARCH('SMI*', Name)", true},
      {"TEXTSEARCH('sm*', Notes)", true},
      {"TEXTSEARCH('brown fox', Notes)", true},
      {"TEXTSEARCH('fox brown, smith', Notes)", true},
      {"TEXTSEARCH('caf\xE9', Name)", true},
      {"TEXTSEARCH('caf*', Notes)", true},
      {"TEXTSEARCH('CAF\xC9 zo\xEB', Notes)", true},
      {"TEXTSEARCH('" + long_word + "', Notes)", true},
      {"TEXTSEARCH('" + long_word.substr(0, 50) + "*', Notes)", true},
      {"TEXTSEARCH('zzz', Name)", true},
      {"TEXTSEARCH('the smith', Notes)", true},
      {"TEXTSEARCH('the', Name)", false},
      {"TEXTSEARCH('the and', Notes)", false},
      {"TEXTSEARCH('th*', Notes)", false},
      {"TEXTSEARCH('*', Name)", false},
      {"TEXTSEARCH('', Name)", false},
      {"TEXTSEARCH('quick', Name) AND Qty > 3", false},
      {"TEXTSEARCH('fox', Notes) OR TEXTSEARCH('smith', Name)", true},
      {"NOT TEXTSEARCH('fox', Notes)", false},
      {"TEXTSEARCH('fox', Notes) = FALSE", false},
      {"TEXTSEARCH('fox', Notes) <> FALSE", true},
  };
  for (const TCase& c : cases) {
    TOptimizeLevel indexed_level = TOptimizeLevel::None, plain_level = TOptimizeLevel::None;
    const std::vector<int32_t> indexed = Visible(tables_[0], c.text, indexed_level);
    const std::vector<int32_t> plain = Visible(tables_[1], c.text, plain_level);
    // The IDs are compared in the order of the walk, not as sets.
    EXPECT_EQ(indexed, plain) << c.text;
    // Level None shows that Plain took no help from an index; without that check both sides could
    // share one wrong answer.
    EXPECT_EQ(plain_level, TOptimizeLevel::None) << c.text;
    if (c.from_index) {
      EXPECT_EQ(indexed_level, TOptimizeLevel::Full) << c.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, TextSearchFilterTest, ::testing::Values(0, 1033));

}  // namespace
}  // namespace tarn::text_search_filter_test
