// The kind of work a restructuring needs, by what differs between the
// table's shape and the wanted one, and the indexes an index rebuild builds.
#include "db/table/table_alter_work.h"

#include <functional>

#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// The starting shape that the test's cases alter: three fields, an index in slot 0 (primary), one
// in slot 1 (secondary) and one in slot 31 (text).
TAlterShape BaseShape() {
  TAlterShape s;
  s.IndexPageSize = 4096;
  s.BlobBlockSize = 512;
  s.Fields = {MakeField(1, "Amount", T::Integer), MakeField(2, "Name", T::String, 0, 20),
              MakeField(3, "Notes", T::Blob, T::SubTypeMemo)};
  // A lower-case default gives two cases something to vary: "NONE" differs in letter case alone
  // and is expected to stay in place, while "other" is expected to force a full rebuild.
  s.Fields[1].SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, "none");
  s.SecondaryIndexCount = 1;
  // The slots must exist before they are assigned by number below; without the resize, writing
  // slots 0, 1 and 31 would run past the end of an empty vector.
  s.Indexes.resize(kIndexSlotCount);
  s.Indexes[0] = MakeDefaultPrimaryIndex();
  // MakeIndex is given the fields, so they are filled in first. The {2} is the number given to
  // "Name", not its position, which is 1.
  s.Indexes[1] = MakeIndex({"ByName", {2}, true, false, {}, 0}, s.Fields);
  const int16_t text[] = {2};
  s.Indexes[31] = MakeTextIndex(text, 1);
  // Changes to these text parameters are expected to show up as a rebuild of slot 31, unless the
  // stop words differ in letter case alone.
  s.TextParams.StopWords = {"and", "the"};
  s.TextParams.Space.Include(' ');
  return s;
}

TEST(AlterWorkTest, WhatDiffersDecidesTheWorkAndTheIndexesRebuilt) {
  // One altered shape with the expected answers. For a full rebuild, an empty `rebuilt` means the
  // slots are not checked; for the other kinds of work it means no slot may be reported.
  struct TCase {
    const char* what;
    std::function<void(TAlterShape&)> change;
    TAlterWork work;
    std::vector<int> rebuilt;
  };
  const std::vector<TCase> cases = {
      {"nothing", [](TAlterShape&) {}, TAlterWork::InPlace, {}},
      {"field renamed", [](TAlterShape& s) { s.Fields[0].SetName("Total"); }, TAlterWork::InPlace, {}},
      {"field description", [](TAlterShape& s) {
         s.Fields[0].SetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax, "sum");
       }, TAlterWork::InPlace, {}},
      {"default text in other letter case", [](TAlterShape& s) {
         s.Fields[1].SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, "NONE");
       }, TAlterWork::InPlace, {}},
      {"index renamed", [](TAlterShape& s) { s.Indexes[1].SetName("ByLabel"); }, TAlterWork::InPlace, {}},
      {"stop words in other letter case", [](TAlterShape& s) { s.TextParams.StopWords = {"AND", "The"}; },
       TAlterWork::InPlace, {}},
      {"default text", [](TAlterShape& s) {
         s.Fields[1].SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, "other");
       }, TAlterWork::FullRebuild, {}},
      {"field type", [](TAlterShape& s) {
         s.Fields[0].SetDataType(T::LargeInt);
         SetFieldPhysicalSize(s.Fields[0]);
       }, TAlterWork::FullRebuild, {}},
      {"plain integer to autoinc", [](TAlterShape& s) { s.Fields[0].SetSubType(T::SubTypeAutoInc); },
       TAlterWork::FullRebuild, {}},
      {"required flag", [](TAlterShape& s) { s.Fields[2].SetByte(TFieldDescriptor::kRequiredOffset, 1); },
       TAlterWork::FullRebuild, {}},
      {"field added", [](TAlterShape& s) { s.Fields.push_back(MakeField(4, "Extra", T::Integer)); },
       TAlterWork::FullRebuild, {}},
      {"block size", [](TAlterShape& s) { s.BlobBlockSize = 1024; }, TAlterWork::FullRebuild, {}},
      {"page size with an index change", [](TAlterShape& s) {
         // Two differences at once: the page size decides the work, so a full rebuild is expected
         // rather than an index rebuild, yet slot 1 must still be reported as changed.
         s.IndexPageSize = 8192;
         s.Indexes[1].Data[TIndexDescriptor::kUnique] = 0;
       }, TAlterWork::FullRebuild, {1}},
      {"encryption", [](TAlterShape& s) {
         s.Encrypted = true;
         s.Password = "secret";
       }, TAlterWork::FullRebuild, {}},
      {"index made non-unique", [](TAlterShape& s) {
         s.Indexes[1] = MakeIndex({"ByName", {2}, false, false, {}, 0}, s.Fields);
       }, TAlterWork::IndexRebuild, {1}},
      {"index made descending", [](TAlterShape& s) {
         s.Indexes[1] = MakeIndex({"ByName", {2}, true, false, {2}, 0}, s.Fields);
       }, TAlterWork::IndexRebuild, {1}},
      {"user primary index", [](TAlterShape& s) {
         s.Indexes[0] = MakeIndex({"", {1}, true, false, {}, 0}, s.Fields);
       }, TAlterWork::IndexRebuild, {0}},
      {"secondary index added", [](TAlterShape& s) {
         // The count and the slot change together, so the shape stays consistent: two secondary
         // indexes, in slots 1 and 2.
         s.SecondaryIndexCount = 2;
         s.Indexes[2] = MakeIndex({"ByAmount", {1}, false, false, {}, 0}, s.Fields);
       }, TAlterWork::IndexRebuild, {2}},
      {"secondary index dropped", [](TAlterShape& s) {
         // Dropping an index still counts as index work, but there is nothing left to build, so
         // the expected set is empty.
         s.SecondaryIndexCount = 0;
         s.Indexes[1] = TIndexDescriptor{};
       }, TAlterWork::IndexRebuild, {}},
      {"stop word added", [](TAlterShape& s) { s.TextParams.StopWords.push_back("then"); },
       TAlterWork::IndexRebuild, {31}},
      {"space characters", [](TAlterShape& s) { s.TextParams.Space.Include('-'); }, TAlterWork::IndexRebuild,
       {31}},
      {"include characters", [](TAlterShape& s) { s.TextParams.Include.Include('#'); },
       TAlterWork::IndexRebuild, {31}},
      {"full-text fields", [](TAlterShape& s) {
         const int16_t text[] = {2, 3};
         s.Indexes[31] = MakeTextIndex(text, 2);
       }, TAlterWork::IndexRebuild, {31}},
  };
  const TAlterShape table = BaseShape();
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    // Each case alters a fresh copy, so changes do not add up from one case to the next.
    TAlterShape wanted = table;
    tc.change(wanted);
    EXPECT_EQ(DecideAlterWork(table, wanted), tc.work);
    TIndexSlots expected;
    for (int slot : tc.rebuilt) expected.set(static_cast<std::size_t>(slot));
    // "field type" skips this check, being a full rebuild with no slots listed; "page size with an
    // index change" lists slot 1 and is checked, as are the in-place cases, which expect an empty
    // set.
    if (tc.work != TAlterWork::FullRebuild || !tc.rebuilt.empty()) {
      EXPECT_EQ(IndexesToRebuild(table, wanted), expected);
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support
