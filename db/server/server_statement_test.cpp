#include <gtest/gtest.h>

#include <cstring>

#include "db/engine/protocol/remote_param_list.h"
#include "db/engine/remote/remote_server_calls.h"
#include "db/server/server_sales_test_support.h"
#include "db/sql/sql_statement.h"
#include "db/engine/core/test_engine_hooks.h"

namespace tarn {
namespace {

using test::TRawLink;

class ServerStatementTest : public test::SalesServerTest {
 protected:
  // One integer parameter.
  static TStatementParams IntegerParam(int32_t value) {
    TStatementParams params;
    TFieldDescriptor d = testing_support::MakeField(1, "P1", TEngineDataType::Integer);
    d.SetOffset(0);
    params.Descriptors.push_back(d);
    params.Buffer.assign(5, 1);
    std::memcpy(&params.Buffer[1], &value, 4);
    return params;
  }
};

struct TProgressSeen {
  std::vector<int> percents;
  bool abort = false;
};

// A SELECT runs on the server with its parameter and query progress; its
// result, a table of the server's, is read like any remote cursor.
TEST_F(ServerStatementTest, ASelectResultIsAServerTableTheClientReads) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TQueryStatement select(bob.Sales);
  select.Prepare("SELECT ID, Name FROM People WHERE ID > ? ORDER BY ID DESC");
  EXPECT_EQ(select.StatementType, TSqlStatementType::Select);
  EXPECT_FALSE(select.LiveResult);
  EXPECT_EQ(select.ParamCount(), 1u);
  TProgressSeen seen;
  select.SetQueryProgressHandler(&seen, [](void* data, uint16_t percent, bool&) {
    static_cast<TProgressSeen*>(data)->percents.push_back(percent);
  });
  TCursorBase* result = select.Execute(IntegerParam(3));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(select.RowsAffected, 3);
  EXPECT_EQ(Ids(*result), (std::vector<int32_t>{6, 5, 4}));
  EXPECT_EQ(result->GetFieldCount(), 2);
  ASSERT_FALSE(seen.percents.empty()) << "query progress came as callbacks";
  EXPECT_EQ(seen.percents.back(), 100);
  // A second run with another value renews the same result.
  EXPECT_EQ(select.Execute(IntegerParam(4)), result);
  EXPECT_EQ(Ids(*result), (std::vector<int32_t>{6, 5}));
}

// A live result is the table's own cursor on the server.
TEST_F(ServerStatementTest, ALiveResultIsTheTablesCursor) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TQueryStatement select(bob.Sales);
  select.RequestLive = true;
  select.Prepare("SELECT * FROM People WHERE ID >= 5");
  ASSERT_TRUE(select.LiveResult);
  TCursorBase* result = select.Execute();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Ids(*result), (std::vector<int32_t>{5, 6}));
  EXPECT_TRUE(result->ReadOnly) << "bob may only read Sales";
}

// A live result of a select list reaches the client with the result's
// columns: the names, the origins and the computed column's values the server
// computed into each record.
TEST_F(ServerStatementTest, ALiveResultShowsItsSelectListToTheClient) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TQueryStatement select(bob.Sales);
  select.RequestLive = true;
  select.Prepare("SELECT ID * 10 AS Tens, Name AS Who, RecordID AS Rec FROM People WHERE ID >= 5");
  ASSERT_TRUE(select.LiveResult);
  TCursorBase* result = select.Execute();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetFieldCount(), 3);
  EXPECT_EQ(result->GetFieldDef(1).Name(), "Tens");
  EXPECT_NE(result->GetFieldDef(1).GetByte(TFieldDescriptor::kComputedOffset), 0);
  EXPECT_EQ(result->GetFieldDef(2).Name(), "Who");
  EXPECT_EQ(result->GetFieldDef(2).GetText(TFieldDescriptor::kOriginOffset, TFieldDescriptor::kOriginMax),
            "People.Name");
  EXPECT_EQ(Ids(*result), (std::vector<int32_t>{50, 60}));
  std::vector<uint8_t> rec(result->GetRecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(rec.data()), rrOk);
  char who[21] = {};
  EXPECT_FALSE(result->GetFieldValue(2, rec.data(), who));
  EXPECT_STREQ(who, "P5");
  // RecordID is shown from the record header, as the table stores it.
  EXPECT_EQ(result->GetFieldDef(3).Name(), "Rec");
  int32_t record_id = 0;
  EXPECT_FALSE(result->GetFieldValue(3, rec.data(), &record_id));
  EXPECT_EQ(record_id, 5);
}

// A computed column of a live result follows an edit of the field it is
// computed from on the client, before the row is posted, as it does on a
// local result; one reading a field the result does not show keeps its
// value.
TEST_F(ServerStatementTest, ALiveResultsComputedColumnsFollowAnEditOnTheClient) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TQueryStatement select(bob.Sales);
  select.RequestLive = true;
  select.Prepare("SELECT Name AS Who, UPPER(Name) AS Loud, ID * 10 AS Tens FROM People WHERE ID = 5");
  ASSERT_TRUE(select.LiveResult);
  TCursorBase* result = select.Execute();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetFieldCount(), 3);
  std::vector<uint8_t> rec(result->GetRecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(rec.data()), rrOk);
  auto text = [&](int n) {
    std::vector<char> v(std::size_t{result->GetFieldDef(n).PhysicalSize()} + 1, 0);
    return result->GetFieldValue(n, rec.data(), v.data()) ? std::string("NULL") : std::string(v.data());
  };
  auto integer = [&](int n) {
    int32_t v = 0;
    return result->GetFieldValue(n, rec.data(), &v) ? -1 : v;
  };
  EXPECT_EQ(text(2), "P5");
  EXPECT_EQ(integer(3), 50);
  result->SetFieldValue(1, rec.data(), "zed");
  EXPECT_EQ(text(2), "ZED");
  EXPECT_EQ(integer(3), 50);
  result->SetFieldValue(1, rec.data(), nullptr);
  EXPECT_EQ(text(2), "NULL");
}

// A block read from a record number of a live result counts the rows the
// result shows (its WHERE leaves some of the table's records out) as a local
// live result does; the block holds the rows from that number on.
TEST_F(ServerStatementTest, ABlockFromARecordNumberOfALiveResultCountsItsRows) {
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TDataSession local_session(GetEngine());
  local_session.LocalMode = true;  // a session of this process, not one the server serves
  TDataDirectory* local = local_session.OpenDataDir("", folder_ / "sales/", {});
  const std::string text = "SELECT * FROM People WHERE Name <> 'P2' AND ID <> 5";
  auto blocks_of = [&](TDataDirectory* db) {
    TQueryStatement select(db);
    select.RequestLive = true;
    select.Prepare(text);
    EXPECT_TRUE(select.LiveResult);
    TCursorBase* result = select.Execute();
    std::vector<std::string> seen;
    if (result == nullptr) return seen;
    for (int32_t start : {1, 2, 3, 4, 5}) {
      for (int32_t count : {1, 2, 9}) {
        TRecordBlock block;
        const uint16_t code = result->ReadAbsoluteRecordBlock(start, count, block);
        std::string ids;
        for (int32_t i = 0; i < block.Count(); ++i) {
          int32_t id = 0;
          result->GetFieldValue(1, block.Record(i), &id);
          ids += " " + std::to_string(id);
        }
        seen.push_back(std::to_string(start) + "+" + std::to_string(count) + ":" + ids + " (" + std::to_string(code) +
                       ") at " + std::to_string(result->GetRecNo()));
      }
    }
    return seen;
  };
  const std::vector<std::string> remote_blocks = blocks_of(bob.Sales);
  const std::vector<std::string> local_blocks = blocks_of(local);
  EXPECT_EQ(remote_blocks, local_blocks);
  ASSERT_GE(local_blocks.size(), 6u);
  EXPECT_EQ(local_blocks, (std::vector<std::string>{
                              "1+1: 3 (0) at 3", "1+2: 3 4 (0) at 4", "1+9: 3 4 6 (8706) at 6",
                              "2+1: 4 (0) at 4", "2+2: 4 6 (0) at 6", "2+9: 4 6 (8706) at 6",
                              "3+1: 6 (0) at 6", "3+2: 6 (8706) at 6", "3+9: 6 (8706) at 6",
                              "4+1: (8706) at 6", "4+2: (8706) at 6", "4+9: (8706) at 6",
                              "5+1: (8706) at 6", "5+2: (8706) at 6", "5+9: (8706) at 6"}));
  local_session.CloseDataDir(local);
}

// Changes, their counts and a transaction the statements start and end.
TEST_F(ServerStatementTest, ChangesRunOnTheServerInsideItsTransactions) {
  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  TQueryStatement change(admin.Sales);
  change.Prepare("START TRANSACTION");
  change.Execute();
  EXPECT_TRUE(admin.Sales->InTransaction);
  change.Prepare("UPDATE People SET Name = 'Changed' WHERE ID < ?");
  EXPECT_EQ(change.TargetTableName, "People");
  change.Execute(IntegerParam(3));
  EXPECT_EQ(change.RowsAffected, 2);
  change.Prepare("DELETE FROM People WHERE ID = 6");
  change.Execute();
  change.Prepare("ROLLBACK");
  change.Execute();
  EXPECT_FALSE(admin.Sales->InTransaction);
  EXPECT_EQ(Ids(admin.OpenPeople()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  change.Prepare("INSERT INTO People (ID, Name) VALUES (7, 'P7')");
  change.Execute();
  EXPECT_EQ(change.RowsAffected, 1);
  EXPECT_EQ(Ids(admin.OpenPeople()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
}

// Dropping a column asks the client about each value it loses (kind 6) with
// the cause and the column; the answers travel back: go on, and stop asking.
TEST_F(ServerStatementTest, AnAlterationAsksTheClientAboutLostData) {
  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  struct TAsked {
    std::vector<std::string> questions;
    bool stop_asking = false;
  } asked;
  TQueryStatement alter(admin.Sales);
  alter.SetDataLostHandler(&asked, [](void* data, uint8_t cause, const std::string& context, bool& go_on,
                                      bool& stop_asking) {
    auto* a = static_cast<TAsked*>(data);
    a->questions.push_back(std::to_string(cause) + " " + context);
    go_on = true;
    stop_asking = a->stop_asking;
  });
  alter.Prepare("ALTER TABLE People DROP Born");
  alter.Execute();
  EXPECT_EQ(asked.questions, std::vector<std::string>(test::kSalesPeople, "3 Born"));
  EXPECT_EQ(admin.OpenPeople().GetFieldCount(), 3);
  admin.Cursors.clear();
  asked.questions.clear();
  asked.stop_asking = true;
  alter.Prepare("ALTER TABLE People DROP Name");
  alter.Execute();
  EXPECT_EQ(asked.questions, std::vector<std::string>{"3 Name"}) << "asked once, then not again";
  EXPECT_EQ(admin.OpenPeople().GetFieldCount(), 2);
}

// Statement handles are the session's own and die with FREESTMT.
TEST_F(ServerStatementTest, AFreedOrForeignStatementIs11308) {
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("Admin", "Marlock", cipher), 0);
  link.Send(REQUEST_OPENDATADIR, [](TRemoteMessage& m) {
    m.WriteText("Sales");
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  const int32_t db = link.Reply().ReadI32();
  auto call = [&](uint16_t code, int32_t handle) {
    link.Send(code, [&](TRemoteMessage& m) {
      m.WriteI32(handle);
      if (code == REQUEST_EXECUTESTMT) m.WriteU16(0);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  };
  ASSERT_EQ(call(REQUEST_CREATESTMT, db), 0);
  const int32_t statement = link.Reply().ReadI32();
  TSalesClient other(server_->MainPort(), "bob", "pw");
  TQueryStatement others(other.Sales);
  EXPECT_EQ(call(REQUEST_EXECUTESTMT, others.Handle().Id), TARN_REMOTEINVREQUEST);
  EXPECT_EQ(call(REQUEST_FREESTMT, statement), 0);
  EXPECT_EQ(call(REQUEST_EXECUTESTMT, statement), TARN_REMOTEINVREQUEST);
  EXPECT_EQ(call(REQUEST_FREESTMT, statement), TARN_REMOTEINVREQUEST);
}

// The cursors a statement made are its own: a client that closes or frees
// one by its handle gets 11308, and the statement's result stays readable.
TEST_F(ServerStatementTest, AStatementsCursorsAreNotTheClientsToFree) {
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("Admin", "Marlock", cipher), 0);
  link.Send(REQUEST_OPENDATADIR, [](TRemoteMessage& m) {
    m.WriteText("Sales");
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  const int32_t db = link.Reply().ReadI32();
  link.Send(REQUEST_CREATESTMT, [&](TRemoteMessage& m) { m.WriteI32(db); });
  ASSERT_TRUE(link.Receive());
  const int32_t statement = link.Reply().ReadI32();
  for (const bool live : {false, true}) {
    const std::string text = "SELECT * FROM People";
    link.Send(REQUEST_PREPARESTMT, [&](TRemoteMessage& m) {
      m.WriteI32(statement);
      m.WriteU32(static_cast<uint32_t>(text.size()));
      m.WriteText(text);
      m.WriteBool(live);
      m.WriteI32(-1);
      m.WriteI32(1);
      m.WriteI32(1);
    });
    ASSERT_TRUE(link.Receive());
    ASSERT_EQ(link.Reply().Code(), 0);
    TRemoteMessage& r = link.Reply();
    r.ReadU8();
    EXPECT_EQ(r.ReadBool(), live);
    r.ReadBool();
    r.ReadBool();
    r.ReadU32();
    if (live) {
      EXPECT_EQ(r.ReadText(), "Sales");
      EXPECT_EQ(r.ReadI32(), db);
    }
    const int32_t result = r.ReadI32();
    for (uint16_t code : {REQUEST_FREECURSOR, REQUEST_CLOSECURSOR}) {
      link.Send(code, [&](TRemoteMessage& m) { m.WriteI32(result); });
      ASSERT_TRUE(link.Receive());
      EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST) << code << (live ? " live" : "");
    }
    link.Send(REQUEST_EXECUTESTMT, [&](TRemoteMessage& m) {
      m.WriteI32(statement);
      m.WriteU16(0);
      for (int flag = 0; flag < 4; ++flag) m.WriteBool(false);
    });
    ASSERT_TRUE(link.Receive());
    ASSERT_EQ(link.Reply().Code(), 0);
    link.Send(REQUEST_READFIRSTRECORDBLOCK, [&](TRemoteMessage& m) {
      m.WriteI32(result);
      m.WriteU32(100);
    });
    ASSERT_TRUE(link.Receive());
    ASSERT_EQ(link.Reply().Code(), 0);
    link.Reply().ReadU16();
    for (int i = 0; i < 5; ++i) link.Reply().ReadI32();
    link.Reply().ReadU64();
    link.Reply().ReadI32();
    link.Reply().ReadText(4096);
    link.Reply().ReadBool();
    link.Reply().ReadBool();
    EXPECT_EQ(link.Reply().ReadU32(), static_cast<uint32_t>(test::kSalesPeople));
  }
  link.Send(REQUEST_FREESTMT, [&](TRemoteMessage& m) { m.WriteI32(statement); });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), 0);
}

// A SELECT's result saved as a table of a server database; bob, who may not
// create tables, gets 11288 and no table.
TEST_F(ServerStatementTest, AResultIsSavedAsATableOfTheServer) {
  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  TQueryStatement select(admin.Sales);
  select.Prepare("SELECT ID, Name FROM People WHERE ID <= 3");
  ASSERT_NE(select.Execute(), nullptr);
  select.SaveResult("Sales", "Saved", false);
  TQueryStatement saved(admin.Sales);
  saved.Prepare("SELECT ID FROM Saved ORDER BY ID");
  EXPECT_EQ(Ids(*saved.Execute()), (std::vector<int32_t>{1, 2, 3}));

  TSalesClient bob(server_->MainPort(), "bob", "pw");
  TQueryStatement bobs(bob.Sales);
  bobs.Prepare("SELECT ID FROM People");
  ASSERT_NE(bobs.Execute(), nullptr);
  for (const char* database : {"", "Sales"}) {
    try {
      bobs.SaveResult(database, "BobsCopy", false);
      ADD_FAILURE() << "bob saved a result into '" << database << "'";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TARN_REMOTENOTAUTH) << database;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / "sales/BobsCopy.dat"));
}

// A server procedure runs for a user with the execute right; others get 11300.
TEST_F(ServerStatementTest, AProcedureRunsForThoseAllowed) {
  ASSERT_TRUE(server_->Configuration().AddProcedure("Double", ""));
  testing_support::TFunctionHooks hooks(GetEngine());
  hooks.OnServerProcedure = [](TDataSession*, std::string_view name, const TProcedureParams& params,
                               TProcedureParams& results) {
    EXPECT_EQ(name, "Double");
    results = params;
    int32_t v = 0;
    std::memcpy(&v, &results.Values[1], 4);
    v *= 2;
    std::memcpy(&results.Values[1], &v, 4);
  };
  hooks.Refresh();
  TProcedureParams params;
  TFieldDescriptor d = testing_support::MakeField(1, "N", TEngineDataType::Integer);
  d.SetOffset(0);
  d.SetSize(4);
  params.Descriptors.push_back(d);
  params.Values = {1, 21, 0, 0, 0};
  TSalesClient admin(server_->MainPort(), "Admin", "Marlock");
  TProcedureParams results;
  RemoteCallServerProcedure(admin.Remote.Client, "Double", params, results);
  ASSERT_EQ(results.Values.size(), 5u);
  EXPECT_EQ(results.Values[1], 42);
  TSalesClient bob(server_->MainPort(), "bob", "pw");
  try {
    RemoteCallServerProcedure(bob.Remote.Client, "Double", params, results);
    ADD_FAILURE() << "bob ran the procedure";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11300);
  }
}

}  // namespace
}  // namespace tarn
