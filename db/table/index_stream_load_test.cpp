// An index loaded bottom-up from its sorted keys (built for a table with
// records) is a sound tree of every record under each packing, in a plain
// and in an encrypted table: its pages are filled until the next key would
// overfill them, their packing worked out once they may not fit unpacked,
// and later appends go on from the packing the load left.  The records come
// by appends that do not land on them (a run of appends put off until
// something reads the table), as a statement's inserts come.  Keys that
// share long prefixes, end in zeros or hardly pack, on small pages, fill
// many leaves and a level above them; the index is read back from the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

struct TStreamLoadCase {
  const char* what;
  uint8_t compression;  // 0 none, 1 duplicate bytes, 2 trailing bytes, 3 both
  bool encrypted;
};

void PrintTo(const TStreamLoadCase& k, std::ostream* os) { *os << k.what; }

class IndexStreamLoadTest : public TableFilesTest, public ::testing::WithParamInterface<TStreamLoadCase> {
 protected:
  static constexpr int kId = 1, kName = 2, kRows = 700, kAppended = 150;

  // Names that pack well (short, or sharing long prefixes: keys ending in
  // zero bytes or starting as the key before) and names of 39 letters that
  // hardly pack at all, so that a page holds as many keys as its packing
  // allows and no more.
  static std::string NameOf(uint32_t value) {
    char head[16];
    std::snprintf(head, sizeof head, "n%04u", value % 1000u);
    if (value % 4 == 0) return head;
    if (value % 4 == 1) return std::string(head) + std::string(4 + value % 32, static_cast<char>('a' + value % 7));
    std::string name;
    for (uint32_t v = value; name.size() < 39; v = v * 1103515245u + 12345u) name += static_cast<char>('a' + (v >> 16) % 26);
    return name;
  }
};

TEST_P(IndexStreamLoadTest, AnIndexLoadedFromItsSortedKeysHoldsEveryRecordUnderItsPacking) {
  const TStreamLoadCase& k = GetParam();
  std::vector<TFieldDescriptor> fields = {MakeField(kId, "ID", TEngineDataType::Integer),
                                          MakeField(kName, "Name", TEngineDataType::String, 0, 40)};
  TTableDefinition def = MakeDefinition(fields, {});
  if (k.encrypted) {
    def.Encrypted = true;
    def.Password = "Secret";
    session_->AddPassword("Secret");
  }
  CreateClosed("Loaded", def);
  {
    std::unique_ptr<TDataCursor> c = OpenTableCursor(db_, "Loaded", true);
    std::mt19937 rng(20261216u);
    std::vector<uint8_t> rec(c->GetRecordSize());
    for (int32_t id = 1; id <= kRows; ++id) {
      c->InitNewRecord(rec.data());
      c->SetFieldValue(kId, rec.data(), &id);
      c->SetFieldValue(kName, rec.data(), NameOf(rng()).c_str());
      c->AppendRecord(rec.data(), {.PositionOnNew = false});
    }
    ComputeFieldOffsets(fields);
    ASSERT_TRUE(
        c->BuildSecondaryIndex(MakeIndex({.Name = "ByName", .Fields = {kName}, .Compression = k.compression}, fields),
                               nullptr));
    // Appends then go into the loaded pages by the packing they were left with.
    for (int32_t id = kRows + 1; id <= kRows + kAppended; ++id) {
      c->InitNewRecord(rec.data());
      c->SetFieldValue(kId, rec.data(), &id);
      c->SetFieldValue(kName, rec.data(), NameOf(rng()).c_str());
      c->AppendRecord(rec.data());
    }
    c->CloseCursor();
  }
  sessions_.clear();
  EngineFiles().Clear();
  session_ = NewSession();
  if (k.encrypted) session_->AddPassword("Secret");
  db_ = session_->OpenDataDir("", dir_, {});
  EXPECT_EQ(VerificationFindings(db_, "Loaded"), std::vector<std::string>{});

  std::unique_ptr<TDataCursor> c = OpenTableCursor(db_, "Loaded", true);
  std::vector<uint8_t> rec(c->GetRecordSize());
  c->SelectIndex(1);
  TTreeChecker checker(*c);
  EXPECT_EQ(checker.Check(KeysOfRecords(*c)), "");
  EXPECT_GE(checker.Depth(), 2u);
  // Walked through the cursor, the index gives the names in order.
  c->SelectIndex(1);
  c->SetToBegin();
  std::size_t walked = 0;
  std::string last;
  char name[48] = {};
  while (c->GetNextRecord(rec.data()) == rrOk) {
    std::fill(std::begin(name), std::end(name), 0);
    c->GetFieldValue(kName, rec.data(), name);
    EXPECT_LE(last, std::string(name)) << walked;
    last = name;
    ++walked;
  }
  EXPECT_EQ(walked, static_cast<std::size_t>(kRows + kAppended));
  c->CloseCursor();
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexStreamLoadTest,
                         ::testing::Values(TStreamLoadCase{"NotPacked", 0, false},
                                           TStreamLoadCase{"DuplicateBytes", 1, false},
                                           TStreamLoadCase{"TrailingBytes", 2, false},
                                           TStreamLoadCase{"FullyPacked", 3, false},
                                           TStreamLoadCase{"DuplicateBytesEncrypted", 1, true},
                                           TStreamLoadCase{"TrailingBytesEncrypted", 2, true},
                                           TStreamLoadCase{"FullyPackedEncrypted", 3, true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tarn::testing_support
