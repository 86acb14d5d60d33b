// Callbacks the server sends while a request works, and the requests the
// client sends while the server waits for an answer.
#include <gtest/gtest.h>

#include "db/server/server_sales_test_support.h"
#include <cstring>

namespace tarn {
namespace {

using test::TRawLink;

class ServerCallbackTest : public test::SalesServerTest {
 protected:
  // A raw link logged in as Admin with a cursor on People; answers the cursor.
  int32_t OpenPeople(TRawLink& link) {
    database_ = OpenSales(link, "Admin", "Marlock");
    const int32_t cursor = SalesServerTest::OpenPeople(link, database_);
    link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
    EXPECT_TRUE(link.Receive());
    for (int i = 0; i < 5; ++i) link.Reply().ReadI32();
    link.Reply().ReadU64();
    link.Reply().ReadI32();
    bookmark_ = link.Reply().ReadText(4096);
    return cursor;
  }
  // A request with the cursor's position block at its start.
  void SendAtStart(TRawLink& link, uint16_t code, int32_t cursor, int32_t value) {
    link.Send(code, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText(bookmark_);
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteI32(value);
    });
  }
  std::string bookmark_;
  int32_t database_ = 0;
};

// While the server waits for a callback filter's verdict, the client's other
// requests are served; those that would free the waiting request's cursor or
// filter are refused (11308) and the activation finishes with what the
// client answered.
TEST_F(ServerCallbackTest, RequestsDuringACallbackWaitAreServedOrRefused) {
  TRawLink link(server_->MainPort());
  const int32_t cursor = OpenPeople(link);
  link.Send(REQUEST_CREATESTMT, [&](TRemoteMessage& m) { m.WriteI32(database_); });
  ASSERT_TRUE(link.Receive());
  const int32_t statement = link.Reply().ReadI32();
  link.Send(REQUEST_ADDCALLBACKFILTER, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteBool(false);
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  ASSERT_EQ(link.Reply().Code(), 0);
  const int32_t filter = link.Reply().ReadI32();
  SendAtStart(link, REQUEST_ACTIVATEFILTER, cursor, filter);
  ASSERT_TRUE(link.Receive());
  ASSERT_EQ(link.Reply().Code(), TARN_REMOTECALLBACK);
  EXPECT_EQ(link.Reply().ReadU16(), 1);

  // The question about the first record stays open meanwhile.
  const std::size_t id_at = testing_support::TableFilesTest::SampleDefinition().FieldDefs[0].Offset() + 1u;
  auto id_of = [&](TRemoteMessage& question) {
    const std::string record = question.ReadText(4096);
    question.ReadI32();  // its record number
    int32_t id = 0;
    if (record.size() >= id_at + 4) std::memcpy(&id, record.data() + id_at, 4);
    return id;
  };
  const int32_t first = id_of(link.Reply());
  EXPECT_EQ(first, 1);

  link.Send(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), 0);
  EXPECT_EQ(link.Reply().ReadText(), "Probe");
  link.Send(REQUEST_FREECURSOR, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST);
  SendAtStart(link, REQUEST_DROPFILTER, cursor, filter);
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST);
  // A statement's query is not dropped or rebuilt under a waiting request.
  link.Send(REQUEST_PREPARESTMT, [&](TRemoteMessage& m) {
    m.WriteI32(statement);
    m.WriteU32(6);
    m.WriteText("COMMIT");
    m.WriteBool(false);
    m.WriteI32(-1);
    m.WriteI32(1);
    m.WriteI32(1);
  });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST);
  // The same cursor may still be read meanwhile.
  link.Send(REQUEST_TABLESIZE, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), 0);

  // Odd IDs pass; every further question is answered as it comes.
  auto answer = [&](int32_t id) {
    link.Send(REQUEST_CALLBACKRESPONSE, [&](TRemoteMessage& m) { m.WriteBool(id % 2 == 1); });
  };
  answer(first);
  std::vector<int32_t> asked{first};
  for (;;) {
    ASSERT_TRUE(link.Receive());
    if (link.Reply().Code() != TARN_REMOTECALLBACK) break;
    EXPECT_EQ(link.Reply().ReadU16(), 1);
    asked.push_back(id_of(link.Reply()));
    answer(asked.back());
  }
  ASSERT_EQ(link.Reply().Code(), 0);
  EXPECT_GE(asked.size(), static_cast<std::size_t>(test::kSalesPeople));
  TRemoteMessage& r = link.Reply();
  r.ReadU64();  // build time
  r.ReadI32();
  r.ReadI32();
  EXPECT_EQ(r.ReadI32(), 3) << "IDs 1, 3 and 5";
  // Outside a wait an answer is a request like any unknown one.
  link.Send(REQUEST_CALLBACKRESPONSE, [](TRemoteMessage& m) { m.WriteBool(true); });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace tarn
