// Triggers and record-error events of the engine component on writes
// through a table component.
#include <gtest/gtest.h>

#include "db/components/components_test_support.h"
#include "db/components/record_dataset.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_table.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/table/data_cursor.h"
#include "db/table/open_blobs.h"
#include "platform/data/field.h"

namespace tarn {
namespace {

using namespace data;

// Gives each test an open, empty table People, reached through database_ under the name Work.
// Handlers go on Engine().RecordEvents, which belongs to the engine component and not to table_,
// so they also fire for writes through a second table or a bare cursor until they are replaced.
class TableEventsTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    database_ = new TTarnDatabase(nullptr);
    // The table looks its database up by this name, so the string has to match the DatabaseName
    // given to table_ below.
    database_->SetDatabaseName("Work");
    database_->SetDirectory(Dir());
    table_ = new TTarnTable(nullptr);
    table_->SetName("tblPeople");
    table_->SetDatabaseName("Work");
    table_->SetTableName("People");
    // Name takes 20 characters, which leaves room for what the triggers write back; the longest is
    // "Ann 1000" with 8.
    for (const auto& [name, type, size] :
         std::vector<std::tuple<std::string, TFieldType, int>>{{"ID", ftInteger, 0}, {"Name", ftString, 20}}) {
      TFieldDefValues v;
      v.Name = name;
      v.DataType = type;
      v.Size = size;
      table_->FieldDefs().Add(v);
    }
    // The unique key on ID is what makes a second record with ID 1 fail with a key violation, and
    // what FindKey searches. It has to be defined before CreateTable, which builds the table from
    // these definitions.
    table_->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    table_->CreateTable();
    table_->Open();
  }
  void TearDown() override {
    // The handlers capture locals of the test body by reference, and those are gone by now.
    // Clearing them first means that nothing done while the components are freed can call into
    // them.
    Engine().RecordEvents = TRecordEvents{};
    // The table goes before the database it is opened on.
    rtl::TComponent::Free(table_);
    rtl::TComponent::Free(database_);
    ComponentsTest::TearDown();
  }
  // Writes one record through the component. The insert triggers and OnInsertError run inside
  // Post, so a handler has to be installed before this is called, and an exception from Post
  // leaves the record pending for the caller to cancel.
  void Add(int id, const std::string& name) {
    table_->Append();
    table_->FieldByName("ID")->SetAsInteger(id);
    table_->FieldByName("Name")->SetAsString(name);
    table_->Post();
  }

  // Both components are created without an owner, so the fixture owns them and TearDown frees
  // them.
  TTarnDatabase* database_ = nullptr;
  TTarnTable* table_ = nullptr;
};

TEST_F(TableEventsTest, BeforeInsertChangeIsStoredAndAfterInsertSeesTheStoredRecord) {
  std::string seen_table;
  Engine().RecordEvents.BeforeInsertTrigger = [&](TTarnEngine*, TTarnSession* session, TTarnDatabase* database,
                                                  const std::string& table, TTarnRecord& record) {
    EXPECT_NE(session, nullptr);
    EXPECT_EQ(database, database_) << "the database component that opened the table";
    seen_table = table;
    // The trigger works on the record through the dataset it is handed, not through table_, and
    // needs no Edit or Post of its own: the insert under way stores whatever the record holds when
    // the trigger returns. Here "Ann" goes in and "Ann!" is stored.
    TField* name = record.DataSet().FieldByName("Name");
    name->SetAsString(name->AsString() + "!");
  };
  int after_number = 0;
  std::string after_name;
  // Copies the values out while the trigger runs, because the record is handed over for the length
  // of the call. It should meet "Ann!", the result of the before trigger, and already have record
  // number 1.
  Engine().RecordEvents.AfterInsertTrigger = [&](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                                 TTarnRecord& record) {
    after_number = record.DataSet().RecNo();
    after_name = record.DataSet().FieldByName("Name")->AsString();
  };
  Add(1, "Ann");
  EXPECT_EQ(seen_table, "People");
  EXPECT_EQ(after_name, "Ann!");
  EXPECT_EQ(after_number, 1);
  // Closing drops the table's buffers, so the value read after the reopening comes from the stored
  // record and not from what Post left in memory.
  table_->Close();
  table_->Open();
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "Ann!");
}

TEST_F(TableEventsTest, PlainExceptionInBeforeUpdateBecomesTriggerError) {
  Add(1, "Ann");
  // Throws a plain standard exception, not an engine error. Post is expected to report it as
  // TARN_TRIGGERERROR, with the original text as the detail and the table's name added. The record
  // above was added first, and an insert does not run this trigger anyway.
  Engine().RecordEvents.BeforeUpdateTrigger = [](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                                 TTarnRecord&) { throw std::runtime_error("names are frozen"); };
  table_->Edit();
  table_->FieldByName("Name")->SetAsString("Anna");
  try {
    table_->Post();
    FAIL() << "the trigger's failure was not reported";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_TRIGGERERROR);
    EXPECT_EQ(e.Detail(), "names are frozen");
    EXPECT_EQ(e.TableName(), "People");
  }
  // The failed Post leaves "Anna" pending in the edit buffer. Cancel drops it, so the next read
  // shows the stored record.
  table_->Cancel();
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "Ann") << "nothing was written";
}

TEST_F(TableEventsTest, InsertErrorRetryWritesTheCorrectedRecord) {
  Add(1, "Ann");
  int errors = 0;
  // Called from inside Post when the insert fails. The handler answers through action, and may
  // change the record before it does.
  Engine().RecordEvents.OnInsertError = [&](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                            TTarnRecord& record, const std::exception& error, TDataAction& action) {
    ++errors;
    // The event passes the error as std::exception, so the engine's error code can only be reached
    // through a cast.
    const auto* engine_error = dynamic_cast<const ETarnEngineError*>(&error);
    ASSERT_NE(engine_error, nullptr);
    EXPECT_EQ(engine_error->ErrorCode(), TARN_KEYVIOL);
    // The key must change before daRetry is given: a retry with ID 1 would hit the same violation
    // and come straight back here. With ID 2 the second attempt succeeds, so errors ends at 1.
    record.DataSet().FieldByName("ID")->SetAsInteger(2);
    action = daRetry;
  };
  Add(1, "Bob");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(table_->RecordCount(), 2);
  ASSERT_TRUE(table_->FindKey({2}));
  EXPECT_EQ(table_->FieldByName("Name")->AsString(), "Bob");

  Engine().RecordEvents.OnInsertError = [](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                           TTarnRecord&, const std::exception&, TDataAction& action) {
    // daAbort ends the Post with EAbort instead of the engine's key violation, which is why the
    // check below expects that type.
    action = daAbort;
  };
  table_->Append();
  table_->FieldByName("ID")->SetAsInteger(1);
  EXPECT_THROW(table_->Post(), rtl::EAbort);
  // The dataset is still inserting after the aborted Post. Cancel drops the pending record,
  // leaving Ann and Bob.
  table_->Cancel();
  EXPECT_EQ(table_->RecordCount(), 2);
}

// The wrapper that shows a cursor's record to events is held by the cursor
// while it is open and freed when it closes: a table opened and closed many
// times with triggers firing leaves no wrappers (or components) behind.
TEST_F(TableEventsTest, OpeningAndClosingATableLeavesNoRecordWrappersBehind) {
  int before_updates = 0;
  int after_updates = 0;
  Engine().RecordEvents.BeforeUpdateTrigger = [&](TTarnEngine*, TTarnSession*, TTarnDatabase* database,
                                                  const std::string&, TTarnRecord& record) {
    EXPECT_EQ(database, database_);
    ++before_updates;
    // The counter is raised first, so the update of round i stores "Ann i" over the "Bob" that the
    // test posts: round 7 gives "Ann 7". A trigger run twice or skipped would put the text out of
    // step with i.
    record.DataSet().FieldByName("Name")->SetAsString("Ann " + std::to_string(before_updates));
  };
  Engine().RecordEvents.AfterUpdateTrigger = [&](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                                 TTarnRecord&) { ++after_updates; };
  Add(1, "Ann");
  // The baselines are taken with the table closed, so the wrapper of the cursor just used is not
  // counted in them.
  table_->Close();
  const int wrappers = TTarnRecord::LiveCount();
  const std::size_t sessions = Engine().SessionList().size();
  const std::size_t databases = database_->Session()->Databases().size();
  constexpr int kOpens = 1000;
  for (int i = 1; i <= kOpens; ++i) {
    table_->Open();
    table_->Edit();
    table_->FieldByName("Name")->SetAsString("Bob");
    table_->Post();
    ASSERT_EQ(table_->FieldByName("Name")->AsString(), "Ann " + std::to_string(i)) << "the trigger's change is stored";
    // The before and after triggers of the update share this one wrapper; a wrapper made for each
    // event would show here as a higher count.
    ASSERT_EQ(TTarnRecord::LiveCount(), wrappers + 1) << "one wrapper while the table is open";
    table_->Close();
    ASSERT_EQ(TTarnRecord::LiveCount(), wrappers) << "freed with the cursor, open " << i;
  }
  // The trigger's own change to the record must not count as another update: one Post gives one
  // call of each trigger.
  EXPECT_EQ(before_updates, kOpens);
  EXPECT_EQ(after_updates, kOpens);
  EXPECT_EQ(Engine().SessionList().size(), sessions);
  EXPECT_EQ(database_->Session()->Databases().size(), databases);
}

// A session of the engine's own (as a server makes one per client) has no
// component; events get one made for it, and for its database.  They go with
// the engine objects they stand for, so none points at a freed one and a later
// session never meets a stale one.
TEST_F(TableEventsTest, ComponentsMadeForEngineSessionsGoWithThem) {
  table_->Close();
  // These are raw pointers to components that are freed during the test. Each is used only while
  // its component lives; after that only the number of entries matters.
  std::vector<std::pair<TTarnSession*, TTarnDatabase*>> seen;
  Engine().RecordEvents.AfterInsertTrigger = [&](TTarnEngine*, TTarnSession* session, TTarnDatabase* database,
                                                 const std::string&, TTarnRecord&) {
    seen.emplace_back(session, database);
  };
  const std::size_t sessions = Engine().SessionList().size();
  // The id serves three purposes: the key of the new record, the suffix of the session's name, and
  // the number of trigger calls expected so far. It therefore has to run 1, 2, 3 without gaps.
  const auto insert_through_engine_session = [&](int id, bool close_database_first) {
    TDataSession* session = Engine().Engine().CreateSession();
    session->SessionName = "Client" + std::to_string(id);
    TDataDirectory* directory = session->OpenDataDir("Work", Dir() + "/", {});
    {
      // The inner scope destroys the cursor before its directory and session are closed below.
      TDataCursor cursor(directory);
      cursor.SetTableName("People");
      cursor.OpenCursor();
      std::vector<uint8_t> record(cursor.GetRecordSize());
      cursor.InitNewRecord(record.data());
      // Values are handed to the cursor by address, so the key needs a variable of the field's own
      // 32-bit width. Fields are numbered from 1 in the order they were defined: ID, then Name.
      const int32_t key = id;
      cursor.SetFieldValue(1, record.data(), &key);
      cursor.SetFieldValue(2, record.data(), "Ann");
      cursor.AppendRecord(record.data());
      cursor.CloseCursor();
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(id));
    EXPECT_EQ(seen.back().first->EngineSession(), session);
    EXPECT_EQ(seen.back().second->OpenDirectory(), directory);
    EXPECT_EQ(Engine().SessionList().size(), sessions + 1) << "one component for the engine session";
    if (close_database_first) {
      // Closing the database alone must take its component along while the session component
      // stays, so the session component can still be asked for its list.
      session->CloseDataDir(directory);
      EXPECT_TRUE(seen.back().first->Databases().empty()) << "the database component went with its database";
    }
    Engine().Engine().FreeSession(session);
    EXPECT_EQ(Engine().SessionList().size(), sessions) << "the session component went with its session";
  };
  // Ids 2 and 4 close the database first; 1 and 3 leave it to FreeSession, so both ways of ending
  // are covered.
  for (int id = 1; id <= 4; ++id) insert_through_engine_session(id, id % 2 == 0);
  // A component made for a session the engine component outlives goes when
  // the engine component goes, and leaves the session standing.
  TDataSession* session = Engine().Engine().CreateSession();
  // Asks for the component directly, with no trigger involved, so that it can be freed while its
  // engine session still stands, the reverse of the order above.
  TTarnSession* component = Engine().SessionComponentFor(session);
  EXPECT_EQ(component->EngineSession(), session);
  EXPECT_NE(session->Attachment().Get(), nullptr);
  rtl::TComponent::Free(component);
  EXPECT_EQ(session->Attachment().Get(), nullptr) << "no hold on a freed component";
  // The password callback's data must be cleared along with the attachment, or the surviving
  // session would keep a pointer to the freed component.
  EXPECT_EQ(session->OnPassword.Data, nullptr);
  Engine().Engine().FreeSession(session);
}

TEST_F(TableEventsTest, DeleteTriggersSeeTheRecordBeingDeleted) {
  Add(1, "Ann");
  Add(2, "Bob");
  std::vector<std::string> seen;
  // Before the delete the record is still current, so its fields are read directly.
  Engine().RecordEvents.BeforeDeleteTrigger = [&](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                                  TTarnRecord& record) {
    seen.push_back("before " + record.DataSet().FieldByName("Name")->AsString());
  };
  Engine().RecordEvents.AfterDeleteTrigger = [&](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                                 TTarnRecord& record) {
    // Once the record is deleted, its values are reached as old values. The temporary state
    // directs field reads there until RestoreState ends it.
    record.DataSet().SetTempState(dsOldValue);
    seen.push_back("after " + record.DataSet().FieldByName("Name")->AsString());
    record.DataSet().RestoreState(dsBrowse);
  };
  // Placing the table on the second record shows that the triggers get the record being deleted
  // and not simply the first one.
  ASSERT_TRUE(table_->FindKey({2}));
  table_->Delete();
  EXPECT_EQ(seen, (std::vector<std::string>{"before Bob", "after Bob"}));
}

TEST_F(TableEventsTest, TriggersReadTheBlobsOfTheRecordBeingWritten) {
  auto* docs = new TTarnTable(nullptr);
  docs->SetDatabaseName("Work");
  docs->SetTableName("Docs");
  for (const auto& [name, type] : std::vector<std::pair<std::string, TFieldType>>{{"ID", ftInteger}, {"Body", ftMemo}}) {
    TFieldDefValues v;
    v.Name = name;
    v.DataType = type;
    docs->FieldDefs().Add(v);
  }
  docs->CreateTable();
  docs->Open();
  std::vector<std::string> seen;
  // Runs before the record is written, so the memo text must be readable while the BLOB is still
  // pending.
  Engine().RecordEvents.BeforeInsertTrigger = [&](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                                  TTarnRecord& record) {
    seen.push_back(record.DataSet().FieldByName("Body")->AsString());
  };
  Engine().RecordEvents.AfterUpdateTrigger = [&](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&,
                                                 TTarnRecord& record) {
    seen.push_back(record.DataSet().FieldByName("Body")->AsString());
  };
  docs->Append();
  docs->FieldByName("ID")->SetAsInteger(1);
  docs->FieldByName("Body")->SetAsString(std::string(1500, 'b'));
  docs->Post();
  // Post left the new record current, so this edits the record just inserted. Only the update
  // trigger adds to seen here, giving one entry for each of the two writes.
  docs->Edit();
  docs->FieldByName("Body")->SetAsString("short");
  docs->Post();
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(1500, 'b'), "short"}));
  // Drops the handlers before docs is freed, as they refer to the local vector.
  Engine().RecordEvents = TRecordEvents{};
  rtl::TComponent::Free(docs);
}

// The read-only copies of old BLOBs the events were shown, still open.
int EventCopies(TTarnTable& t) {
  int n = 0;
  // Other BLOBs that the table has open are passed over; only the mode tells a copy made for
  // events from them.
  for (const auto& blob : t.Blobs()->Blobs()) n += blob->Mode == TBlobMode::EventCopy ? 1 : 0;
  return n;
}

// Updates and deletes replace or free the old record's BLOB chains: the
// events still see the old contents, and the copies go after the write.
TEST_F(TableEventsTest, TriggersReadTheOldBlobsOfUpdatesAndDeletes) {
  auto* docs = new TTarnTable(nullptr);
  docs->SetDatabaseName("Work");
  docs->SetTableName("Docs");
  for (const auto& [name, type] : std::vector<std::pair<std::string, TFieldType>>{{"ID", ftInteger}, {"Body", ftMemo}}) {
    TFieldDefValues v;
    v.Name = name;
    v.DataType = type;
    docs->FieldDefs().Add(v);
  }
  docs->CreateTable();
  docs->Open();
  docs->Append();
  docs->FieldByName("ID")->SetAsInteger(1);
  docs->FieldByName("Body")->SetAsString(std::string(1500, 'a'));
  docs->Post();
  std::vector<std::string> seen;
  // Builds one handler for each label. The label is captured by value and points to a string
  // literal, so it outlives this call; seen is captured by reference and must last until the
  // handlers are cleared.
  auto old_body = [&seen](const char* when) {
    return [&seen, when](TTarnEngine*, TTarnSession*, TTarnDatabase*, const std::string&, TTarnRecord& record) {
      record.DataSet().SetTempState(dsOldValue);
      const std::string body = record.DataSet().FieldByName("Body")->AsString();
      record.DataSet().RestoreState(dsBrowse);
      // First letter and length are enough to tell the versions apart: 1500 times 'a' is noted as
      // "a1500".
      seen.push_back(std::string(when) + " " + body.substr(0, 1) + std::to_string(body.size()));
    };
  };
  Engine().RecordEvents.AfterUpdateTrigger = old_body("after update");
  Engine().RecordEvents.BeforeDeleteTrigger = old_body("before delete");
  Engine().RecordEvents.AfterDeleteTrigger = old_body("after delete");
  // Writes 700 'b', 701 'c' and 702 'd'. Each update trigger reports the text being replaced,
  // hence a1500, b700 and c701, while the 'd' text is first seen as old by the delete triggers.
  for (int round = 0; round < 3; ++round) {
    docs->Edit();
    docs->FieldByName("Body")->SetAsString(std::string(700 + round, static_cast<char>('b' + round)));
    docs->Post();
  }
  EXPECT_EQ(EventCopies(*docs), 0) << "no copy stays open";
  EXPECT_EQ(docs->FieldByName("Body")->AsString(), std::string(702, 'd'));
  docs->Delete();
  EXPECT_EQ(seen, (std::vector<std::string>{"after update a1500", "after update b700", "after update c701",
                                            "before delete d702", "after delete d702"}));
  // The table is still open here, so the copies must have been dropped by the delete itself and
  // not by closing.
  EXPECT_EQ(EventCopies(*docs), 0);
  Engine().RecordEvents = TRecordEvents{};
  rtl::TComponent::Free(docs);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// The fixture's open table on its database: closing the database closes the
// table first (it held the engine database the close frees), and the table
// opens the database again.
TEST_F(TableEventsTest, ClosingTheDatabaseClosesItsOpenTables) {
  // SetUp left the table open; without this check the test of Active after the database closes
  // could pass for the wrong reason.
  ASSERT_TRUE(table_->Active());
  database_->Close();
  EXPECT_FALSE(table_->Active());
  table_->Open();
  EXPECT_TRUE(table_->Active());
}

}  // namespace
}  // namespace tarn
