// Many clients at once against one table, each with its own mix of requests
// (appends among them) and every answer checked, while two more edit one
// record: the second gets the lock error.  Afterwards the table holds every
// accepted append exactly once and the edit once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/server/server_cursor_test_support.h"
#include "db/server/server_test_support.h"
#include "db/table/data_cursor.h"

namespace tarn {
namespace {

using test::ReadState;
using test::TRawLink;
using test::TState;

// The ID the edit gives the first record.
constexpr int32_t kEditedId = 999999;
// How long a reply may take: a hundred writers queue for the table, and a
// writer may wait for the table's write lock as long as the engine lets it
// retry before it answers with the lock error (some 98 s by default), then
// for its record lock; a minute more for a loaded machine.
int ReplyWaitMs() {
  const TDataEngine& e = GetEngine();
  return e.Settings.TableWriteLockRetryCount * e.Settings.TableWriteLockWaitTime + 60000;
}
// Appended IDs start here, one range per client.
constexpr int32_t kFirstAppendedId = 1000;

class ServerLoadTest : public test::ServerCursorTest {
 protected:
  void SetUp() override {
    ServerCursorTest::SetUp();
    // The clients log in as a user of their own, so that the editors' two
    // Admin links count against no one's limit.
    TConfiguration& config = server_->Configuration();
    ASSERT_TRUE(config.AddUser("load", "pw", "", false, 200));
    ASSERT_TRUE(config.AddDatabaseUser("Sales", "load", kAllRights));
    // Room for the clients and the two editors.
    std::vector<std::string> allow, block;
    TConfigSettings settings = config.GetSettings(&allow, &block);
    settings.ConnectionLimit = 120;
    config.SetSettings(settings, allow, block);
  }

  int32_t IdOf(std::string_view record) const {
    int32_t id = 0;
    std::memcpy(&id, record.data() + id_offset_ + 1, 4);
    return id;
  }
  // One client's run: a link with Sales and People open, the IDs it
  // appended and the highest record count it saw.
  struct TClientRun {
    // reply_wait_ms: how long a reply to a round's request may take; the
    // replies that open the run may take the longer of that and the usual wait.
    TClientRun(ServerLoadTest& test, int client, int rounds, int reply_wait_ms = ReplyWaitMs())
        : Test(test),
          Client(client),
          Rounds(rounds),
          ReplyWait(reply_wait_ms),
          Link(test.server_->MainPort(), std::max(reply_wait_ms, test::kTestWaitMs)) {}
    ServerLoadTest& Test;
    const int Client, Rounds, ReplyWait;
    TRawLink Link;
    int32_t Database = 0, Cursor = 0;
    std::string Bookmark;
    std::vector<int32_t> Appended;
    int32_t Seen = 3;
    int Wrong = 0;
    // The round whose reply did not come within the wait (-1: none): the
    // run ends there, since a reply that comes later would be read as the
    // answer to the next request.
    int LateAt = -1;
    // Set once a wait for a reply has ended without one.
    std::atomic<bool> WaitedInVain{false};
    struct TLate {};
    // Waits for the reply to the request just sent.
    void Answered() {
      if (Link.Receive(ReplyWait)) return;
      WaitedInVain = true;
      throw TLate{};
    }

    // The record count a reply states: never below what this client saw
    // last (records are only added), never below what it added itself.
    void CheckCount(const TState& state) {
      if (state.RecordCount < Seen || state.RecordCount < 3 + static_cast<int32_t>(Appended.size())) ++Wrong;
      Seen = std::max(Seen, state.RecordCount);
    }
    void Run() {
      Open();
      Play();
    }
    // Logs in, opens People and stands before its first record.
    void Open() {
      Database = Test.OpenSales(Link, "load", "pw");
      Cursor = Test.OpenPeople(Link, Database);
      SetLockWaits(Link, 200, 50);  // retries enough for a hundred writers to take turns
      Link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(Cursor); });
      ASSERT_TRUE(Link.Receive());
      Bookmark = ReadState(Link.Reply()).Bookmark;
    }
    // The rounds of requests, each answer checked.
    void Play() {
      int round = 0;
      try {
        for (; round < Rounds; ++round) Request(round);
      } catch (const TLate&) {
        LateAt = round;
      } catch (const std::exception& e) {
        // An answer that does not parse; the link is out of step from here.
        ADD_FAILURE() << "client " << Client << ", round " << round << ": " << e.what();
        ++Wrong;
      }
    }
    void Request(int round) {
      switch ((Client + round) % 5) {
        case 0:
          Link.Send(REQUEST_GETSERVERNAME);
          Answered();
          if (Link.Reply().ReadText() != "Probe") ++Wrong;
          break;
        case 1: {
          // The first three records are the original ones, whatever is added.
          Link.Send(REQUEST_READFIRSTRECORDBLOCK, [&](TRemoteMessage& m) {
            m.WriteI32(Cursor);
            m.WriteU32(3);
          });
          Answered();
          if (Link.Reply().Code() != 0) {
            ++Wrong;
            break;
          }
          TRemoteMessage& r = Link.Reply();
          r.ReadU16();
          CheckCount(ReadState(r));
          if (r.ReadU32() != 3) {
            ++Wrong;
            break;
          }
          const std::string_view records = r.ReadView(1 << 16);
          const std::size_t size = Test.record_size_;
          const int32_t first = Test.IdOf(records);
          if ((first != 1 && first != kEditedId) || Test.IdOf(records.substr(size)) != 2 ||
              Test.IdOf(records.substr(2 * size)) != 3)
            ++Wrong;
          break;
        }
        case 2: {
          const int32_t id = kFirstAppendedId + Client * Rounds + round;
          std::vector<uint8_t> record = Test.fourth_;
          std::memcpy(record.data() + Test.id_offset_ + 1, &id, 4);
          Link.Send(REQUEST_APPENDRECORD, [&](TRemoteMessage& m) {
            m.WriteI32(Cursor);
            m.WriteText(Bookmark);
            m.WriteBool(true);
            m.WriteBool(false);
            m.WriteValue(record.data(), record.size());
            m.WriteBool(true);
            m.WriteU32(0);
          });
          Answered();
          if (Link.Reply().Code() != 0) {
            ++Wrong;
            break;
          }
          Appended.push_back(id);
          CheckCount(ReadState(Link.Reply()));
          break;
        }
        case 3:
          Link.Send(REQUEST_TABLEEXISTS, [&](TRemoteMessage& m) {
            m.WriteI32(Database);
            m.WriteText("People");
          });
          Answered();
          if (!Link.Reply().ReadBool()) ++Wrong;
          break;
        default:
          Link.Send(REQUEST_SETTOEND, [&](TRemoteMessage& m) { m.WriteI32(Cursor); });
          Answered();
          if (Link.Reply().Code() != 0) ++Wrong;
          else CheckCount(ReadState(Link.Reply()));
          break;
      }
    }
  };

  // Two Admin links take the first record for editing while the clients
  // run: the second is refused with the lock error, the first writes it
  // under a new ID.
  void EditTheFirstRecordTwice() {
    TEditor first(server_->MainPort(), ReplyWaitMs()), second(server_->MainPort(), ReplyWaitMs());
    ReadFirst(first, "Admin", "Marlock");
    ReadFirst(second, "Admin", "Marlock");
    ASSERT_EQ(IdOf(first.Record), 1);
    ASSERT_EQ(SendRecord(first, REQUEST_GETCURRECORD), 0);
    EXPECT_EQ(SendRecord(second, REQUEST_GETCURRECORD), TARN_RECLOCKFAILED);
    std::memcpy(first.Record.data() + id_offset_ + 1, &kEditedId, 4);
    EXPECT_EQ(SendRecord(first, REQUEST_MODIFYRECORD), 0);
  }

  // Runs the clients and the editors, then reads the table locally: the
  // original records (the first under its new ID) and every append, once.
  void RunLoad(int clients, int rounds) {
    std::vector<std::unique_ptr<TClientRun>> runs;
    for (int c = 0; c < clients; ++c) runs.push_back(std::make_unique<TClientRun>(*this, c, rounds));
    std::vector<std::thread> threads;
    for (auto& run : runs) threads.emplace_back([&run] { run->Run(); });
    EditTheFirstRecordTwice();
    for (std::thread& t : threads) t.join();

    std::vector<int32_t> expected = {2, 3, kEditedId};
    for (const auto& run : runs) {
      EXPECT_EQ(run->Wrong, 0) << "client " << run->Client;
      EXPECT_EQ(run->LateAt, -1) << "client " << run->Client << ": no reply within " << ReplyWaitMs() << " ms";
      expected.insert(expected.end(), run->Appended.begin(), run->Appended.end());
    }
    EXPECT_EQ(expected.size(), 3u + static_cast<std::size_t>(clients) * (rounds / 5))
        << "every client appends on one round in five";
    std::sort(expected.begin(), expected.end());
    std::vector<int32_t> stored;
    TDataSession local(GetEngine());
    TDataDirectory* sales = local.OpenDataDir("", folder_ / "sales/", {});
    {
      TDataCursor c(sales);
      c.SetTableName("People");
      c.OpenCursor();
      std::vector<uint8_t> rec(c.GetRecordSize());
      c.SetToBegin();
      while (c.GetNextRecord(rec.data()) == rrOk) {
        int32_t id = 0;
        c.GetFieldValue(1, rec.data(), &id);
        stored.push_back(id);
      }
    }
    local.CloseDataDir(sales);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected) << "nothing lost, nothing doubled";
  }
};

TEST_F(ServerLoadTest, SixteenClientsOfFortyRequests) { RunLoad(16, 40); }

// An append whose reply comes after the client's wait (another session holds
// the table's write lock meanwhile) ends the client's run at that round: the
// late reply is not read as the answer to the table-exists request that
// follows (a reply of another shape, "Error uncompressing data").
TEST_F(ServerLoadTest, AReplyLaterThanTheWaitEndsTheRunInsteadOfAnsweringTheNextRequest) {
  TClientRun run(*this, 2, 10, 300);  // round 0 appends, round 1 asks whether People exists
  run.Open();
  TDataSession local(GetEngine());
  TDataDirectory* sales = local.OpenDataDir("", folder_ / "sales/", {});
  {
    TDataCursor writer(sales);
    writer.SetTableName("People");
    writer.OpenCursor();
    writer.Table()->WriteLock();
    std::thread client([&run] { run.Play(); });
    // The append goes on only once the client has waited for it in vain.
    EXPECT_TRUE(Eventually([&run] { return run.WaitedInVain.load(); }));
    writer.Table()->WriteUnlock();
    client.join();
  }
  local.CloseDataDir(sales);
  EXPECT_EQ(run.LateAt, 0);
  EXPECT_EQ(run.Wrong, 0);
}

// The full load: a hundred clients of a thousand requests each.
TEST_F(ServerLoadTest, AHundredClientsOfAThousandRequests) { RunLoad(100, 1000); }

}  // namespace
}  // namespace tarn
