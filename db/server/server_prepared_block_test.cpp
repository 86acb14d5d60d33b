#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/table/cursor_factory.h"
#include "db/server/server_sales_test_support.h"

namespace tarn {
namespace {

// Walks through People (IDs 1 to 6) in blocks of two: after each full block
// the server reads the next one before it is asked for.  Whatever the client
// asks next must find what it would have found without that.
class ServerPreparedBlockTest : public test::SalesServerTest {
 protected:
  struct TLink {
    TLink(int32_t port, bool cipher_and_level_1) : Remote(port, "Admin", "Marlock") {
      Remote.Client.SetEncryption(cipher_and_level_1);
      Remote.Client.Settings.Compression = cipher_and_level_1 ? 1 : 0;
      Remote.ConnectAndLogin();
      Sales = Remote.Session.OpenDataDir("Sales", "", {});
      Cursor = NewCursor(Sales);
      Cursor->SetTableName("People");
      Cursor->OpenCursor();
    }
    ~TLink() {
      Cursor.reset();
      Remote.Session.CloseDataDir(Sales);
      Remote.Client.Logout();
    }
    test::TServerClient Remote;
    TDataDirectory* Sales = nullptr;
    std::unique_ptr<TCursorBase> Cursor;
  };
  struct TBlock {
    uint16_t Result = 0;
    std::vector<int32_t> Ids;
  };
  enum class TRead { First, Next, Prior, Last };

  static TBlock Read(TCursorBase& cursor, TRead read, int32_t count) {
    TRecordBlock block;
    TBlock b;
    switch (read) {
      case TRead::First: b.Result = cursor.ReadFirstRecordBlock(count, block); break;
      case TRead::Next: b.Result = cursor.ReadNextRecordBlock(count, block); break;
      case TRead::Prior: b.Result = cursor.ReadPriorRecordBlock(count, block); break;
      case TRead::Last: b.Result = cursor.ReadLastRecordBlock(count, block); break;
    }
    for (int32_t i = 0; i < block.Count(); ++i) {
      int32_t id = 0;
      cursor.GetFieldValue(1, block.Record(i), &id);
      b.Ids.push_back(id);
    }
    return b;
  }
  // All IDs a walk in blocks of count (two unless said) brings, in the order
  // they come, and the result of the block that ended it.
  static TBlock Walk(TCursorBase& cursor, bool forward, int32_t count = 2) {
    TBlock all;
    TBlock b = Read(cursor, forward ? TRead::First : TRead::Last, count);
    for (;;) {
      all.Ids.insert(all.Ids.end(), b.Ids.begin(), b.Ids.end());
      all.Result = b.Result;
      if (b.Result != 0) return all;
      b = Read(cursor, forward ? TRead::Next : TRead::Prior, count);
    }
  }
  // Another session deletes the record with this ID.
  void DeleteElsewhere(int32_t id) {
    TSalesClient other(server_->MainPort(), "Admin", "Marlock");
    TCursorBase& c = other.OpenPeople();
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t found = 0;
      c.GetFieldValue(1, rec.data(), &found);
      if (found != id) continue;
      c.DeleteRecord(rec.data());
      return;
    }
    FAIL() << "no record " << id;
  }
};

TEST_F(ServerPreparedBlockTest, AWalkInBlocksBringsEveryRecordOnceInOrder) {
  struct TCase {
    bool forward;
    bool cipher_and_level_1;
    std::vector<int32_t> ids;
    uint16_t end;
  };
  const TCase cases[] = {
      {true, false, {1, 2, 3, 4, 5, 6}, TARN_EOF},
      {true, true, {1, 2, 3, 4, 5, 6}, TARN_EOF},
      {false, false, {5, 6, 3, 4, 1, 2}, TARN_BOF},
      {false, true, {5, 6, 3, 4, 1, 2}, TARN_BOF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.forward ? "forward" : "backward") + (c.cipher_and_level_1 ? ", cipher" : ""));
    TLink link(server_->MainPort(), c.cipher_and_level_1);
    const TBlock walk = Walk(*link.Cursor, c.forward);
    EXPECT_EQ(walk.Ids, c.ids);
    EXPECT_EQ(walk.Result, c.end);
    // A second walk on the same cursor starts afresh.
    EXPECT_EQ(Walk(*link.Cursor, c.forward).Ids, c.ids);
  }
}

// In blocks of one a walk has blocks enough ahead for the packers to take
// them in pairs, whose chains are enciphered side by side.
TEST_F(ServerPreparedBlockTest, AWalkInBlocksOfOneBringsEveryRecordOnceInOrder) {
  for (bool cipher_and_level_1 : {false, true}) {
    SCOPED_TRACE(cipher_and_level_1 ? "cipher" : "plain");
    TLink link(server_->MainPort(), cipher_and_level_1);
    for (bool forward : {true, false}) {
      const TBlock walk = Walk(*link.Cursor, forward, 1);
      const std::vector<int32_t> ids =
          forward ? std::vector<int32_t>{1, 2, 3, 4, 5, 6} : std::vector<int32_t>{6, 5, 4, 3, 2, 1};
      EXPECT_EQ(walk.Ids, ids);
      EXPECT_EQ(walk.Result, forward ? TARN_EOF : TARN_BOF);
    }
  }
}

// A client that changes its compression between requests of an enciphered
// walk gets every record once: blocks read ahead at another level are read
// again, and a block waiting for a partner is not packed with one read at
// another level.
TEST_F(ServerPreparedBlockTest, AWalkWhoseCompressionChangesBringsEveryRecordOnce) {
  TLink link(server_->MainPort(), true);
  std::vector<int32_t> ids;
  TBlock b = Read(*link.Cursor, TRead::First, 1);
  for (int n = 0;; ++n) {
    ids.insert(ids.end(), b.Ids.begin(), b.Ids.end());
    if (b.Result != 0) break;
    link.Remote.Client.Settings.Compression = n % 3 == 1 ? 6 : 1;
    b = Read(*link.Cursor, TRead::Next, 1);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(b.Result, TARN_EOF);
}

TEST_F(ServerPreparedBlockTest, AChangeByAnotherSessionBeforeTheRequestIsSeen) {
  TLink link(server_->MainPort(), false);
  EXPECT_EQ(Read(*link.Cursor, TRead::First, 2).Ids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Read(*link.Cursor, TRead::Next, 2).Ids, (std::vector<int32_t>{3, 4}));
  // The server has 5 and 6 read already.
  DeleteElsewhere(5);
  const TBlock next = Read(*link.Cursor, TRead::Next, 2);
  EXPECT_EQ(next.Ids, (std::vector<int32_t>{6}));
  EXPECT_EQ(next.Result, TARN_EOF);
}

// On an encrypted link the server reads up to three blocks ahead: a record
// deleted in the first of them is not brought, nor anything twice.
TEST_F(ServerPreparedBlockTest, AChangeWithSeveralBlocksAheadIsSeen) {
  TLink link(server_->MainPort(), true);
  EXPECT_EQ(Read(*link.Cursor, TRead::First, 2).Ids, (std::vector<int32_t>{1, 2}));
  // The server has 3 to 6 read already.
  DeleteElsewhere(3);
  EXPECT_EQ(Read(*link.Cursor, TRead::Next, 2).Ids, (std::vector<int32_t>{4, 5}));
  const TBlock next = Read(*link.Cursor, TRead::Next, 2);
  EXPECT_EQ(next.Ids, (std::vector<int32_t>{6}));
  EXPECT_EQ(next.Result, TARN_EOF);
}

// Requests that ask for something else find the cursor where the last
// reply left it.
TEST_F(ServerPreparedBlockTest, AnotherRequestFindsTheCursorWhereTheLastReplyLeftIt) {
  TLink link(server_->MainPort(), true);
  TCursorBase& cursor = *link.Cursor;
  EXPECT_EQ(Read(cursor, TRead::First, 2).Ids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Read(cursor, TRead::Next, 1).Ids, (std::vector<int32_t>{3}));
  EXPECT_EQ(Read(cursor, TRead::Next, 2).Ids, (std::vector<int32_t>{4, 5}));
  // The server has 6 read already and stands at the end.
  EXPECT_EQ(Read(cursor, TRead::Prior, 2).Ids, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(cursor.GetRecNo(), 3);
  const TBlock rest = Read(cursor, TRead::Next, 3);
  EXPECT_EQ(rest.Ids, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(rest.Result, 0);
  EXPECT_EQ(Read(cursor, TRead::Next, 2).Result, TARN_EOF);
}

}  // namespace
}  // namespace tarn
