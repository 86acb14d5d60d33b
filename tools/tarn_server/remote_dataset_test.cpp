// A dataset of the component layer over a remote cursor: its memo is written
// and read through the dataset's BLOB streams, whose open BLOBs are the
// cursor proxy's copies of the server's, and the server's table holds what
// was posted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/components/dataset_test_support.h"
#include "db/engine/data_directory.h"
#include "db/server/server_test_support.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"
#include "db/table/data_cursor.h"

namespace tarn {
namespace {

using testing_support::MakeDefinition;
using testing_support::MakeField;
namespace T = TEngineDataType;

std::string NotesOf(int32_t id) {
  std::string text;
  for (int i = 0; i < id * 53; ++i) text += static_cast<char>('a' + (id + i) % 26);
  return text;
}

// The server's database "Sales" with the table People: ID, Name, Notes (a
// memo), indexed by ID (unique) and by name.
class RemoteDatasetTest : public test::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Start();
    std::filesystem::create_directories(folder_ / "remote");
    TDataSession session(GetEngine());
    TDataDirectory* db = session.OpenDataDir("", folder_ / "remote/", {});
    const TTableDefinition people =
        MakeDefinition({MakeField(1, "ID", T::Integer), MakeField(2, "Name", T::String, 0, 20),
                        MakeField(3, "Notes", T::Blob, T::SubTypeMemo)},
                       {{.Name = "ByID", .Fields = {1}, .Unique = true},
                        {.Name = "ByName", .Fields = {2}, .CaseInsensitive = true}});
    db->CloseTable(db->CreateTable("People", false, people), {});
    bool failed = false;
    ASSERT_TRUE(server_->Configuration().AddDatabase("Sales", "", folder_ / "remote", failed));
  }
};

// A dataset over a remote cursor reads and writes its memo through the BLOB
// streams, whose open BLOBs are the proxy's copies of the server's.
TEST_F(RemoteDatasetTest, ADatasetOverARemoteCursorWritesAndReadsItsMemo) {
  test::TServerClient client(server_->MainPort(), "Admin", "Marlock");
  client.ConnectAndLogin();
  TDataDirectory* db = client.Session.OpenDataDir("Sales", "", {});
  {
    testing_support::TTableDataSet ds(db, "People");
    ds.SetName("tblRemote");
    ds.Open();
    for (int32_t id = 1; id <= 3; ++id) {
      ds.Append();
      ds.FieldByName("ID")->SetAsInteger(id);
      ds.FieldByName("Name")->SetAsString("N" + std::to_string(id));
      ds.FieldByName("Notes")->SetAsString(NotesOf(id * 7));
      ds.Post();
    }
    ds.First();
    ds.Next();
    EXPECT_EQ(ds.FieldByName("Notes")->AsString(), NotesOf(14));
    ds.Edit();
    ds.FieldByName("Notes")->SetAsString("short now");
    ds.Post();
    ds.Last();
    ds.Delete();
  }
  client.Session.CloseDataDir(db);

  TDataSession local(GetEngine());
  TDataCursor c(local.OpenDataDir("", folder_ / "remote/", {}));
  TCursorBlobs blobs(c);
  c.SetRecordWriteHooks(&blobs);
  c.SetTableName("People");
  c.OpenCursor();
  std::vector<std::string> notes;
  std::vector<uint8_t> rec(c.GetRecordSize());
  while (c.GetNextRecord(rec.data()) == rrOk) {
    const int32_t size = blobs.Blobs().OpenBlob(3, rec.data(), TBlobMode::Read, false, false);
    std::string text(static_cast<std::size_t>(size), '\0');
    blobs.Blobs().GetBlob(3, rec.data(), 0, text.data(), size, false);
    blobs.Blobs().FreeBlob(3, rec.data(), false);
    notes.push_back(text);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{NotesOf(7), "short now"}));
  blobs.Close();
  c.SetRecordWriteHooks(nullptr);
}

}  // namespace
}  // namespace tarn
