// A statement of a remote session against a scripted server on loopback:
// create, prepare with the SELECT's result cursor the server made, execute
// with parameters, the query-progress callback and the plan, transactions
// the server's statements start and end, and free.
#include "db/sql/sql_statement_remote.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_test_peer.h"
#include "db/engine/protocol/request_codes.h"
#include "db/expr/computed_field_expressions.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_serialize.h"
#include "db/sql/sql_statement.h"
#include "db/table/cursor_remote.h"
#include "db/table/remote_cursor_test_support.h"
#include "db/table/table_test_support.h"

namespace tarn::testing_support {
namespace {

using test::TPeerSide;
using test::TScriptedPeer;

// Plays a scripted server against a real client and checks both ends of each exchange: the script
// asserts what the client wrote, field by field in wire order, and the client side asserts what
// the replies turned into. A script runs strictly in sequence, so the client code beneath it has
// to issue its requests in the script's order, down to the frees at the end of a block, the
// closing of the directory and the logout. Replies that carry a result cursor take its description
// and state from a table captured in SetUp.
constexpr int32_t kDatabase = 41;

class RemoteStatementTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    // Capture reads the open table, so it comes before Close; from then on the replies are built
    // from d_.
    TDataTable* t = Create("Sample", SampleDefinition());
    d_.Capture(*t);
    Close(t);
  }
  // Prepare of a statement that is not a SELECT.
  static void PrepareOther(TPeerSide& p, int32_t handle, const std::string& text, uint8_t type) {
    // Reads the request as far as the text. The live flag, row limit, line and column that follow
    // it are left unread, since the first test checks them in full.
    TRemoteMessage& m = p.Expect(REQUEST_PREPARESTMT);
    EXPECT_EQ(m.ReadI32(), handle);
    EXPECT_EQ(m.ReadU32(), text.size());
    EXPECT_EQ(m.ReadText(), text);
    p.Reply(0, [&](TRemoteMessage& r) {
      // Type, live, source-cursor and all-columns flags and the table count stand in the same
      // order as in WriteLiveSelectHead, but no cursor handle or description follows: such a
      // statement has no result.
      r.WriteU8(type);
      r.WriteBool(false);
      r.WriteBool(false);
      r.WriteBool(false);
      r.WriteU32(0);
      r.WriteText("");
    });
  }
  // The head of the reply to the prepare of a live SELECT over Sample, up to
  // its result fields: on the source cursor or on a result cursor, with
  // `tables` (each named "Sales").
  void WriteLiveSelectHead(TRemoteMessage& m, bool on_source, uint32_t tables) {
    m.WriteU8(1);       // SELECT
    m.WriteBool(true);  // live
    m.WriteBool(on_source);
    m.WriteBool(false);  // all columns
    m.WriteU32(tables);
    m.WriteText("Sales");
    // The handle given out when the directory was opened comes back here; 733 after it is the
    // cursor's handle, which the client must report through Remote().
    m.WriteI32(kDatabase);
    m.WriteI32(733);
    m.WriteText("Sample");
    m.WriteBool(false);  // Exclusive
    m.WriteBool(false);  // temporary
    m.WriteBool(true);   // SQL result
    m.WriteBool(on_source);
    d_.WriteDescription(m);
    // A default state. The execute's reply brings a newer one, so the record count is checked
    // after Execute.
    d_.WriteState(m, {});
    m.WriteU8(0);
  }
  TRemoteTableScript d_;
};

// The progress handler captures nothing and reaches this through its data pointer, so the object
// has to live as long as runs may call the handler.
struct TProgressSeen {
  std::vector<int> percents;
};

// Statement 900 lives through the whole exchange. Statement 901 is created while 900 still exists
// and is prepared twice under the same handle, with no free or create in between.
TEST_F(RemoteStatementTest, StatementRunsOnTheServerAndItsTransactionsAreFollowed) {
  TScriptedPeer peer([&](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    p.Expect(REQUEST_OPENDATADIR);
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteI32(kDatabase);
      m.WriteBool(false);
    });
    EXPECT_EQ(p.Expect(REQUEST_CREATESTMT).ReadI32(), kDatabase);
    // The client's constructor sends this request, so Handle() is already 900 before anything is
    // prepared.
    p.Reply(0, [](TRemoteMessage& m) { m.WriteI32(900); });
    const std::string select = "SELECT * FROM Sample WHERE ID > ?";
    TRemoteMessage& prepare = p.Expect(REQUEST_PREPARESTMT);
    EXPECT_EQ(prepare.ReadI32(), 900);
    EXPECT_EQ(prepare.ReadU32(), select.size());
    EXPECT_EQ(prepare.ReadText(), select);
    EXPECT_TRUE(prepare.ReadBool());   // RequestLive
    EXPECT_EQ(prepare.ReadI32(), -1);  // MaxRowCount
    EXPECT_EQ(prepare.ReadI32(), 3);   // line
    EXPECT_EQ(prepare.ReadI32(), 5);   // column
    p.Reply(0, [&](TRemoteMessage& m) {
      WriteLiveSelectHead(m, false, 1);
      // Two stored columns, so a descriptor is enough for each; a computed one would be followed
      // by its expression, as in the next test.
      m.WriteU16(2);
      for (int i = 0; i < 2; ++i) m.WriteValue(d_.Fields[i].Data.data(), TFieldDescriptor::kSize);
    });
    TRemoteMessage& execute = p.Expect(REQUEST_EXECUTESTMT);
    EXPECT_EQ(execute.ReadI32(), 900);
    EXPECT_EQ(execute.ReadU16(), 1);
    TFieldDescriptor param;
    execute.ReadExact(param.Data.data(), TFieldDescriptor::kSize);
    EXPECT_EQ(param.DataType(), TEngineDataType::Integer);
    // A has-value byte and the four bytes of an Integer make 5; the value 7 arrives with its low
    // byte first.
    std::vector<uint8_t> value(5);
    execute.ReadExact(value.data(), value.size());
    EXPECT_EQ(value, (std::vector<uint8_t>{1, 7, 0, 0, 0}));
    EXPECT_TRUE(execute.ReadBool());   // plan wanted
    EXPECT_TRUE(execute.ReadBool());   // progress: the query-progress handler is set
    EXPECT_FALSE(execute.ReadBool());  // data lost
    EXPECT_FALSE(execute.ReadBool());  // log
    // Sent before the execute is answered, so the client must serve it while it waits. The handler
    // records 50 and sets abort, which comes back as the true byte read next; the script then
    // replies as usual, so the run still completes.
    p.Callback(3, [](TRemoteMessage& m) {
      m.WriteU16(50);
      m.WriteBool(false);
    });
    EXPECT_TRUE(p.Expect(REQUEST_CALLBACKRESPONSE).ReadBool());
    p.Reply(0, [&](TRemoteMessage& m) {
      // The execution time travels as the bits of a double, then come the rows affected, the
      // plan's length (9 for "Plan line") ahead of its text, and the renewed cursor state with 2
      // records.
      m.WriteU64(std::bit_cast<uint64_t>(0.5));
      m.WriteI32(2);
      m.WriteU32(9);
      m.WriteText("Plan line");
      d_.WriteState(m, {.Count = 2});
    });
    EXPECT_EQ(p.Expect(REQUEST_CREATESTMT).ReadI32(), kDatabase);
    p.Reply(0, [](TRemoteMessage& m) { m.WriteI32(901); });
    // 18 here and 20 for the COMMIT are the StartTransaction and Commit values of
    // TSqlStatementType.
    PrepareOther(p, 901, "START TRANSACTION WITH Sample", 18);
    EXPECT_EQ(p.Expect(REQUEST_EXECUTESTMT).ReadI32(), 901);
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteU64(0);
      m.WriteI32(0);
      // The start of a transaction adds the list of its tables; the commit's reply ends after the
      // two numbers. No plan was asked for and there is no cursor, so neither a plan nor a state
      // is sent.
      m.WriteTextList({"Sample"});
    });
    PrepareOther(p, 901, "COMMIT", 20);
    EXPECT_EQ(p.Expect(REQUEST_EXECUTESTMT).ReadI32(), 901);
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteU64(0);
      m.WriteI32(0);
    });
    // 901 is freed before 900 because locals of one block are destroyed in reverse order, and both
    // go before the directory is closed.
    EXPECT_EQ(p.Expect(REQUEST_FREESTMT).ReadI32(), 901);
    p.Reply(0);
    EXPECT_EQ(p.Expect(REQUEST_FREESTMT).ReadI32(), 900);
    p.Reply(0);
    p.Expect(REQUEST_CLOSEDATADIR);
    p.Reply(0);
    // The script ends without answering the logout.
    p.Expect(REQUEST_LOGOUT);
  });
  test::TTestRemote remote(peer.Port());
  remote.ConnectAndLogin();
  TDataDirectory* db = remote.Session.OpenDataDir("Sales", "", {});
  {
    TQueryStatement statement(db);
    ASSERT_NE(statement.Remote(), nullptr);
    EXPECT_EQ(statement.Remote()->Handle(), 900);
    // Goes out with the prepare request, so it has to be set before Prepare.
    statement.RequestLive = true;
    statement.Prepare("SELECT * FROM Sample WHERE ID > ?", 3, 5);
    EXPECT_EQ(statement.ParamCount(), 1u);
    TCursorBase* result = statement.ResultCursor();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Remote()->Handle(), 733);
    EXPECT_EQ(result->GetFieldCount(), 2);
    TStatementParams params;
    TFieldDescriptor d = MakeField(1, "P1", TEngineDataType::Integer);
    d.SetOffset(0);
    params.Descriptors.push_back(d);
    params.Buffer = {1, 7, 0, 0, 0};
    TProgressSeen seen;
    statement.SetQueryProgressHandler(&seen, [](void* data, uint16_t percent, bool& abort) {
      static_cast<TProgressSeen*>(data)->percents.push_back(percent);
      abort = true;
    });
    std::string plan;
    // Execute returns the same cursor that Prepare opened; the reply only renews its state, which
    // is how its record count becomes 2.
    EXPECT_EQ(statement.Execute(params, true, plan), result);
    EXPECT_EQ(seen.percents, std::vector<int>{50});
    EXPECT_EQ(plan, "Plan line");
    EXPECT_EQ(statement.RowsAffected, 2);
    EXPECT_EQ(statement.ExecutionTime, 0.5);
    EXPECT_EQ(result->GetRecordCount(), 2);

    TQueryStatement transaction(db);
    transaction.Prepare("START TRANSACTION WITH Sample");
    EXPECT_EQ(transaction.Execute(), nullptr);
    // Both flags follow from the execute's reply, as the script sees no separate transaction
    // request; the named table makes the transaction a restricted one.
    EXPECT_TRUE(db->InTransaction);
    EXPECT_TRUE(db->RestrictedTransaction);
    transaction.Prepare("COMMIT");
    transaction.Execute();
    EXPECT_FALSE(db->InTransaction);
  }
  remote.Session.CloseDataDir(db);
  remote.Client.Logout();
}

// A live result's computed columns arrive with their expressions: the remote
// result cursor fills them as a local cursor with the same expressions does.
// A tree that names a column the result lacks is refused.
TEST_F(RemoteStatementTest, ComputedColumnsOfALiveResultFillAsOnALocalCursor) {
  TDataCursor twin(db_);
  twin.SetTableName("Sample");
  twin.OpenCursor();
  // Attached before the definitions are gathered, so that the list holds the four columns of
  // Sample and these four, 8 in all.
  TExpressionComputedFields computed(
      twin, {{"Twice", "ID * 2"}, {"Loud", "UPPER(Name) + '!'"}, {"Later", "Born + 1"}, {"Known", "Name IS NOT NULL"}});
  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= twin.GetFieldCount(); ++n) fields.push_back(twin.GetFieldDef(n));
  ASSERT_EQ(fields.size(), 8u);
  std::vector<uint8_t> unknown_column;
  // The text parses although no table here has a column Nope. The tree is therefore well formed,
  // and the refusal at the end concerns the column name, not the bytes.
  SerializeExpressionTree(ParseFilterExpression("Nope * 2", {}).get(), unknown_column);
  const std::string select = "SELECT ID, Name, Born, Notes, ID * 2 AS Twice FROM Sample";
  // Both prepares get the same reply except for the expression trees, so the trees alone decide
  // which one is refused.
  auto prepared = [&](TPeerSide& p, bool hostile) {
    EXPECT_EQ(p.Expect(REQUEST_PREPARESTMT).ReadI32(), 900);
    p.Reply(0, [&](TRemoteMessage& m) {
      WriteLiveSelectHead(m, true, 0);
      m.WriteU16(static_cast<uint16_t>(fields.size()));
      for (int n = 1; n <= static_cast<int>(fields.size()); ++n) {
        const TFieldDescriptor& f = fields[static_cast<std::size_t>(n - 1)];
        m.WriteValue(f.Data.data(), TFieldDescriptor::kSize);
        // A descriptor with a zero byte at this offset is a stored column and stands alone; for
        // the others the tree follows, its length first.
        if (f.GetByte(TFieldDescriptor::kComputedOffset) == 0) continue;
        const std::vector<uint8_t> tree = hostile ? unknown_column : computed.SerializedExpression(n, 42500);
        m.WriteU32(static_cast<uint32_t>(tree.size()));
        m.WriteValue(tree.data(), tree.size());
      }
    });
  };
  TScriptedPeer peer([&](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    p.Expect(REQUEST_OPENDATADIR);
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteI32(kDatabase);
      m.WriteBool(false);
    });
    EXPECT_EQ(p.Expect(REQUEST_CREATESTMT).ReadI32(), kDatabase);
    p.Reply(0, [](TRemoteMessage& m) { m.WriteI32(900); });
    prepared(p, false);
    // The client raises on this reply, yet the free, the close and the logout must still arrive: a
    // refused result leaves the connection usable.
    prepared(p, true);
    EXPECT_EQ(p.Expect(REQUEST_FREESTMT).ReadI32(), 900);
    p.Reply(0);
    p.Expect(REQUEST_CLOSEDATADIR);
    p.Reply(0);
    p.Expect(REQUEST_LOGOUT);
  });
  test::TTestRemote remote(peer.Port());
  remote.ConnectAndLogin();
  TDataDirectory* db = remote.Session.OpenDataDir("Sales", "", {});
  {
    TQueryStatement statement(db);
    statement.RequestLive = true;
    statement.Prepare(select);
    TCursorBase* result = statement.ResultCursor();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetFieldCount(), twin.GetFieldCount());
    ASSERT_EQ(result->GetRecordSize(), twin.GetRecordSize());
    ASSERT_TRUE(result->HasComputedFields());
    // The ids make Twice 42, -8 and 0. The NULL name gives IS NOT NULL both outcomes to show, and
    // the last name takes UPPER beyond ASCII.
    const struct {
      int32_t id;
      const char* name;  // nullptr: NULL
      int32_t born;
    } rows[] = {{21, "abc", 730000}, {-4, nullptr, 1}, {0, "Zoë", 0}};
    for (const auto& row : rows) {
      // Both records start zeroed, so columns that are not set, such as Notes, cannot make the
      // comparison below differ.
      std::vector<uint8_t> remote_rec(result->GetRecordSize(), 0), local_rec(twin.GetRecordSize(), 0);
      // The second pair spells out its types because a braced list needs one element type, and
      // &twin alone is a TDataCursor pointer.
      for (auto [cursor, rec] : {std::pair{result, &remote_rec}, std::pair<TCursorBase*, std::vector<uint8_t>*>{&twin, &local_rec}}) {
        cursor->SetFieldValue(1, rec->data(), &row.id);
        cursor->SetFieldValue(2, rec->data(), row.name);
        cursor->SetFieldValue(3, rec->data(), &row.born);
      }
      // Nothing asks for the computed columns to be worked out: setting the stored fields fills
      // them, and equal bytes cover all four.
      EXPECT_EQ(remote_rec, local_rec) << row.id;
      int32_t twice = 0;
      // Column 5 is Twice, the first after the four stored ones. It is also checked against plain
      // arithmetic, so that the two cursors cannot agree on a wrong value.
      EXPECT_FALSE(result->GetFieldValue(5, remote_rec.data(), &twice));
      EXPECT_EQ(twice, row.id * 2);
    }
    EXPECT_EQ(ErrorOf([&] { statement.Prepare(select); }), TARN_REMOTEINVREQUEST);
  }
  twin.CloseCursor();
  remote.Session.CloseDataDir(db);
  remote.Client.Logout();
}

}  // namespace
}  // namespace tarn::testing_support
