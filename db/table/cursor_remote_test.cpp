// The cursor of a remote session against a scripted server on loopback: the
// requests it sends byte for byte, the replies it reads (the table
// description only with the first counted cursor, read-ahead served from the
// kept reply, record blocks, posts with their BLOBs), the server's callbacks
// during a cursor call, a statement's result cursor, transactions, and
// replies that lie about their sizes.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_test_peer.h"
#include "db/engine/protocol/request_codes.h"
#include "db/table/cursor_factory.h"
#include "db/table/cursor_remote.h"
#include "db/table/cursor_test_support.h"
#include "db/table/remote_cursor_test_support.h"
#include "db/table/table_test_support.h"

namespace tarn::testing_support {
namespace {

using test::TPeerSide;
using test::TScriptedPeer;

constexpr int32_t kDatabase = 41;

class RemoteCursorTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    TDataTable* t = Create("Sample", SampleDefinition());
    d_.Capture(*t);
    id_offset_ = d_.Fields[0].Offset();
    memo_offset_ = d_.Fields[3].Offset();
    Close(t);
  }

  void WriteDescription(TRemoteMessage& m) const { d_.WriteDescription(m); }
  void WriteState(TRemoteMessage& m, const TState& s) const { d_.WriteState(m, s); }
  std::vector<uint8_t> Record(int32_t id) const {
    std::vector<uint8_t> r(d_.RecordSize, 0);
    r[static_cast<std::size_t>(id_offset_)] = 1;
    std::memcpy(&r[static_cast<std::size_t>(id_offset_) + 1], &id, 4);
    return r;
  }
  std::vector<uint8_t> KeyOf(int32_t id) const {
    std::vector<uint8_t> k(d_.KeySize, 0);
    std::memcpy(k.data(), &id, 4);
    return k;
  }
  static int32_t IdIn(const TCursorBase& c, const uint8_t* record) {
    int32_t v = 0;
    c.GetFieldValue(1, record, &v);
    return v;
  }

  // Script start: connect, login, OPENDATADIR.
  static void OpenDatabase(TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    p.Expect(REQUEST_OPENDATADIR);
    p.Reply(0, [](TRemoteMessage& m) {
      m.WriteI32(kDatabase);
      m.WriteBool(false);
    });
  }
  // CREATECURSOR answered with handle, then OPENCURSOR with the description
  // when describe is set.
  void CreateAndOpen(TPeerSide& p, int32_t handle, bool describe) const {
    TRemoteMessage& create = p.Expect(REQUEST_CREATECURSOR);
    EXPECT_EQ(create.ReadI32(), kDatabase);
    p.Reply(0, [&](TRemoteMessage& m) { m.WriteI32(handle); });
    TRemoteMessage& open = p.Expect(REQUEST_OPENCURSOR);
    EXPECT_EQ(open.ReadI32(), handle);
    EXPECT_EQ(open.ReadText(), "Sample");
    EXPECT_FALSE(open.ReadBool());  // Exclusive
    EXPECT_FALSE(open.ReadBool());  // ReadOnly
    p.Reply(0, [&](TRemoteMessage& m) {
      if (describe) WriteDescription(m);
      WriteState(m, {});
      m.WriteU8(0);  // the active index
    });
  }
  // Closing and freeing one cursor, then the database and the session.
  static void CloseAndFree(TPeerSide& p, int32_t handle) {
    EXPECT_EQ(p.Expect(REQUEST_CLOSECURSOR).ReadI32(), handle);
    p.Reply(0);
    EXPECT_EQ(p.Expect(REQUEST_FREECURSOR).ReadI32(), handle);
    p.Reply(0);
  }
  static void End(TPeerSide& p) {
    p.Expect(REQUEST_CLOSEDATADIR);
    p.Reply(0);
    p.Expect(REQUEST_LOGOUT);
  }
  // The position block at the start of a request.
  void ExpectPosition(TRemoteMessage& m, int32_t handle, bool bof, bool eof) const {
    EXPECT_EQ(m.ReadI32(), handle);
    EXPECT_EQ(m.ReadView(4106).size(), d_.KeySize);
    EXPECT_EQ(m.ReadBool(), bof);
    EXPECT_EQ(m.ReadBool(), eof);
  }

  TRemoteTableScript d_;
  int32_t id_offset_ = 0;
  int32_t memo_offset_ = 0;
};

// A client session with one open remote database.
struct TClient {
  explicit TClient(int32_t port) : remote(port) {
    remote.ConnectAndLogin();
    db = remote.Session.OpenDataDir("Sales", "", {});
  }
  ~TClient() {
    remote.Session.CloseDataDir(db);
    remote.Client.Logout();
  }
  std::unique_ptr<TCursorBase> Open() {
    auto c = NewCursor(db);
    c->SetTableName("Sample");
    c->OpenCursor();
    return c;
  }
  test::TTestRemote remote;
  TDataDirectory* db = nullptr;
};

// The factory is the one place that picks a cursor's kind: a local
// database's cursor works on the files here, a remote database's is the
// remote implementation, and an operation called through the cursor
// interface goes to the server.
TEST_F(RemoteCursorTest, TheFactoryGivesALocalDatabaseALocalCursor) {
  const std::unique_ptr<TCursorBase> c = NewCursor(db_);
  EXPECT_EQ(c->Remote(), nullptr);
  EXPECT_FALSE(c->IsRemote());
  c->SetTableName("Sample");
  TCursor& seam = *c;
  seam.OpenCursor();
  seam.SetToEnd();
  EXPECT_TRUE(c->IsOpen());
  EXPECT_TRUE(c->IsEOF());
}

TEST_F(RemoteCursorTest, TheFactoryGivesARemoteDatabaseACursorWhoseCallsReachTheServer) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    EXPECT_EQ(p.Expect(REQUEST_SETTOEND).ReadI32(), 501);
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {.Ordinal = 4, .Count = 3, .Bof = false, .Eof = true}); });
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  std::unique_ptr<TCursorBase> c = client.Open();
  ASSERT_NE(c->Remote(), nullptr);
  EXPECT_EQ(c->Remote()->Handle(), 501);
  TCursor& seam = *c;
  seam.SetToEnd();
  EXPECT_TRUE(c->IsEOF());
  EXPECT_FALSE(c->IsBOF());
  EXPECT_EQ(seam.GetRecNo(), 4);
  c.reset();
}

// A local cursor made directly on a remote database would work on files
// that are the server's: it is refused.
TEST_F(RemoteCursorTest, ALocalCursorOnARemoteDatabaseIsRefused) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    End(p);
  });
  TClient client(peer.Port());
  try {
    TDataCursor c(client.db);
    ADD_FAILURE() << "a local cursor was made on a remote database";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_REMOTEINVREQUEST);
  }
}

// Work local by nature takes a cursor of unknown kind through one checked
// step: the local cursor it is, or a refusal for a remote one.
TEST_F(RemoteCursorTest, TheCheckedStepToALocalCursorRefusesARemoteOne) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    CloseAndFree(p, 501);
    End(p);
  });
  const std::unique_ptr<TCursorBase> local = NewCursor(db_);
  EXPECT_EQ(&LocalCursor(*local), local.get());
  TClient client(peer.Port());
  std::unique_ptr<TCursorBase> remote = client.Open();
  try {
    LocalCursor(*remote);
    ADD_FAILURE() << "a remote cursor was taken as a local one";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_REMOTEINVREQUEST);
  }
  remote.reset();
}

// A dataset copies the bookmark into its record buffer: both forms give the
// key the server's last reply named, and a physical-order cursor's record
// number.
TEST_F(RemoteCursorTest, BothBookmarkFormsOfARemoteCursorAreTheServersCurrentKey) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    p.Expect(REQUEST_SETTOEND);
    p.Reply(0, [&](TRemoteMessage& m) {
      WriteState(m, {.Ordinal = 2, .Physical = 9, .Count = 3, .Key = KeyOf(7), .Bof = false, .Eof = false});
    });
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  std::unique_ptr<TCursorBase> c = client.Open();
  c->SetToEnd();
  ASSERT_EQ(c->GetKeySize(), d_.KeySize);
  std::vector<uint8_t> copied(c->GetKeySize(), 0xEE);
  c->CopyBookmark(copied.data());
  EXPECT_EQ(copied, KeyOf(7));
  EXPECT_EQ(c->GetBookmark(), KeyOf(7));
  c.reset();
}

TEST_F(RemoteCursorTest, OnlyTheTablesFirstCountedCursorReadsItsDescription) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    CreateAndOpen(p, 502, false);
    CloseAndFree(p, 502);
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto first = client.Open();
  auto second = client.Open();
  ASSERT_TRUE(second->IsRemote());
  EXPECT_EQ(second->Remote()->Handle(), 502);
  EXPECT_EQ(second->GetFieldCount(), 4);
  EXPECT_EQ(second->GetRecordSize(), d_.RecordSize);
  EXPECT_EQ(second->GetFieldDef(4).Name(), "Notes");
  EXPECT_EQ(second->GetRecordCount(), 3);
  EXPECT_TRUE(second->IsBOF());
  second.reset();
  first.reset();
}

// With read-ahead 10 one request brings ten records; the eleventh read asks
// again, and a read the other way never takes the kept records.
TEST_F(RemoteCursorTest, ReadAheadServesTenReadsFromOneRequest) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    TRemoteMessage& next = p.Expect(REQUEST_GETNEXTRECORD);
    ExpectPosition(next, 501, true, false);
    EXPECT_EQ(next.ReadU32(), 10u);
    p.Reply(0, [&](TRemoteMessage& m) {
      for (int32_t id = 1; id <= 10; ++id) {
        m.WriteU16(0);
        WriteState(m, {.Ordinal = id, .Physical = id, .Count = 12, .Key = KeyOf(id), .Bof = false});
        m.WriteValue(Record(id).data(), d_.RecordSize);
      }
    });
    TRemoteMessage& more = p.Expect(REQUEST_GETNEXTRECORD);
    ExpectPosition(more, 501, false, false);
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteU16(TARN_EOF);
      WriteState(m, {.Ordinal = 13, .Count = 12, .Bof = false, .Eof = true});
      m.WriteValue(nullptr, 0);
    });
    TRemoteMessage& prior = p.Expect(REQUEST_GETPRIORRECORD);
    ExpectPosition(prior, 501, false, true);
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteU16(0);
      WriteState(m, {.Ordinal = 12, .Physical = 12, .Count = 12, .Key = KeyOf(12), .Bof = false});
      m.WriteValue(Record(12).data(), d_.RecordSize);
    });
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = client.Open();
  c->Remote()->ReadAhead = 10;
  std::vector<uint8_t> rec(c->GetRecordSize());
  for (int32_t id = 1; id <= 10; ++id) {
    ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
    EXPECT_EQ(IdIn(*c, rec.data()), id);
    EXPECT_EQ(c->GetRecNo(), id);
    EXPECT_EQ(c->GetBookmark(), KeyOf(id));
  }
  EXPECT_EQ(c->GetRecordCount(), 12);
  EXPECT_EQ(c->GetNextRecord(rec.data()), rrEOF);
  EXPECT_EQ(rec, std::vector<uint8_t>(rec.size(), 0));
  EXPECT_TRUE(c->IsEOF());
  ASSERT_EQ(c->GetPriorRecord(rec.data()), rrOk);
  EXPECT_EQ(IdIn(*c, rec.data()), 12);
  c.reset();
}

// Requests sent ahead: a reply of records `from` to `to` (each read with code
// 0) out of `count`, and the GETNEXTRECORD of three records a walk sends
// from the key of record `after` (0: from BOF).
class RemoteReadAheadTest : public RemoteCursorTest {
 public:
  void ReplyRecords(TPeerSide& p, int32_t from, int32_t to) const {
    p.Reply(0, [&](TRemoteMessage& m) {
      for (int32_t id = from; id <= to; ++id) {
        m.WriteU16(0);
        WriteState(m, {.Ordinal = id, .Physical = id, .Count = kCount, .Key = KeyOf(id), .Bof = false});
        m.WriteValue(Record(id).data(), d_.RecordSize);
      }
    });
  }
  void ReplyEof(TPeerSide& p) const {
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteU16(TARN_EOF);
      WriteState(m, {.Ordinal = kCount + 1, .Count = kCount, .Bof = false, .Eof = true});
      m.WriteValue(nullptr, 0);
    });
  }
  void ExpectNextThree(TPeerSide& p, int32_t after) const {
    TRemoteMessage& next = p.Expect(REQUEST_GETNEXTRECORD);
    EXPECT_EQ(next.ReadI32(), 501);
    const std::string_view key = next.ReadView(4106);
    if (after > 0) {
      EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()), KeyOf(after)) << "after record " << after;
    }
    EXPECT_EQ(next.ReadBool(), after == 0);  // BOF
    EXPECT_FALSE(next.ReadBool());           // EOF
    EXPECT_EQ(next.ReadU32(), 3u);
    EXPECT_TRUE(next.AtEnd());
  }
  static constexpr int32_t kCount = 9;
};

// A walk that used up its first reply asks for the second itself; from then
// on each full reply brings the request for the records after it, sent from
// the key of its last record before the first of them is taken.  The short
// reply at the end sends nothing more.
TEST_F(RemoteReadAheadTest, AWalkAsksForTheNextRecordsAsEachFullReplyArrives) {
  std::promise<void> ahead_seen;
  std::future<void> seen = ahead_seen.get_future();
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    ExpectNextThree(p, 0);
    ReplyRecords(p, 1, 3);
    ExpectNextThree(p, 3);
    ReplyRecords(p, 4, 6);
    ExpectNextThree(p, 6);  // sent ahead
    ahead_seen.set_value();
    ReplyRecords(p, 7, 9);
    ExpectNextThree(p, 9);  // sent ahead
    ReplyEof(p);
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = client.Open();
  c->Remote()->ReadAhead = 3;
  std::vector<uint8_t> rec(c->GetRecordSize());
  for (int32_t id = 1; id <= kCount; ++id) {
    ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
    EXPECT_EQ(IdIn(*c, rec.data()), id);
    EXPECT_EQ(c->GetRecNo(), id);
    EXPECT_EQ(c->GetBookmark(), KeyOf(id));
    if (id == 4) {
      EXPECT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready)
          << "the request for records 7 to 9 went out before record 5 was taken";
    }
  }
  EXPECT_EQ(c->GetNextRecord(rec.data()), rrEOF);
  EXPECT_TRUE(c->IsEOF());
  c.reset();
}

// A reply sent ahead that is not taken is read and dropped by the next other
// call, which gets its own reply; the walk after it asks again from where the
// cursor stands.  A reply sent ahead that is an error is not raised: the
// records are asked for again when they are wanted.
TEST_F(RemoteReadAheadTest, ARequestSentAheadIsDroppedByAnotherCallAndAskedAgainAfterAnError) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    ExpectNextThree(p, 0);
    ReplyRecords(p, 1, 3);
    ExpectNextThree(p, 3);
    ReplyRecords(p, 4, 6);
    ExpectNextThree(p, 6);  // sent ahead, then dropped by the SETTOBEGIN
    ReplyRecords(p, 7, 9);
    EXPECT_EQ(p.Expect(REQUEST_SETTOBEGIN).ReadI32(), 501);
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {.Count = kCount}); });
    ExpectNextThree(p, 0);
    ReplyRecords(p, 1, 3);
    ExpectNextThree(p, 3);
    ReplyRecords(p, 4, 6);
    ExpectNextThree(p, 6);  // sent ahead: refused
    p.ReplyError(TARN_REMOTEINVREQUEST, {});
    ExpectNextThree(p, 6);  // asked again when record 7 is wanted
    ReplyRecords(p, 7, 9);
    ExpectNextThree(p, 9);  // sent ahead
    ReplyEof(p);
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = client.Open();
  c->Remote()->ReadAhead = 3;
  std::vector<uint8_t> rec(c->GetRecordSize());
  for (int32_t id = 1; id <= 4; ++id) ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
  EXPECT_EQ(IdIn(*c, rec.data()), 4);
  c->SetToBegin();
  EXPECT_TRUE(c->IsBOF());
  EXPECT_EQ(c->GetRecNo(), 0);
  for (int32_t id = 1; id <= kCount; ++id) {
    ASSERT_EQ(c->GetNextRecord(rec.data()), rrOk);
    EXPECT_EQ(IdIn(*c, rec.data()), id);
  }
  EXPECT_EQ(c->GetNextRecord(rec.data()), rrEOF);
  c.reset();
}

TEST_F(RemoteCursorTest, NextRecordBlockThreeBeforeTheEndReadsThreeAndEof) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    TRemoteMessage& block = p.Expect(REQUEST_READNEXTRECORDBLOCK);
    EXPECT_EQ(block.ReadI32(), 501);
    EXPECT_EQ(block.ReadI32(), 10);
    EXPECT_TRUE(block.AtEnd());
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteU16(TARN_EOF);
      WriteState(m, {.Ordinal = 4, .Count = 3, .Bof = false, .Eof = true});
      m.WriteI32(3);
      std::vector<uint8_t> records, keys;
      for (int32_t id = 7; id <= 9; ++id) {
        const std::vector<uint8_t> r = Record(id), k = KeyOf(id);
        records.insert(records.end(), r.begin(), r.end());
        keys.insert(keys.end(), k.begin(), k.end());
      }
      m.WriteValue(records.data(), records.size());
      m.WriteValue(keys.data(), keys.size());
    });
    // Bookmark block: offset, bookmark, return flag, count.
    TRemoteMessage& marked = p.Expect(REQUEST_READBOOKMARKRECORDBLOCK);
    EXPECT_EQ(marked.ReadI32(), 501);
    EXPECT_EQ(marked.ReadI32(), 2);
    const std::vector<uint8_t> eight = KeyOf(8);
    EXPECT_EQ(marked.ReadText(4106), std::string(eight.begin(), eight.end()));
    EXPECT_TRUE(marked.ReadBool());
    EXPECT_EQ(marked.ReadI32(), 5);
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteU16(TARN_EOF);
      WriteState(m, {.Ordinal = 8, .Count = 3, .Key = KeyOf(8), .Bof = false});
      m.WriteI32(0);
      m.WriteValue(nullptr, 0);
      m.WriteValue(nullptr, 0);
    });
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = client.Open();
  TRecordBlock block;
  EXPECT_EQ(c->Remote()->ReadNextRecordBlock(10, block), TARN_EOF);
  ASSERT_EQ(block.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(IdIn(*c, block.Record(i)), 7 + i);
    EXPECT_EQ(std::vector<uint8_t>(block.Bookmark(i), block.Bookmark(i) + d_.KeySize), KeyOf(7 + i));
  }
  EXPECT_TRUE(c->IsEOF());
  EXPECT_EQ(c->Remote()->ReadBookmarkRecordBlock(2, KeyOf(8).data(), true, 5, block), TARN_EOF);
  EXPECT_EQ(block.Count(), 0);
  c.reset();
}

// A post sends the position block, the record, its flag and the modified
// open BLOBs (server handle, release pending, length, bytes).  As after a
// local post, a BLOB opened without release pending stays open, now holding
// what is stored (not sent again); the release-pending ones go without
// asking the server.
TEST_F(RemoteCursorTest, AppendSendsModifiedBlobsThenFreesThemLocally) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    TRemoteMessage& open = p.Expect(REQUEST_OPENBLOB);
    EXPECT_EQ(open.ReadI32(), 501);
    EXPECT_EQ(open.ReadU16(), 4);
    std::vector<uint8_t> record(d_.RecordSize);
    open.ReadExact(record.data(), record.size());
    EXPECT_EQ(open.ReadU8(), 2);
    EXPECT_FALSE(open.ReadBool());
    EXPECT_FALSE(open.ReadBool());
    const int32_t server_blob = -77;
    std::memcpy(&record[static_cast<std::size_t>(memo_offset_) + 1], &server_blob, 4);
    p.Reply(0, [&](TRemoteMessage& m) { m.WriteValue(record.data(), record.size()); });
    TRemoteMessage& append = p.Expect(REQUEST_APPENDRECORD);
    ExpectPosition(append, 501, true, false);
    append.ReadExact(record.data(), record.size());
    EXPECT_EQ(record[static_cast<std::size_t>(memo_offset_)], 1);
    int32_t id = 0;
    std::memcpy(&id, &record[static_cast<std::size_t>(id_offset_) + 1], 4);
    EXPECT_EQ(id, 5);
    EXPECT_TRUE(append.ReadBool());  // position on the new record
    EXPECT_EQ(append.ReadU32(), 1u);
    EXPECT_EQ(append.ReadI32(), 77);
    EXPECT_FALSE(append.ReadBool());
    EXPECT_EQ(append.ReadU32(), 5u);
    EXPECT_EQ(append.ReadText(), "hello");
    EXPECT_TRUE(append.AtEnd());
    p.Reply(0, [&](TRemoteMessage& m) {
      WriteState(m, {.Ordinal = 4, .Physical = 4, .Count = 4, .Key = KeyOf(4), .Bof = false});
    });
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = client.Open();
  std::vector<uint8_t> rec(c->GetRecordSize());
  c->InitNewRecord(rec.data());
  const int32_t id = 5;
  c->SetFieldValue(1, rec.data(), &id);
  TRemoteCursor& remote = *c->Remote();
  EXPECT_EQ(remote.OpenBlob(4, rec.data(), 2, false), 0);
  remote.PutBlob(4, rec.data(), 0, 5, "hello");
  EXPECT_EQ(remote.GetBlobSize(4, rec.data()), 5);
  c->AppendRecord(rec.data());
  EXPECT_EQ(remote.OpenBlobCount(), 1u);
  EXPECT_EQ(c->GetRecNo(), 4);
  c.reset();
}

struct TCallbackLog {
  std::vector<std::string> lines;
};

// Callbacks during a cursor call: a record for the first callback filter,
// progress (2 and 4 bytes), stepped progress, a log line, data lost (the
// flags answered as continue, then stop asking) and a cached-update error;
// the call's own reply follows.
TEST_F(RemoteCursorTest, ServesTheServersCallbacksDuringACall) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    TRemoteMessage& add = p.Expect(REQUEST_ADDCALLBACKFILTER);
    EXPECT_EQ(add.ReadI32(), 501);
    EXPECT_TRUE(add.ReadBool());   // run after
    EXPECT_FALSE(add.ReadBool());  // costs
    EXPECT_TRUE(add.AtEnd());
    p.Reply(0, [](TRemoteMessage& m) { m.WriteI32(9); });
    TRemoteMessage& activate = p.Expect(REQUEST_ACTIVATEFILTER);
    ExpectPosition(activate, 501, true, false);
    EXPECT_EQ(activate.ReadI32(), 9);
    for (int32_t id : {2, 3}) {
      p.Callback(1, [&](TRemoteMessage& m) {
        m.WriteValue(Record(id).data(), d_.RecordSize);
        m.WriteI32(id);
      });
      TRemoteMessage& answer = p.Expect(REQUEST_CALLBACKRESPONSE);
      EXPECT_EQ(answer.ReadBool(), id == 2);
    }
    p.Callback(2, [](TRemoteMessage& m) { m.WriteU16(40); });
    p.Callback(2, [](TRemoteMessage& m) { m.WriteU32(80); });
    p.Callback(4, [](TRemoteMessage& m) {
      m.WriteText("Building");
      m.WriteU32(50);
    });
    p.Callback(5, [](TRemoteMessage& m) { m.WriteText("Filter built"); });
    p.Callback(6, [](TRemoteMessage& m) {
      m.WriteI32(1);
      m.WriteText("key violation");
      m.WriteBool(true);   // continue
      m.WriteBool(false);  // stop asking
    });
    TRemoteMessage& lost = p.Expect(REQUEST_CALLBACKRESPONSE);
    EXPECT_FALSE(lost.ReadBool());  // continue
    EXPECT_TRUE(lost.ReadBool());   // stop asking
    p.Callback(8, [&](TRemoteMessage& m) {
      m.WriteValue(Record(6).data(), d_.RecordSize);
      m.WriteValue(Record(5).data(), d_.RecordSize);
      m.WriteI32(8708);
      m.WriteU8(2);
      m.WriteU8(1);
      for (const char* text : {"", "Sales", "People", "", "ByName", "", "", ""}) m.WriteText(text);
      m.WriteI32(0);
      m.WriteI32(0);
    });
    EXPECT_EQ(p.Expect(REQUEST_CALLBACKRESPONSE).ReadU8(), 3);
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteU64(std::bit_cast<uint64_t>(0.25));
      WriteState(m, {.Count = 1});
    });
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = client.Open();
  TCallbackLog log;
  class TEvenFilter : public TCursorFilter {
   public:
    explicit TEvenFilter(TCursorBase& c) : c_(c) {}
    bool Accepts(const uint8_t* record, int32_t) override { return IdIn(c_, record) % 2 == 0; }
    TCursorBase& c_;
  };
  auto filter = std::make_unique<TEvenFilter>(*c);
  filter->RunAfter = true;
  TCursorFilter* f = c->AddFilter(std::move(filter));
  EXPECT_EQ(f->ServerHandle, 9);
  c->SetProgressHandler([&](int percent) { log.lines.push_back("progress " + std::to_string(percent)); });
  c->SetSteppedProgressHandler([&](const std::string& step, int percent) {
    log.lines.push_back(step + " " + std::to_string(percent));
  });
  c->SetLogHandler([&](const std::string& line) { log.lines.push_back(line); });
  c->SetDataLostHandler([&](TDataLossCause cause, const std::string& context, bool& stop_asking, bool& go_on) {
    log.lines.push_back("lost " + std::to_string(static_cast<int>(cause)) + " " + context);
    go_on = false;
    stop_asking = true;
  });
  c->Remote()->OnCachedUpdateError = [&](const uint8_t* rec, const uint8_t* old, int32_t value,
                                         uint8_t kind, uint8_t extra, const std::exception& error,
                                         uint8_t& action) {
    const auto& failure = dynamic_cast<const ETarnEngineError&>(error);
    log.lines.push_back("cached " + std::to_string(IdIn(*c, rec)) + " " +
                        std::to_string(IdIn(*c, old)) + " " + std::to_string(value) + " " +
                        std::to_string(kind) + " " + std::to_string(extra) + " " +
                        std::to_string(failure.ErrorCode()) + " " + failure.Context().TableName + " " +
                        failure.Context().IndexName + " " + failure.Context().RemoteName);
    action = 3;
  };
  c->ActivateFilter(f);
  EXPECT_TRUE(f->Active);
  EXPECT_EQ(c->Remote()->FilterBuildTime(), 0.25);
  EXPECT_EQ(c->GetRecordCount(), 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"progress 40", "progress 80", "Building 50",
                                                 "Filter built", "lost 1 key violation",
                                                 "cached 6 5 8708 2 1 11284 People ByName 127.0.0.1"}));
  c.reset();
}

// A statement's result cursor: its handle, name and options come with the
// statement's reply, which also carries the opening state; nothing is
// created, opened, closed or freed on the server for it.
TEST_F(RemoteCursorTest, StatementResultIsAServerMadeCursor) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    p.Expect(REQUEST_PREPARESTMT);
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteI32(733);
      m.WriteText("Result0001");
      m.WriteBool(false);  // Exclusive
      m.WriteBool(true);   // temporary
      m.WriteBool(true);   // SQL result
      m.WriteBool(false);  // SQL source
      WriteDescription(m);
      WriteState(m, {.Count = 2});
      m.WriteU8(0);
    });
    End(p);
  });
  TClient client(peer.Port());
  auto result = NewServerMadeCursor(client.db);
  client.remote.Client.Call(REQUEST_PREPARESTMT, {}, [&](TRemoteMessage& reply) {
    result->Remote()->ReceiveCursorParams(reply);
  });
  EXPECT_TRUE(result->IsOpen());
  EXPECT_EQ(result->Remote()->Handle(), 733);
  EXPECT_EQ(result->GetTableName(), "Result0001");
  EXPECT_EQ(result->GetRecordCount(), 2);
  EXPECT_EQ(result->GetFieldCount(), 4);
  result.reset();
}

// The database's transaction calls go to the server and the open remote
// table follows the database's state.
TEST_F(RemoteCursorTest, TransactionsMirrorTheDatabasesState) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    for (const uint16_t end : {REQUEST_COMMITTRANS, REQUEST_ROLLBACKTRANS}) {
      EXPECT_EQ(p.Expect(REQUEST_STARTTRANS).ReadI32(), kDatabase);
      p.Reply(0);
      EXPECT_EQ(p.Expect(end).ReadI32(), kDatabase);
      p.Reply(0);
    }
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = client.Open();
  for (const bool commit : {true, false}) {
    client.db->StartTransaction(nullptr);
    EXPECT_TRUE(client.db->InTransaction);
    EXPECT_TRUE(c->InTransaction());
    if (commit) client.db->CommitTransaction(false, true);
    else client.db->RollbackTransaction();
    EXPECT_FALSE(client.db->InTransaction);
    EXPECT_FALSE(c->InTransaction());
  }
  c.reset();
}

// Replies that lie about their sizes are refused before anything is copied:
// a key longer than any key, a record block whose bytes disagree with its
// count, an open reply whose table has no fields.
TEST_F(RemoteCursorTest, LyingRepliesAreRefused) {
  struct TCase {
    const char* what;
    uint16_t code;
    uint16_t error;
  };
  const TCase cases[] = {
      {"key past the limit", REQUEST_SETTOBEGIN, TARN_UNCOMPRESS},
      {"block shorter than its count", REQUEST_READNEXTRECORDBLOCK, TARN_UNCOMPRESS},
      {"block count negative", REQUEST_READFIRSTRECORDBLOCK, TARN_UNCOMPRESS},
  };
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    CreateAndOpen(p, 501, true);
    for (const TCase& k : cases) {
      p.Expect(k.code);
      p.Reply(0, [&](TRemoteMessage& m) {
        if (k.code == REQUEST_SETTOBEGIN) {
          WriteState(m, {.Key = std::vector<uint8_t>(5000, 1)});
          return;
        }
        m.WriteU16(0);
        WriteState(m, {});
        m.WriteI32(k.code == REQUEST_READNEXTRECORDBLOCK ? 5 : -1);
        m.WriteValue(Record(1).data(), d_.RecordSize);
        m.WriteValue(KeyOf(1).data(), d_.KeySize);
      });
    }
    CloseAndFree(p, 501);
    // A description with a field count of 0.
    TRemoteMessage& create = p.Expect(REQUEST_CREATECURSOR);
    EXPECT_EQ(create.ReadI32(), kDatabase);
    p.Reply(0, [&](TRemoteMessage& m) { m.WriteI32(502); });
    p.Expect(REQUEST_OPENCURSOR);
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteBool(false);
      m.WriteBool(false);
      std::vector<uint8_t> header = d_.DataHeader;
      header[47] = header[48] = 0;
      m.WriteValue(header.data(), header.size());
      m.WriteText("");
    });
    CloseAndFree(p, 502);
    End(p);
  });
  TClient client(peer.Port());
  {
    auto c = client.Open();
    TRecordBlock block;
    for (const TCase& k : cases) {
      SCOPED_TRACE(k.what);
      EXPECT_EQ(ErrorOf([&] {
                  if (k.code == REQUEST_SETTOBEGIN) c->SetToBegin();
                  else if (k.code == REQUEST_READNEXTRECORDBLOCK) c->Remote()->ReadNextRecordBlock(5, block);
                  else c->Remote()->ReadFirstRecordBlock(5, block);
                }),
                k.error);
    }
  }
  auto bad = NewCursor(client.db);
  bad->SetTableName("Sample");
  EXPECT_EQ(ErrorOf([&] { bad->OpenCursor(); }), TARN_HEADERCORRUPT);
  EXPECT_FALSE(bad->IsOpen());
  bad.reset();
}

// Find with a key built here from a record, a range and its reset, and an
// index added and deleted: the server does the work, the client's copy of the
// index definitions follows.
TEST_F(RemoteCursorTest, FindRangesAndIndexesRunOnTheServer) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    TRemoteMessage& create = p.Expect(REQUEST_CREATECURSOR);
    EXPECT_EQ(create.ReadI32(), kDatabase);
    p.Reply(0, [&](TRemoteMessage& m) { m.WriteI32(501); });
    p.Expect(REQUEST_OPENCURSOR);
    p.Reply(0, [&](TRemoteMessage& m) {
      WriteDescription(m);
      WriteState(m, {});
      m.WriteU8(0);
    });
    TRemoteMessage& find = p.Expect(REQUEST_FIND);
    ExpectPosition(find, 501, true, false);
    const std::string_view key = find.ReadView(4106);
    EXPECT_EQ(key.size(), d_.KeySize);
    EXPECT_EQ(find.ReadI32(), 0);     // field count
    EXPECT_TRUE(find.ReadBool());     // nearest
    EXPECT_EQ(find.ReadU16(), 0);     // partial
    EXPECT_TRUE(find.ReadBool());     // a record wanted back
    p.Reply(0, [&](TRemoteMessage& m) {
      m.WriteBool(true);
      WriteState(m, {.Ordinal = 2, .Physical = 2, .Key = KeyOf(2), .Bof = false});
      m.WriteValue(Record(2).data(), d_.RecordSize);
    });
    TRemoteMessage& range = p.Expect(REQUEST_SETRANGE);
    ExpectPosition(range, 501, false, false);
    EXPECT_EQ(range.ReadView(4106).size(), d_.KeySize);
    EXPECT_EQ(range.ReadI32(), 1);
    const std::string_view end = range.ReadView(4106);
    EXPECT_EQ(std::vector<uint8_t>(end.begin(), end.end()), std::vector<uint8_t>(d_.KeySize, 0));
    EXPECT_EQ(range.ReadI32(), 0);
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {.Count = 2}); });
    p.Expect(REQUEST_RESETRANGE);
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {}); });
    TRemoteMessage& add = p.Expect(REQUEST_ADDSECONDARYINDEX);
    ExpectPosition(add, 501, true, false);
    TIndexDescriptor d;
    add.ReadExact(d.Data.data(), TIndexDescriptor::kSize);
    EXPECT_EQ(d.Name(), "ByName");
    // The key length is worked out here, as a local table does it.
    EXPECT_EQ(d.KeyLength(), MakeIndex({"ByName", {2}}, d_.Fields).KeyLength());
    EXPECT_FALSE(add.ReadBool());       // progress wanted
    EXPECT_FALSE(add.ReadBool());       // data lost wanted
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {}); });
    TRemoteMessage& drop = p.Expect(REQUEST_DELETEINDEX);
    ExpectPosition(drop, 501, true, false);
    EXPECT_EQ(drop.ReadText(), "ByName");
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {}); });
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = NewCursor(client.db);
  c->SetTableName("Sample");
  c->Exclusive = true;
  c->OpenCursor();
  std::vector<uint8_t> wanted = Record(2), out(c->GetRecordSize());
  EXPECT_TRUE(c->Find(wanted.data(), out.data(), {.Mode = TCursor::TFindMode::Nearest}));
  EXPECT_EQ(IdIn(*c, out.data()), 2);
  const std::vector<uint8_t> one = KeyOf(1);
  c->SetRange({one.data(), TCursor::TKeySource::Key, 1}, {});
  EXPECT_TRUE(c->RangeActive());
  EXPECT_EQ(c->GetRecordCount(), 2);
  c->ResetRange();
  EXPECT_FALSE(c->RangeActive());
  TIndexDescriptor by_name;
  by_name.SetName("ByName");
  by_name.SetFieldNumber(1, 2);
  c->AddSecondaryIndex(by_name);
  EXPECT_EQ(c->GetIndexCount(), 1);
  EXPECT_TRUE(c->IndexExists("ByName"));
  c->DeleteIndex("ByName");
  EXPECT_EQ(c->GetIndexCount(), 0);
  c.reset();
}

// Whole-table requests of a closed or exclusive cursor carry the names in
// the order both sides keep: COPYTABLE the target database, then the new name.
TEST_F(RemoteCursorTest, TableOperationsRunOnTheServer) {
  TScriptedPeer peer([&](TPeerSide& p) {
    OpenDatabase(p);
    EXPECT_EQ(p.Expect(REQUEST_CREATECURSOR).ReadI32(), kDatabase);
    p.Reply(0, [&](TRemoteMessage& m) { m.WriteI32(501); });
    TRemoteMessage& rename = p.Expect(REQUEST_RENAMETABLE);
    EXPECT_EQ(rename.ReadI32(), 501);
    EXPECT_EQ(rename.ReadText(), "Sample");
    EXPECT_EQ(rename.ReadText(), "Archive");
    p.Reply(0);
    TRemoteMessage& remove = p.Expect(REQUEST_DELETETABLE);
    EXPECT_EQ(remove.ReadI32(), 501);
    EXPECT_EQ(remove.ReadText(), "Sample");
    p.Reply(0);
    p.Expect(REQUEST_OPENCURSOR);
    p.Reply(0, [&](TRemoteMessage& m) {
      WriteDescription(m);
      WriteState(m, {});
      m.WriteU8(0);
    });
    TRemoteMessage& copy = p.Expect(REQUEST_COPYTABLE);
    EXPECT_EQ(copy.ReadI32(), 501);
    EXPECT_EQ(copy.ReadText(), "Backups");
    EXPECT_EQ(copy.ReadText(), "SampleCopy");
    EXPECT_TRUE(copy.ReadBool());
    EXPECT_FALSE(copy.ReadBool());
    EXPECT_TRUE(copy.AtEnd());
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {}); });
    EXPECT_EQ(p.Expect(REQUEST_EMPTYTABLE).ReadI32(), 501);
    p.Reply(0, [&](TRemoteMessage& m) { WriteState(m, {.Count = 0, .Eof = true}); });
    TRemoteMessage& cancel = p.Expect(REQUEST_CANCELRECORD);
    EXPECT_EQ(cancel.ReadI32(), 501);
    EXPECT_TRUE(cancel.AtEnd());
    p.Reply(0);
    CloseAndFree(p, 501);
    End(p);
  });
  TClient client(peer.Port());
  auto c = NewCursor(client.db);
  c->SetTableName("Sample");
  c->Exclusive = true;
  c->RenameTable("Archive");
  c->DeleteTable();
  c->OpenCursor();
  c->CopyTable("Backups", "SampleCopy", true);
  c->EmptyTable();
  EXPECT_EQ(c->GetRecordCount(), 0);
  c->CancelRecord();
  EXPECT_EQ(ErrorOf([&] { c->DeleteTable(); }), TARN_TABLEOPEN);
  c.reset();
}

}  // namespace
}  // namespace tarn::testing_support
