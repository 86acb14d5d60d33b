// A walk in key order keeps its copy of the current leaf from one move to the
// next while the cached leaf is unchanged, and steps on that copy while the
// next entry lies on it.  Whatever changes the leaf between two moves shows at
// the next move: a key another cursor of the session or another session
// inserts, deletes or changes beside the current one, the leaf evicted and
// read in again.  A walk within a range stops at its end key, a filtered walk
// skips what the filter hides.  Each walk is checked against a model of the
// keys.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <set>

#include "db/engine/core/data_engine.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support::cursor_leaf_walk_test {
namespace {

// IDs 10, 20, ..., 3000 under a unique index on ID with 1,024-byte pages:
// many leaves, so walks also step from leaf to leaf.
constexpr int32_t kRows = 300;

class CursorLeafWalkTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    saved_size_ = GetEngine().Settings.MaxTableIndexBufferSize;
    saved_count_ = GetEngine().Settings.MaxTableIndexBufferCount;
  }
  void TearDown() override {
    GetEngine().Settings.MaxTableIndexBufferSize = saved_size_;
    GetEngine().Settings.MaxTableIndexBufferCount = saved_count_;
    TableFilesTest::TearDown();
  }
  std::unique_ptr<TDataCursor> OpenByID(TDataDirectory* db) {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName("T");
    c->OpenCursor();
    c->SelectIndex(1);
    return c;
  }
  // A cursor of a second session; both sessions see each other's changes at
  // once.
  std::unique_ptr<TDataCursor> OpenInSecondSession() {
    TDataSession* second = NewSession();
    session_->StrictChangeDetection = second->StrictChangeDetection = true;
    return OpenByID(second->OpenDataDir("", dir_, {}));
  }
  void Fill() {
    const std::vector<TFieldDescriptor> fields = {MakeField(1, "ID", TEngineDataType::Integer),
                                                  MakeField(2, "Name", TEngineDataType::String, 0, 20)};
    CreateClosed("T", MakeDefinition(fields, {{"ByID", {1}, true}}));
    auto c = OpenByID(db_);
    for (int32_t i = 1; i <= kRows; ++i) Insert(*c, 10 * i);
  }
  void Insert(TDataCursor& c, int32_t id) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(1, rec.data(), &id);
    c.SetFieldValue(2, rec.data(), ("r" + std::to_string(id)).c_str());
    c.AppendRecord(rec.data());
    keys_.insert(id);
  }
  void Delete(TDataCursor& c, int32_t id) {
    std::vector<uint8_t> key(c.GetRecordSize()), rec(c.GetRecordSize());
    c.SetFieldValue(1, key.data(), &id);
    ASSERT_TRUE(c.Find(key.data(), rec.data(), {}));
    c.DeleteRecord(rec.data());
    keys_.erase(id);
  }
  // The record of key id gets key to, unless a record has that key.
  void ChangeKey(TDataCursor& c, int32_t id, int32_t to) {
    if (keys_.count(to) != 0) return;
    std::vector<uint8_t> key(c.GetRecordSize()), rec(c.GetRecordSize());
    c.SetFieldValue(1, key.data(), &id);
    ASSERT_TRUE(c.Find(key.data(), rec.data(), {}));
    ASSERT_EQ(c.GetCurRecord(rec.data(), true), rrOk);
    c.SetFieldValue(1, rec.data(), &to);
    c.ModifyRecord(rec.data());
    keys_.erase(id);
    keys_.insert(to);
  }
  // A look-up of a key far from the walk's leaf (its pages take the place of
  // the walk's leaf in a small cache).
  static void FindFar(TDataCursor& c, int32_t at) {
    std::vector<uint8_t> key(c.GetRecordSize()), rec(c.GetRecordSize());
    const int32_t id = at > 10 * kRows / 2 ? 10 : 10 * kRows;
    c.SetFieldValue(1, key.data(), &id);
    ASSERT_TRUE(c.Find(key.data(), rec.data(), {}));
  }
  static int32_t IdOf(TDataCursor& c, const std::vector<uint8_t>& rec) {
    int32_t id = 0;
    c.GetFieldValue(1, rec.data(), &id);
    return id;
  }
  // The model's first key after at that the walk shows: within [low, high]
  // and passing shown_ (keys_.end() when there is none).
  std::set<int32_t>::const_iterator NextShown(int32_t at, int32_t low, int32_t high) const {
    for (auto it = at < low ? keys_.lower_bound(low) : keys_.upper_bound(at); it != keys_.end() && *it <= high; ++it)
      if (!shown_ || shown_(*it)) return it;
    return keys_.end();
  }
  // Walks the index forward within [low, high] (the walker's range, if any),
  // calling between(id) before every move after the one that reached id; each
  // record must be the next key of the model as it is at that move.
  void WalkChecked(TDataCursor& walker, const std::function<void(int32_t)>& between, int32_t low = INT32_MIN,
                   int32_t high = INT32_MAX, int min_moves = kRows / 2) {
    std::vector<uint8_t> rec(walker.GetRecordSize());
    walker.SetToBegin();
    int32_t at = INT32_MIN;
    int moves = 0;
    while (walker.GetNextRecord(rec.data()) == rrOk) {
      const auto expected = NextShown(at, low, high);
      ASSERT_NE(expected, keys_.end()) << "a record after the last key " << at;
      ASSERT_EQ(IdOf(walker, rec), *expected) << "the move after " << at;
      // The record number counts the index's keys from the range's start
      // (filtered: from the first key, hidden ones too).
      const auto from = shown_ ? keys_.begin() : keys_.lower_bound(low);
      ASSERT_EQ(walker.GetRecNo(), std::distance(from, expected) + 1) << "the move after " << at;
      at = *expected;
      ++moves;
      between(at);
    }
    EXPECT_EQ(NextShown(at, low, high), keys_.end()) << "the walk ended early, after " << at;
    EXPECT_GE(moves, min_moves);
    // From the end the walk steps back onto the last record it showed.
    if (moves > 0) {
      ASSERT_EQ(walker.GetPriorRecord(rec.data()), rrOk);
      EXPECT_EQ(IdOf(walker, rec), at);
    }
  }

  // Every third move a key goes in right after the current one, every third
  // the next key goes out; the others leave the leaf alone.
  void WalkInsertingAndDeletingBeside(TDataCursor& walker, TDataCursor& writer) {
    int step = 0;
    WalkChecked(walker, [&](int32_t at) {
      const int kind = step++ % 3;
      if (kind == 0 && at % 10 == 0) Insert(writer, at + 5);
      if (kind == 1) {
        const auto next = keys_.upper_bound(at);
        if (next != keys_.end()) Delete(writer, *next);
      }
    });
  }

  // The model of a filter on the walker (nullptr: none).
  std::function<bool(int32_t)> shown_;

  std::set<int32_t> keys_;
  int32_t saved_size_ = 0;
  int32_t saved_count_ = 0;
};

TEST_F(CursorLeafWalkTest, KeysAnotherCursorChangesBesideTheCurrentOneShowAtTheNextMove) {
  Fill();
  auto walker = OpenByID(db_);
  auto writer = OpenByID(db_);
  WalkInsertingAndDeletingBeside(*walker, *writer);
}

TEST_F(CursorLeafWalkTest, ALeafEvictedBetweenMovesIsReadAgainWithItsChanges) {
  // An index cache of a few pages: a look-up far away evicts the walk's leaf.
  GetEngine().Settings.MaxTableIndexBufferSize = 4 * 1024;
  GetEngine().Settings.MaxTableIndexBufferCount = 4;
  Fill();
  auto walker = OpenByID(db_);
  auto other = OpenByID(db_);
  int step = 0;
  WalkChecked(*walker, [&](int32_t at) {
    // A change to the leaf written out and evicted, or an eviction alone.
    if (step++ % 2 == 0 && at % 10 == 0) Insert(*other, at + 5);
    other->FlushBuffers({.Force = true});
    FindFar(*other, at);
  });
}

TEST_F(CursorLeafWalkTest, AKeyAnotherSessionInsertsShowsAtTheNextMove) {
  Fill();
  auto walker = OpenByID(db_);
  auto writer = OpenInSecondSession();
  int step = 0;
  WalkChecked(*walker, [&](int32_t at) {
    if (step++ % 4 == 0 && at % 10 == 0) Insert(*writer, at + 5);
  });
}

TEST_F(CursorLeafWalkTest, ChangedKeysBesideTheCurrentOneShowAtTheNextMove) {
  Fill();
  auto walker = OpenByID(db_);
  auto writer = OpenByID(db_);
  // The next key moves a little (it stays next), far ahead, or behind the
  // walk (it is not met again); in turn with moves that change nothing.
  int step = 0;
  WalkChecked(*walker, [&](int32_t at) {
    const auto next = keys_.upper_bound(at);
    if (next == keys_.end() || *next % 10 != 0) return;
    switch (step++ % 4) {
      case 0: ChangeKey(*writer, *next, *next + 3); break;
      case 1: ChangeKey(*writer, *next, 10 * kRows + *next); break;
      case 2: ChangeKey(*writer, *next, at - 7); break;
      default: break;
    }
  });
}

TEST_F(CursorLeafWalkTest, AnotherSessionsDeletesAndChangesShowAtTheNextMove) {
  Fill();
  auto walker = OpenByID(db_);
  auto writer = OpenInSecondSession();
  int step = 0;
  WalkChecked(*walker, [&](int32_t at) {
    const auto next = keys_.upper_bound(at);
    if (next == keys_.end() || *next % 10 != 0) return;
    const int kind = step++ % 3;
    if (kind == 0) Delete(*writer, *next);
    if (kind == 1) ChangeKey(*writer, *next, *next + 4);
  });
}

TEST_F(CursorLeafWalkTest, ARangeWalkStopsAtItsEndKeyWhateverComesBesideIt) {
  Fill();
  // Ends on a key, between keys, at the first and the last keys; keys go
  // in just inside and just outside the end as the walk nears it.
  struct TCase {
    const char* what;
    int32_t low;
    int32_t high;
  };
  const std::vector<TCase> cases = {
      {"ends on a key", 415, 1230},
      {"ends between keys", 400, 1235},
      {"from the first key", 10, 600},
      {"to the last key", 2000, 10 * kRows},
      {"one key", 700, 700},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    auto walker = OpenByID(db_);
    auto writer = OpenByID(db_);
    std::vector<uint8_t> low(walker->GetRecordSize()), high(walker->GetRecordSize());
    walker->SetFieldValue(1, low.data(), &t.low);
    walker->SetFieldValue(1, high.data(), &t.high);
    walker->SetRange({low.data(), TDataCursor::TKeySource::Record, 1}, {high.data(), TDataCursor::TKeySource::Record, 1});
    WalkChecked(
        *walker,
        [&](int32_t at) {
          if (at + 30 < t.high || at % 10 != 0) return;
          if (keys_.count(t.high + 1) == 0) Insert(*writer, t.high + 1);
          if (keys_.count(t.high - 1) == 0 && t.high - 1 > at) Insert(*writer, t.high - 1);
        },
        t.low, t.high, 1);
  }
}

// Hides the records whose ID is a multiple of 30 or ends in 3.
class TThirtiesHidden : public TCursorFilter {
 public:
  explicit TThirtiesHidden(TDataCursor& c) : c_(c) {}
  static bool Shows(int32_t id) { return id % 30 != 0 && id % 10 != 3; }
  bool Accepts(const uint8_t* record, int32_t) override {
    int32_t id = 0;
    c_.GetFieldValue(1, record, &id);
    return Shows(id);
  }

 private:
  TDataCursor& c_;
};

TEST_F(CursorLeafWalkTest, AFilteredWalkSkipsHiddenKeysAndSeesChangesToThem) {
  Fill();
  auto walker = OpenByID(db_);
  auto writer = OpenByID(db_);
  walker->ActivateFilter(walker->AddFilter(std::make_unique<TThirtiesHidden>(*walker)));
  shown_ = TThirtiesHidden::Shows;
  // Next keys become hidden or shown by a change, hidden keys go in.
  int step = 0;
  WalkChecked(*walker, [&](int32_t at) {
    const auto next = keys_.upper_bound(at);
    if (next == keys_.end() || *next % 10 != 0) return;
    const int kind = step++ % 4;
    if (kind == 0) ChangeKey(*writer, *next, *next + (TThirtiesHidden::Shows(*next) ? 3 : 1));
    if (kind == 1 && keys_.count(at + 6) == 0) Insert(*writer, at + 6);
    if (kind == 2 && keys_.count(at + 3) == 0) Insert(*writer, at + 3);
  });
  // Moves by one stand on the keys the reads show, and on no hidden one.
  std::vector<uint8_t> rec(walker->GetRecordSize());
  auto key = [&] {
    return std::vector<uint8_t>(walker->GetCurrentKey(), walker->GetCurrentKey() + walker->GetKeySize());
  };
  std::vector<std::vector<uint8_t>> read, moved;
  walker->SetToBegin();
  while (walker->GetNextRecord(rec.data()) == rrOk) read.push_back(key());
  walker->SetToBegin();
  ASSERT_EQ(walker->GetNextRecord(rec.data()), rrOk);
  for (; !walker->IsEOF(); walker->MoveBy(1)) moved.push_back(key());
  EXPECT_EQ(moved, read);
  EXPECT_GT(read.size(), keys_.size() / 2);
}

TEST_F(CursorLeafWalkTest, ChangesInsideATransactionShowAtTheNextMove) {
  Fill();
  auto walker = OpenByID(db_);
  auto writer = OpenByID(db_);
  db_->StartTransaction(nullptr);
  WalkInsertingAndDeletingBeside(*walker, *writer);
  db_->CommitTransaction(false, true);
}

}  // namespace
}  // namespace tarn::testing_support::cursor_leaf_walk_test
