/*
 * Exercises expression filters end to end on a small table: texts are compiled, activated and
 * judged by the number or names of the records left visible. The fixture fills the table anew for
 * each test with a regular pattern, so expected counts can be worked out by hand. The tests go
 * from what single expressions accept, over full-text matching, filter limits and stacked filters,
 * to the sorted key list, a failed activation and trees in serialized form. For those, a text is
 * compiled locally, serialized, damaged where a refusal is wanted, and added again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/test_error_of.h"
#include "db/expr/exp_serialize.h"
#include "db/expr/exp_tree.h"
#include "db/expr/expression_filter.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "platform/rtl/float_exceptions.h"

namespace tarn {
namespace {

using namespace testing_support;

// Owns the cursor the tests run on. The counting helpers drop the filter they activated, so one
// case cannot narrow the view of the next.
class ExpressionFilterTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    TFieldDescriptor id = MakeField(1, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc);
    TTableDefinition def = MakeDefinition(
        {id, MakeField(2, "Name", TEngineDataType::String, 0, 20), MakeField(3, "Qty", TEngineDataType::Integer)},
        {{"ByName", {2}, false, false, {}, 0}});
    // Slot 0 holds an index on ID, apart from ByName, which is selected as index 1 where records
    // are walked by name.
    def.IndexDefs[0] = MakeIndex({"", {1}, true, false, {}, 0}, def.FieldDefs).Data;
    CreateClosed("T", def);
    cursor_ = std::make_unique<TDataCursor>(db_);
    cursor_->SetTableName("T");
    cursor_->OpenCursor();
    const char* names[] = {"Smith", "smith", "Smythe", "", "Brown", "Baker"};
    // Names repeat every 6 records and quantities every 10, so each name occurs 10 times and each
    // quantity 6 times. Both cycles are even: Smith, Smythe and Brown meet only even quantities,
    // the other three only odd ones. A pair that occurs comes back after 30 records, so it is
    // there twice.
    for (int i = 0; i < 60; ++i) Add(names[i % 6], i % 10);
  }
  void TearDown() override {
    // The cursor was made over db_, so it is released before the base class tears its part down.
    cursor_.reset();
    TableFilesTest::TearDown();
  }
  void Add(const std::string& name, std::int32_t qty) {
    std::vector<std::uint8_t> rec(cursor_->GetRecordSize());
    cursor_->InitNewRecord(rec.data());
    // An empty name is not written at all, which leaves the field NULL; the Name IS NULL case
    // counts these 10 records.
    if (!name.empty()) cursor_->SetFieldValue(2, rec.data(), name.c_str());
    cursor_->SetFieldValue(3, rec.data(), &qty);
    cursor_->AppendRecord(rec.data());
  }
  // The filter text's tree as a client sends it.
  std::vector<std::uint8_t> Wire(const std::string& text) {
    // The filter is only a means to get at the tree: it is never activated and is dropped once
    // serialized, which leaves the cursor's filters as they were.
    TCursorFilter* f = AddExpressionFilter(*cursor_, text);
    std::vector<std::uint8_t> bytes;
    f->WireTree(bytes, kCurrentEngineVersion);
    cursor_->DropFilter(f);
    return bytes;
  }
  // Takes a filter that was already added and drops it after counting, so the caller must not use
  // the pointer again.
  std::int32_t Count(TCursorFilter* f) {
    cursor_->ActivateFilter(f);
    const std::int32_t n = cursor_->GetRecordCount();
    cursor_->DropFilter(f);
    return n;
  }
  TCursorFilter* AddWire(const std::vector<std::uint8_t>& bytes) {
    return AddSerializedFilter(*cursor_, bytes, kCurrentEngineVersion, {});
  }
  std::int32_t CountWith(const std::string& text, TExpressionFilterOptions options = {}) {
    TCursorFilter* f = AddExpressionFilter(*cursor_, text, options);
    ActivateExpressionFilter(*cursor_, f);
    std::int32_t n = cursor_->GetRecordCount();
    cursor_->DropFilter(f);
    return n;
  }

  std::unique_ptr<TDataCursor> cursor_;
};

// Qty > 5 passes 6, 7, 8 and 9 at 6 records each, 24; a bare Qty passes every nonzero value, 54.
// NULL names pass both Name <> 'Sm*' (60 - 20 = 40) and Name < 'C' (with Brown and Baker, 30). The
// LIKE case has 20 names with B less the 4 Bakers with quantity 1 or 3, 16. In the BETWEEN case 18
// records have 2 to 4 and 8 of the 10 Bakers lie outside that range, 26.
TEST_F(ExpressionFilterTest, FiltersShowTheRecordsTheirExpressionAccepts) {
  struct Case {
    const char* text;
    TExpressionFilterOptions options;
    std::int32_t count;
  } cases[] = {
      {"Qty > 5", {}, 24},
      {"5 < Qty", {}, 24},
      {"Qty", {}, 54},
      {"Name = 'Sm*'", {}, 20},
      {"Name = 'sm*'", {.CaseInsensitive = true}, 30},
      {"Name <> 'Sm*'", {}, 40},
      {"Name IS NULL", {}, 10},
      {"Name < 'C'", {}, 30},
      {"UPPER(Name) = 'SMITH'", {}, 20},
      {"Name LIKE 'B%' AND NOT Qty IN (1, 3)", {}, 16},
      {"Qty BETWEEN 2 AND 4 OR Name = 'Baker'", {}, 26},
      {"Qty = 3.5", {}, 0},
      {"Qty < 3.5", {}, 24},
  };
  for (const Case& c : cases) EXPECT_EQ(CountWith(c.text, c.options), c.count) << c.text;
}

// Matching ignores case, so 'smith' finds Smith and smith, 20 records. Several words must all be
// in one value, so 'sm* brown' finds none. A word given twice counts once, so 'baker baker' occurs
// 1 time in Baker.
TEST_F(ExpressionFilterTest, TextSearchMatchesTheWordsOfAColumn) {
  TCursorBlobs blobs(*cursor_);
  struct Case {
    const char* text;
    std::int32_t count;
  } cases[] = {
      {"TEXTSEARCH('smith', Name)", 20},
      {"TEXTSEARCH('SMI*', Name)", 20},
      {"TEXTSEARCH('sm* brown', Name)", 0},
      {"TEXTSEARCH('the', Name)", 60},  // a stop word only: every record
      {"TEXTSEARCH('*', Name)", 0},
      {"TEXTOCCURS('sm*', Name) = 1", 30},
      {"TEXTOCCURS('baker baker', Name) = 1", 10},
  };
  for (const Case& c : cases) EXPECT_EQ(CountWith(c.text, {.Blobs = &blobs}), c.count) << c.text;
  // Without the cursor's full-text parameters nothing matches.
  EXPECT_EQ(CountWith("TEXTSEARCH('smith', Name)"), 0);
  // The keeper is closed while its cursor still exists; TearDown releases the cursor later.
  blobs.Close();
}

TEST_F(ExpressionFilterTest, LifeCycleLimitsAndIntersections) {
  std::vector<TCursorFilter*> filters;
  // Inactive filters count towards the limit of 64 too: none of these is ever activated.
  for (int i = 0; i < 64; ++i) filters.push_back(AddExpressionFilter(*cursor_, "Qty >= 0"));
  EXPECT_EQ(ErrorOf([&] { AddExpressionFilter(*cursor_, "Qty >= 0"); }), TARN_INTERNALLIMIT);
  for (TCursorFilter* f : filters) cursor_->DropFilter(f);
  // Once dropped, a filter is unknown to the cursor, whether it is to be dropped again or
  // activated.
  EXPECT_EQ(ErrorOf([&] { cursor_->DropFilter(filters[0]); }), TARN_NOSUCHFILTER);
  EXPECT_EQ(ErrorOf([&] { cursor_->ActivateFilter(filters[1]); }), TARN_NOSUCHFILTER);

  TCursorFilter* a = AddExpressionFilter(*cursor_, "Qty > 5");
  TCursorFilter* b = AddExpressionFilter(*cursor_, "Name = 'Sm*'");
  ActivateExpressionFilter(*cursor_, a);
  ActivateExpressionFilter(*cursor_, b);
  // Active filters intersect. Smith and Smythe have only even quantities, which above 5 are 6 and
  // 8: 2 names with 2 quantities at 2 records each make 8. Without the first filter all 20 show
  // again.
  EXPECT_EQ(cursor_->GetRecordCount(), 8);
  cursor_->DeactivateFilter(a);
  EXPECT_EQ(cursor_->GetRecordCount(), 20);
  // An arithmetic result is refused as a filter, although a bare Qty column is accepted.
  EXPECT_EQ(ErrorOf([&] { AddExpressionFilter(*cursor_, "Qty + 1"); }), TARN_INVALIDFILTER);
}

// Walks the whole view in the current order, or from its end backward, and gives each record as
// name plus quantity, such as Zora77; a NULL name shows as "-".
std::vector<std::string> VisibleNames(TDataCursor& c, bool backward = false) {
  std::vector<std::string> names;
  std::vector<std::uint8_t> rec(c.GetRecordSize());
  char text[32];
  if (backward) c.SetToEnd();
  else c.SetToBegin();
  while ((backward ? c.GetPriorRecord(rec.data()) : c.GetNextRecord(rec.data())) == rrOk) {
    std::int32_t qty = 0;
    c.GetFieldValue(3, rec.data(), &qty);
    // GetFieldValue returns true for a NULL field, and text is then left out of the result.
    names.push_back(c.GetFieldValue(2, rec.data(), text) ? "-" + std::to_string(qty)
                                                          : text + std::to_string(qty));
  }
  return names;
}

// With the threshold at 1 percent a filter keeping 1 of 100 records is walked
// through its sorted key list, one keeping 2 is not; the list follows appends,
// changes and deletes, and is not used in physical order or with a range.
TEST_F(ExpressionFilterTest, FewVisibleRecordsAreWalkedThroughASortedKeyList) {
  // The expectations below hold for this threshold only, so the test stops here if the setting
  // differs.
  ASSERT_EQ(GetEngine().Settings.TableFilterIndexThreshhold, 1);
  // With 39 fillers and Zora the table has 100 records, so one record is exactly 1 percent. The
  // fillers' quantities run from 100 to 138, clear of the 77 and 1000 used below.
  for (int i = 0; i < 39; ++i) Add("Filler", 100 + i);
  Add("Zora", 77);
  cursor_->SelectIndex(1);
  // Passes the 39 fillers and Zora, 40 of 100 and far above the threshold.
  TCursorFilter* one = AddExpressionFilter(*cursor_, "Qty >= 77");
  ActivateExpressionFilter(*cursor_, one);
  EXPECT_EQ(cursor_->GetRecordCount(), 40);
  EXPECT_FALSE(cursor_->KeyListActive());
  cursor_->DropFilter(one);
  // No record has quantity 1000 yet; the term lets records added later pass this same filter.
  one = AddExpressionFilter(*cursor_, "Qty = 77 OR Qty = 1000");
  ActivateExpressionFilter(*cursor_, one);
  EXPECT_TRUE(cursor_->KeyListActive());
  EXPECT_EQ(VisibleNames(*cursor_), std::vector<std::string>{"Zora77"});
  // Passes Zora and the 6 records with quantity 5, 7 in all.
  TCursorFilter* two = AddExpressionFilter(*cursor_, "Qty IN (77, 5)");
  cursor_->DeactivateFilter(one);
  ActivateExpressionFilter(*cursor_, two);
  EXPECT_EQ(cursor_->GetRecordCount(), 7);
  EXPECT_FALSE(cursor_->KeyListActive());
  cursor_->DeactivateFilter(two);
  ActivateExpressionFilter(*cursor_, one);
  ASSERT_TRUE(cursor_->KeyListActive());

  // Appended and changed records join the list at their key; deleted ones leave it.
  Add("Adam", 1000);
  Add("Yves", 1000);
  EXPECT_EQ(VisibleNames(*cursor_), (std::vector<std::string>{"Adam1000", "Yves1000", "Zora77"}));
  EXPECT_EQ(VisibleNames(*cursor_, true), (std::vector<std::string>{"Zora77", "Yves1000", "Adam1000"}));
  std::vector<std::uint8_t> rec(cursor_->GetRecordSize());
  cursor_->SetToBegin();
  ASSERT_EQ(cursor_->GetNextRecord(rec.data()), rrOk);
  // Adam1000 is first by name. Renamed to Zed it has to move between Yves and Zora, while its
  // quantity still passes the filter.
  cursor_->SetFieldValue(2, rec.data(), "Zed");
  cursor_->ModifyRecord(rec.data());
  EXPECT_EQ(VisibleNames(*cursor_), (std::vector<std::string>{"Yves1000", "Zed1000", "Zora77"}));
  cursor_->SetToEnd();
  // Backward from the end the first record is Zora77, so that is the one deleted.
  ASSERT_EQ(cursor_->GetPriorRecord(rec.data()), rrOk);
  cursor_->DeleteRecord(rec.data());
  EXPECT_EQ(VisibleNames(*cursor_), (std::vector<std::string>{"Yves1000", "Zed1000"}));
  EXPECT_EQ(cursor_->GetRecordCount(), 2);
  // The list stays in use although 2 visible records of 102 slots are about 1.96 percent: the
  // threshold is applied when the list is built, not on each change.
  EXPECT_TRUE(cursor_->KeyListActive());

  cursor_->SelectIndex(kPhysicalOrder);
  EXPECT_FALSE(cursor_->KeyListActive());
  EXPECT_EQ(cursor_->GetRecordCount(), 2);
  cursor_->SelectIndex(1);
  // Rebuilt: 2 of 102 slots is above the threshold.
  EXPECT_FALSE(cursor_->KeyListActive());
  std::vector<std::uint8_t> low(cursor_->GetRecordSize()), high(cursor_->GetRecordSize());
  cursor_->SetFieldValue(2, low.data(), "A");
  cursor_->SetFieldValue(2, high.data(), "Yz");
  // The range compares the Name alone: Yves lies between A and Yz, Zed lies beyond.
  cursor_->SetRange({low.data(), TDataCursor::TKeySource::Record, 1},
                    {high.data(), TDataCursor::TKeySource::Record, 1});
  EXPECT_FALSE(cursor_->KeyListActive());
  EXPECT_EQ(VisibleNames(*cursor_), std::vector<std::string>{"Yves1000"});
}

// A filter whose evaluation raises while its set is built stays inactive and
// the view is the one before.
TEST_F(ExpressionFilterTest, MendFailedActivationLeavesTheFilterInactive) {
  TCursorFilter* base = AddExpressionFilter(*cursor_, "Qty > 5");
  ActivateExpressionFilter(*cursor_, base);
  ASSERT_EQ(cursor_->GetRecordCount(), 24);
  // Quantities below 8 give SQRT a negative argument, so evaluation raises partway through the
  // table.
  TCursorFilter* bad = AddExpressionFilter(*cursor_, "SQRT(Qty - 8) >= 0");
  EXPECT_THROW(ActivateExpressionFilter(*cursor_, bad), rtl::EInvalidOp);
  EXPECT_FALSE(bad->Active);
  EXPECT_EQ(cursor_->GetRecordCount(), 24);
}

// Trees a peer sends: the tree of every kind of filter text a client compiles
// is accepted and passes the records the text passes; a tree that reads but
// does not fit (too few arguments, a wrong kind or type, a lying partial
// length, a result that is not Boolean) is refused with 11308 before anything
// evaluates it.
TEST_F(ExpressionFilterTest, TheTreeOfEveryKindOfFilterTextIsAcceptedAndPassesWhatTheTextPasses) {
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
    // Count drops the local filter, so the received one is later counted alone over the whole
    // table.
    const std::int32_t expected = Count(local);
    TCursorFilter* received = nullptr;
    EXPECT_EQ(ErrorOf([&] { received = AddWire(Wire(text)); }), 0);
    // After a refusal there is no filter to count; the check lets the loop go on to the next text.
    if (received != nullptr) EXPECT_EQ(Count(received), expected);
  }
}

TEST_F(ExpressionFilterTest, ATreeThatDoesNotFitIsRefusedBeforeItRuns) {
  struct TCase {
    const char* what;
    const char* text;
    // Changes a tree in place, after it was read back from a valid text, so that it no longer
    // fits.
    std::function<void(TExpToken&)> damage;
  };
  // The function node on the left of the root comparison.
  auto call = [](TExpToken& root) -> TExpToken& { return *root.Left; };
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
         // Turns 'x' into the 4-byte integer 7. Type, size and value change together, so the node
         // agrees with itself and the refusal has to come from checking it as an argument of
         // CONCAT.
         TExpToken& x = *call(t).Arguments[1];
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
    // The text's tree is read back, damaged and serialized again, so the damage reaches the cursor
    // as bytes, the way a peer's tree does.
    DeserializeExpressionTree(Wire(c.text), tree);
    ASSERT_TRUE(tree);
    c.damage(*tree);
    std::vector<std::uint8_t> bytes;
    SerializeExpressionTree(tree.get(), bytes);
    EXPECT_EQ(ErrorOf([&] { AddWire(bytes); }), TARN_REMOTEINVREQUEST);
    // Neither the filter Wire made for its bytes nor the refused one may stay behind.
    EXPECT_EQ(cursor_->FilterCount(), 0);
  }
}

}  // namespace
}  // namespace tarn
