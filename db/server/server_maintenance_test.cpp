// Table and index maintenance through a remote session against the server:
// each request leaves the server's table as the same operation leaves a twin
// table done locally; handlers of the remote cursor hear the server's
// progress, log lines and data-lost questions; errors come back as the
// engine's codes; handles belong to their session.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "db/table/cursor_factory.h"
#include "db/table/cursor_remote.h"
#include "db/engine/data_directory.h"
#include "db/expr/cached_updates.h"
#include "db/expr/field_value_conversion.h"
#include "db/expr/table_delimited_text.h"
#include "db/expr/table_stream.h"
#include "db/server/server_test_support.h"
#include "db/table/alter_request_test_support.h"
#include "db/table/cached_update_copy.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "db/table/data_cursor.h"
#include "db/table/table_alter.h"
#include "db/table/table_test_support.h"
#include "db/table/table_upgrade.h"

namespace tarn {
namespace {

using test::TRawLink;
using test::TServerClient;
using testing_support::ErrorOf;
using testing_support::MakeField;

// Field numbers run from 1 to 3 and are what GetFieldValue and SetFieldValue are given. The
// offsets are computed once the list is complete.
std::vector<TFieldDescriptor> PeopleFields() {
  std::vector<TFieldDescriptor> fields = {MakeField(1, "ID", TEngineDataType::Integer),
                                          MakeField(2, "Name", TEngineDataType::String, 0, 20),
                                          MakeField(3, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo)};
  ComputeFieldOffsets(fields);
  return fields;
}

TTableCreateOptions SmallPages() {
  TTableCreateOptions options;
  options.IndexPageSize = 1024;
  return options;
}

// What a table is made of: its definitions and its records in physical order.
struct TDump {
  std::vector<std::string> Fields, Indexes;
  // Whole record buffers are kept, so a comparison covers the RecordID and hash stored in them as
  // well as the field values.
  std::vector<std::vector<uint8_t>> Records;
  // The vectors are compared element by element, so a different order of fields, indexes or
  // records counts as a difference too.
  bool operator==(const TDump&) const = default;
};

// Per case a database "Case<n>" on the server and a twin folder done locally,
// both holding People (ID, Name, Notes; index ByName) with IDs 1 to 12, of
// which 4 and 9 are deleted.
class ServerMaintenanceTest : public test::ServerTest {
 protected:
  // The server has to run before its configuration and port are used. The user bob is added here
  // but gets his rights per database in NewCase.
  void SetUp() override {
    ServerTest::SetUp();
    Start();
    TConfiguration& config = server_->Configuration();
    ASSERT_TRUE(config.AddUser("bob", "pw", "", false, 5));
    admin_ = std::make_unique<TServerClient>(server_->MainPort(), "Admin", "Marlock");
    admin_->ConnectAndLogin();
  }
  // Databases are closed while their sessions still exist, because local_ holds plain pointers
  // into sessions_. The admin client goes before the base class takes the server down.
  void TearDown() override {
    for (auto& [session, db] : local_) session->CloseDataDir(db);
    local_.clear();
    sessions_.clear();
    admin_.reset();
    ServerTest::TearDown();
  }
  // A new case: both folders made and filled; answers the remote and the
  // local database.
  std::pair<TDataDirectory*, TDataDirectory*> NewCase() {
    // The counter is raised first, so the first case is "Case1" on the server, stored in folder
    // "case1", with its twin in "twin1". ServerFolder relies on this pairing of names.
    const std::string n = std::to_string(++cases_);
    const std::string remote_folder = folder_ / ("case" + n), twin_folder = folder_ / ("twin" + n);
    bool failed = false;
    EXPECT_TRUE(server_->Configuration().AddDatabase("Case" + n, "", remote_folder, failed));
    EXPECT_TRUE(server_->Configuration().AddDatabaseUser("Case" + n, "bob", 1));
    // The server's folder is filled through a local session, not through the server, so both
    // tables come from the same code and start out alike.
    TDataDirectory* server_side = Local(remote_folder);
    TDataDirectory* twin = Local(twin_folder);
    MakePeople(server_side);
    MakePeople(twin);
    return {admin_->Session.OpenDataDir("Case" + n, "", {}), twin};
  }
  // Each call makes a session of its own, even for a folder opened before, and both session and
  // database stay open until TearDown. The folder is passed with a closing slash, and callers
  // append file names to Directory directly.
  TDataDirectory* Local(const std::string& folder) {
    std::filesystem::create_directories(folder);
    sessions_.push_back(std::make_unique<TDataSession>(GetEngine()));
    TDataDirectory* db = sessions_.back()->OpenDataDir("", folder + "/", {});
    local_.emplace_back(sessions_.back().get(), db);
    return db;
  }
  // Appends IDs 1 to 12 in order, so physical record n holds ID n, then deletes two of them and
  // leaves 10 records.
  static void MakePeople(TDataDirectory* db) {
    db->CloseTable(db->CreateTable("People", false,
                                   testing_support::MakeDefinition(PeopleFields(), {{"ByName", {2}, false, true, {}, 0}})),
                   {});
    TDataCursor c(db);
    c.SetTableName("People");
    c.OpenCursor();
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int32_t id = 1; id <= 12; ++id) {
      c.InitNewRecord(rec.data());
      c.SetFieldValue(1, rec.data(), &id);
      // As 7 and 12 share no factor, the twelve names are distinct and their order differs from
      // that of the IDs: ID 1 gets "n7", ID 2 "n2", ID 12 "n0".
      c.SetFieldValue(2, rec.data(), ("n" + std::to_string((id * 7) % 12)).c_str());
      c.AppendRecord(rec.data());
    }
    // GoToPhysicalRecord addresses records by their place in the table, so the physical order is
    // selected before 4 and 9 are deleted.
    c.SelectIndex(kPhysicalOrder);
    for (int32_t n : {4, 9}) {
      c.GoToPhysicalRecord(n);
      // The record is read into the buffer before the delete, since DeleteRecord is handed that
      // buffer.
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
      c.DeleteRecord(rec.data(), false);
    }
    c.CloseCursor();
  }
  // The table as a local session of the folder sees it.
  static TDump Dump(TDataDirectory* folder_db, const std::string& name) {
    // The cursor here is not exclusive, but TSide's are: a TSide that has the table open must be
    // gone before its table is dumped.
    TDump d;
    TDataCursor c(folder_db);
    c.SetTableName(name);
    c.OpenCursor();
    for (int i = 1; i <= c.GetFieldCount(); ++i) {
      const TFieldDescriptor& f = c.GetFieldDef(i);
      d.Fields.push_back(f.Name() + ":" + std::to_string(f.DataType()) + ":" + std::to_string(f.Size()));
    }
    // The loop includes both ends because slot 0 is the primary index, which GetIndexCount leaves
    // out: with one secondary index it visits 0 and 1.
    for (int i = 0; i <= c.Table()->GetIndexCount(); ++i) {
      const TIndexDescriptor& x = c.Table()->GetIndexDef(i);
      d.Indexes.push_back(x.Name() + ":" + std::to_string(x.KeyLength()));
    }
    // Physical order makes the dump show how an operation laid the records out, which an index
    // order would hide.
    c.SelectIndex(kPhysicalOrder);
    c.SetToBegin();
    std::vector<uint8_t> rec(c.GetRecordSize());
    while (c.GetNextRecord(rec.data()) == rrOk) d.Records.push_back(rec);
    c.CloseCursor();
    return d;
  }
  // The server's folder of the remote database, as a local database.
  TDataDirectory* ServerFolder(TDataDirectory* remote) {
    // Dropping the four letters of "Case" leaves the number: "Case12" gives "12" and so the folder
    // "case12". Works for databases made by NewCase.
    const std::string n = remote->DatabaseName.substr(4);
    return Local(folder_ / ("case" + n));
  }

  std::unique_ptr<TServerClient> admin_;
  int cases_ = 0;
  // Owns the local sessions; the pointers in local_ refer to these objects, so local_ is emptied
  // first.
  std::vector<std::unique_ptr<TDataSession>> sessions_;
  std::vector<std::pair<TDataSession*, TDataDirectory*>> local_;
};

// A cursor on People of either side, named, exclusive, opened when asked.
struct TSide {
  // Exclusive is set before the cursor is opened. With open false the cursor only carries the
  // table's name, for operations that are run on a closed table.
  TSide(TDataDirectory* db, bool open, const std::string& table = "People")
      : Owned(NewCursor(db)), Cursor(*Owned) {
    Cursor.SetTableName(table);
    Cursor.Exclusive = true;
    if (open) Cursor.OpenCursor();
  }
  // Some operations may leave the cursor open and others closed, so the state is asked for instead
  // of assumed.
  ~TSide() {
    if (Cursor.IsOpen()) Cursor.CloseCursor();
  }
  // Declared before Cursor because members are initialized in this order and Cursor refers to the
  // object Owned holds.
  std::unique_ptr<TCursorBase> Owned;
  TCursorBase& Cursor;
};


// The request with one field more (a new Integer "Extra") and Name widened.
TAlterTableRequest Widened(TDataDirectory* db) {
  // This opens the table exclusively for a moment, so no other cursor may have it open. The alter
  // cases run on closed cursors, which lets the local side call it on its own table.
  TSide s(db, false);
  // The definitions come from the twin's own table: both sides are alike.
  s.Cursor.OpenCursor();
  TAlterTableRequest r = testing_support::AlterRequestOf(s.Cursor);
  s.Cursor.CloseCursor();
  // Index 1 is Name, the second field, which grows from 20 to 30 characters; Extra is appended
  // after Notes.
  r.Fields[1].SetSize(30);
  r.Fields.push_back(MakeField(99, "Extra", TEngineDataType::Integer));
  return r;
}

// Each request leaves the server's table as the local operation leaves the
// twin's; what an operation answers is the same as well.
TEST_F(ServerMaintenanceTest, EachRequestHasTheEffectOfTheLocalOperation) {
  // Both sides later load these same bytes, saved once from a third table. The vector is declared
  // outside the block because the "load a stream" case captures it by reference.
  std::vector<uint8_t> stream;
  {
    TDataDirectory* source_db = Local(folder_ / "source");
    MakePeople(source_db);
    TSide source(source_db, true);
    TCursorBlobs blobs(source.Cursor);
    source.Cursor.SetRecordWriteHooks(&blobs);
    stream = SaveToStream(source.Cursor, blobs, {});
    blobs.Close();
  }
  const struct {
    const char* what;
    bool open;
    const char* checked;
    // Runs the operation on the side's cursor; folder: the side's folder,
    // prefix: how the side names a file there (the server takes names in
    // its database's folder).
    std::function<std::string(TCursorBase&, TDataDirectory* twin, const std::string& folder,
                              const std::string& prefix)>
        run;
  } cases[] = {
      {"optimize by an index", false, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         // The records are compared in physical order afterwards, so a different arrangement on
         // either side would show in the dump.
         return std::to_string(c.OptimizeTable("ByName", true));
       }},
      {"alter: a wider name and a new field", false, "People",
       [](TCursorBase& c, TDataDirectory* twin, const std::string&, const std::string&) {
         // Both runs take the request from the twin. It still has its first form each time,
         // because the remote run comes first and the local run reads the definitions before it
         // alters them.
         TAlterTableRequest r = Widened(twin);
         r.NoBackup = true;
         InstallFieldValueConversion(c);
         c.AlterTable(r);
         return std::string();
       }},
      {"repair with an index rebuild", false, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         return std::to_string(c.RepairTable({.VerifyOnly = false, .ForceIndexRebuild = true}));
       }},
      {"verify", false, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         return std::to_string(c.RepairTable({.VerifyOnly = true}));
       }},
      {"delete every index", true, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         c.DeleteAllIndexes();
         // The answer joins both counts, so the comparison also covers what the cursor itself
         // reports once the indexes are gone, not just the table on disk.
         return std::to_string(c.GetIndexCount()) + "/" + std::to_string(c.GetRecordCount());
       }},
      {"add and delete indexes", true, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         c.AddSecondaryIndex(testing_support::MakeIndex({"ByID", {1}, true, false, {}, 0}, PeopleFields()));
         c.DeleteIndex("ByName");
         // One index is added and one deleted, so the count ends where it began; that it is now
         // ByID and not ByName shows in the dump.
         return std::to_string(c.GetIndexCount());
       }},
      {"empty", true, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         c.EmptyTable();
         return std::to_string(c.GetRecordCount());
       }},
      {"copy with indexes", true, "Copy",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         // The dump for this case is taken of "Copy", not of the source table.
         c.CopyTable("", "Copy", true);
         return std::string();
       }},
      {"rename", false, "Renamed",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         c.RenameTable("Renamed");
         return std::string();
       }},
      {"create over an existing table", false, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         // The list has 32 slots: 0 for the primary index, secondary indexes from 1 on, and 31 for
         // the text index. The 1 passed to CreateTable is the number of secondary indexes, here
         // ByID alone.
         std::vector<TIndexDescriptor> indexes(32);
         indexes[0] = MakeDefaultPrimaryIndex();
         indexes[1] = testing_support::MakeIndex({"ByID", {1}, true, false, {}, 0}, PeopleFields());
         indexes[31] = MakeTextIndex(nullptr, 0);
         TTableCreateOptions options = SmallPages();
         options.Description = "again";
         // Without this the call fails on the existing People table, as the error test further
         // down shows.
         options.Overwrite = true;
         c.CreateTable(options, PeopleFields(), 1, indexes);
         return std::string();
       }},
      {"import a text file", true, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string& folder, const std::string& prefix) {
         // The stream is a temporary, so the file is flushed and closed at the end of this
         // statement, before the import opens it. Binary mode keeps the line ends as written on
         // each platform.
         std::ofstream(folder + "in.txt", std::ios::binary) << "101,\"imported\"\r\n102,\"more\"\r\n";
         TDelimitedTextOptions o;
         // The file was written through the side's real folder, but the server is given the bare
         // name: prefix is empty for the remote side and the twin's directory for the local one.
         o.FileName = prefix + "in.txt";
         // The list maps columns to fields by position: 101 goes to ID and "imported" to Name.
         // Notes has no column.
         o.Fields = {c.GetFieldDef(1), c.GetFieldDef(2)};
         TCursorBlobs blobs(c);
         c.SetRecordWriteHooks(&blobs);
         const int32_t appended = ImportTable(c, o);
         blobs.Close();
         // The cursor outlives this function while blobs does not, so the hooks are taken off
         // before blobs goes out of scope.
         c.SetRecordWriteHooks(nullptr);
         // Two lines appended to the 10 records make "2/12".
         return std::to_string(appended) + "/" + std::to_string(c.GetRecordCount());
       }},
      {"export a text file", true, "People",
       [](TCursorBase& c, TDataDirectory*, const std::string& folder, const std::string& prefix) {
         TDelimitedTextOptions o;
         o.FileName = prefix + "out.txt";
         // Name is put before ID, so the order of this list, and not that of the table, has to
         // reach the server.
         o.Fields = {c.GetFieldDef(2), c.GetFieldDef(1)};
         const int32_t written = ExportTable(c, o);
         std::ifstream in(folder + "out.txt", std::ios::binary);
         // The file's whole content is part of the answer, which makes the comparison cover the
         // exported text byte for byte besides the number of records.
         return std::to_string(written) + "/" + std::string(std::istreambuf_iterator<char>(in), {});
       }},
      {"load a stream", true, "People",
       [&stream](TCursorBase& c, TDataDirectory*, const std::string&, const std::string&) {
         TCursorBlobs blobs(c);
         c.SetRecordWriteHooks(&blobs);
         LoadFromStream(c, blobs, stream.data(), stream.size(), {});
         blobs.Close();
         c.SetRecordWriteHooks(nullptr);
         return std::to_string(c.GetRecordCount());
       }},
  };
  // A fresh pair of tables for every case, so no operation sees what an earlier one left behind.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const auto dbs = NewCase();
    TDataDirectory* const remote = dbs.first;
    TDataDirectory* const twin = dbs.second;
    std::string remote_answer, local_answer;
    {
      // The remote side has to run first: the alter case derives its request from the twin, which
      // must not have been altered by then. The block closes the exclusive cursor before the
      // dumps.
      TSide r(remote, k.open);
      const std::string folder = ServerFolder(remote)->Directory;
      ASSERT_EQ(ErrorOf([&] { remote_answer = k.run(r.Cursor, twin, folder, ""); }), 0);
    }
    {
      TSide l(twin, k.open);
      ASSERT_EQ(ErrorOf([&] { local_answer = k.run(l.Cursor, twin, twin->Directory, twin->Directory); }), 0);
    }
    EXPECT_EQ(remote_answer, local_answer);
    // Both dumps read the folders locally, so the server's result is judged by what is on disk and
    // not by what the server says of it.
    EXPECT_EQ(Dump(ServerFolder(remote), k.checked), Dump(twin, k.checked));
  }
}

// A log line without its date and time ("... started at <when>").
std::string WithoutTime(const std::string& line) {
  // The mark itself is kept and the rest cut: "Verification of table People started at 10:15"
  // becomes "Verification of table People started at ". A line with neither mark is returned
  // whole.
  for (const char* mark : {" started at ", " completed at "}) {
    const std::size_t at = line.find(mark);
    if (at != std::string::npos) return line.substr(0, at + std::strlen(mark));
  }
  return line;
}

// The server's progress, stepped progress and log lines reach the remote
// cursor's handlers as the local operation reports them.
TEST_F(ServerMaintenanceTest, TheServersReportsReachTheRemoteCursorsHandlers) {
  const auto dbs = NewCase();
  TDataDirectory* const remote = dbs.first;
  TDataDirectory* const twin = dbs.second;
  // Filled by the three handlers in the order the reports arrive. The vectors are compared whole,
  // so a lost, repeated or reordered report fails the test.
  struct TReports {
    std::vector<std::string> Log;
    std::vector<std::string> Steps;
    std::vector<int> Progress;
  };
  auto listen = [](TCursorBase& c, TReports& r) {
    // The time is cut off here because the two runs happen one after the other and would differ in
    // it.
    c.SetLogHandler([&r](const std::string& line) { r.Log.push_back(WithoutTime(line)); });
    c.SetSteppedProgressHandler(
        [&r](const std::string& step, int percent) { r.Steps.push_back(step + " " + std::to_string(percent)); });
    c.SetProgressHandler([&r](int percent) { r.Progress.push_back(percent); });
  };
  auto run = [&](TDataDirectory* db) {
    // Declared before side, so it is still there when the cursor whose handlers refer to it is
    // closed and destroyed.
    TReports reports;
    TSide side(db, false);
    listen(side.Cursor, reports);
    EXPECT_TRUE(side.Cursor.RepairTable({.VerifyOnly = true}));
    // The table is already at the highest version, so this does no more than log that the upgrade
    // is aborted. That line is also expected to be the last, although an optimize follows.
    side.Cursor.UpgradeTable();
    side.Cursor.OptimizeTable("", false);
    return reports;
  };
  const TReports remote_reports = run(remote);
  const TReports local_reports = run(twin);
  EXPECT_EQ(remote_reports.Log, local_reports.Log);
  EXPECT_EQ(remote_reports.Steps, local_reports.Steps);
  EXPECT_EQ(remote_reports.Progress, local_reports.Progress);
  // Makes sure that front() and back() have something to read; the same holds for the check on
  // Progress below.
  ASSERT_GE(remote_reports.Log.size(), 3u);
  EXPECT_EQ(remote_reports.Log.front(), "Verification of table People started at ");
  EXPECT_EQ(remote_reports.Log.back(), "People is already at the highest table version of 4.00, upgrade aborted");
  ASSERT_FALSE(remote_reports.Progress.empty());
  EXPECT_EQ(remote_reports.Progress.back(), 100);
}

// A field dropped by an alteration is asked about record by record; the
// client's answers (stop asking, go on) decide on the server as they do
// locally, and a refusal leaves the table as it was with the same error.
TEST_F(ServerMaintenanceTest, DataLostQuestionsAreAnsweredByTheClient) {
  const struct {
    const char* what;
    // The pair is (stop asking, go on), and questions are numbered from 1.
    std::function<std::pair<bool, bool>(int question)> answer;
  } cases[] = {
      {"go on, stop asking at the third", [](int n) { return std::make_pair(n == 3, true); }},
      {"refuse the second", [](int n) { return std::make_pair(false, n != 2); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const auto dbs = NewCase();
    TDataDirectory* const remote = dbs.first;
    TDataDirectory* const twin = dbs.second;
    // Made once, before either side is altered, so both sides receive the same request.
    TAlterTableRequest request = Widened(twin);
    // Of the widened definition, Name with 30 characters and Notes remain. Dropping ID is what
    // loses data and raises the questions.
    request.Fields.erase(request.Fields.begin());  // ID
    request.Fields.pop_back();                     // Extra
    request.NoBackup = true;
    auto alter = [&](TDataDirectory* db, std::vector<std::string>& questions) {
      TSide side(db, false);
      InstallFieldValueConversion(side.Cursor);
      side.Cursor.SetDataLostHandler([&](TDataLossCause cause, const std::string& context, bool& stop, bool& go) {
        // The question is recorded before it is answered, so the size of the list is its number,
        // starting at 1.
        questions.push_back(std::to_string(cause) + ":" + context);
        // Assigns both reference parameters from the pair in one step: first to stop, second to
        // go.
        std::tie(stop, go) = k.answer(static_cast<int>(questions.size()));
      });
      return ErrorOf([&] { side.Cursor.AlterTable(request); });
    };
    std::vector<std::string> remote_questions, local_questions;
    const uint16_t remote_error = alter(remote, remote_questions);
    const uint16_t local_error = alter(twin, local_questions);
    EXPECT_EQ(remote_error, local_error);
    EXPECT_EQ(remote_questions, local_questions);
    // Two empty lists would be equal as well; this makes sure that questions were asked.
    EXPECT_FALSE(remote_questions.empty());
    // Holds for the refused alteration too: the server's table must end up as the twin's does
    // after its own refusal.
    EXPECT_EQ(Dump(ServerFolder(remote), "People"), Dump(twin, "People"));
  }
}

// The engine's errors of the server's work come back with their codes; the
// server's own refusals (rights, paths outside the database) are 11288.
TEST_F(ServerMaintenanceTest, ErrorsComeBackAsTheEnginesCodes) {
  // One pair of tables serves the whole list of cases, so each operation has to fail without
  // changing the table the next one needs.
  const auto dbs = NewCase();
  TDataDirectory* const remote = dbs.first;
  TDataDirectory* const twin = dbs.second;
  const struct {
    const char* what;
    bool open;
    std::function<void(TCursorBase&)> run;
  } cases[] = {
      {"create over a table without overwrite", false,
       [](TCursorBase& c) {
         std::vector<TIndexDescriptor> indexes(32);
         indexes[0] = MakeDefaultPrimaryIndex();
         // Slots 0 and 31 are filled although the count of secondary indexes is 0: the primary and
         // the text index are not part of that count.
         indexes[31] = MakeTextIndex(nullptr, 0);
         c.CreateTable(SmallPages(), PeopleFields(), 0, indexes);
       }},
      {"optimize by an unknown index", false, [](TCursorBase& c) { c.OptimizeTable("Nope", true); }},
      {"import of a missing file", true,
       [](TCursorBase& c) {
         TDelimitedTextOptions o;
         // The server looks for the name in its database's folder, while the local import needs
         // the full path.
         o.FileName = c.IsRemote() ? "none.txt" : c.Database()->Directory + "none.txt";
         o.Fields = {c.GetFieldDef(1)};
         ImportTable(c, o);
       }},
      {"delete a table another cursor has open", false,
       [](TCursorBase& c) {
         // The second cursor has the table open exclusively until this function returns, so
         // DeleteTable runs into it.
         TSide holder(c.Database(), true);
         c.DeleteTable();
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    uint16_t remote_error = 0, local_error = 0;
    {
      TSide r(remote, k.open);
      remote_error = ErrorOf([&] { k.run(r.Cursor); });
    }
    {
      TSide l(twin, k.open);
      local_error = ErrorOf([&] { k.run(l.Cursor); });
    }
    EXPECT_EQ(remote_error, local_error);
  }
  // The loop above compares the two sides with each other; this check names the code itself, and
  // does so with an empty index list.
  EXPECT_EQ(ErrorOf([&] {
              TSide r(remote, false);
              r.Cursor.CreateTable(SmallPages(), PeopleFields(), 0, {});
            }),
            TARN_TABLEEXISTS);

  // Declared before reader, so that bob's session is still there when the cursor made from it is
  // destroyed.
  TServerClient bob(server_->MainPort(), "bob", "pw");
  bob.ConnectAndLogin();
  TDataDirectory* bobs = bob.Session.OpenDataDir(remote->DatabaseName, "", {});
  TSide reader(bobs, false);
  // NewCase gave bob right 1 on this database, which lets him open it but not optimize a table.
  EXPECT_EQ(ErrorOf([&] { reader.Cursor.OptimizeTable("", true); }), TARN_REMOTENOTAUTH) << "bob may only read";
  TSide exporter(remote, true);
  // Three ways out of the folder: a step up, an absolute path, and a path that first goes down one
  // level and then up two.
  for (const char* outside : {"../out.txt", "/tmp/out.txt", "sub/../../out.txt"}) {
    TDelimitedTextOptions o;
    o.FileName = outside;
    o.Fields = {exporter.Cursor.GetFieldDef(1)};
    EXPECT_EQ(ErrorOf([&] { ExportTable(exporter.Cursor, o); }), TARN_REMOTENOTAUTH) << outside;
  }
  // For the server folder "case1", both "../out.txt" and "sub/../../out.txt" would end up at this
  // place.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "out.txt"));
}

// A change set over People's ID: per change the record number, the status
// and the ID; the RecordID and hash are the stored record's, or zero for a
// stale change (the record changed since the copy was made).
struct TChange {
  // The physical number of the record the change is for, or 0 for a new record.
  int32_t Number;
  uint8_t Status;
  int32_t ID;
  bool Stale;
};

// Writes the stream by hand, so a test can state changes that a copy would not yield by itself. db
// must be a local database, as LocalCursor is used to reach records by number.
std::vector<uint8_t> ChangeSetOf(TDataDirectory* db, const std::vector<TChange>& changes) {
  std::vector<uint8_t> b;
  auto put = [&b](const void* p, std::size_t n) {
    b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  // Writes the lowest byte first: 0x0102 in 2 bytes becomes 02 01.
  auto put_le = [&put](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const auto byte = static_cast<uint8_t>(v >> (8 * i));
      put(&byte, 1);
    }
  };
  // The header takes 33 bytes: 16 of digest, 8 of version, 2 for the number of fields, then 5
  // bytes and the two letters for the one field ID.
  put(GetEngine().EngineSignatureDigest().data(), 16);
  put_le(static_cast<uint64_t>(kStreamVersion), 8);
  put_le(1, 2);
  put_le(TEngineDataType::Integer, 1);
  put_le(4, 2);
  put_le(0, 1);
  put_le(2, 1);
  put("ID", 2);
  TSide side(db, true);
  TDataCursor& local = LocalCursor(side.Cursor);
  local.SelectIndex(kPhysicalOrder);
  std::vector<uint8_t> stored(side.Cursor.GetRecordSize());
  for (const TChange& change : changes) {
    // Cleared for each change, so a stale or new one carries a zero RecordID and hash and not
    // those of the change before it.
    std::fill(stored.begin(), stored.end(), 0);
    if (change.Number > 0 && !change.Stale) {
      local.GoToPhysicalRecord(change.Number);
      // Record 4 is deleted but not marked stale, so its image is read here as well; a deleted
      // record is expected to answer rrOk when reached by its number.
      EXPECT_EQ(side.Cursor.GetCurRecord(stored.data(), false), rrOk);
    }
    // Each change takes 30 bytes: number 4, RecordID 4, hash 16, status 1, one byte of 1, and the
    // ID's 4. Five changes after the header make 183 bytes.
    put_le(static_cast<uint32_t>(change.Number), 4);
    put(stored.data() + kRecordIDOffset, 4);
    put(stored.data() + kRecordHashOffset, 16);
    put(&change.Status, 1);
    put_le(1, 1);
    put_le(static_cast<uint32_t>(change.ID), 4);
  }
  return b;
}

// Applying a change set that meets record errors asks the client about each
// one as the local load asks its handler: the same record images, record
// number, kind and retry flag, the failure with its context; the client's
// answer (skip, retry, abort, raise) is honoured on the server as locally.
TEST_F(ServerMaintenanceTest, RecordErrorsOfAChangeSetAreAnsweredByTheClient) {
  using TAction = TStreamErrorAction;
  // 2 updated; 3 and 5 changed since the copy (an update and a delete fail);
  // 4 deleted since (its update fails); a new record 200.
  const std::vector<TChange> changes = {
      {2, 3, 102, false}, {3, 3, 103, true}, {5, kRecordDeleted, 5, true}, {4, 3, 104, false}, {0, 3, 200, false}};
  const struct {
    const char* what;
    // question counts the calls, not the changes, so a change that is tried again takes a second
    // number; retry tells the two calls apart.
    std::function<TAction(int question, bool retry)> answer;  // empty: no handler
  } cases[] = {
      {"skip each", [](int, bool) { return TAction::Skip; }},
      {"retry each once, then skip", [](int, bool retry) { return retry ? TAction::Skip : TAction::Retry; }},
      {"abort at the second", [](int n, bool) { return n == 2 ? TAction::Abort : TAction::Skip; }},
      {"raise at the second", [](int n, bool) { return n == 2 ? TAction::Raise : TAction::Skip; }},
      {"no handler", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const auto dbs = NewCase();
    TDataDirectory* const remote = dbs.first;
    TDataDirectory* const twin = dbs.second;
    // Both sides load these bytes, so the RecordIDs and hashes taken from the twin have to fit the
    // server's table too.
    const std::vector<uint8_t> stream = ChangeSetOf(twin, changes);
    struct TQuestion {
      std::string Asked;
      uint16_t Code = 0;
    };
    auto load = [&](TDataDirectory* db, std::vector<TQuestion>& questions) {
      TSide side(db, true);
      TCursorBlobs blobs(side.Cursor);
      side.Cursor.SetRecordWriteHooks(&blobs);
      TStreamOptions options;
      options.Mode = TStreamMode::ChangeSet;
      // An empty std::function is not wrapped: the "no handler" case must leave OnRecordError
      // unset, or the handler would call nothing.
      if (k.answer)
        options.OnRecordError = [&](const TStreamRecordError& e) {
          // Gives -1 when there is no record image or GetFieldValue answers true. The value is set
          // back to -1 then, as the call was handed a pointer to it.
          auto id_of = [&](const uint8_t* record) {
            int32_t id = -1;
            if (!record || side.Cursor.GetFieldValue(1, record, &id)) id = -1;
            return id;
          };
          // The handler gets a general error; the cast gives access to the engine's code and
          // context. If it fails, the check reports it and the question is recorded with code 0.
          const auto* failure = dynamic_cast<const ETarnEngineError*>(e.Error);
          EXPECT_NE(failure, nullptr);
          questions.push_back({std::to_string(e.RecordNumber) + " kind " + std::to_string(static_cast<int>(e.Kind)) +
                                   (e.Retry ? " again" : "") + " id " + std::to_string(id_of(e.Record)) +
                                   " stored " + std::to_string(id_of(e.StoredRecord)) + " table " +
                                   (failure ? failure->Context().TableName : ""),
                               failure ? failure->ErrorCode() : uint16_t(0)});
          return k.answer(static_cast<int>(questions.size()), e.Retry);
        };
      const uint16_t error =
          ErrorOf([&] { LoadFromStream(side.Cursor, blobs, stream.data(), stream.size(), options); });
      // Reached after a failed load as well, since ErrorOf turns the exception into a code. The
      // hooks come off before blobs is destroyed.
      blobs.Close();
      side.Cursor.SetRecordWriteHooks(nullptr);
      return error;
    };
    std::vector<TQuestion> remote_questions, local_questions;
    const uint16_t remote_error = load(remote, remote_questions);
    const uint16_t local_error = load(twin, local_questions);
    EXPECT_EQ(remote_error, local_error);
    // Ends the test when the counts differ, because the loop below reads both lists with the same
    // index.
    ASSERT_EQ(remote_questions.size(), local_questions.size());
    for (std::size_t i = 0; i < local_questions.size(); ++i) {
      EXPECT_EQ(remote_questions[i].Asked, local_questions[i].Asked);
      EXPECT_EQ(local_questions[i].Code, TARN_KEYORRECDELETED);
      EXPECT_EQ(remote_questions[i].Code, local_questions[i].Code) << "the failure's own code travels";
    }
    // Without a handler both lists are empty, so front() may not be read.
    if (k.answer) {
      ASSERT_FALSE(local_questions.empty());
      // Record 2 raises no question, so the first is about record 3: the change brings ID 103,
      // while the stored record still has 3.
      EXPECT_EQ(local_questions.front().Asked, "3 kind 1 id 103 stored 3 table People");
    }
    EXPECT_EQ(Dump(ServerFolder(remote), "People"), Dump(twin, "People"));
  }
}

// A remote table takes a change set in one request, and the server does not
// say which changes it made before a failure: applying cached updates there
// changes the table wholly or not at all, so that after a conflict the copy
// still holds every change and the next apply makes each of them once.
TEST_F(ServerMaintenanceTest, ARemoteApplyOfCachedUpdatesThatFailsChangesNothing) {
  InstallLocalSessions(GetEngine());  // the copy works in a private session
  TDataDirectory* const remote = NewCase().first;
  const std::unique_ptr<TCursorBase> owned = NewCursor(remote);
  TCursorBase& c = *owned;
  c.SetTableName("People");
  c.OpenCursor();
  TCursorBlobs blobs(c);
  c.SetRecordWriteHooks(&blobs);
  // The copy is taken here; what set_name does to it stays out of the server's table until
  // ApplyCachedUpdates.
  TDataCursor& copy = BeginCachedUpdates(c, blobs).Cursor();
  // Finds the record by scanning for its ID and changes its name. ASSERT_EQ and FAIL return from
  // the function they stand in, so they end this lambda and not the test.
  auto set_name = [](TDataCursor& on, int32_t id, const char* name) {
    on.SelectIndex(kPhysicalOrder);
    std::vector<uint8_t> rec(on.GetRecordSize());
    on.SetToBegin();
    while (on.GetNextRecord(rec.data()) == rrOk) {
      int32_t v = 0;
      on.GetFieldValue(1, rec.data(), &v);
      if (v != id) continue;
      ASSERT_EQ(on.GetCurRecord(rec.data(), true), rrOk);
      on.SetFieldValue(2, rec.data(), name);
      on.ModifyRecord(rec.data());
      // Leaves at the first match; running out of records without one leads to the failure below.
      return;
    }
    FAIL() << "no record " << id;
  };
  set_name(copy, 2, "two");    // applies
  set_name(copy, 3, "three");  // conflicts: changed on the server since the copy took it
  {
    // Works on the server's folder directly, past the remote cursor and its copy, so the copy's
    // image of record 3 is out of date from here on.
    TDataCursor other(ServerFolder(remote));
    other.SetTableName("People");
    other.OpenCursor();
    set_name(other, 3, "other");
    other.CloseCursor();
  }
  // Taken after the other change, so the state to be kept includes "other".
  const TDump before = Dump(ServerFolder(remote), "People");
  EXPECT_EQ(ErrorOf([&] { ApplyCachedUpdates(c, blobs, {}); }), TARN_KEYORRECDELETED);
  // Record 2 alone could have been updated; finding it unchanged shows that the failed apply was
  // undone as a whole.
  EXPECT_EQ(Dump(ServerFolder(remote), "People"), before) << "nothing of the failed apply stays";

  // Skipping the conflict, the next apply meets it alone and makes the rest.
  std::vector<int32_t> questions;
  TApplyUpdatesOptions skip;
  skip.OnRecordError = [&](const TStreamRecordError& e) {
    questions.push_back(e.RecordNumber);
    return TStreamErrorAction::Skip;
  };
  ApplyCachedUpdates(c, blobs, skip);
  // Had the first apply left "two" in the table, record 2 would no longer match the copy's image
  // and would be asked about too.
  EXPECT_EQ(questions, std::vector<int32_t>{3});
  std::vector<std::string> names;
  TDataCursor after(ServerFolder(remote));
  after.SetTableName("People");
  after.OpenCursor();
  after.SelectIndex(kPhysicalOrder);
  std::vector<uint8_t> rec(after.GetRecordSize());
  after.SetToBegin();
  // The count is tested before the read, so the loop stops after IDs 1, 2 and 3.
  for (int i = 0; i < 3 && after.GetNextRecord(rec.data()) == rrOk; ++i) {
    // 20 characters, the size of Name, and a terminating zero.
    char name[21] = {};
    after.GetFieldValue(2, rec.data(), name);
    names.emplace_back(name);
  }
  after.CloseCursor();
  // ID 1 keeps its first name, (1 * 7) % 12 = 7; ID 2 has the cached change, and ID 3 keeps the
  // other writer's value because its change was skipped.
  EXPECT_EQ(names, (std::vector<std::string>{"n7", "two", "other"}));
  blobs.Close();
  c.SetRecordWriteHooks(nullptr);
  c.CloseCursor();
}

// The full-text parameters, a saved stream and a closed table's data header
// read through the server are what a local cursor reads.
TEST_F(ServerMaintenanceTest, ParametersStreamsAndHeadersReadAsLocally) {
  const auto dbs = NewCase();
  TDataDirectory* const remote = dbs.first;
  TDataDirectory* const twin = dbs.second;
  // The side's exclusive cursor is closed when this returns, which leaves the table free for the
  // header reads below.
  auto read = [](TDataDirectory* db, std::vector<uint8_t>& stream, TTextIndexParams& params) {
    TSide side(db, true);
    TCursorBlobs blobs(side.Cursor);
    side.Cursor.SetRecordWriteHooks(&blobs);
    params = blobs.LoadTextIndexParams();
    stream = SaveToStream(side.Cursor, blobs, {});
    blobs.Close();
    side.Cursor.SetRecordWriteHooks(nullptr);
  };
  std::vector<uint8_t> remote_stream, local_stream;
  TTextIndexParams remote_params, local_params;
  read(remote, remote_stream, remote_params);
  read(twin, local_stream, local_params);
  EXPECT_EQ(remote_stream, local_stream);
  EXPECT_EQ(remote_params, local_params);
  // Guards against two empty parameter sets passing as equal.
  EXPECT_FALSE(remote_params.StopWords.empty());

  std::array<uint8_t, 512> remote_header{}, local_header{};
  TSide closed(remote, false);
  EXPECT_EQ(closed.Cursor.GetDataHeader(remote_header.data()), "");
  // Read from the server's own folder and not from the twin, so both headers belong to the same
  // table.
  TSide on_disk(ServerFolder(remote), false);
  on_disk.Cursor.GetDataHeader(local_header.data());
  EXPECT_EQ(remote_header, local_header);
}

// A client that asks for a table's header while another client has the
// table open leaves it writable for the clients that open it afterwards.
TEST_F(ServerMaintenanceTest, AHeaderAskedForAnOpenTableLeavesItWritable) {
  TDataDirectory* const remote = NewCase().first;
  const std::unique_ptr<TCursorBase> owned = NewCursor(remote);
  TCursorBase& holder = *owned;
  // Unlike TSide, this cursor does not ask for exclusive use, so the writer can open the table
  // beside it. It stays open until the end of the test.
  holder.SetTableName("People");
  holder.OpenCursor();
  TServerClient asker(server_->MainPort(), "Admin", "Marlock");
  asker.ConnectAndLogin();
  {
    // The table is named but not opened; the header is asked for while the holder has the table
    // open. The block ends before the writer appears.
    TSide closed(asker.Session.OpenDataDir(remote->DatabaseName, "", {}), false);
    std::array<uint8_t, 512> header{};
    closed.Cursor.GetDataHeader(header.data());
    // The buffer starts out zeroed, so this value shows that a header has arrived.
    EXPECT_EQ(header[8], 6) << "format";
  }
  TServerClient writer(server_->MainPort(), "Admin", "Marlock");
  writer.ConnectAndLogin();
  const std::unique_ptr<TCursorBase> writer_cursor = NewCursor(writer.Session.OpenDataDir(remote->DatabaseName, "", {}));
  TCursorBase& c = *writer_cursor;
  c.SetTableName("People");
  c.OpenCursor();
  std::vector<uint8_t> rec(c.GetRecordSize());
  c.InitNewRecord(rec.data());
  const int32_t id = 50;
  c.SetFieldValue(1, rec.data(), &id);
  c.SetFieldValue(2, rec.data(), "late");
  EXPECT_EQ(ErrorOf([&] { c.AppendRecord(rec.data()); }), 0);
  // 12 records made, 2 deleted and 1 appended give 11.
  EXPECT_EQ(c.GetRecordCount(), 11);
  c.CloseCursor();
  holder.CloseCursor();
}

// Handles are looked up as cursors of the asking session; definition counts
// past the server's room are refused; the link stays.
TEST_F(ServerMaintenanceTest, ForeignHandlesAndOversizedDefinitionsAreRefused) {
  const auto dbs = NewCase();
  TDataDirectory* const remote = dbs.first;
  TDataDirectory* const twin = dbs.second;
  const std::unique_ptr<TCursorBase> owned = NewCursor(remote);
  TCursorBase& mine = *owned;
  mine.SetTableName("People");
  mine.OpenCursor();
  // Logs in as the same user as the owner of mine, but with a session of its own, so a refusal
  // below is due to the session and not to the user.
  TRawLink link(server_->MainPort());
  ASSERT_EQ(link.Connect(), 0);
  TCryptoContext cipher = DefaultCipher();
  ASSERT_EQ(link.Login("Admin", "Marlock", cipher), 0);
  // Sends one request and answers the code of its reply. The link handles one exchange at a time,
  // so the reply is read before the next request goes out.
  auto code_of = [&](uint16_t code, const std::function<void(TRemoteMessage&)>& write) {
    link.Send(code, write);
    EXPECT_TRUE(link.Receive());
    return link.Reply().Code();
  };
  const int32_t foreign = mine.Remote()->Handle();
  for (uint16_t code : {REQUEST_TEXTINDEXPARAMS, REQUEST_EMPTYTABLE, REQUEST_GETDATAHEADER}) {
    EXPECT_EQ(code_of(code, [&](TRemoteMessage& m) { m.WriteI32(foreign); }), TARN_REMOTEINVREQUEST) << code;
  }
  // This handle belongs to the other session as well, and to a database where a cursor is
  // expected.
  EXPECT_EQ(code_of(REQUEST_TEXTINDEXPARAMS, [&](TRemoteMessage& m) { m.WriteI32(remote->RemoteHandle); }),
            TARN_REMOTEINVREQUEST)
      << "a database handle is no cursor";

  link.Send(REQUEST_OPENDATADIR, [&](TRemoteMessage& m) {
    m.WriteText(remote->DatabaseName);
    m.WriteBool(false);
  });
  ASSERT_TRUE(link.Receive());
  // The database and then the cursor are opened on this link itself, so the alterations below come
  // with a handle of the asking session and can be judged by their counts.
  const int32_t db = link.Reply().ReadI32();
  link.Send(REQUEST_CREATECURSOR, [&](TRemoteMessage& m) { m.WriteI32(db); });
  ASSERT_TRUE(link.Receive());
  const int32_t cursor = link.Reply().ReadI32();
  // One zeroed block serves for the field and the index descriptors alike, as the counts are what
  // matters here.
  const std::vector<uint8_t> field(768, 0);
  // Writes the request's values in the order the server reads them, so neither the order nor the
  // widths may change. The counts stand directly before the descriptors they announce.
  auto alter_with = [&](uint16_t fields, uint8_t secondary) {
    return code_of(REQUEST_ALTERTABLE, [&](TRemoteMessage& m) {
      m.WriteI32(cursor);
      m.WriteText("People");
      m.WriteI32(0);
      m.WriteU16(0);
      m.WriteU16(0);
      m.WriteBool(false);
      m.WriteText("");
      m.WriteText("");
      m.WriteI32(1024);
      m.WriteI32(512);
      m.WriteI32(-1);
      m.WriteI32(-1);
      m.WriteText("");
      m.WriteText("");
      m.WriteBool(true);
      m.WriteBool(false);
      m.WriteBool(false);
      m.WriteU16(fields);
      // The limit of 1100 lies above the 1024 used below, so both requests carry as many fields as
      // they announce.
      for (uint16_t i = 0; i < std::min<uint16_t>(fields, 1100); ++i) m.WriteValue(field.data(), field.size());
      m.WriteU8(secondary);
      // Writes two descriptors more than the secondary count, for the primary and the text index:
      // 0 gives 2, and 31 gives 33, one more than the 32 slots of an index list.
      for (int i = 0; i <= secondary + 1; ++i) m.WriteValue(field.data(), field.size());
    });
  };
  // Closed first, so that an open cursor is not what stands in the way of the alteration, and the
  // table is free for the dump at the end.
  mine.CloseCursor();
  EXPECT_EQ(alter_with(1024, 0), TARN_REMOTEINVREQUEST);
  // A single field keeps the field count small, so the refusal comes from the index count.
  EXPECT_EQ(alter_with(1, 31), TARN_REMOTEINVREQUEST);
  // A plain request on the same link: after the refusals the server must still read the next
  // message from its start and answer it.
  link.Send(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(link.Receive());
  EXPECT_EQ(link.Reply().Code(), 0) << "the link stays";
  EXPECT_EQ(Dump(ServerFolder(remote), "People"), Dump(twin, "People")) << "nothing changed";
}

}  // namespace
}  // namespace tarn
