// Test support of the server's cursor, filter and statement tests: a started
// server whose database "Sales" holds the table People (ID, Name, Born,
// Notes); bob may only read it.  SalesDatabaseTest leaves filling People to
// the test; SalesServerTest fills it with IDs 1 to 6 named "P1" .. "P6", and
// a remote client of this process logs in, opens Sales and reads People
// through a cursor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/table/cursor_factory.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/server/server_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "db/table/table_test_support.h"

namespace tarn::test {

inline constexpr int32_t kSalesPeople = 6;

class SalesDatabaseTest : public ServerTest {
 protected:
  // Connects and logs in, then asks for Sales; answers the reply's code.
  uint16_t AskForSales(TRawLink& link, const std::string& user, const std::string& password) {
    EXPECT_EQ(link.Connect(), 0);
    TCryptoContext cipher = DefaultCipher();
    EXPECT_EQ(link.Login(user, password, cipher), 0);
    link.Send(REQUEST_OPENDATADIR, [](TRemoteMessage& m) {
      m.WriteText("Sales");
      m.WriteBool(false);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  }
  // A logged-in link with Sales open; answers the database handle.
  int32_t OpenSales(TRawLink& link, const std::string& user, const std::string& password) {
    EXPECT_EQ(AskForSales(link, user, password), 0);
    const int32_t handle = link.Reply().ReadI32();
    EXPECT_FALSE(link.Reply().ReadBool()) << user << " got a read-only database";
    return handle;
  }
  int32_t OpenPeople(TRawLink& link, int32_t database) {
    link.Send(REQUEST_CREATECURSOR, [&](TRemoteMessage& m) { m.WriteI32(database); });
    EXPECT_TRUE(link.Receive());
    const int32_t cursor = link.Reply().ReadI32();
    link.Send(REQUEST_OPENCURSOR, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText("People");
      m.WriteBool(false);
      m.WriteBool(false);
    });
    EXPECT_TRUE(link.Receive());
    EXPECT_EQ(link.Reply().Code(), 0);
    return cursor;
  }
  // Starts the server with bob and Sales, creates People and hands fill a
  // local cursor open on it.
  void StartWithSales(const std::function<void(TDataCursor&)>& fill) {
    ServerTest::SetUp();
    Start();
    bool failed = false;
    TConfiguration& config = server_->Configuration();
    ASSERT_TRUE(config.AddUser("bob", "pw", "", false, 5));
    ASSERT_TRUE(config.AddDatabase("Sales", "", folder_ / "sales", failed));
    ASSERT_TRUE(config.AddDatabaseUser("Sales", "bob", 1));
    TDataSession local(GetEngine());
    TDataDirectory* db = local.OpenDataDir("", folder_ / "sales/", {});
    db->CloseTable(db->CreateTable("People", false, testing_support::TableFilesTest::SampleDefinition()), {});
    TDataCursor c(db);
    c.SetTableName("People");
    c.OpenCursor();
    fill(c);
    c.CloseCursor();
  }
};

class SalesServerTest : public SalesDatabaseTest {
 protected:
  void SetUp() override {
    StartWithSales([](TDataCursor& c) {
      for (int32_t id = 1; id <= kSalesPeople; ++id) {
        std::vector<uint8_t> rec(c.GetRecordSize());
        c.InitNewRecord(rec.data());
        c.SetFieldValue(1, rec.data(), &id);
        const std::string name = "P" + std::to_string(id);
        char text[21] = {};
        name.copy(text, 20);
        c.SetFieldValue(2, rec.data(), text);
        c.AppendRecord(rec.data());
      }
    });
  }

  // A logged-in remote client with Sales open.
  struct TSalesClient {
    TSalesClient(int32_t port, const std::string& user, const std::string& password)
        : Remote(port, user, password) {
      Remote.ConnectAndLogin();
      Sales = Remote.Session.OpenDataDir("Sales", "", {});
    }
    ~TSalesClient() {
      Cursors.clear();
      Remote.Session.CloseDataDir(Sales);
      Remote.Client.Logout();
    }
    TCursorBase& OpenPeople() {
      Cursors.push_back(NewCursor(Sales));
      Cursors.back()->SetTableName("People");
      Cursors.back()->OpenCursor();
      return *Cursors.back();
    }
    TServerClient Remote;
    TDataDirectory* Sales = nullptr;
    std::vector<std::unique_ptr<TCursorBase>> Cursors;
  };

  // The error code of preparing and running the statement (0: it ran).
  static uint16_t RunSql(TDataDirectory* database, const std::string& sql) {
    try {
      TQueryStatement statement(database);
      statement.Prepare(sql);
      statement.Execute();
      return 0;
    } catch (const ETarnEngineError& e) {
      return e.ErrorCode();
    }
  }

  // The IDs the cursor shows, in its order.
  static std::vector<int32_t> Ids(TCursorBase& cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> rec(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(rec.data()) == rrOk) {
      int32_t id = 0;
      cursor.GetFieldValue(1, rec.data(), &id);
      ids.push_back(id);
    }
    return ids;
  }
};

}  // namespace tarn::test
