// Key-list mode: with few records passing a filter, first, last, moves, key
// searches and record numbers go by the sorted key list of the visible
// records and land exactly where a walk of the index lands, at the cost of a
// descent per list entry instead of a walk over the hidden entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "db/table/cursor_filter.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support::cursor_key_list_test {
namespace {

constexpr int kName = 2, kQty = 3;

// Passes the records whose quantity is a multiple of a divisor.
class TMultipleFilter : public TCursorFilter {
 public:
  TMultipleFilter(TDataCursor& c, int32_t divisor) : c_(c), divisor_(divisor) {}
  bool Accepts(const uint8_t* record, int32_t) override {
    int32_t v = 0;
    return !c_.GetFieldValue(kQty, record, &v) && v % divisor_ == 0;
  }

 private:
  TDataCursor& c_;
  int32_t divisor_;
};

// The same test answered as index ranges answer it (its set is exact),
// counting the records it is asked about.
class TCountedExactFilter : public TMultipleFilter {
 public:
  using TMultipleFilter::TMultipleFilter;
  bool Accepts(const uint8_t* record, int32_t n) override {
    ++Tested;
    return TMultipleFilter::Accepts(record, n);
  }
  TOptimizeLevel Level() const override { return TOptimizeLevel::Full; }
  int Tested = 0;
};

class CursorKeyListTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    saved_threshold_ = GetEngine().Settings.TableFilterIndexThreshhold;
    TTableDefinition def = MakeDefinition(
        {MakeField(1, "ID", TEngineDataType::Integer), MakeField(kName, "Name", TEngineDataType::String, 0, 20),
         MakeField(kQty, "Qty", TEngineDataType::Integer)},
        {{"ByName", {kName}, false, false, {}, 0}});
    CreateClosed("T", def);
    c_ = OpenTableCursor(db_, "T", true);
    // Names with many duplicates, so that equal keys differ by RecordID only.
    std::vector<uint8_t> rec(c_->GetRecordSize());
    for (int32_t i = 1; i <= kRows; ++i) {
      c_->InitNewRecord(rec.data());
      c_->SetFieldValue(1, rec.data(), &i);
      c_->SetFieldValue(kName, rec.data(), NameOf(i).c_str());
      c_->SetFieldValue(kQty, rec.data(), &i);
      c_->AppendRecord(rec.data());
    }
    c_->SelectIndex(1);
    filter_ = c_->AddFilter(std::make_unique<TMultipleFilter>(*c_, 97));
  }
  void TearDown() override {
    GetEngine().Settings.TableFilterIndexThreshhold = saved_threshold_;
    c_.reset();
    TableFilesTest::TearDown();
  }
  static std::string NameOf(int32_t i) { return "n" + std::to_string(i * 7919 % 400 + 100); }
  // Rebuilds the visible set with the list (threshold 5 %) or without it (0).
  void UseKeyList(bool on) {
    GetEngine().Settings.TableFilterIndexThreshhold = on ? 5 : 0;
    c_->DeactivateFilter(filter_);
    c_->ActivateFilter(filter_);
    ASSERT_EQ(c_->KeyListActive(), on);
  }
  std::vector<uint8_t> NameKey(const std::string& name) {
    TRecordImage image(*c_);
    image.SetText(kName, name);
    return image.Key();
  }
  // The levels of the active index's tree (0 when a page cannot be read).
  uint32_t Depth() {
    uint32_t depth = 0;
    for (int32_t p = c_->GetRootPage(); p != 0; ++depth) {
      TPage* page = nullptr;
      if (!c_->GetIndexPage(p, page)) return 0;
      const int32_t next = page->IsLeaf() ? 0 : page->GetValue(1);
      c_->ReleaseIndexPage(page);
      p = next;
    }
    return depth;
  }
  std::string State() const {
    std::ostringstream s;
    s << "record " << c_->GetPhysicalRecNo() << " no " << c_->GetRecNo() << (c_->IsBOF() ? " BOF" : "")
      << (c_->IsEOF() ? " EOF" : "");
    return s.str();
  }

  static constexpr int32_t kRows = 3000;
  std::unique_ptr<TDataCursor> c_;
  TCursorFilter* filter_ = nullptr;
  int saved_threshold_ = 0;
};

TEST_F(CursorKeyListTest, NavigationLandsWhereTheIndexWalkLands) {
  struct TCase {
    std::string what;
    std::function<std::string(CursorKeyListTest&)> run;
  };
  auto search = [](const std::string& name, bool nearest, bool whole_key) {
    return [=](CursorKeyListTest& t) {
      const std::vector<uint8_t> key = t.NameKey(name);
      // Without the RecordID suffix: the first of the equal names.
      const uint16_t length = static_cast<uint16_t>(whole_key ? key.size() : key.size() - 4);
      const bool found = t.c_->SearchKey(key.data(), nearest, false, length);
      return t.State() + (found ? " found" : "");
    };
  };
  const std::vector<TCase> cases = {
      {"first", [](auto& t) { t.c_->GoFirst(); return t.State(); }},
      {"last", [](auto& t) { t.c_->GoLast(); return t.State(); }},
      {"first + 5", [](auto& t) { t.c_->GoFirst(); t.c_->MoveBy(5); return t.State(); }},
      {"first + 1 + 1 - 1",
       [](auto& t) { t.c_->GoFirst(); t.c_->MoveBy(1); t.c_->MoveBy(1); t.c_->MoveBy(-1); return t.State(); }},
      {"first + 1000", [](auto& t) { t.c_->GoFirst(); t.c_->MoveBy(1000); return t.State(); }},
      {"last - 3", [](auto& t) { t.c_->GoLast(); t.c_->MoveBy(-3); return t.State(); }},
      {"last - 1000", [](auto& t) { t.c_->GoLast(); t.c_->MoveBy(-1000); return t.State(); }},
      {"last + 1 - 1", [](auto& t) { t.c_->GoLast(); t.c_->MoveBy(1); t.c_->MoveBy(-1); return t.State(); }},
      {"nearest visible name", search(NameOf(97), true, false)},
      {"nearest hidden name", search(NameOf(98), true, false)},
      {"nearest below all", search("a", true, false)},
      {"nearest above all", search("z", true, false)},
      {"exact hidden name", search(NameOf(98), false, false)},
      {"exact visible name", search(NameOf(194), false, false)},
      {"exact whole key with RecordID 0", search(NameOf(194), false, true)},
  };
  std::vector<std::string> with_list, by_index;
  for (bool on : {true, false}) {
    UseKeyList(on);
    ASSERT_EQ(c_->GetRecordCount(), kRows / 97);
    for (const TCase& t : cases) {
      // Searches in exact mode keep the position they start from.
      c_->GoFirst();
      c_->MoveBy(2);
      (on ? with_list : by_index).push_back(t.run(*this));
    }
    // Record numbers: the visible entries' own, one between and one past all.
    std::vector<int32_t> numbers;
    c_->GoFirst();
    for (int i = 0; i < 4; ++i, c_->MoveBy(1)) numbers.push_back(c_->GetRecNo());
    for (int32_t n : {numbers[0], numbers[2], numbers[3] - 1, numbers[1] + 1, kRows, 1}) {
      c_->GoToOrdinal(n);
      (on ? with_list : by_index).push_back("ordinal " + std::to_string(n) + ": " + State());
    }
  }
  ASSERT_EQ(with_list.size(), by_index.size());
  for (std::size_t i = 0; i < with_list.size(); ++i)
    EXPECT_EQ(with_list[i], by_index[i]) << (i < cases.size() ? cases[i].what : "record number");
}

// Moving by n in key-list mode reads the pages of one descent, not those of
// a walk over the hidden entries between.
TEST_F(CursorKeyListTest, MovingFarReadsOneDescent) {
  UseKeyList(true);
  const uint32_t depth = Depth();
  ASSERT_GE(depth, 2u);
  c_->GoFirst();
  c_->ResetPageReads();
  c_->MoveBy(25);
  EXPECT_FALSE(c_->IsEOF());
  EXPECT_LE(c_->PageReads(), depth + 1);
  c_->ResetPageReads();
  c_->GoToOrdinal(kRows / 2);
  // A binary search of the list: one descent per probe.
  EXPECT_LE(c_->PageReads(), (depth + 1) * 6);
}

// Records appended, changed and deleted under the filter keep the list in
// key order: a walk through the kept list visits what a walk of the index
// visits after the list is built anew.
TEST_F(CursorKeyListTest, ListFollowsWritesInKeyOrder) {
  UseKeyList(true);
  std::vector<uint8_t> rec(c_->GetRecordSize());
  auto walk = [&] {
    std::vector<std::string> out;
    c_->GoFirst();
    while (!c_->IsEOF()) {
      if (c_->GetCurRecord(rec.data(), false) != rrOk) break;
      std::vector<char> v(32, 0);
      c_->GetFieldValue(kName, rec.data(), v.data());
      int32_t q = 0;
      c_->GetFieldValue(kQty, rec.data(), &q);
      out.push_back(std::string(v.data()) + "/" + std::to_string(q));
      c_->MoveBy(1);
    }
    return out;
  };
  const int32_t id = kRows + 1, qty = 97 * 1000;
  c_->InitNewRecord(rec.data());
  c_->SetFieldValue(1, rec.data(), &id);
  c_->SetFieldValue(kName, rec.data(), "n250");
  c_->SetFieldValue(kQty, rec.data(), &qty);
  c_->AppendRecord(rec.data());
  // The third visible record takes a name that sorts first; the fifth goes.
  c_->GoFirst();
  c_->MoveBy(2);
  ASSERT_EQ(c_->GetCurRecord(rec.data(), true), rrOk);
  c_->SetFieldValue(kName, rec.data(), "a");
  c_->ModifyRecord(rec.data());
  c_->GoFirst();
  c_->MoveBy(4);
  ASSERT_EQ(c_->GetCurRecord(rec.data(), true), rrOk);
  c_->DeleteRecord(rec.data());
  ASSERT_TRUE(c_->KeyListActive());
  const std::vector<std::string> kept = walk();
  UseKeyList(false);
  EXPECT_EQ(kept, walk());
  EXPECT_EQ(static_cast<int32_t>(kept.size()), kRows / 97);
  EXPECT_EQ(kept.front().substr(0, 2), "a/");
}

// Passes the records whose name lies between two names: a run of adjacent
// entries of the name index.
class TNameRangeFilter : public TCursorFilter {
 public:
  TNameRangeFilter(TDataCursor& c, std::string low, std::string high) : c_(c), low_(low), high_(high) {}
  bool Accepts(const uint8_t* record, int32_t) override {
    std::vector<char> v(32, 0);
    if (c_.GetFieldValue(kName, record, v.data())) return false;
    const std::string name(v.data());
    return name >= low_ && name <= high_;
  }

 private:
  TDataCursor& c_;
  std::string low_, high_;
};

// A list of adjacent index entries (a key range) is walked entry after
// entry on the leaves, forwards and backwards, landing where the index walk
// lands, and reads a page only where the walk passes to the next leaf.
TEST_F(CursorKeyListTest, AListOfAdjacentEntriesIsWalkedOnItsLeaves) {
  c_->DropFilter(filter_);
  // Names n200 to n209: about 75 records (2.5 %), over more than one leaf.
  filter_ = c_->AddFilter(std::make_unique<TNameRangeFilter>(*c_, "n200", "n209"));
  std::vector<uint8_t> rec(c_->GetRecordSize());
  auto walk = [&](bool forward) {
    std::vector<std::string> out;
    if (forward) c_->SetToBegin();
    else c_->SetToEnd();
    while ((forward ? c_->GetNextRecord(rec.data()) : c_->GetPriorRecord(rec.data())) == rrOk)
      out.push_back(State() + " key " + std::to_string(c_->GetPhysicalRecNo()));
    return out;
  };
  std::vector<std::string> with_list[2], by_index[2];
  uint32_t reads = 0;
  for (bool on : {true, false}) {
    UseKeyList(on);
    ASSERT_GT(c_->GetRecordCount(), 40);
    for (bool forward : {true, false}) {
      c_->ResetPageReads();
      (on ? with_list : by_index)[forward] = walk(forward);
      if (on && forward) reads = c_->PageReads();
    }
  }
  EXPECT_EQ(static_cast<int32_t>(with_list[1].size()), c_->GetRecordCount());
  EXPECT_EQ(with_list[1], by_index[1]);
  EXPECT_EQ(with_list[0], by_index[0]);
  // A few descents (to the ends, to each later leaf), not one per entry.
  const uint32_t depth = Depth();
  ASSERT_GE(depth, 2u);
  EXPECT_LT(reads, with_list[1].size());
  EXPECT_LE(reads, (depth + 1) * 8);
}

// Passes the records whose name index entries lie between two names, its
// set collected from the index (as a filter an index range answers).
class TNameKeyRangeFilter : public TCursorFilter {
 public:
  TNameKeyRangeFilter(std::vector<uint8_t> low, std::vector<uint8_t> high)
      : low_(std::move(low)), high_(std::move(high)) {}
  bool Accepts(const uint8_t*, int32_t record_no) override { return Set.IsRecordSet(record_no); }
  void BuildRecordSet(TDataCursor& cursor, bool) override {
    TRecordsBitmap found;
    cursor.CollectKeyRange({low_.data(), static_cast<uint16_t>(low_.size()), true},
                           {high_.data(), static_cast<uint16_t>(high_.size()), true}, found);
    Set.AndWith(found);
  }

 private:
  std::vector<uint8_t> low_, high_;
};

// The key list of the records a key range walk collected comes from the
// index entries the walk passes, not from reading each record: the list
// lands where the index walk lands, forwards and backwards, and building it
// reads fewer records than it holds.
TEST_F(CursorKeyListTest, TheListOfAWalkedKeyRangeComesFromTheIndex) {
  c_->DropFilter(filter_);
  std::vector<uint8_t> low = NameKey("n300"), high = NameKey("n309");
  // Over the name alone, whatever the RecordID.
  low.resize(low.size() - 4);
  high.resize(high.size() - 4);
  filter_ = c_->AddFilter(std::make_unique<TNameKeyRangeFilter>(low, high));
  std::vector<uint8_t> rec(c_->GetRecordSize());
  auto walk = [&](bool forward) {
    std::vector<std::string> out;
    if (forward) c_->SetToBegin();
    else c_->SetToEnd();
    while ((forward ? c_->GetNextRecord(rec.data()) : c_->GetPriorRecord(rec.data())) == rrOk) {
      std::vector<char> v(32, 0);
      c_->GetFieldValue(kName, rec.data(), v.data());
      out.push_back(State() + " " + v.data());
    }
    return out;
  };
  std::vector<std::string> with_list[2], by_index[2];
  uint32_t list_reads = 0;
  for (bool on : {true, false}) {
    GetEngine().Settings.TableFilterIndexThreshhold = on ? 5 : 0;
    c_->DeactivateFilter(filter_);
    c_->SetToBegin();
    const uint64_t before = c_->Table()->DataFile->BytesRead;
    c_->ActivateFilter(filter_);
    if (on) list_reads = static_cast<uint32_t>((c_->Table()->DataFile->BytesRead - before) / c_->GetRecordSize());
    ASSERT_EQ(c_->KeyListActive(), on);
    for (bool forward : {true, false}) (on ? with_list : by_index)[forward] = walk(forward);
  }
  ASSERT_GT(with_list[1].size(), 40u);
  EXPECT_EQ(with_list[1], by_index[1]);
  EXPECT_EQ(with_list[0], by_index[0]);
  EXPECT_EQ(with_list[1].front().substr(with_list[1].front().size() - 4), "n300");
  EXPECT_LT(list_reads, with_list[1].size() / 4);
}

// Passes the records whose name lies between two names, testing each record.
class TNameBetweenFilter : public TCursorFilter {
 public:
  TNameBetweenFilter(TDataCursor& c, std::string low, std::string high) : c_(c), low_(std::move(low)), high_(std::move(high)) {}
  bool Accepts(const uint8_t* record, int32_t) override {
    std::vector<char> v(32, 0);
    c_.GetFieldValue(kName, record, v.data());
    const std::string name = v.data();
    return name >= low_ && name <= high_;
  }
  TOptimizeLevel Level() const override { return TOptimizeLevel::Full; }

 private:
  TDataCursor& c_;
  std::string low_, high_;
};

// Above the list's share, a walk under a filter whose set came from a key
// range of the active index starts and stops at the range: it lands where
// the walk over every entry lands, and reads only the range's leaves.
TEST_F(CursorKeyListTest, AWalkUnderAKeyRangeFilterStaysWithinTheRange) {
  GetEngine().Settings.TableFilterIndexThreshhold = 0;
  c_->DropFilter(filter_);
  std::vector<uint8_t> low = NameKey("n300"), high = NameKey("n309");
  low.resize(low.size() - 4);
  high.resize(high.size() - 4);
  std::vector<uint8_t> rec(c_->GetRecordSize());
  struct TRun {
    std::vector<std::string> states;
    uint32_t walk_reads = 0;
  };
  auto run = [&]() {
    TRun r;
    EXPECT_FALSE(c_->KeyListActive());
    c_->SetToBegin();
    c_->ResetPageReads();
    while (c_->GetNextRecord(rec.data()) == rrOk) r.states.push_back(State());
    r.walk_reads = c_->PageReads();
    c_->SetToEnd();
    while (c_->GetPriorRecord(rec.data()) == rrOk) r.states.push_back(State());
    c_->GoFirst();
    r.states.push_back("first " + State());
    c_->GoLast();
    r.states.push_back("last " + State());
    c_->MoveBy(-7);
    r.states.push_back("last - 7 " + State());
    c_->MoveBy(1000);
    r.states.push_back("+ 1000 " + State());
    c_->GoFirst();
    c_->MoveBy(-1);
    r.states.push_back("first - 1 " + State());
    for (int32_t n : {1, 5, kRows}) {
      c_->GoToOrdinal(n);
      r.states.push_back("ordinal " + std::to_string(n) + " " + State());
    }
    for (const char* name : {"n305", "a", "z"}) {
      const std::vector<uint8_t> key = NameKey(name);
      const bool found = c_->SearchKey(key.data(), true, false, static_cast<uint16_t>(key.size() - 4));
      r.states.push_back(std::string("nearest ") + name + " " + State() + (found ? " found" : ""));
    }
    return r;
  };
  // Each record tested: the walk steps over every hidden entry.
  TCursorFilter* tested = c_->AddFilter(std::make_unique<TNameBetweenFilter>(*c_, "n300", "n309"));
  c_->ActivateFilter(tested);
  const TRun by_test = run();
  c_->DropFilter(tested);
  TCursorFilter* ranged = c_->AddFilter(std::make_unique<TNameKeyRangeFilter>(low, high));
  c_->ActivateFilter(ranged);
  ASSERT_GT(c_->GetRecordCount() * 100, c_->GetPhysicalRecordCount());
  const TRun by_range = run();
  ASSERT_GT(by_range.states.size(), 80u);
  EXPECT_EQ(by_range.states, by_test.states);
  EXPECT_LT(by_range.walk_reads * 4, by_test.walk_reads);
}

// The listed records, read by their numbers, are the records a walk in key
// order visits, in the walk's order, without a page of the index read.
TEST_F(CursorKeyListTest, ListedRecordsAreReadByNumberInTheWalksOrder) {
  std::vector<int32_t> listed;
  UseKeyList(false);
  EXPECT_FALSE(c_->ShownRecordsInKeyOrder(listed));
  UseKeyList(true);
  ASSERT_TRUE(c_->ShownRecordsInKeyOrder(listed));
  std::vector<uint8_t> rec(c_->GetRecordSize());
  std::vector<int32_t> walked, walked_ids;
  c_->SetToBegin();
  while (c_->GetNextRecord(rec.data()) == rrOk) {
    walked.push_back(c_->GetPhysicalRecNo());
    int32_t id = 0;
    c_->GetFieldValue(1, rec.data(), &id);
    walked_ids.push_back(id);
  }
  ASSERT_EQ(walked.size(), static_cast<std::size_t>(kRows / 97));
  EXPECT_EQ(listed, walked);
  // Names repeat, so the walk's order is neither the records' nor the ids'.
  EXPECT_FALSE(std::is_sorted(walked_ids.begin(), walked_ids.end()));
  c_->SetToBegin();
  c_->ResetPageReads();
  std::vector<int32_t> read_ids;
  for (int32_t n : listed) {
    ASSERT_EQ(c_->ReadShownRecord(n, rec.data()), rrOk) << n;
    int32_t id = 0;
    c_->GetFieldValue(1, rec.data(), &id);
    read_ids.push_back(id);
  }
  EXPECT_EQ(c_->PageReads(), 0u);
  EXPECT_EQ(read_ids, walked_ids);
  // A record the filter hides is not read.
  EXPECT_EQ(c_->ReadShownRecord(98, rec.data()), rrNoCurrentRecord);
  // After SetToBegin the walk is the same again.
  c_->SetToBegin();
  ASSERT_EQ(c_->GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(c_->GetPhysicalRecNo(), walked.front());
}

// Listed records read by number while the sets are exact for them (every
// filter answered in full, the table unchanged since) are not tested by the
// filter again; a record the cursor wrote since is, and one it moved out of
// the filter is no longer shown.
TEST_F(CursorKeyListTest, ListedRecordsOfExactSetsAreNotTestedAgain) {
  auto* counted = static_cast<TCountedExactFilter*>(c_->AddFilter(std::make_unique<TCountedExactFilter>(*c_, 97)));
  GetEngine().Settings.TableFilterIndexThreshhold = 5;
  c_->ActivateFilter(counted);
  ASSERT_TRUE(c_->KeyListActive());
  std::vector<int32_t> listed;
  ASSERT_TRUE(c_->ShownRecordsInKeyOrder(listed));
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kRows / 97));
  std::vector<uint8_t> rec(c_->GetRecordSize());
  counted->Tested = 0;
  for (int32_t n : listed) {
    ASSERT_EQ(c_->ReadShownRecord(n, rec.data()), rrOk) << n;
    int32_t qty = 0;
    c_->GetFieldValue(kQty, rec.data(), &qty);
    EXPECT_EQ(qty % 97, 0) << n;
  }
  EXPECT_EQ(counted->Tested, 0);
  // Two listed records written: one out of the filter, one staying in it.
  // (A record read by number leaves the cursor where it was: the walk
  // positions it on the record written.)
  const auto write = [&](int32_t n, int32_t qty) {
    c_->SetToBegin();
    while (c_->GetNextRecord(rec.data()) == rrOk && c_->GetPhysicalRecNo() != n) {
    }
    ASSERT_EQ(c_->GetPhysicalRecNo(), n);
    c_->SetFieldValue(kQty, rec.data(), &qty);
    c_->ModifyRecord(rec.data(), {});
  };
  write(listed[2], 1);
  write(listed[4], 97 * 1000);
  counted->Tested = 0;
  EXPECT_EQ(c_->ReadShownRecord(listed[2], rec.data()), rrNoCurrentRecord);
  EXPECT_EQ(c_->ReadShownRecord(listed[3], rec.data()), rrOk);
  EXPECT_EQ(counted->Tested, 0);
  ASSERT_EQ(c_->ReadShownRecord(listed[4], rec.data()), rrOk);
  EXPECT_EQ(counted->Tested, 1);
  int32_t qty = 0;
  c_->GetFieldValue(kQty, rec.data(), &qty);
  EXPECT_EQ(qty, 97 * 1000);
}

TEST_F(CursorKeyListTest, APhysicalOrderWalkReadsAheadOnlyOverCloseVisibleRecords) {
  // Visible records 97 apart: each read is one record, not a run of the cache.
  c_->SelectIndex(kPhysicalOrder);
  c_->ActivateFilter(filter_);
  std::vector<uint8_t> rec(c_->GetRecordSize());
  c_->SetToBegin();
  ASSERT_EQ(c_->GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(c_->RecordReadAhead(1000, TReadDirection::Forward), 1u);
  EXPECT_EQ(c_->RecordReadAhead(1000, TReadDirection::Backward), 1u);
  // Every record visible: the run is as long as the file allows.
  c_->DeactivateFilter(filter_);
  c_->SetToBegin();
  ASSERT_EQ(c_->GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(c_->RecordReadAhead(1000, TReadDirection::Forward), 1000u);
  ASSERT_EQ(c_->GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(c_->RecordReadAhead(1000, TReadDirection::Backward), 2u);
}

// Filters that leave no record visible: first, last and a scan from the
// beginning find nothing without walking the index over the hidden entries,
// with the key list or without it.
TEST_F(CursorKeyListTest, NoVisibleRecordEndsFirstLastAndScanWithoutAWalk) {
  c_->DropFilter(filter_);
  filter_ = c_->AddFilter(std::make_unique<TMultipleFilter>(*c_, kRows + 1));
  for (const bool list : {true, false}) {
    SCOPED_TRACE(list ? "with the key list" : "without the key list");
    GetEngine().Settings.TableFilterIndexThreshhold = list ? 5 : 0;
    c_->DeactivateFilter(filter_);
    c_->ActivateFilter(filter_);
    ASSERT_EQ(c_->GetRecordCount(), 0);
    for (const bool last : {false, true}) {
      c_->ResetPageReads();
      if (last) c_->GoLast();
      else c_->GoFirst();
      EXPECT_TRUE(c_->IsBOF() && c_->IsEOF()) << State();
      EXPECT_EQ(c_->PageReads(), 0u);
    }
    c_->ResetPageReads();
    c_->SetToBegin();
    std::vector<uint8_t> rec(c_->GetRecordSize());
    EXPECT_NE(c_->GetNextRecord(rec.data()), rrOk);
    EXPECT_EQ(c_->PageReads(), 0u);
  }
}

// Passes the records whose quantity is at most a limit.
class TAtMostFilter : public TCursorFilter {
 public:
  TAtMostFilter(TDataCursor& c, int32_t limit) : c_(c), limit_(limit) {}
  bool Accepts(const uint8_t* record, int32_t) override {
    int32_t v = 0;
    return !c_.GetFieldValue(kQty, record, &v) && v <= limit_;
  }

 private:
  TDataCursor& c_;
  int32_t limit_;
};

class CursorKeyListThresholdTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    saved_threshold_ = GetEngine().Settings.TableFilterIndexThreshhold;
  }
  void TearDown() override {
    GetEngine().Settings.TableFilterIndexThreshhold = saved_threshold_;
    TableFilesTest::TearDown();
  }
  int saved_threshold_ = 0;
};

// The sorted key list serves a filter when its visible records are at most
// the threshold's share, in percent, of the table's physical records
// (deleted ones included); one visible record more and the index is walked.
TEST_F(CursorKeyListThresholdTest, TheListServesUpToTheThresholdsShareOfThePhysicalRecords) {
  struct TCase {
    uint8_t threshold;
    int32_t physical, deleted, visible;
    bool list;
  };
  const TCase cases[] = {
      {1, 300, 0, 3, true},  // 3 x 100 = 1 x 300
      {1, 300, 0, 4, false},
      {1, 300, 100, 3, true},  // of 300 records, not of the 200 live ones
      {7, 1014, 0, 70, true},  // 7,000 against 7 x 1,014 = 7,098
      {7, 1014, 0, 71, false},  // 7,100: one physical record more would admit it
      {0, 300, 0, 1, false},
  };
  int table = 0;
  for (const TCase& t : cases) {
    const std::string name = "T" + std::to_string(++table);
    SCOPED_TRACE(name);
    CreateClosed(name, MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer),
                                       MakeField(2, "Name", TEngineDataType::String, 0, 20),
                                       MakeField(kQty, "Qty", TEngineDataType::Integer)},
                                      {}));
    std::unique_ptr<TDataCursor> c = OpenTableCursor(db_, name, true);
    std::vector<uint8_t> rec(c->GetRecordSize());
    for (int32_t i = 1; i <= t.physical; ++i) {
      c->InitNewRecord(rec.data());
      c->SetFieldValue(kQty, rec.data(), &i);
      c->AppendRecord(rec.data());
    }
    // The last records go: their slots stay physical records.
    c->SetToEnd();
    for (int32_t i = 0; i < t.deleted && c->GetPriorRecord(rec.data()) == rrOk; ++i) c->DeleteRecord(rec.data());
    ASSERT_EQ(c->GetPhysicalRecordCount(), t.physical);
    GetEngine().Settings.TableFilterIndexThreshhold = t.threshold;
    TCursorFilter* f = c->AddFilter(std::make_unique<TAtMostFilter>(*c, t.visible));
    c->DeactivateFilter(f);
    c->ActivateFilter(f);
    ASSERT_EQ(c->GetRecordCount(), t.visible);
    EXPECT_EQ(c->KeyListActive(), t.list);
  }
}

}  // namespace
}  // namespace tarn::testing_support::cursor_key_list_test
