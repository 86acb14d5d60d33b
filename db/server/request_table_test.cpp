// The request tables of both ports: every code of the protocol is in its
// port's table in the state it needs, every code is refused out of turn with
// 11308, and every right of the data port's table is checked on the database
// the request names, with 11288.
#include "db/server/request_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/server/admin_thread.h"
#include "db/server/server_sales_test_support.h"
#include "db/server/server_thread.h"

namespace tarn {
namespace {

using test::TRawLink;

std::set<uint16_t> CodesOf(const TRequestTable& table) {
  std::set<uint16_t> codes;
  for (const TRequest& r : table.All()) codes.insert(r.Code);
  return codes;
}

// The state each code needs: the handshake before a session, LOGIN with a
// session, PING always, everything else logged in.
TRequestState StateNeeded(uint16_t code) {
  switch (code) {
    case REQUEST_CONNECTPARAMS:
    case REQUEST_RECONNECT:
      return TRequestState::Handshake;
    case REQUEST_PING:
      return TRequestState::Any;
    case REQUEST_LOGIN:
      return TRequestState::Session;
    default:
      return TRequestState::LoggedIn;
  }
}

TEST(RequestTable, FindsEachCodeAndRefusesACodeTwice) {
  auto nothing = [](TBaseThread&, uint16_t) {};
  const TRequestTable table({{30, nothing}, {10, nothing, TRequestState::Handshake}, {20, nullptr}});
  ASSERT_NE(table.Find(10), nullptr);
  EXPECT_EQ(table.Find(10)->State, TRequestState::Handshake);
  EXPECT_EQ(table.Find(20)->Handler, nullptr);
  EXPECT_EQ(table.Find(30)->Code, 30);
  for (uint16_t absent : {0, 15, 31, 65535}) EXPECT_EQ(table.Find(absent), nullptr) << absent;
  EXPECT_THROW(TRequestTable({{10, nothing}, {10, nothing}}), std::logic_error);
}

// The data port serves the 102 codes of its dispatch and the four of the
// handshake; the admin port its 53 and the same four.
TEST(RequestTable, EachPortsTableHoldsItsCodesInTheirStates) {
  const std::set<uint16_t> data = {
      0,    1,    10,   20,   30,   40,   41,   50,   60,   70,   80,   90,   100,  110,  120,  130,
      131,  132,  133,  140,  150,  160,  170,  180,  190,  200,  210,  220,  230,  240,  250,  260,
      270,  280,  290,  300,  310,  320,  330,  340,  350,  360,  370,  380,  390,  400,  410,  420,
      430,  440,  450,  451,  470,  480,  490,  500,  510,  520,  530,  540,  550,  560,  570,  580,
      590,  600,  610,  620,  630,  640,  650,  660,  670,  680,  690,  700,  710,  720,  730,  740,
      750,  760,  790,  800,  810,  820,  830,  840,  900,  901,  990,  1090, 1100, 1240, 1250, 1251,
      1270, 1280, 1290, 1300, 1310, 1320, 1330, 1340, 1350, 1360};
  const std::set<uint16_t> admin = {
      0,   1,   10,  20,  30,  40,  850, 860,  870,  880,  890,  900,  901,  910,  911,  920,  921,  930,  931,
      940, 941, 950, 951, 960, 961, 970, 971,  980,  981,  990,  991,  1000, 1010, 1020, 1030, 1040, 1050, 1060,
      1070, 1080, 1090, 1100, 1110, 1120, 1130, 1140, 1150, 1160, 1170, 1180, 1190, 1200, 1210, 1220, 1230,
      1240, 1250};
  EXPECT_EQ(CodesOf(TServerThread::RequestTable()), data);
  EXPECT_EQ(CodesOf(TAdminThread::RequestTable()), admin);
  for (const TRequestTable* table : {&TServerThread::RequestTable(), &TAdminThread::RequestTable()})
    for (const TRequest& r : table->All()) {
      EXPECT_EQ(r.State, StateNeeded(r.Code)) << r.Code;
      EXPECT_EQ(r.Handler == nullptr, r.Code == REQUEST_PING) << r.Code;
    }
  for (const TRequest& r : TAdminThread::RequestTable().All()) {
    EXPECT_FALSE(r.Right) << r.Code << ": the admin port works on no database";
    EXPECT_FALSE(r.FreesObjects) << r.Code;
  }
}

class RequestTableTest : public test::SalesDatabaseTest {
 protected:
  void SetUp() override {
    StartWithSales([](TDataCursor&) {});
  }
  // Sends code with no values and expects 11308 with the link still open.
  static void ExpectRefused(TRawLink& link, uint16_t code, TCryptoContext* cipher = nullptr) {
    link.Send(code, {}, cipher);
    ASSERT_TRUE(link.Receive(0, cipher)) << code;
    EXPECT_EQ(link.Reply().Code(), TARN_REMOTEINVREQUEST) << code;
  }
};

// Before the handshake every other code but PING is 11308; after it, every
// code that needs a user; once logged in, the handshake and LOGIN.  The
// link stays open throughout and serves a request in turn at the end.
TEST_F(RequestTableTest, EveryRequestOutOfTurnIsRefusedWithNotLoggedIn) {
  struct TPort {
    int32_t Port;
    const TRequestTable& Table;
    bool Encrypted;
    const char* User;
    const char* Password;
  };
  for (const TPort& port : {TPort{server_->MainPort(), TServerThread::RequestTable(), false, "bob", "pw"},
                            TPort{server_->AdminPort(), TAdminThread::RequestTable(), true, "Admin", "Marlock"}}) {
    SCOPED_TRACE(port.Encrypted ? "admin port" : "data port");
    TRawLink link(port.Port);
    TCryptoContext cipher = DefaultCipher();
    TCryptoContext* link_cipher = nullptr;
    auto refuse_all = [&](std::initializer_list<TRequestState> states) {
      for (const TRequest& r : port.Table.All())
        for (TRequestState state : states)
          if (r.State == state) ExpectRefused(link, r.Code, link_cipher);
    };
    refuse_all({TRequestState::Session, TRequestState::LoggedIn});
    // The refusals were the first exchange: an encrypted link's connect
    // reply is enciphered already.
    if (port.Encrypted) link_cipher = &cipher;
    link.Send(REQUEST_CONNECTPARAMS, [&](TRemoteMessage& m) {
      m.WriteU64(42500);
      m.WriteBool(port.Encrypted);
      m.WriteText("probe");
      m.WriteU32(1);
    });
    ASSERT_TRUE(link.Receive(0, link_cipher));
    ASSERT_EQ(link.Reply().Code(), 0);
    refuse_all({TRequestState::Handshake, TRequestState::LoggedIn});
    const std::vector<uint8_t> block = RemoteLoginBlock(GetEngine(), port.User, port.Password, cipher);
    link.Send(
        REQUEST_LOGIN,
        [&](TRemoteMessage& m) {
          m.WriteU32(static_cast<uint32_t>(block.size()));
          m.WriteValue(block.data(), block.size());
        },
        link_cipher);
    ASSERT_TRUE(link.Receive(0, link_cipher));
    ASSERT_EQ(link.Reply().Code(), 0);
    refuse_all({TRequestState::Handshake, TRequestState::Session});
    link.Send(REQUEST_GETSERVERNAME, {}, link_cipher);
    ASSERT_TRUE(link.Receive(0, link_cipher));
    EXPECT_EQ(link.Reply().Code(), 0);
    EXPECT_EQ(link.Reply().ReadText(), "Probe");
  }
}

// Each request that needs a right, the right and what it names first.
enum class TFirstHandle { Database, Cursor, OpenCursor, Statement };
struct TRightCase {
  uint16_t Code;
  TDatabaseRight Right;
  TFirstHandle Names;
};
const std::vector<TRightCase>& RightCases() {
  using R = TDatabaseRight;
  using H = TFirstHandle;
  static const std::vector<TRightCase> cases = {
      {REQUEST_OPENCURSOR, R::Read, H::Cursor},
      {REQUEST_APPENDRECORD, R::Insert, H::OpenCursor},
      {REQUEST_ADDRECORDBLOCK, R::Insert, H::OpenCursor},
      {REQUEST_IMPORTTABLE, R::Insert, H::OpenCursor},
      {REQUEST_LOADFROMSTREAM, R::Insert, H::OpenCursor},
      {REQUEST_MODIFYRECORD, R::Update, H::OpenCursor},
      {REQUEST_UPDATERECORDBLOCK, R::Update, H::OpenCursor},
      {REQUEST_DELETERECORD, R::Delete, H::OpenCursor},
      {REQUEST_DELETERECORDBLOCK, R::Delete, H::OpenCursor},
      {REQUEST_EMPTYTABLE, R::Delete, H::OpenCursor},
      {REQUEST_CREATETABLE, R::Create, H::Cursor},
      {REQUEST_COPYTABLE, R::Create, H::OpenCursor},
      {REQUEST_ADDPRIMARYINDEX, R::Create, H::OpenCursor},
      {REQUEST_ADDSECONDARYINDEX, R::Create, H::OpenCursor},
      {REQUEST_SAVERESULT, R::Create, H::Statement},
      {REQUEST_ALTERTABLE, R::Alter, H::Cursor},
      {REQUEST_DELETETABLE, R::Drop, H::Cursor},
      {REQUEST_DELETEINDEX, R::Drop, H::OpenCursor},
      {REQUEST_DELETEALLINDEXES, R::Drop, H::OpenCursor},
      {REQUEST_RENAMETABLE, R::Rename, H::Cursor},
      {REQUEST_REPAIRTABLE, R::Maintain, H::Cursor},
      {REQUEST_UPGRADETABLE, R::Maintain, H::Cursor},
      {REQUEST_OPTIMIZETABLE, R::Maintain, H::Cursor},
      {REQUEST_BACKUP, R::Backup, H::Database},
      {REQUEST_BACKUPINFO, R::Restore, H::Database},
      {REQUEST_RESTORE, R::Restore, H::Database},
  };
  return cases;
}

// The data port's table names exactly these rights, and no others.
TEST(RequestTable, TheDataPortsRightsAreTheOnesEachRequestNeeds) {
  std::map<uint16_t, TDatabaseRight> expected;
  for (const TRightCase& c : RightCases()) expected[c.Code] = c.Right;
  std::map<uint16_t, TDatabaseRight> table;
  for (const TRequest& r : TServerThread::RequestTable().All())
    if (r.Right) table[r.Code] = *r.Right;
  EXPECT_EQ(table, expected);
}

// For each request of the data port's table that needs a right: a user
// holding every right on Sales but that one gets 11288 as soon as the
// request names its handle; holding that one too, the same request goes
// past the check (and is served, or fails for the values it lacks or the
// table's state, never with 11288, 11279 or 11308).  Without the
// read right Sales does not open (11294), so OPENCURSOR's check is tried
// only with the right.
TEST_F(RequestTableTest, EachRightOfTheTableIsCheckedOnTheDatabaseTheRequestNames) {
  TConfiguration& config = server_->Configuration();
  ASSERT_TRUE(config.AddUser("most", "pw", "", false, 1000));
  ASSERT_TRUE(config.AddDatabaseUser("Sales", "most", kAllRights));
  for (const TRightCase& c : RightCases()) {
    SCOPED_TRACE(c.Code);
    const TConfigRights right = 1u << static_cast<unsigned>(c.Right);
    for (const TConfigRights rights : {kAllRights & ~right, kAllRights}) {
      ASSERT_TRUE(config.ModifyDatabaseUser("Sales", "most", rights));
      TRawLink link(server_->MainPort());
      if (c.Right == TDatabaseRight::Read && rights != kAllRights) {
        // Without the read right the database does not even open.
        EXPECT_EQ(AskForSales(link, "most", "pw"), TARN_REMOTENODB);
        continue;
      }
      const int32_t database = OpenSales(link, "most", "pw");
      int32_t handle = database;
      if (c.Names == TFirstHandle::Cursor || c.Names == TFirstHandle::OpenCursor) {
        link.Send(REQUEST_CREATECURSOR, [&](TRemoteMessage& m) { m.WriteI32(database); });
        ASSERT_TRUE(link.Receive());
        handle = link.Reply().ReadI32();
        if (c.Names == TFirstHandle::OpenCursor) {
          ASSERT_NE(c.Right, TDatabaseRight::Read);
          handle = OpenPeople(link, database);
        }
      } else if (c.Names == TFirstHandle::Statement) {
        link.Send(REQUEST_CREATESTMT, [&](TRemoteMessage& m) { m.WriteI32(database); });
        ASSERT_TRUE(link.Receive());
        handle = link.Reply().ReadI32();
      }
      link.Send(c.Code, [&](TRemoteMessage& m) { m.WriteI32(handle); });
      ASSERT_TRUE(link.Receive());
      if (rights == kAllRights)
        for (uint16_t refusal : {TARN_REMOTENOTAUTH, TARN_REMOTEUNKNOWN, TARN_REMOTEINVREQUEST})
          EXPECT_NE(link.Reply().Code(), refusal) << "with the right";
      else
        EXPECT_EQ(link.Reply().Code(), TARN_REMOTENOTAUTH) << "without the right";
    }
  }
}

}  // namespace
}  // namespace tarn
