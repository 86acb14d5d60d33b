// Trees a peer sends: the tree of every kind of filter text a client compiles
// is accepted and passes the records the text passes; a tree that reads but
// does not fit (too few arguments, a wrong kind or type, a lying partial
// length, a result that is not Boolean) is refused with 11308 before anything
// evaluates it.
#include <gtest/gtest.h>

#include <functional>

#include "db/engine/test_error_of.h"
#include "db/expr/exp_serialize.h"
#include "db/expr/exp_tree.h"
#include "db/expr/expression_filter.h"
#include "db/table/cursor_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

// A test starts with a cursor open on table T and twelve records: names repeat every six, and Qty
// runs from 0 to 9 and then 0 and 1. The helpers turn a filter text into wire bytes, add such
// bytes as a filter and count what a filter passes.
class ReceivedTreeTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    TFieldDescriptor id = MakeField(1, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc);
    TTableDefinition def = MakeDefinition(
        {id, MakeField(2, "Name", TEngineDataType::String, 0, 20), MakeField(3, "Qty", TEngineDataType::Integer)},
        {{"ByName", {2}, false, false, {}, 0}});
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    CreateClosed("T", def);
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("T");
    cursor_->OpenCursor();
    const char* names[] = {"Smith", "smith", "Smythe", "", "Brown", "Baker"};
    std::vector<std::uint8_t> rec(cursor_->GetRecordSize());
    for (std::int32_t i = 0; i < 12; ++i) {
      cursor_->InitNewRecord(rec.data());
      // Records 3 and 9 are given no name, so the IFNULL and COALESCE texts have records to act
      // on.
      if (names[i % 6][0] != '\0') cursor_->SetFieldValue(2, rec.data(), names[i % 6]);
      std::int32_t qty = i % 10;
      cursor_->SetFieldValue(3, rec.data(), &qty);
      cursor_->AppendRecord(rec.data());
    }
  }
  void TearDown() override {
    // The cursor works on db_, so it goes before the base fixture's own teardown runs.
    cursor_.reset();
    TableFilesTest::TearDown();
  }
  // Compiles the text by adding it as a filter, writes that filter's tree and drops the filter
  // again. The refusal test depends on the drop when it expects a FilterCount of 0.
  std::vector<std::uint8_t> Wire(const std::string& text) {
    TCursorFilter* f = AddExpressionFilter(*cursor_, text);
    std::vector<std::uint8_t> bytes;
    f->WireTree(bytes, kCurrentEngineVersion);
    cursor_->DropFilter(f);
    return bytes;
  }
  // Uses the filter up: f is dropped after the count and must not be touched again.
  std::int32_t Count(TCursorFilter* f) {
    cursor_->ActivateFilter(f);
    const std::int32_t n = cursor_->GetRecordCount();
    cursor_->DropFilter(f);
    return n;
  }
  TCursorFilter* AddWire(const std::vector<std::uint8_t>& bytes) {
    return AddSerializedFilter(*cursor_, bytes, kCurrentEngineVersion, {});
  }

  std::unique_ptr<TDataCursor> cursor_;
};

// The expected count comes from the text's own filter, not from a fixed number. For Qty BETWEEN 2
// AND 4 AND Name LIKE 'Sm%' only record 2 (Smythe, 2) passes, since record 3 has no name and
// record 4 is Brown, so the received filter must count 1 too.
TEST_F(ReceivedTreeTest, TheTreeOfEveryKindOfFilterTextIsAcceptedAndPassesWhatTheTextPasses) {
  const char* const texts[] = {
      "CONCAT(Name, 'x') = 'Smithx'",
      "REPEAT(Name, 2) = 'SmithSmith'",
      "Qty BETWEEN 2 AND 4 AND Name LIKE 'Sm%'",
      "Name IN ('Smith', 'Brown') OR Qty NOT IN (1, 2)",
      "Name = 'Sm*'",
      "UPPER(Name) = 'SMITH' AND LOWER(Name) <> 'x'",
      "SUBSTRING(Name FROM 2 FOR 2) = 'mi'",
      "TRIM(BOTH 'S' FROM Name) = 'mith'",
      "CASE WHEN Qty > 5 THEN 1 WHEN Qty > 2 THEN 2 ELSE 0 END = 2",
      "CASE Qty WHEN 1 THEN 'one' END = 'one'",
      "NULLIF(Qty, 3) IS NULL",
      "IF(Qty > 2 THEN 'a' ELSE 'b') = 'a'",
      "IFNULL(Name THEN 'none' ELSE Name) = 'none'",
      "COALESCE(Name, 'none') = 'none'",
      "CAST(Qty AS VARCHAR(5)) = '3'",
      "ROUND(Qty / 3, 1) > 1 AND ABS(-Qty) < 8 AND MOD(Qty, 3) = 0",
      "NOT (Qty > 3) AND POSITION('i' IN Name) > 0",
      "LEFT(Name, 2) = 'Sm' AND LENGTH(Name) = 5 AND Name + '!' = 'Smith!'",
      "REPLACE('S' WITH 'Z' IN Name) = 'Zmith' OR OCCURS('h' IN Name) = 1",
      "EXTRACT(YEAR FROM CURRENT_DATE) > 2000 AND POWER(Qty, 2) >= 0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TCursorFilter* local = AddExpressionFilter(*cursor_, text);
    const std::int32_t expected = Count(local);
    TCursorFilter* received = nullptr;
    EXPECT_EQ(ErrorOf([&] { received = AddWire(Wire(text)); }), 0);
    // A refused tree leaves received null; the guard lets the loop go on to the next text.
    if (received != nullptr) EXPECT_EQ(Count(received), expected);
  }
}

TEST_F(ReceivedTreeTest, ATreeThatDoesNotFitIsRefusedBeforeItRuns) {
  struct TCase {
    const char* what;
    const char* text;
    std::function<void(TExpToken&)> damage;
  };
  // The function node on the left of the root comparison.
  auto call = [](TExpToken& root) -> TExpToken& { return *root.Left; };
  // The damage is aimed at the check behind the wire reader. CONCAT with one argument still reads,
  // as the reader sets no count for a function, but CheckArguments then finds too few. The root
  // given type 6 keeps a fitting shape and differs only from the type the verifier gives it.
  const TCase cases[] = {
      {"CONCAT without its second argument", "CONCAT(Name, 'x') = 'Smithx'",
       [&](TExpToken& t) { call(t).Arguments.pop_back(); }},
      {"REPEAT without its count", "REPEAT(Name, 2) = 'SmithSmith'",
       [&](TExpToken& t) { call(t).Arguments.pop_back(); }},
      {"REPLACE with a fourth argument", "REPLACE('S' WITH 'Z' IN Name) = 'Zmith'",
       [&](TExpToken& t) { call(t).Arguments.push_back(CopyExpressionTree(call(t).Arguments[0].get())); }},
      {"a CASE with a THEN too few", "CASE WHEN Qty > 5 THEN 1 ELSE 0 END = 1",
       [&](TExpToken& t) { call(t).Arguments[1]->Arguments.pop_back(); }},
      {"an aggregate", "UPPER(Name) = 'SMITH'", [&](TExpToken& t) { call(t).Operator = eoSum; }},
      {"a function code on a unary node", "NOT (Qty > 3)", [](TExpToken& t) { t.Operator = eoUpper; }},
      {"a node of no kind", "Qty > 3", [](TExpToken& t) { t.Right->Kind = TExpNodeKind::None; }},
      {"CONCAT of a number", "CONCAT(Name, 'x') = 'Smithx'",
       [&](TExpToken& t) {
         TExpToken& x = *call(t).Arguments[1];
         // Kinds and counts still fit after this change, so only typing the copy can show the
         // mismatch.
         x.DataType = 6;
         x.SetValueSize(4);
         x.Set<std::int32_t>(7);
       }},
      {"a result type the arguments do not give", "LENGTH(Name) = 5",
       [&](TExpToken& t) { call(t).DataType = 1; }},
      {"a partial comparison longer than its constant", "Name = 'Sm*'",
       [](TExpToken& t) { t.PartialLength = 40; }},
      {"a partial length on a plain comparison", "Qty > 3", [](TExpToken& t) { t.PartialLength = 2; }},
      {"a root that is not Boolean", "Qty > 3", [](TExpToken& t) { t.DataType = 6; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TExpTree tree;
    DeserializeExpressionTree(Wire(c.text), tree);
    ASSERT_TRUE(tree);
    // The damaged tree is written afresh, so its counts and offsets agree on the wire; bytes
    // edited in place could trip the reader's layout checks first.
    c.damage(*tree);
    std::vector<std::uint8_t> bytes;
    SerializeExpressionTree(tree.get(), bytes);
    EXPECT_EQ(ErrorOf([&] { AddWire(bytes); }), TARN_REMOTEINVREQUEST);
    EXPECT_EQ(cursor_->FilterCount(), 0);
  }
}

}  // namespace
}  // namespace tarn
