/*
 * Drives a database's remote operations through TDataDirectory against a scripted peer and checks
 * both ends of the exchange. The peer's script runs on its own thread and expects the requests in
 * exactly the order in which the test body makes its calls. Values asserted in the script prove
 * what was sent; values asserted in the body prove how the replies and callbacks were read.
 */
#include "db/engine/remote/remote_database_calls.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_test_peer.h"
#include "db/engine/protocol/request_codes.h"

namespace tarn {
namespace {

using test::TPeerSide;
using test::TScriptedPeer;

// Collects progress and log lines in one list, so their order relative to each other is checked
// too.
struct TSeen {
  std::vector<std::string> lines;
};

// A remote database's table check, backup, backup information and restore go
// to the server through the database's own calls; progress and log lines of
// the server reach the database's hooks, percentages sent as 2 or 4 bytes.
TEST(RemoteDatabaseCalls, DatabaseOperationsRunOnTheServer) {
  // The peer is declared before the client session, so the session is destroyed first and the
  // peer's destructor then joins the script.
  TScriptedPeer peer([](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    p.Expect(REQUEST_OPENDATADIR);
    p.Reply(0, [](TRemoteMessage& m) {
      // This reply gives the database its remote handle, 41, which the table, backup and restore
      // requests below must carry as their first value.
      m.WriteI32(41);
      m.WriteBool(false);
    });
    // The two passes match the two TableExists calls of the body: Contacts is answered true, Gone
    // false.
    for (const bool exists : {true, false}) {
      TRemoteMessage& m = p.Expect(REQUEST_TABLEEXISTS);
      EXPECT_EQ(m.ReadI32(), 41);
      EXPECT_EQ(m.ReadText(), exists ? "Contacts" : "Gone");
      p.Reply(0, [&](TRemoteMessage& r) { r.WriteBool(exists); });
    }
    TRemoteMessage& backup = p.Expect(REQUEST_BACKUP);
    EXPECT_EQ(backup.ReadI32(), 41);
    EXPECT_EQ(backup.ReadText(), "nightly.bkp");
    EXPECT_EQ(backup.ReadText(), "Nightly");
    EXPECT_EQ(backup.ReadU8(), 6);
    // A text list is sent as a 32-bit count and then its texts, here 2, Contacts and Notes.
    EXPECT_EQ(backup.ReadU32(), 2u);
    EXPECT_EQ(backup.ReadText(), "Contacts");
    EXPECT_EQ(backup.ReadText(), "Notes");
    EXPECT_EQ(backup.ReadBool(), true);   // progress wanted
    EXPECT_EQ(backup.ReadBool(), false);  // log wanted
    p.Callback(4, [](TRemoteMessage& m) {
      m.WriteText("Contacts (data)");
      // Two bytes here and four in the next callback; the hook must see plain 50 and 100.
      m.WriteU16(50);
    });
    p.Callback(4, [](TRemoteMessage& m) {
      m.WriteText("Contacts (data)");
      m.WriteU32(100);
    });
    p.Callback(5, [](TRemoteMessage& m) { m.WriteText("Backup of table Contacts completed"); });
    p.Reply(0, [](TRemoteMessage& m) { m.WriteBool(true); });
    TRemoteMessage& info = p.Expect(REQUEST_BACKUPINFO);
    EXPECT_EQ(info.ReadI32(), 41);
    EXPECT_EQ(info.ReadText(), "nightly.bkp");
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteBool(true);
      m.WriteText("Nightly");
      // 46000.75 has an exact binary form, so the body can compare the double with plain equality.
      m.WriteU64(std::bit_cast<uint64_t>(46000.75));
      m.WriteU32(1);
      m.WriteText("Contacts");
    });
    TRemoteMessage& restore = p.Expect(REQUEST_RESTORE);
    EXPECT_EQ(restore.ReadI32(), 41);
    EXPECT_EQ(restore.ReadText(), "nightly.bkp");
    // The empty table list still sends its count, 0, so the two flags after it stay in place.
    EXPECT_EQ(restore.ReadU32(), 0u);
    EXPECT_EQ(restore.ReadBool(), false);
    EXPECT_EQ(restore.ReadBool(), true);
    // A reply with code 0 whose value is false makes Restore return false without raising an
    // error.
    p.Reply(0, [](TRemoteMessage& m) { m.WriteBool(false); });
    p.Expect(REQUEST_CLOSEDATADIR);
    p.Reply(0);
    p.Expect(REQUEST_LOGOUT);
  });
  test::TTestRemote remote(peer.Port());
  TDataSession& session = remote.Session;
  TRemoteClient& client = remote.Client;
  remote.ConnectAndLogin();
  TDataDirectory* db = session.OpenDataDir("Sales", "", {});
  TSeen seen;
  // The hook takes a data pointer beside the function, and the lambda captures nothing, so seen is
  // reached through that pointer and must live as long as the hooks can run.
  db->SetOnProgress(&seen, [](void* data, const std::string& item, uint16_t percent) {
    static_cast<TSeen*>(data)->lines.push_back(item + " " + std::to_string(percent));
  });
  db->SetOnLogMessage(&seen, [](void* data, const std::string& message) {
    static_cast<TSeen*>(data)->lines.push_back(message);
  });
  EXPECT_TRUE(db->TableExists("Contacts", false, false));
  EXPECT_FALSE(db->TableExists("Gone", false, false));
  // The arguments give log false and then progress true, while the script reads progress first;
  // unequal values make a swap show up.
  EXPECT_TRUE(db->Backup("nightly.bkp", "Nightly", false, true, {"Contacts", "Notes"}, 6));
  // The lines are compared as soon as Backup returns, so the callbacks must have been served
  // inside the call.
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"Contacts (data) 50", "Contacts (data) 100",
                                                  "Backup of table Contacts completed"}));
  std::string description;
  std::vector<std::string> tables;
  double when = 0;
  EXPECT_TRUE(db->GetBackupInfo("nightly.bkp", description, tables, when));
  EXPECT_EQ(description, "Nightly");
  EXPECT_EQ(tables, (std::vector<std::string>{"Contacts"}));
  EXPECT_EQ(when, 46000.75);
  EXPECT_FALSE(db->Restore("nightly.bkp", {}, true, false));
  // Closing comes before the logout because the script waits for the two requests in that order.
  session.CloseDataDir(db);
  client.Logout();
}

}  // namespace
}  // namespace tarn
