// A client killed inside a transaction leaves a dead session that keeps
// every other writer out: after the server's grace it is rolled back and
// removed, while a dead session that holds nothing stays for its client's
// reconnect.
#include <gtest/gtest.h>

#include <memory>

#include "db/engine/core/engine_error_exception.h"
#include "db/server/server_sales_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn {
namespace {

using test::TRawLink;

class ServerDeadSessionTest : public test::SalesServerTest {
 protected:
  // A writer the dead session keeps out fails after a few tries instead of
  // the engine's 98 s.
  void SetUp() override {
    SalesServerTest::SetUp();
    saved_retries_ = GetEngine().Settings.TableWriteLockRetryCount;
    GetEngine().Settings.TableWriteLockRetryCount = 5;
  }
  void TearDown() override {
    GetEngine().Settings.TableWriteLockRetryCount = saved_retries_;
    SalesServerTest::TearDown();
  }
  // Admin's link with Sales open and a statement on it; answers the statement.
  int32_t OpenStatement(TRawLink& link) {
    const int32_t db = OpenSales(link, "Admin", "Marlock");
    link.Send(REQUEST_CREATESTMT, [&](TRemoteMessage& m) { m.WriteI32(db); });
    EXPECT_TRUE(link.Receive());
    EXPECT_EQ(link.Reply().Code(), 0);
    return link.Reply().ReadI32();
  }
  // Prepares and runs text on the link's statement; answers the first
  // failing reply's code.
  static uint16_t RunOn(TRawLink& link, int32_t statement, const std::string& text) {
    link.Send(REQUEST_PREPARESTMT, [&](TRemoteMessage& m) {
      m.WriteI32(statement);
      m.WriteU32(static_cast<uint32_t>(text.size()));
      m.WriteText(text);
      m.WriteBool(false);
      m.WriteI32(-1);
      m.WriteI32(1);
      m.WriteI32(1);
    });
    if (!link.Receive()) return 0xffff;
    if (link.Reply().Code() != 0) return link.Reply().Code();
    link.Send(REQUEST_EXECUTESTMT, [&](TRemoteMessage& m) {
      m.WriteI32(statement);
      m.WriteU16(0);
      for (int flag = 0; flag < 4; ++flag) m.WriteBool(false);
    });
    return link.Receive() ? link.Reply().Code() : 0xffff;
  }

  uint16_t saved_retries_ = 0;
};

TEST_F(ServerDeadSessionTest, ADeadSessionHoldingLocksIsRolledBackAfterTheGrace) {
  auto holder = std::make_unique<TRawLink>(server_->MainPort());
  const int32_t statement = OpenStatement(*holder);
  ASSERT_EQ(RunOn(*holder, statement, "START TRANSACTION"), 0);
  ASSERT_EQ(RunOn(*holder, statement, "INSERT INTO People (ID, Name) VALUES (50, 'ghost')"), 0);
  auto idle = std::make_unique<TRawLink>(server_->MainPort());
  OpenSales(*idle, "bob", "pw");

  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  const std::string write = "INSERT INTO People (ID, Name) VALUES (60, 'late')";
  EXPECT_NE(RunSql(admin.Sales, write), 0) << "the transaction keeps writers out";
  holder.reset();
  idle.reset();
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 1; }));
  ASSERT_EQ(server_->GetSessionCount(), 3) << "both dead sessions are kept";

  // Within the grace the dead session may still be taken up again.
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetSessionCount(), 3);
  EXPECT_NE(RunSql(admin.Sales, write), 0);

  AdvanceSeconds(Settings().DeadSessionGrace + 1);
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetSessionCount(), 2) << "the dead session holding nothing stays";
  EXPECT_EQ(log_.Count("Dead session holding locks rolled back and removed"), 1);
  EXPECT_EQ(log_.Count("Dead session removed"), 0);
  EXPECT_EQ(RunSql(admin.Sales, write), 0);
  TQueryStatement select(admin.Sales);
  select.Prepare("SELECT ID FROM People WHERE ID >= 50");
  EXPECT_EQ(Ids(*select.Execute()), std::vector<int32_t>{60}) << "the dead session's insert was rolled back";
}

// A table opened exclusively keeps everyone else out as a lock does.
TEST_F(ServerDeadSessionTest, ADeadSessionKeepingATableToItselfGoesAfterTheGrace) {
  auto holder = std::make_unique<TRawLink>(server_->MainPort());
  const int32_t db = OpenSales(*holder, "Admin", "Marlock");
  holder->Send(REQUEST_CREATECURSOR, [&](TRemoteMessage& m) { m.WriteI32(db); });
  ASSERT_TRUE(holder->Receive());
  const int32_t cursor = holder->Reply().ReadI32();
  holder->Send(REQUEST_OPENCURSOR, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteText("People");
    m.WriteBool(true);  // exclusive
    m.WriteBool(false);
  });
  ASSERT_TRUE(holder->Receive());
  ASSERT_EQ(holder->Reply().Code(), 0);
  holder.reset();
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  EXPECT_NE(RunSql(admin.Sales, "SELECT ID FROM People"), 0) << "People is the dead session's alone";
  AdvanceSeconds(Settings().DeadSessionGrace + 1);
  server_->RemoveDeadSessions();
  EXPECT_EQ(log_.Count("Dead session holding locks rolled back and removed"), 1);
  EXPECT_EQ(RunSql(admin.Sales, "SELECT ID FROM People"), 0);
}

}  // namespace
}  // namespace tarn
