// A walk in key order keeps its copy of the current leaf from one move to the
// next while the cached leaf is unchanged.  Whatever changes the leaf between
// two moves shows at the next move: a key another cursor of the session
// inserts or deletes beside the current one, the leaf evicted and read in
// again, a key another session inserts.  Each walk is checked against a
// model of the keys.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>

#include "db/engine/data_engine.h"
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
    saved_size_ = GetEngine().MaxTableIndexBufferSize;
    saved_count_ = GetEngine().MaxTableIndexBufferCount;
  }
  void TearDown() override {
    GetEngine().MaxTableIndexBufferSize = saved_size_;
    GetEngine().MaxTableIndexBufferCount = saved_count_;
    TableFilesTest::TearDown();
  }
  std::unique_ptr<TDataCursor> OpenByID(TDataDirectory* db) {
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName("T");
    c->OpenCursor();
    c->SelectIndex(1);
    return c;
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
  // Walks the whole index forward, calling between(id) before every move
  // after the one that reached id; each record must be the next key of the
  // model as it is at that move.
  void WalkChecked(TDataCursor& walker, const std::function<void(int32_t)>& between) {
    std::vector<uint8_t> rec(walker.GetRecordSize());
    walker.SetToBegin();
    int32_t at = 0;
    int moves = 0;
    while (walker.GetNextRecord(rec.data()) == rrOk) {
      const auto expected = keys_.upper_bound(at);
      ASSERT_NE(expected, keys_.end()) << "a record after the last key " << at;
      ASSERT_EQ(IdOf(walker, rec), *expected) << "the move after " << at;
      at = *expected;
      ++moves;
      between(at);
    }
    EXPECT_EQ(keys_.upper_bound(at), keys_.end()) << "the walk ended early, after " << at;
    EXPECT_GT(moves, kRows / 2);
  }

  std::set<int32_t> keys_;
  int32_t saved_size_ = 0;
  int32_t saved_count_ = 0;
};

TEST_F(CursorLeafWalkTest, KeysAnotherCursorChangesBesideTheCurrentOneShowAtTheNextMove) {
  Fill();
  auto walker = OpenByID(db_);
  auto writer = OpenByID(db_);
  // Every third move a key goes in right after the current one, every third
  // the next key goes out; the others leave the leaf alone.
  int step = 0;
  WalkChecked(*walker, [&](int32_t at) {
    const int kind = step++ % 3;
    if (kind == 0 && at % 10 == 0) Insert(*writer, at + 5);
    if (kind == 1) {
      const auto next = keys_.upper_bound(at);
      if (next != keys_.end()) Delete(*writer, *next);
    }
  });
}

TEST_F(CursorLeafWalkTest, ALeafEvictedBetweenMovesIsReadAgainWithItsChanges) {
  // An index cache of a few pages: a look-up far away evicts the walk's leaf.
  GetEngine().MaxTableIndexBufferSize = 4 * 1024;
  GetEngine().MaxTableIndexBufferCount = 4;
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
  TDataSession* second = NewSession();
  session_->StrictChangeDetection = second->StrictChangeDetection = true;
  auto walker = OpenByID(db_);
  auto writer = OpenByID(second->OpenDataDir("", dir_, {}));
  int step = 0;
  WalkChecked(*walker, [&](int32_t at) {
    if (step++ % 4 == 0 && at % 10 == 0) Insert(*writer, at + 5);
  });
}

}  // namespace
}  // namespace tarn::testing_support::cursor_leaf_walk_test
