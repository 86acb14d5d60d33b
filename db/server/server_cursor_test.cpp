/*
 * Drives a running server over raw links and checks what its cursor, record, BLOB, lock and
 * transaction requests answer. A test logs a link in, opens a cursor on People, writes a request
 * by hand and reads the reply value by value, so the order of writes and reads here is the wire
 * format itself. Requests that work from a position send back the bookmark and flags of an earlier
 * reply, which is why many steps begin with SETTOBEGIN. A reply must be read, or copied out,
 * before the link's next Receive. The People rows and the spare record with ID 4 come from the
 * fixture, and the BLOB tests add helpers that build and slice whole record images.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/server/server_cursor_test_support.h"
#include "db/server/server_test_support.h"
#include "db/table/data_cursor.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using test::TRawLink;

using test::ReadState;
using test::ServerCursorTest;
using test::TState;

// The first open of a table carries its description; a second one only the
// state and the index.
TEST_F(ServerCursorTest, OpenCarriesTheTableDescriptionOnce) {
  TRawLink link(server_->MainPort());
  const int32_t db = OpenSales(link, "Admin", "Marlock");
  OpenPeople(link, db);
  TRemoteMessage& r = link.Reply();
  // Each read moves on through the reply, so a read left out or moved makes the later size checks
  // look at the wrong value.
  EXPECT_FALSE(r.ReadBool()) << "Admin may change the table";
  r.ReadBool();
  EXPECT_EQ(r.ReadView(512).size(), 512u);
  EXPECT_EQ(r.ReadText(), "") << "no password";
  for (int field = 1; field <= 4; ++field) EXPECT_EQ(r.ReadView(768).size(), 768u);
  EXPECT_EQ(r.ReadView(512).size(), 512u);
  EXPECT_EQ(r.ReadView(768).size(), 768u) << "the primary index";
  EXPECT_EQ(r.ReadView(768).size(), 768u) << "the full-text index";
  EXPECT_EQ(r.ReadView(512).size(), 512u);
  const TState state = ReadState(r);
  EXPECT_EQ(state.RecordCount, 3);
  r.ReadU8();
  EXPECT_TRUE(r.AtEnd());

  // The same link and database handle open the table again. The reply reaches its end after the
  // state and one byte, which it could not do if the description were sent a second time.
  OpenPeople(link, db);
  ReadState(link.Reply());
  link.Reply().ReadU8();
  EXPECT_TRUE(link.Reply().AtEnd());
}

// A block reply packs its records together, while GETNEXTRECORD repeats result, state and record
// for each step. Both tell the end of the table by a result inside the body.
TEST_F(ServerCursorTest, RecordsComeOneByOneAndInBlocks) {
  TRawLink link(server_->MainPort());
  const int32_t cursor = OpenPeople(link, OpenSales(link, "Admin", "Marlock"));
  link.Send(REQUEST_READFIRSTRECORDBLOCK, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteU32(10);
  });
  ASSERT_TRUE(link.Receive());
  TRemoteMessage& r = link.Reply();
  // Ten records are asked for and three exist, so the result is TARN_EOF although the block does
  // carry records; the count further on says how many.
  EXPECT_EQ(r.ReadU16(), TARN_EOF);
  const std::size_t bookmark_size = ReadState(r).Bookmark.size();
  EXPECT_EQ(r.ReadU32(), 3u);
  EXPECT_EQ(r.ReadView(1 << 20).size(), 3 * record_size_);
  // The bookmarks follow the records, packed the same way: three of them, each as long as the one
  // in the cursor state.
  EXPECT_EQ(r.ReadView(1 << 20).size(), 3 * bookmark_size);

  link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(link.Receive());
  const TState begin = ReadState(link.Reply());
  EXPECT_TRUE(begin.BOF);
  // The bookmark and two flags give the position to start from, here before the first record, as
  // the BOF just checked shows.
  link.Send(REQUEST_GETNEXTRECORD, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteText(begin.Bookmark);
    m.WriteBool(true);
    m.WriteBool(false);
    m.WriteU32(5);
  });
  ASSERT_TRUE(link.Receive());
  std::vector<uint16_t> results;
  // This reads the new reply through r, bound before two more Receive calls, so it relies on
  // Reply() handing out the same message object each time.
  while (!r.AtEnd()) {
    results.push_back(r.ReadU16());
    ReadState(r);
    EXPECT_EQ(r.ReadView(1 << 16).size(), record_size_);
  }
  // Five steps were asked for: three give records, the fourth meets the end, and no fifth entry
  // follows. The TARN_EOF entry still carries a state and a record-sized value, which the loop has
  // to read to stay in step.
  EXPECT_EQ(results, (std::vector<uint16_t>{0, 0, 0, TARN_EOF}));
}

// Rights are checked before the record is read; a freed handle is 11308.
TEST_F(ServerCursorTest, AppendsNeedTheInsertRightAndFreedCursorsAreGone) {
  // Appends the spare record and answers APPENDRECORD's code, leaving that reply open for the
  // caller to read on. If SETTOBEGIN is refused there is no state to read, so an empty bookmark is
  // sent and the append itself still gets its answer.
  const auto append = [&](TRawLink& link, int32_t cursor) {
    link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
    EXPECT_TRUE(link.Receive());
    const std::string bookmark = link.Reply().Code() == 0 ? ReadState(link.Reply()).Bookmark : "";
    link.Send(REQUEST_APPENDRECORD, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText(bookmark);
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteValue(fourth_.data(), fourth_.size());
      m.WriteBool(true);
      // The BLOB list is empty: a count of 0 with nothing after it.
      m.WriteU32(0);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  };
  TRawLink bob(server_->MainPort());
  const int32_t bobs = OpenPeople(bob, OpenSales(bob, "bob", "pw"));
  EXPECT_EQ(append(bob, bobs), TARN_REMOTENOTAUTH);
  // The refusal goes on with two texts, the user's name and then the database's.
  EXPECT_EQ(bob.Reply().ReadText(), "bob");
  EXPECT_EQ(bob.Reply().ReadText(), "Sales");

  // bob opened the table first: the writer that comes second may still write.
  TRawLink admin(server_->MainPort());
  const int32_t db = OpenSales(admin, "Admin", "Marlock");
  const int32_t cursor = OpenPeople(admin, db);
  // Admin has the right to insert, so this refusal comes from the handle: a cursor number counts
  // within the session that opened it.
  EXPECT_EQ(append(admin, bobs), TARN_REMOTEINVREQUEST) << "another session's cursor";
  ASSERT_EQ(append(admin, cursor), 0);
  EXPECT_EQ(ReadState(admin.Reply()).RecordCount, 4);

  // The name is sent in lower case, though the table is People, so the lookup must ignore case.
  admin.Send(REQUEST_TABLEEXISTS, [&](TRemoteMessage& m) {
    m.WriteI32(db);
    m.WriteText("people");
  });
  ASSERT_TRUE(admin.Receive());
  EXPECT_TRUE(admin.Reply().ReadBool());
  admin.Send(REQUEST_FREECURSOR, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(admin.Receive());
  // The handle worked on this same link a moment ago; the free alone makes it invalid.
  admin.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(admin.Receive());
  EXPECT_EQ(admin.Reply().Code(), TARN_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A client that dies inside a transaction: once the sweep removes its dead
// session the transaction is rolled back, and another client's transaction
// starts and sees none of its rows.
TEST_F(ServerCursorTest, ADeadClientsTransactionIsRolledBack) {
  // Leaves the transaction open on purpose: nothing here commits or rolls back. The append's reply
  // stays on the link, so the caller can read the state from it.
  auto append_in_transaction = [&](TRawLink& link) {
    const int32_t db = OpenSales(link, "Admin", "Marlock");
    const int32_t cursor = OpenPeople(link, db);
    link.Send(REQUEST_STARTTRANS, [&](TRemoteMessage& m) {
      m.WriteI32(db);
      m.WriteTextList({});
    });
    EXPECT_TRUE(link.Receive());
    EXPECT_EQ(link.Reply().Code(), 0);
    link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
    EXPECT_TRUE(link.Receive());
    const std::string bookmark = ReadState(link.Reply()).Bookmark;
    link.Send(REQUEST_APPENDRECORD, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText(bookmark);
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteValue(fourth_.data(), fourth_.size());
      m.WriteBool(true);
      m.WriteU32(0);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  };
  // The link is held by pointer so that it can be destroyed in the middle of the test, with its
  // transaction still open.
  auto dying = std::make_unique<TRawLink>(server_->MainPort());
  ASSERT_EQ(append_in_transaction(*dying), 0);
  dying.reset();
  // The server notices the lost link in its own time, so the test waits for that first. Then the
  // clock moves one second past the idle timeout and the sweep is called by hand.
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedSessionCount() == 0; }));
  AdvanceSeconds(server_->Configuration().GetSettings().IdleConnectionTimeout + 1);
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetSessionCount(), 0);

  TRawLink other(server_->MainPort());
  EXPECT_EQ(append_in_transaction(other), 0) << "the same key again: the first row is gone";
  // Three fixture rows and this client's own make 4; a row left by the dead client would have made
  // the append a duplicate key or the count 5.
  EXPECT_EQ(ReadState(other.Reply()).RecordCount, 4);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// An edit holds the record until MODIFYRECORD writes it and lets go; a
// semaphore has one holder; bob may not modify.
TEST_F(ServerCursorTest, ModifyReleasesTheEditAndSemaphoresHaveOneHolder) {
  // Three sessions are needed: two with the right to write, which compete for one record, and bob,
  // who may only read it.
  TEditor first(server_->MainPort()), second(server_->MainPort()), reader(server_->MainPort());
  ReadFirst(first, "Admin", "Marlock");
  ReadFirst(second, "Admin", "Marlock");
  ReadFirst(reader, "bob", "pw");
  // GETCURRECORD with the edit flag takes the record's lock. The second editor is refused until
  // the first one's MODIFYRECORD lets go, and its one retry of 10 ms keeps that refusal quick.
  ASSERT_EQ(SendRecord(first, REQUEST_GETCURRECORD), 0);
  EXPECT_EQ(SendRecord(second, REQUEST_GETCURRECORD), TARN_RECLOCKFAILED);
  EXPECT_EQ(SendRecord(first, REQUEST_MODIFYRECORD), 0);
  EXPECT_EQ(SendRecord(second, REQUEST_GETCURRECORD), 0);
  // The second editor holds the record's lock at this point, yet bob is told about his missing
  // right and not about the lock.
  EXPECT_EQ(SendRecord(reader, REQUEST_MODIFYRECORD), TARN_REMOTENOTAUTH);

  // A semaphore request that fails still gets a normal reply; the Boolean in it tells whether the
  // lock was taken or released.
  auto semaphore = [&](TEditor& e, uint16_t code) {
    e.Link.Send(code, [&](TRemoteMessage& m) {
      m.WriteI32(e.Cursor);
      m.WriteI32(7);
    });
    EXPECT_TRUE(e.Link.Receive());
    return e.Link.Reply().ReadBool();
  };
  EXPECT_TRUE(semaphore(first, REQUEST_LOCKSEMAPHORE));
  EXPECT_FALSE(semaphore(reader, REQUEST_LOCKSEMAPHORE));
  // An unlock by a session that is not the holder changes nothing: the first editor's own unlock
  // still succeeds afterwards, and then bob gets the semaphore. He needs no right to write for it.
  EXPECT_FALSE(semaphore(reader, REQUEST_UNLOCKSEMAPHORE));
  EXPECT_TRUE(semaphore(first, REQUEST_UNLOCKSEMAPHORE));
  EXPECT_TRUE(semaphore(reader, REQUEST_LOCKSEMAPHORE));
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// LOCATE by the ID field finds the second record; field lists are checked.
TEST_F(ServerCursorTest, LocateFindsByFieldValuesWithCheckedFieldLists) {
  TRawLink link(server_->MainPort());
  const int32_t cursor = OpenPeople(link, OpenSales(link, "Admin", "Marlock"));
  link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(link.Receive());
  const std::string bookmark = ReadState(link.Reply()).Bookmark;
  // Sends one LOCATE with the parts under test open to choice: how many fields are named, the
  // first field number and the byte length of the number list. key_size must not exceed the 256
  // bytes of the buffer.
  auto locate = [&](uint16_t count, int16_t field, std::size_t key_size) {
    link.Send(REQUEST_LOCATE, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText(bookmark);
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteU16(count);
      std::vector<uint8_t> numbers(256, 0);
      // Field numbers take two bytes, low byte first. Setting the low byte is enough for numbers
      // up to 255, as the rest of the buffer is zero.
      numbers[0] = static_cast<uint8_t>(field);
      m.WriteValue(numbers.data(), key_size);
      // The values to look for travel as a whole record image, here the one with ID 2; the field
      // list says which of its fields count.
      m.WriteValue(second_.data(), second_.size());
      m.WriteBool(false);
      m.WriteU16(0);
      m.WriteBool(true);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  };
  ASSERT_EQ(locate(1, 1, 256), 0);
  EXPECT_TRUE(link.Reply().ReadBool());
  EXPECT_EQ(ReadState(link.Reply()).RecNo, 2);
  EXPECT_EQ(link.Reply().ReadView(1 << 16).size(), record_size_);
  // The list holds 256 / 2 = 128 numbers, so 129 is one too many. Next, 99 is no field of People,
  // and 254 bytes is one number short of a full list.
  EXPECT_EQ(locate(129, 1, 256), TARN_UNCOMPRESS);
  EXPECT_EQ(locate(1, 99, 256), TARN_UNCOMPRESS);
  EXPECT_EQ(locate(1, 1, 254), TARN_UNCOMPRESS);
  link.Send(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), 0) << "the link stays";
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// BLOB requests against People's Notes field (4), by hand.
class ServerBlobTest : public ServerCursorTest {
 protected:
  // OPENBLOB of Notes in record (mode 2 by default); answers the reply code
  // and leaves record naming the open BLOB.
  uint16_t OpenNotes(TRawLink& link, int32_t cursor, std::string& record, uint8_t mode = 2) {
    // Sends record as it stands and, on success, replaces it with the image from the reply, whose
    // Notes field now refers to the open BLOB. On a refusal record keeps its old content. The
    // BLOB's size is left unread in the reply for the caller.
    link.Send(REQUEST_OPENBLOB, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteU16(4);
      m.WriteText(record);
      m.WriteU8(mode);
      m.WriteBool(false);
      m.WriteBool(false);
    });
    EXPECT_TRUE(link.Receive());
    if (link.Reply().Code() == 0) record = std::string(link.Reply().ReadView(1 << 16));
    return link.Reply().Code();
  }
  // Expects a full record image. The byte at the field's offset is its null flag, so the four-byte
  // value starts one further on; memcpy copes with any alignment. A negative value is the negated
  // handle of an open BLOB, a positive one names a stored chain, and 0 means no BLOB.
  int32_t NotesReference(const std::string& record) {
    int32_t reference = 0;
    std::memcpy(&reference, record.data() + notes_offset_ + 1, 4);
    return reference;
  }
  // Same layout as in NotesReference: null flag first, then the four-byte ID.
  int32_t IdOf(const std::string& record) {
    int32_t id = 0;
    std::memcpy(&id, record.data() + id_offset_ + 1, 4);
    return id;
  }
  // APPENDRECORD of record with a BLOB list of one entry (none when handle is 0).
  uint16_t Append(TRawLink& link, int32_t cursor, const std::string& record, int32_t handle,
                  const std::string& data) {
    // Takes a fresh position first, since APPENDRECORD has to carry a bookmark.
    link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
    EXPECT_TRUE(link.Receive());
    const std::string bookmark = ReadState(link.Reply()).Bookmark;
    link.Send(REQUEST_APPENDRECORD, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText(bookmark);
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteText(record);
      m.WriteBool(true);
      m.WriteU32(handle ? 1 : 0);
      // With no handle the message ends at the count 0. Otherwise one entry follows: handle, flag,
      // size, and the bytes if there are any.
      if (!handle) return;
      m.WriteI32(handle);
      m.WriteBool(true);
      m.WriteU32(static_cast<uint32_t>(data.size()));
      if (!data.empty()) m.WriteText(data);
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  }
  // The records of a block read (READFIRST/LASTRECORDBLOCK n).
  std::vector<std::string> ReadBlock(TRawLink& link, int32_t cursor, uint16_t code, uint32_t count) {
    link.Send(code, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteU32(count);
    });
    EXPECT_TRUE(link.Receive());
    TRemoteMessage& r = link.Reply();
    // The result is passed over, because asking for more records than exist gives TARN_EOF along
    // with a usable block.
    r.ReadU16();
    ReadState(r);
    const uint32_t read = r.ReadU32();
    const std::string_view records = r.ReadView(1 << 20);
    std::vector<std::string> out;
    // Cuts the packed records apart: record i starts at i * record_size_. They are copied into
    // strings because the view points into the reply, which the next Receive replaces.
    for (uint32_t i = 0; i < read; ++i) out.emplace_back(records.substr(i * record_size_, record_size_));
    return out;
  }
  std::string NotesOfLast(TRawLink& link, int32_t cursor) {
    // Last means last in index order, so callers first append a record with the highest ID. An
    // empty table makes at(0) throw.
    std::string last = ReadBlock(link, cursor, REQUEST_READLASTRECORDBLOCK, 1).at(0);
    link.Send(REQUEST_OPENBLOB, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteU16(4);
      m.WriteText(last);
      m.WriteU8(1);
      m.WriteBool(false);
    });
    EXPECT_TRUE(link.Receive());
    // With mode 1 the reply holds the record, the BLOB's size and then its bytes, so no separate
    // GETBLOB is needed.
    link.Reply().SkipValue();
    const uint32_t size = link.Reply().ReadU32();
    return std::string(link.Reply().ReadView(size));
  }
};

// A new record's BLOB is opened, written over the wire, posted with the
// record, and read back; reads, sizes and truncation work on the open BLOB.
TEST_F(ServerBlobTest, ABlobIsWrittenReadAndPostedWithItsRecord) {
  TRawLink link(server_->MainPort());
  const int32_t cursor = OpenPeople(link, OpenSales(link, "Admin", "Marlock"));
  std::string record(fourth_.begin(), fourth_.end());
  ASSERT_EQ(OpenNotes(link, cursor, record), 0);
  EXPECT_EQ(link.Reply().ReadU32(), 0u) << "a new record's BLOB is empty";
  // An open BLOB is stored in the field as its negated handle, so the sign is turned back to get
  // the number the BLOB list uses.
  const int32_t handle = -NotesReference(record);
  ASSERT_GT(handle, 0);

  // Positions count from 1. Five bytes written at position 2 of an empty BLOB leave a zero byte in
  // front, so the read below, asking for 100 bytes, gets 1 + 5 = 6.
  link.Send(REQUEST_PUTBLOB, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteU16(4);
    m.WriteText(record);
    m.WriteU32(2);
    m.WriteU32(5);
    m.WriteText("hello");
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  ASSERT_EQ(link.Reply().Code(), 0);
  link.Send(REQUEST_GETBLOB, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteU16(4);
    m.WriteText(record);
    m.WriteU32(1);
    m.WriteU32(100);
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().ReadU32(), 6u);
  // The length is given because the expected text begins with a zero byte; without it the view
  // would end there and be empty.
  EXPECT_EQ(link.Reply().ReadView(100), std::string_view("\0hello", 6));
  // Growing a BLOB past what a reply could carry is refused; the link stays.
  link.Send(REQUEST_TRUNCATEBLOB, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteU16(4);
    m.WriteText(record);
    m.WriteU32(0x7ffffff0);
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_INVALIDBLOBLEN);
  link.Send(REQUEST_GETBLOBSIZE, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteU16(4);
    m.WriteText(record);
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  // This is one more than the six bytes GETBLOB returned, and shows that the refused truncation
  // did not change the length.
  EXPECT_EQ(link.Reply().ReadU32(), 7u);

  // The post's BLOB list replaces the bytes.
  ASSERT_EQ(Append(link, cursor, record, handle, "world"), 0);
  // Reading "world" from the stored record shows that the posted bytes replaced the six written
  // earlier and did not just overlay them.
  EXPECT_EQ(NotesOfLast(link, cursor), "world");
}

// A BLOB list may name only the session's own open BLOBs of that cursor:
// another session's, a freed one or a made-up number is 11308, nothing is
// written and the link stays.
TEST_F(ServerBlobTest, ABlobListNamingAnotherSessionsOrAFreedBlobIsRefused) {
  // Both links log in as Admin, so what the refusals below turn on is the session and not the
  // user.
  TRawLink owner(server_->MainPort()), other(server_->MainPort());
  const int32_t owners = OpenPeople(owner, OpenSales(owner, "Admin", "Marlock"));
  const int32_t others = OpenPeople(other, OpenSales(other, "Admin", "Marlock"));
  std::string record(fourth_.begin(), fourth_.end());
  ASSERT_EQ(OpenNotes(owner, owners, record), 0);
  const int32_t handle = -NotesReference(record);

  EXPECT_EQ(Append(other, others, record, handle, "stolen"), TARN_REMOTEINVREQUEST);
  EXPECT_EQ(Append(other, others, record, 12345, "made up"), TARN_REMOTEINVREQUEST);
  owner.Send(REQUEST_FREEBLOB, [&](TRemoteMessage& m) {
    m.WriteI32(owners);
    m.WriteU16(4);
    m.WriteText(record);
    m.WriteBool(false);
    m.WriteBool(true);
  });
  ASSERT_TRUE(owner.Receive());
  ASSERT_EQ(owner.Reply().Code(), 0);
  // The record still carries the negated handle and the list names it too, but the BLOB behind it
  // is gone.
  EXPECT_EQ(Append(owner, owners, record, handle, "freed"), TARN_REMOTEINVREQUEST);
  // Ten are asked for and the three fixture records come back, so none of the three refused
  // appends left a row.
  EXPECT_EQ(ReadBlock(owner, owners, REQUEST_READFIRSTRECORDBLOCK, 10).size(), 3u) << "nothing appended";
  // A fresh copy of the spare record is used, since record still refers to the freed BLOB. Success
  // also shows that ID 4 was never taken.
  EXPECT_EQ(Append(owner, owners, std::string(fourth_.begin(), fourth_.end()), 0, ""), 0) << "the link stays";
}

// A new record whose BLOB field names a chain it does not own (another
// record's, copied into it) is stored without one: two records never share
// a chain, so deleting one cannot free the other's BLOB.
TEST_F(ServerBlobTest, AnAppendedRecordNeverTakesAnotherRecordsChain) {
  TRawLink link(server_->MainPort());
  const int32_t cursor = OpenPeople(link, OpenSales(link, "Admin", "Marlock"));
  std::string record(fourth_.begin(), fourth_.end());
  ASSERT_EQ(OpenNotes(link, cursor, record), 0);
  // Posts the BLOB with its record, so that the table holds a chain another record could point at.
  ASSERT_EQ(Append(link, cursor, record, -NotesReference(record), std::string(2000, 'x')), 0);
  std::string copy = ReadBlock(link, cursor, REQUEST_READLASTRECORDBLOCK, 1).at(0);
  ASSERT_GT(NotesReference(copy), 0) << "the stored record names its chain";
  // A new ID keeps the copy from being a duplicate key and sorts it last, where the next block
  // read finds it.
  const int32_t id = 5;
  std::memcpy(copy.data() + id_offset_ + 1, &id, 4);
  // The copy names the first record's chain in its Notes field, but the BLOB list is empty, so
  // nothing in the request backs that reference.
  ASSERT_EQ(Append(link, cursor, copy, 0, ""), 0);
  const std::string stored = ReadBlock(link, cursor, REQUEST_READLASTRECORDBLOCK, 1).at(0);
  EXPECT_EQ(IdOf(stored), 5);
  EXPECT_EQ(NotesReference(stored), 0);
  EXPECT_EQ(stored[notes_offset_], 0) << "stored as null";
}

// Backward block reads list their records in index order; SETTOCURSOR to a
// freed cursor is 11308.
TEST_F(ServerBlobTest, BackwardBlocksComeInIndexOrderAndFreedSecondCursorsAreRefused) {
  TRawLink link(server_->MainPort());
  const int32_t db = OpenSales(link, "Admin", "Marlock");
  // Two cursors on the same table in one session; cursor is opened first, as the declarators run
  // from left to right.
  const int32_t cursor = OpenPeople(link, db), second = OpenPeople(link, db);
  std::vector<int32_t> ids;
  // Reading from the end still lists the IDs as 1, 2, 3, not 3, 2, 1.
  for (const std::string& r : ReadBlock(link, cursor, REQUEST_READLASTRECORDBLOCK, 10)) ids.push_back(IdOf(r));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));

  link.Send(REQUEST_SETTOBEGIN, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(link.Receive());
  const std::string bookmark = ReadState(link.Reply()).Bookmark;
  auto set_to_cursor = [&] {
    link.Send(REQUEST_SETTOCURSOR, [&](TRemoteMessage& m) {
      // The request carries two position blocks in a row, one for each cursor. The first cursor's
      // bookmark serves for both, as they are on the same table.
      for (int32_t handle : {cursor, second}) {
        m.WriteI32(handle);
        m.WriteText(bookmark);
        m.WriteBool(true);
        m.WriteBool(false);
      }
    });
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  };
  link.Send(REQUEST_SETINDEXNAME, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteText(bookmark);
    m.WriteBool(true);
    m.WriteBool(false);
    m.WriteText("no such index");
  });
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), TARN_INVALIDINDEXNAME);
  // Runs right after the refused index name to show that the cursor can still be used.
  EXPECT_EQ(set_to_cursor(), 0);
  link.Send(REQUEST_FREECURSOR, [&](TRemoteMessage& m) { m.WriteI32(second); });
  ASSERT_TRUE(link.Receive());
  // The first handle is still good, so the freed second one is enough to have the request refused.
  EXPECT_EQ(set_to_cursor(), TARN_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Block writes need the same rights as single-record writes: a reader's
// ADDRECORDBLOCK and DELETERECORDBLOCK are 11288 and change nothing.
TEST_F(ServerCursorTest, BlockWritesNeedTheRightsOfRecordWrites) {
  TRawLink bob(server_->MainPort());
  const int32_t cursor = OpenPeople(bob, OpenSales(bob, "bob", "pw"));
  // Bob may read, so he gets a real record and bookmark to send back; the refusals below then
  // cannot come from malformed data.
  bob.Send(REQUEST_READFIRSTRECORDBLOCK, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteU32(1);
  });
  ASSERT_TRUE(bob.Receive());
  TRemoteMessage& r = bob.Reply();
  r.ReadU16();
  ReadState(r);
  r.ReadU32();
  // The record is read before the bookmark, in wire order. Both are copied because the next
  // Receive replaces the reply.
  const std::string record(r.ReadView(1 << 16)), bookmark(r.ReadView(1 << 16));
  for (uint16_t code : {REQUEST_ADDRECORDBLOCK, REQUEST_UPDATERECORDBLOCK}) {
    bob.Send(code, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText(record);
      m.WriteText(bookmark);
    });
    ASSERT_TRUE(bob.Receive());
    EXPECT_EQ(bob.Reply().Code(), TARN_REMOTENOTAUTH) << code;
  }
  // A delete carries a record count ahead of the records, unlike the two block writes above, so it
  // cannot share their loop.
  bob.Send(REQUEST_DELETERECORDBLOCK, [&](TRemoteMessage& m) {
    m.WriteI32(cursor);
    m.WriteU32(1);
    m.WriteText(record);
    m.WriteText(bookmark);
  });
  ASSERT_TRUE(bob.Receive());
  EXPECT_EQ(bob.Reply().Code(), TARN_REMOTENOTAUTH);
  bob.Send(REQUEST_TABLESIZE, [&](TRemoteMessage& m) { m.WriteI32(cursor); });
  ASSERT_TRUE(bob.Receive());
  EXPECT_EQ(bob.Reply().Code(), 0) << "the link stays";
}

}  // namespace
}  // namespace tarn
