// A table component against a second process: a record the other process
// holds or has deleted cannot be edited; texts are cut to their field size;
// CopyOnAppend copies values and BLOBs.
#include <gtest/gtest.h>

#include <chrono>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_session.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/core/test_error_of.h"
#include "platform/data/field.h"
#include "platform/os/test_forked_peer.h"

namespace tarn {
namespace {

using os::test_support::TForkedPeer;
using testing_support::ErrorOf;

using namespace data;

// Puts a People table with a unique ID key, a Name of 80 characters and a Photo BLOB on disk
// before each test. Components from NewTable are remembered and freed before the database they
// name, and both go before the base fixture tears down.
class TableProcessesTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    database_ = new TTarnDatabase(nullptr);
    database_->SetDatabaseName("Work");
    database_->SetDirectory(Dir());
    TTarnTable* t = NewTable();
    const std::vector<std::tuple<std::string, TFieldType, int>> fields = {
        {"ID", ftInteger, 0}, {"Name", ftString, 80}, {"Photo", ftBlob, 0}};
    for (const auto& [name, type, size] : fields) {
      TFieldDefValues v;
      v.Name = name;
      v.DataType = type;
      v.Size = size;
      t->FieldDefs().Add(v);
    }
    t->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    t->CreateTable();
  }
  void TearDown() override {
    for (TTarnTable* t : tables_) rtl::TComponent::Free(t);
    rtl::TComponent::Free(database_);
    ComponentsTest::TearDown();
  }
  // Each call makes another component for the same table on disk. The fixture frees it, so a test
  // must not.
  TTarnTable* NewTable() {
    auto* t = new TTarnTable(nullptr);
    t->SetName("tblPeople");
    t->SetDatabaseName("Work");
    t->SetTableName("People");
    tables_.push_back(t);
    return t;
  }
  static void Add(TTarnTable& t, int id, const std::string& name, const std::string& photo = {}) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("Name")->SetAsString(name);
    // Without a photo the field is left unassigned rather than set to an empty text.
    if (!photo.empty()) t.FieldByName("Photo")->SetAsString(photo);
    t.Post();
  }

  TTarnDatabase* database_ = nullptr;
  std::vector<TTarnTable*> tables_;
};

// The child: holds record 1 in an edit until told, then deletes record 2.
int HoldThenDelete(TTarnTable& t, TForkedPeer& parent) {
  t.Open();
  t.First();
  t.Edit();
  // The first signal says that the edit holds record 1; the wait keeps it held until the parent
  // has seen its own edit fail. 64 reports a broken handshake, 1 that record 2 was not found.
  if (!parent.Signal() || !parent.AwaitSignal()) return 64;
  t.Cancel();
  if (!t.FindKey({2})) return 1;
  t.Delete();
  if (!parent.Signal() || !parent.AwaitSignal()) return 64;
  t.Close();
  return 0;
}

TEST_F(TableProcessesTest, EditOfARecordAnotherProcessHoldsOrDeletedFails) {
  TTarnTable* t = NewTable();
  t->Open();
  Add(*t, 1, "Ann");
  Add(*t, 2, "Bob");
  t->Close();
  database_->Close();
  // The peer is forked from this process, so the table, the database and the engine's files are
  // let go first and each side opens its own.
  EngineFiles().Clear();

  TForkedPeer child([&](TForkedPeer& parent) { return HoldThenDelete(*NewTable(), parent); });
  ASSERT_TRUE(child.Started());

  TTarnSession* session = database_->Session();
  constexpr int kRetries = 4;
  constexpr int kWaitMs = 25;
  session->SetLockRetryCount(kRetries);
  session->SetLockWaitTime(kWaitMs);
  ASSERT_TRUE(child.AwaitSignal());
  t->Open();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { t->Edit(); }), TARN_RECLOCKFAILED);
  const auto waited = std::chrono::steady_clock::now() - started;
  // Four tries have three waits between them: 3 * 25 = 75 ms at least. No upper bound is checked,
  // since a busy machine may take longer.
  EXPECT_GE(waited, std::chrono::milliseconds((kRetries - 1) * kWaitMs)) << "the lock was tried again before failing";
  EXPECT_EQ(t->State(), dsBrowse);

  // The cursor must stand on record 2 before the child is told to go on; only then is the record
  // deleted under it.
  t->Next();
  ASSERT_EQ(t->FieldByName("ID")->AsInteger(), 2);
  ASSERT_TRUE(child.Signal());
  ASSERT_TRUE(child.AwaitSignal());
  EXPECT_EQ(ErrorOf([&] { t->Edit(); }), TARN_KEYORRECDELETED);
  // Ends the child's second wait, so that it closes its table and Wait can collect its result.
  ASSERT_TRUE(child.Signal());
  EXPECT_EQ(child.Wait(), 0) << "failed checks in the child";
  t->Refresh();
  EXPECT_EQ(t->RecordCount(), 1);
  t->First();
  t->Edit();
  t->FieldByName("Name")->SetAsString("Anna");
  t->Post();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Anna") << "the lock was given back when the child let go";
}

TEST_F(TableProcessesTest, TextsAreCutToTheFieldSizeAndCopyOnAppendCopiesBlobs) {
  TTarnTable* t = NewTable();
  t->Open();
  // 100 characters go into a field of 80. The table is reopened before the check, so the cut text
  // is not just what an open cursor remembers.
  Add(*t, 1, std::string(100, 'x'), std::string(3000, 'p'));
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), std::string(80, 'x'));

  t->SetCopyOnAppend(true);
  t->Append();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), std::string(80, 'x'));
  EXPECT_EQ(t->FieldByName("Photo")->AsString(), std::string(3000, 'p'));
  // The unique primary key already holds ID 1, so the copy needs an ID of its own before Post.
  t->FieldByName("ID")->SetAsInteger(2);
  t->Post();
  t->First();
  t->Edit();
  t->FieldByName("Photo")->SetAsString("new");
  t->Post();
  ASSERT_TRUE(t->FindKey({2}));
  EXPECT_EQ(t->FieldByName("Photo")->AsString(), std::string(3000, 'p')) << "the copy owns its BLOB";

  // The IDs are 1 and 2, so the range 5 to 6 is empty and Append has no record to copy from.
  t->SetRange({5}, {6});
  t->Append();
  EXPECT_TRUE(t->FieldByName("Name")->IsNull()) << "no current record: defaults";
  t->Cancel();
}

}  // namespace
}  // namespace tarn
