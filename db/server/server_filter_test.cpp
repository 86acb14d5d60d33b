#include <gtest/gtest.h>

#include <atomic>

#include "db/expr/exp_serialize.h"
#include "db/expr/expression_filter.h"
#include "db/server/server_sales_test_support.h"

namespace tarn {
namespace {

using test::TRawLink;

class ServerFilterTest : public test::SalesServerTest {
 protected:
  // The wire form of a filter text compiled against People.
  std::vector<uint8_t> WireTree(const std::string& text) {
    TDataSession local(GetEngine());
    TDataDirectory* db = local.OpenDataDir("", folder_ / "sales/", {});
    TDataCursor c(db);
    c.SetTableName("People");
    c.OpenCursor();
    std::vector<uint8_t> bytes;
    AddExpressionFilter(c, text)->WireTree(bytes, 42500);
    return bytes;
  }
  // A raw link logged in as Admin with a cursor on People; answers the cursor.
  int32_t OpenPeople(TRawLink& link) {
    const int32_t cursor = SalesServerTest::OpenPeople(link, OpenSales(link, "Admin", "Marlock"));
    link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
    EXPECT_TRUE(link.Receive());
    for (int i = 0; i < 5; ++i) link.Reply().ReadI32();
    link.Reply().ReadU64();
    link.Reply().ReadI32();
    bookmark_size_ = link.Reply().ReadText(4096).size();
    return cursor;
  }
  static uint16_t AddTree(TRawLink& link, int32_t cursor, const std::vector<uint8_t>& tree) {
    link.Send(REQUEST_ADDEXPRFILTER, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteU32(static_cast<uint32_t>(tree.size()));
      m.WriteValue(tree.data(), tree.size());
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteBool(true);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  }
  // ACTIVATEFILTER of handle at the start of the cursor.
  uint16_t Activate(TRawLink& link, int32_t cursor, int32_t handle) {
    link.Send(REQUEST_ACTIVATEFILTER, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      const std::vector<uint8_t> bookmark(bookmark_size_);
      m.WriteValue(bookmark.data(), bookmark.size());
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteI32(handle);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  }
  std::size_t bookmark_size_ = 0;
};

// A filter text compiled on the client runs on the server as its tree; the
// cursor shows what it passes until it is deactivated and dropped.
TEST_F(ServerFilterTest, AnExpressionFilterRunsOnTheServer) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TCursorBase& people = bob.OpenPeople();
  TCursorFilter* filter = AddExpressionFilter(people, "ID > 2 AND Name <> 'P4'");
  EXPECT_NE(filter->ServerHandle, 0);
  people.ActivateFilter(filter);
  EXPECT_EQ(Ids(people), (std::vector<int32_t>{3, 5, 6}));
  EXPECT_EQ(people.GetRecordCount(), 3);
  TCursorFilter* second = AddExpressionFilter(people, "ID < 6");
  EXPECT_NE(second->ServerHandle, filter->ServerHandle);
  people.ActivateFilter(second);
  EXPECT_EQ(Ids(people), (std::vector<int32_t>{3, 5}));
  people.DeactivateFilter(filter);
  EXPECT_EQ(Ids(people), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  people.DropFilter(second);
  EXPECT_EQ(Ids(people), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// A callback filter asks the client about each record (callback kind 1) and
// the server shows what the client's callback passed.
TEST_F(ServerFilterTest, ACallbackFilterAsksTheClientAboutEachRecord) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TCursorBase& people = bob.OpenPeople();
  std::atomic<int> asked{0};
  TCursorFilter* filter = AddCallbackFilter(people, [&](uint16_t size, const uint8_t* record, int32_t) {
    ++asked;
    EXPECT_EQ(size, people.GetRecordSize());
    int32_t id = 0;
    people.GetFieldValue(1, record, &id);
    return id % 2 == 0;
  });
  people.ActivateFilter(filter);
  EXPECT_GE(asked, test::kSalesPeople) << "every record judged by the client";
  EXPECT_EQ(Ids(people), (std::vector<int32_t>{2, 4, 6}));
  people.DropFilter(nullptr);
  EXPECT_EQ(Ids(people), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// Handles the cursor does not hold, trees that do not read or do not fit the
// table (a column of another table, a function short of its arguments), and a
// 65th filter are refused; the link stays and serves on.
TEST_F(ServerFilterTest, BadFiltersAreRefusedAndTheLinkServesOn) {
  TRawLink link(server_->MainPort());
  const int32_t cursor = OpenPeople(link);
  std::vector<uint8_t> tree = WireTree("ID > 4");
  EXPECT_EQ(Activate(link, cursor, 12345), TARN_NOSUCHFILTER);
  std::vector<uint8_t> cut(tree.begin(), tree.end() - 3);
  EXPECT_EQ(AddTree(link, cursor, cut), TARN_REMOTEINVREQUEST);
  // A column named as another table's field number.
  TExpTree parsed;
  DeserializeExpressionTree(tree, parsed);
  ASSERT_EQ(parsed->Left->Kind, TExpNodeKind::Column);
  parsed->Left->FieldNumber = 9;
  std::vector<uint8_t> foreign;
  SerializeExpressionTree(parsed.get(), foreign);
  EXPECT_EQ(AddTree(link, cursor, foreign), TARN_REMOTEINVREQUEST);
  // A CONCAT short of its second argument is refused when it is added, before
  // an activation could evaluate it.
  TExpTree concat;
  DeserializeExpressionTree(WireTree("CONCAT(Name, 'x') = 'P4x'"), concat);
  ASSERT_EQ(concat->Left->Operator, eoConcat);
  concat->Left->Arguments.pop_back();
  std::vector<uint8_t> short_call;
  SerializeExpressionTree(concat.get(), short_call);
  EXPECT_EQ(AddTree(link, cursor, short_call), TARN_REMOTEINVREQUEST);

  ASSERT_EQ(AddTree(link, cursor, tree), 0);
  const int32_t handle = link.Reply().ReadI32();
  EXPECT_LE(link.Reply().ReadU8(), 2) << "an optimisation level";
  ASSERT_EQ(Activate(link, cursor, handle), 0);
  link.Reply().ReadU64();  // build time
  link.Reply().ReadI32();
  link.Reply().ReadI32();
  EXPECT_EQ(link.Reply().ReadI32(), 2) << "records 5 and 6";
  for (int n = 2; n <= 64; ++n) ASSERT_EQ(AddTree(link, cursor, tree), 0) << n;
  EXPECT_EQ(AddTree(link, cursor, tree), TARN_INTERNALLIMIT);
  link.Send(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().ReadText(), "Probe");
}

}  // namespace
}  // namespace tarn
