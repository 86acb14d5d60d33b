// The same cursor work done locally and by a remote client against the
// server: both see the same records and leave byte-identical table files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/engine/data_directory.h"
#include "db/server/server_test_support.h"
#include "db/table/cursor_factory.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "db/table/data_cursor.h"
#include "db/table/table_header.h"

namespace tarn {
namespace {

using testing_support::MakeDefinition;
using testing_support::MakeField;
namespace T = TEngineDataType;

// People: ID, Name, Notes (a memo), indexed by ID (unique) and by name.
TTableDefinition PeopleDefinition() {
  // The numbers 1 to 3 are used as literals all through TSequence, and the length 20 sets both the
  // padding in Values and the 21-byte name buffer in NoteAll, so a change here has to be carried
  // there.
  return MakeDefinition({MakeField(1, "ID", T::Integer), MakeField(2, "Name", T::String, 0, 20),
                         MakeField(3, "Notes", T::Blob, T::SubTypeMemo)},
                        {{.Name = "ByID", .Fields = {1}, .Unique = true},
                         {.Name = "ByName", .Fields = {2}, .CaseInsensitive = true}});
}

// The text is id * 53 letters long and starts at a letter set by id, so both length and content
// tell records apart: id 3 gives 159 characters from 'd', id 24 gives 1272.
std::string NotesOf(int32_t id) {
  std::string text;
  for (int i = 0; i < id * 53; ++i) text += static_cast<char>('a' + (id + i) % 26);
  return text;
}

// The work, written once for both sides.  Every observation goes to the
// transcript, which the two sides must share.
class TSequence {
 public:
  // The members are declared in the order they depend on each other: c_ refers to the cursor in
  // owned_, and blobs_ is built on c_. The hooks are in place before the table is opened.
  explicit TSequence(TDataDirectory* db) : owned_(NewCursor(db)), c_(*owned_), blobs_(c_) {
    c_.SetRecordWriteHooks(&blobs_);
    c_.SetTableName("People");
    c_.OpenCursor();
  }
  // blobs_ is destroyed before owned_, so the hooks are taken off first; otherwise the cursor
  // would outlive the object it points to.
  ~TSequence() { c_.SetRecordWriteHooks(nullptr); }

  std::vector<std::string> Run() {
    TOpenBlobs& b = blobs_.Blobs();
    for (int32_t id = 1; id <= 24; ++id) {
      // The letter cycles through A to G by id % 7, so names repeat: 1, 8, 15 and 22 are all "Name
      // B". ByName is not unique and accepts that.
      std::vector<uint8_t> rec = Make(id, "Name " + std::string(1, static_cast<char>('A' + id % 7)));
      if (id % 3 == 0) {
        const std::string notes = NotesOf(id);
        b.OpenBlob(3, rec.data(), TBlobMode::Write, false, true);
        b.PutBlob(3, rec.data(), 0, notes.data(), static_cast<int64_t>(notes.size()), false);
      }
      c_.AppendRecord(rec.data());
    }
    c_.SetIndexName("ByID");
    NoteAll("appended");

    // A plain change, a change of a BLOB, a delete.
    std::vector<uint8_t> rec = FindId(5);
    // FindId has left the cursor on the record, and GetCurRecord then reads that same record for
    // the change. The finds in this sequence all happen while ByID is the active index.
    c_.GetCurRecord(rec.data(), true);
    c_.SetFieldValue(2, rec.data(), "Changed");
    c_.ModifyRecord(rec.data());
    rec = FindId(6);
    c_.GetCurRecord(rec.data(), true);
    b.OpenBlob(3, rec.data(), TBlobMode::Write, false, true);
    // Cutting the 318 bytes of record 6 to 10 and then writing at 12 leaves offsets 10 and 11 that
    // no call fills. These notes are never read back into the transcript, so the comparison of the
    // files is what checks them.
    b.TruncateBlob(3, rec.data(), 10, false);
    b.PutBlob(3, rec.data(), 12, "extra", 5, false);
    c_.ModifyRecord(rec.data());
    rec = FindId(9);
    c_.GetCurRecord(rec.data(), false);
    c_.DeleteRecord(rec.data());
    NoteAll("changed");

    // A copy of a record with a BLOB as a new row.
    FindId(12);
    // The find before this serves only to put the cursor on record 12, which CloneCurRecord
    // copies. The copy needs a new ID before it is appended, because ByID is unique.
    std::vector<uint8_t> clone(c_.GetRecordSize());
    Note("clone " + std::to_string(c_.CloneCurRecord(clone.data())));
    const int32_t new_id = 100;
    c_.SetFieldValue(1, clone.data(), &new_id);
    c_.AppendRecord(clone.data());
    b.FreeAllBlobs(true);
    Note("clone notes " + ReadNotes(100));

    // Ranges on the second index, then locks.
    c_.SetIndexName("ByName");
    // The bounds are written in another letter case than the stored "Name B" and "Name D", so the
    // range depends on ByName ignoring case. ID 0 leaves the ID field unset, as only the name
    // counts here.
    std::vector<uint8_t> low = Make(0, "name b"), high = Make(0, "NAME D");
    TDataCursor::TRangeEnd from{low.data(), TDataCursor::TKeySource::Record, 1};
    TDataCursor::TRangeEnd to{high.data(), TDataCursor::TKeySource::Record, 1};
    c_.SetRange(from, to);
    NoteAll("range");
    c_.ResetRange();
    c_.SetIndexName("ByID");
    c_.LockTable();
    c_.UnlockTable();
    const bool locked = c_.LockSemaphore(3);
    const bool released = c_.UnlockSemaphore(3);
    // Both results go into one line as digits, so success on both calls reads "semaphore 11".
    Note("semaphore " + std::to_string(locked) + std::to_string(released));

    // Record blocks.
    TRecordBlock block;
    // NoteBlock takes the block by reference and lists its IDs only after the read has filled it,
    // so the order in which the arguments are evaluated does not matter. The first line lists 1 2
    // 3 4.
    NoteBlock("first", c_.ReadFirstRecordBlock(4, block), block);
    NoteBlock("next", c_.ReadNextRecordBlock(3, block), block);
    NoteBlock("absolute", c_.ReadAbsoluteRecordBlock(10, 3, block), block);
    FindId(15);
    // This bookmark of record 15 is used twice: for the block read that follows and, after further
    // adds, updates and deletes, for SetToBookmark near the end.
    const std::vector<uint8_t> mark = c_.GetBookmark();
    NoteBlock("bookmark", c_.ReadBookmarkRecordBlock(0, mark.data(), true, 4, block), block);
    Note("back at " + std::to_string(Id(c_)));
    NoteBlock("last", c_.ReadLastRecordBlock(3, block), block);
    // Thirty is more than the 24 records the table holds now (24 appended, one deleted, one
    // cloned), so this read runs into the start of the table.
    NoteBlock("prior", c_.ReadPriorRecordBlock(30, block), block);
    std::vector<uint8_t> added(c_.GetRecordSize()), added_mark(c_.GetKeySize());
    c_.InitNewRecord(added.data());
    Note("added " + std::to_string(c_.AddRecordBlock(added.data(), added_mark.data(), Values(200, "Block", "first"))));
    FindId(200);
    // The update starts from the record as stored and from a bookmark taken at its position, not
    // from what AddRecordBlock left in the two buffers.
    c_.GetCurRecord(added.data(), false);
    added_mark = c_.GetBookmark();
    Note("updated " +
         std::to_string(c_.UpdateRecordBlock(added.data(), added_mark.data(), Values(200, "Block 2", "second one"))));
    Note("block notes " + ReadNotes(200));
    c_.ReadFirstRecordBlock(3, block);
    TRecordBlock refreshed = block;
    c_.RefreshRecordBlock(refreshed);
    Note("refreshed" + Ids(refreshed) + " status " + std::to_string(refreshed.Status(0)));
    // Records and bookmarks are cut together to the first two entries, so IDs 1 and 2 are deleted
    // and 3 stays; its notes are read further down. The refresh worked on a copy and left this
    // block alone.
    block.Records.resize(2u * block.RecordSize);
    block.Bookmarks.resize(2u * block.BookmarkSize);
    Note("deleted " + std::to_string(c_.DeleteRecordBlock(block)));

    // Flushes, a refresh, a bookmark, a BLOB read.
    c_.FlushBuffers({.Force = true});
    c_.FlushOSBuffers();
    c_.Resync();
    const bool landed = c_.SetToBookmark(mark.data(), false);
    Note("landed " + std::to_string(landed) + " on " + std::to_string(Id(c_)));
    Note("notes of 3 " + ReadNotes(3));
    NoteAll("end");
    // The BLOBs are closed while the cursor they work through is still open.
    blobs_.Close();
    c_.CloseCursor();
    return log_;
  }

 private:
  std::vector<uint8_t> Make(int32_t id, const std::string& name) {
    std::vector<uint8_t> rec(c_.GetRecordSize());
    c_.InitNewRecord(rec.data());
    if (id) c_.SetFieldValue(1, rec.data(), &id);
    c_.SetFieldValue(2, rec.data(), name.c_str());
    return rec;
  }
  // Callers rely on the side effect as much as on the result: the cursor is left on the record for
  // GetCurRecord, CloneCurRecord or GetBookmark. A miss marks the test as failed but does not stop
  // the sequence.
  std::vector<uint8_t> FindId(int32_t id) {
    std::vector<uint8_t> rec = Make(id, "");
    std::vector<uint8_t> found(c_.GetRecordSize());
    const bool matched = c_.Find(rec.data(), found.data(), {});
    if (!matched) ADD_FAILURE() << "no record " << id;
    return found;
  }
  static int32_t IdOf(TCursorBase& c, const uint8_t* rec) {
    int32_t id = 0;
    c.GetFieldValue(1, rec, &id);
    return id;
  }
  static int32_t Id(TCursorBase& c) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.GetCurRecord(rec.data(), false);
    return IdOf(c, rec.data());
  }
  // Each ID brings its own leading space, so titles are passed without a trailing one and an empty
  // block adds nothing.
  std::string Ids(TRecordBlock& block) {
    std::string text;
    for (int32_t i = 0; i < block.Count(); ++i) text += " " + std::to_string(IdOf(c_, block.Record(i)));
    return text;
  }
  // The BLOB is opened through the record buffer that FindId returned, and the same buffer has to
  // be used until it is freed. The count in front of the text is taken after FreeBlob, so a side
  // that keeps a BLOB open yields a different line.
  std::string ReadNotes(int32_t id) {
    std::vector<uint8_t> rec = FindId(id);
    TOpenBlobs& b = blobs_.Blobs();
    const int32_t size = b.OpenBlob(3, rec.data(), TBlobMode::Read, false, false);
    std::string text(static_cast<std::size_t>(size), '\0');
    b.GetBlob(3, rec.data(), 0, text.data(), size, false);
    b.FreeBlob(3, rec.data(), false);
    return std::to_string(b.Count()) + " " + text;
  }
  // There is one entry per field, in field order: the ID as its four raw bytes, the name filled
  // with zeros to the field's 20 bytes ("Block" gets 15), and the notes at their own length. A
  // name over 20 bytes would be cut.
  std::vector<TBlockFieldValue> Values(int32_t id, const std::string& name, const std::string& notes) {
    std::vector<TBlockFieldValue> v(3);
    v[0].Null = false;
    v[0].Bytes.assign(reinterpret_cast<uint8_t*>(&id), reinterpret_cast<uint8_t*>(&id) + 4);
    v[1].Null = false;
    v[1].Bytes.assign(name.begin(), name.end());
    v[1].Bytes.resize(20, 0);
    v[2].Null = false;
    v[2].Bytes.assign(notes.begin(), notes.end());
    return v;
  }
  void Note(const std::string& line) { log_.push_back(line); }
  void NoteBlock(const std::string& title, uint16_t result, TRecordBlock& block) {
    Note(title + " " + std::to_string(result) + Ids(block));
  }
  // Walks the active index within any range set, so the order and choice of records are checked
  // too. For the notes it adds just the raw byte at the field's offset, not the text. The walk
  // moves the cursor, so callers must position it again.
  void NoteAll(const std::string& title) {
    std::string line = title + ":";
    std::vector<uint8_t> rec(c_.GetRecordSize());
    c_.SetToBegin();
    while (c_.GetNextRecord(rec.data()) == rrOk) {
      char name[21] = {};
      c_.GetFieldValue(2, rec.data(), name);
      line += " " + std::to_string(IdOf(c_, rec.data())) + "/" + name + "/" + std::to_string(rec[c_.GetFieldDef(3).Offset()]);
    }
    line += " count " + std::to_string(c_.GetRecordCount());
    log_.push_back(line);
  }

  std::unique_ptr<TCursorBase> owned_;
  TCursorBase& c_;
  TCursorBlobs blobs_;
  std::vector<std::string> log_;
};

// A file that cannot be opened gives an empty string, which the size check in the test then
// reports. Binary mode keeps line-end translation from altering the bytes.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the same empty table in two folders through local sessions and registers only "remote"
// with the server, as Sales. The local run thus works on its folder directly, and neither run
// touches the other's files.
class ServerEndToEndTest : public test::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Start();
    for (const char* name : {"local", "remote"}) {
      std::filesystem::create_directories(folder_ / name);
      TDataSession session(GetEngine());
      TDataDirectory* db = session.OpenDataDir("", folder_ / (std::string(name) + "/"), {});
      db->CloseTable(db->CreateTable("People", false, PeopleDefinition()), {});
    }
    bool failed = false;
    ASSERT_TRUE(server_->Configuration().AddDatabase("Sales", "", folder_ / "remote", failed));
  }
};

TEST_F(ServerEndToEndTest, LocalAndRemoteWorkLeaveTheSameTableFiles) {
  std::vector<std::string> local_log, remote_log;
  {
    // The sequence is declared after the session, so its cursor is gone before the session ends,
    // and the block closes both before any file is compared.
    TDataSession local(GetEngine());
    TSequence sequence(local.OpenDataDir("", folder_ / "local/", {}));
    local_log = sequence.Run();
  }
  {
    test::TServerClient client(server_->MainPort(), "Admin", "Marlock");
    client.ConnectAndLogin();
    TSequence sequence(client.Session.OpenDataDir("Sales", "", {}));
    remote_log = sequence.Run();
  }
  server_.reset();  // every table of the server closed
  // The loop indexes both logs by the local length, so unequal lengths have to end the test here.
  ASSERT_EQ(local_log.size(), remote_log.size());
  for (std::size_t i = 0; i < local_log.size(); ++i) EXPECT_EQ(local_log[i], remote_log[i]) << "line " << i;

  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "local")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("People", 0) != 0) continue;
    // The table's files only: the rollback journal kept beside them is each
    // side's own (a fresh salt for every journal).
    const std::string ext = entry.path().extension().string();
    const TDataEngine& e = GetEngine();
    if (ext != e.Settings.TableDataExtension && ext != e.Settings.TableIndexExtension && ext != e.Settings.TableBlobExtension)
      continue;
    std::string local = FileBytes(entry.path().string());
    std::string remote = FileBytes(folder_ / ("remote/" + name));
    ASSERT_EQ(local.size(), remote.size()) << name;
    if (entry.path().extension() == GetEngine().Settings.TableDataExtension) {
      // When each side last wrote the table is its own.
      local.replace(TTableFileHeader::kLastUpdated, 8, 8, '\0');
      remote.replace(TTableFileHeader::kLastUpdated, 8, 8, '\0');
    }
    // Keeps the offset of the first differing byte, so a failure names a position instead of
    // printing whole files; npos means the files are equal.
    std::size_t first_difference = std::string::npos;
    for (std::size_t i = 0; i < local.size() && first_difference == std::string::npos; ++i)
      if (local[i] != remote[i]) first_difference = i;
    EXPECT_EQ(first_difference, std::string::npos) << name;
    ++compared;
  }
  // At least the data, index and BLOB files must have been compared; without this check a folder
  // with no matching file would pass.
  EXPECT_GE(compared, 3);
}

}  // namespace
}  // namespace tarn

