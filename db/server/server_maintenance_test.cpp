// Table and index maintenance through a remote session against the server:
// each request leaves the server's table as the same operation leaves a twin
// table done locally; handlers of the remote cursor hear the server's
// progress, log lines and data-lost questions; errors come back as the
// engine's codes; handles belong to their session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/engine/data_directory.h"
#include "db/expr/field_value_conversion.h"
#include "db/expr/table_delimited_text.h"
#include "db/expr/table_stream.h"
#include "db/server/server_test_support.h"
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

std::vector<TFieldDescriptor> PeopleFields() {
  std::vector<TFieldDescriptor> fields = {MakeField(1, "ID", TEngineDataType::Integer),
                                          MakeField(2, "Name", TEngineDataType::String, 0, 20),
                                          MakeField(3, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo)};
  ComputeFieldOffsets(fields);
  return fields;
}

// What a table is made of: its definitions and its records in physical order.
struct TDump {
  std::vector<std::string> Fields, Indexes;
  std::vector<std::vector<uint8_t>> Records;
  bool operator==(const TDump&) const = default;
};

// Per case a database "Case<n>" on the server and a twin folder done locally,
// both holding People (ID, Name, Notes; index ByName) with IDs 1 to 12, of
// which 4 and 9 are deleted.
class ServerMaintenanceTest : public test::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Start();
    TConfiguration& config = server_->Configuration();
    ASSERT_TRUE(config.AddUser("bob", "pw", "", false, 5));
    admin_ = std::make_unique<TServerClient>(server_->MainPort(), "Admin", "Marlock");
    admin_->ConnectAndLogin();
  }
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
    const std::string n = std::to_string(++cases_);
    const std::string remote_folder = folder_ / ("case" + n), twin_folder = folder_ / ("twin" + n);
    bool failed = false;
    EXPECT_TRUE(server_->Configuration().AddDatabase("Case" + n, "", remote_folder, failed));
    EXPECT_TRUE(server_->Configuration().AddDatabaseUser("Case" + n, "bob", 1));
    TDataDirectory* server_side = Local(remote_folder);
    TDataDirectory* twin = Local(twin_folder);
    MakePeople(server_side);
    MakePeople(twin);
    return {admin_->Session.OpenDataDir("Case" + n, "", {}), twin};
  }
  TDataDirectory* Local(const std::string& folder) {
    std::filesystem::create_directories(folder);
    sessions_.push_back(std::make_unique<TDataSession>(GetEngine()));
    TDataDirectory* db = sessions_.back()->OpenDataDir("", folder + "/", {});
    local_.emplace_back(sessions_.back().get(), db);
    return db;
  }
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
      c.SetFieldValue(2, rec.data(), ("n" + std::to_string((id * 7) % 12)).c_str());
      c.AppendRecord(rec.data());
    }
    c.SelectIndex(kPhysicalOrder);
    for (int32_t n : {4, 9}) {
      c.GoToPhysicalRecord(n);
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
      c.DeleteRecord(rec.data(), false);
    }
    c.CloseCursor();
  }
  // The table as a local session of the folder sees it.
  static TDump Dump(TDataDirectory* folder_db, const std::string& name) {
    TDump d;
    TDataCursor c(folder_db);
    c.SetTableName(name);
    c.OpenCursor();
    for (int i = 1; i <= c.GetFieldCount(); ++i) {
      const TFieldDescriptor& f = c.GetFieldDef(i);
      d.Fields.push_back(f.Name() + ":" + std::to_string(f.DataType()) + ":" + std::to_string(f.Size()));
    }
    for (int i = 0; i <= c.Table()->GetIndexCount(); ++i) {
      const TIndexDescriptor& x = c.Table()->GetIndexDef(i);
      d.Indexes.push_back(x.Name() + ":" + std::to_string(x.KeyLength()));
    }
    c.SelectIndex(kPhysicalOrder);
    c.SetToBegin();
    std::vector<uint8_t> rec(c.GetRecordSize());
    while (c.GetNextRecord(rec.data()) == rrOk) d.Records.push_back(rec);
    c.CloseCursor();
    return d;
  }
  // The server's folder of the remote database, as a local database.
  TDataDirectory* ServerFolder(TDataDirectory* remote) {
    const std::string n = remote->DatabaseName.substr(4);
    return Local(folder_ / ("case" + n));
  }

  std::unique_ptr<TServerClient> admin_;
  int cases_ = 0;
  std::vector<std::unique_ptr<TDataSession>> sessions_;
  std::vector<std::pair<TDataSession*, TDataDirectory*>> local_;
};

// A cursor on People of either side, named, exclusive, opened when asked.
struct TSide {
  TSide(TDataDirectory* db, bool open, const std::string& table = "People") : Cursor(db) {
    Cursor.SetTableName(table);
    Cursor.Exclusive = true;
    if (open) Cursor.OpenCursor();
  }
  ~TSide() {
    if (Cursor.IsOpen()) Cursor.CloseCursor();
  }
  TDataCursor Cursor;
};

TAlterTableRequest RequestOf(TDataCursor& open) {
  TDataTable& t = *open.Table();
  TAlterTableRequest r;
  r.LocaleID = t.GetLocaleID();
  r.UserMajorVersion = t.GetUserMajorVersion();
  r.UserMinorVersion = t.GetUserMinorVersion();
  r.Description = t.GetDescription();
  r.IndexPageSize = t.GetIndexPageSize();
  r.BlobBlockSize = t.GetBlobBlockSize();
  for (int i = 1; i <= open.GetFieldCount(); ++i) r.Fields.push_back(open.GetFieldDef(i));
  r.SecondaryIndexCount = t.GetIndexCount();
  r.Indexes.resize(32);
  for (int i = 0; i <= r.SecondaryIndexCount; ++i) r.Indexes[static_cast<std::size_t>(i)] = t.GetIndexDef(i);
  r.Indexes[31] = t.GetIndexDef(31);
  return r;
}

// The request with one field more (a new Integer "Extra") and Name widened.
TAlterTableRequest Widened(TDataDirectory* db) {
  TSide s(db, false);
  // The definitions come from the twin's own table: both sides are alike.
  s.Cursor.OpenCursor();
  TAlterTableRequest r = RequestOf(s.Cursor);
  s.Cursor.CloseCursor();
  r.Fields[1].SetSize(30);
  r.Fields.push_back(MakeField(99, "Extra", TEngineDataType::Integer));
  return r;
}

// Each request leaves the server's table as the local operation leaves the
// twin's; what an operation answers is the same as well.
TEST_F(ServerMaintenanceTest, EachRequestHasTheEffectOfTheLocalOperation) {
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
    std::function<std::string(TDataCursor&, TDataDirectory* twin, const std::string& folder,
                              const std::string& prefix)>
        run;
  } cases[] = {
      {"optimize by an index", false, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         c.OptimizeTable("ByName", true);
         return std::string();
       }},
      {"alter: a wider name and a new field", false, "People",
       [](TDataCursor& c, TDataDirectory* twin, const std::string&, const std::string&) {
         TAlterTableRequest r = Widened(twin);
         r.NoBackup = true;
         InstallFieldValueConversion(c);
         c.AlterTable(r);
         return std::string();
       }},
      {"repair with an index rebuild", false, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         return std::to_string(c.RepairTable({.VerifyOnly = false, .ForceIndexRebuild = true}));
       }},
      {"verify", false, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         return std::to_string(c.RepairTable({.VerifyOnly = true}));
       }},
      {"delete every index", true, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         c.DeleteAllIndexes();
         return std::to_string(c.GetIndexCount()) + "/" + std::to_string(c.GetRecordCount());
       }},
      {"add and delete indexes", true, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         c.AddSecondaryIndex(testing_support::MakeIndex({"ByID", {1}, true, false, {}, 0}, PeopleFields()));
         c.DeleteIndex("ByName");
         return std::to_string(c.GetIndexCount());
       }},
      {"empty", true, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         c.EmptyTable();
         return std::to_string(c.GetRecordCount());
       }},
      {"copy with indexes", true, "Copy",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         c.CopyTable("", "Copy", true);
         return std::string();
       }},
      {"rename", false, "Renamed",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         c.RenameTable("Renamed");
         return std::string();
       }},
      {"create over an existing table", false, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         std::vector<TIndexDescriptor> indexes(32);
         indexes[0] = MakeDefaultPrimaryIndex();
         indexes[1] = testing_support::MakeIndex({"ByID", {1}, true, false, {}, 0}, PeopleFields());
         indexes[31] = MakeTextIndex(nullptr, 0);
         c.CreateTable({.IndexPageSize = 1024, .Description = "again", .Overwrite = true}, PeopleFields(), 1, indexes);
         return std::string();
       }},
      {"import a text file", true, "People",
       [](TDataCursor& c, TDataDirectory*, const std::string& folder, const std::string& prefix) {
         std::ofstream(folder + "in.txt", std::ios::binary) << "101,\"imported\"\r\n102,\"more\"\r\n";
         TDelimitedTextOptions o;
         o.FileName = prefix + "in.txt";
         o.Fields = {c.GetFieldDef(1), c.GetFieldDef(2)};
         ImportTable(c, o);
         return std::to_string(c.GetRecordCount());
       }},
      {"load a stream", true, "People",
       [&stream](TDataCursor& c, TDataDirectory*, const std::string&, const std::string&) {
         TCursorBlobs blobs(c);
         c.SetRecordWriteHooks(&blobs);
         LoadFromStream(c, blobs, stream.data(), stream.size(), {});
         blobs.Close();
         c.SetRecordWriteHooks(nullptr);
         return std::to_string(c.GetRecordCount());
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto [remote, twin] = NewCase();
    std::string remote_answer, local_answer;
    {
      TSide r(remote, k.open);
      const std::string folder = ServerFolder(remote)->Directory;
      ASSERT_EQ(ErrorOf([&] { remote_answer = k.run(r.Cursor, twin, folder, ""); }), 0);
    }
    {
      TSide l(twin, k.open);
      ASSERT_EQ(ErrorOf([&] { local_answer = k.run(l.Cursor, twin, twin->Directory, twin->Directory); }), 0);
    }
    EXPECT_EQ(remote_answer, local_answer);
    EXPECT_EQ(Dump(ServerFolder(remote), k.checked), Dump(twin, k.checked));
  }
}

}  // namespace
}  // namespace tarn
