// The dataset over a table cursor: opening, editing, BLOBs, copies on append,
// filters, ranges, searches.
#include "db/components/tarn_dataset.h"

#include "db/components/dataset_test_support.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/datetime.h"

namespace tarn::testing_support {
namespace {

using namespace data;

// Each test opens a dataset on the fixture's table, changes it through fields and dataset calls,
// and checks what comes back, often after a reopen so that the stored data is read. Expected
// failures go through MessageOf, which runs a call and returns the text of the rtl::Exception it
// threw, or "(no error)", so that one comparison checks both that it failed and why. Later tests
// switch to an index by name and exercise key buffers and ranges on it.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST_F(DataSetOverCursorTest, FieldDefinitionsFollowTheTable) {
  auto ds = NewDataSet();
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  struct Case {
    const char* name;
    TFieldType type;
    int size;
  };
  // Listed with the sizes the field objects report: 20 for the string field and 0 for the others.
  const Case cases[] = {{"ID", ftInteger, 0}, {"Name", ftString, 20}, {"Born", ftDate, 0}, {"Notes", ftMemo, 0}};
  ASSERT_EQ(ds->FieldCount(), 4);
  for (const Case& c : cases) {
    TField* f = ds->FieldByName(c.name);
    EXPECT_EQ(f->DataType(), c.type) << c.name;
    EXPECT_EQ(f->Size(), c.size) << c.name;
  }
  EXPECT_EQ(MessageOf([&] { ds->FieldByName("nope"); }), "tblA: Field 'nope' not found");
}

TEST_F(DataSetOverCursorTest, AppendEditCancelAndDeleteReachTheTable) {
  auto ds = NewDataSet();
  ds->Open();
  AddRows(*ds, {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}});
  ds->First();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Ann");
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->Next();
  EXPECT_EQ(ds->RecNo(), 2);
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Bo");
  ds->FieldByName("Born")->SetAsDateTime(rtl::EncodeDate(1990, 5, 17));
  // During an edit the old value still reads the record as it was before Edit, and the next check
  // shows that it cannot be written.
  EXPECT_EQ(ds->FieldByName("Name")->OldValue().AsString(), "Bob");
  EXPECT_EQ(MessageOf([&] { ds->SetStateFieldValue(dsOldValue, ds->FieldByName("Name"), rtl::Variant("x")); }),
            "tblA: Field 'Name' cannot be modified");
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Bob");
  ds->Edit();
  ds->FieldByName("Name")->SetAsString(std::string(30, 'z'));
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), std::string(20, 'z')) << "cut to the field size";
  // The deleted record is the second of three, so the dataset moves on to the third, "Cid".
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Cid");
  ds->Close();
  // Reopening reads the table afresh: three rows added and one deleted leave 2. The dataset is
  // then in browse mode, so the assignment below is refused.
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(MessageOf([&] { ds->FieldByName("ID")->SetAsInteger(9); }), "tblA: Table is not in edit or insert mode");
}

TEST_F(DataSetOverCursorTest, ReadOnlyCursorRefusesEdits) {
  auto ds = NewDataSet();
  ds->Open();
  AddRows(*ds, {{1, "Ann"}});
  ds->Close();
  // Set while the dataset is closed, so that the next Open creates its cursor with it.
  ds->read_only = true;
  ds->Open();
  EXPECT_FALSE(ds->CanModify());
  EXPECT_EQ(MessageOf([&] { ds->Edit(); }), "tblA: Cannot modify a read-only dataset");
}

TEST_F(DataSetOverCursorTest, BlobStreamsWriteOnlyWhileEditing) {
  auto ds = NewDataSet();
  ds->Open();
  AddRows(*ds, {{1, "Ann"}});
  TField* notes = ds->FieldByName("Notes");
  // Asking for a write stream is enough to be refused in browse mode; nothing has to be written.
  EXPECT_EQ(MessageOf([&] { ds->CreateBlobStream(notes, bmWrite); }), "tblA: Table is not in edit or insert mode");
  ds->Edit();
  {
    auto s = ds->CreateBlobStream(notes, bmReadWrite);
    s->WriteBuffer("hello", 5);
  }
  ds->Post();
  EXPECT_EQ(notes->AsString(), "hello");
  ds->Edit();
  {
    auto s = ds->CreateBlobStream(notes, bmWrite);
    EXPECT_EQ(s->Size(), 0) << "bmWrite empties the BLOB at once";
    // Seeking past the end of the empty BLOB is allowed. Writing 2 bytes at position 3 makes the
    // size 3 + 2 = 5; the test checks the two bytes written but not the content of the gap.
    s->Seek(3, rtl::soFromBeginning);
    s->WriteBuffer("xy", 2);
    EXPECT_EQ(s->Size(), 5) << "a write past the end extends";
    EXPECT_THROW(s->Seek(-1, rtl::soFromBeginning), rtl::EDatabaseError);
    // Ten back from the end of 5 bytes would be position -5, which is refused like the -1 above.
    EXPECT_THROW(s->Seek(-10, rtl::soFromEnd), rtl::EDatabaseError);
  }
  {
    // This stream opens before Post, so it shows that the change is shared within the edit and not
    // just after saving.
    auto second = ds->CreateBlobStream(notes, bmRead);
    EXPECT_EQ(second->Size(), 5) << "a second stream sees the first one's change";
  }
  ds->Post();
  const std::string stored = notes->AsString();
  EXPECT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored.substr(3), "xy");
  auto reader = ds->CreateBlobStream(notes, bmRead);
  char buf[8] = {};
  // A read past the end is cut short: 8 bytes asked for, 5 returned.
  EXPECT_EQ(reader->Read(buf, 8), 5);
}

TEST_F(DataSetOverCursorTest, CopyOnAppendCopiesTheCurrentRecordAndItsBlobs) {
  auto ds = NewDataSet();
  ds->SetCopyOnAppend(true);
  ds->Open();
  // The table is still empty, so the first append has nothing to copy although the option is on.
  ds->Append();
  EXPECT_TRUE(ds->FieldByName("Name")->IsNull()) << "no current record: defaults";
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->FieldByName("Name")->SetAsString("Ann");
  ds->FieldByName("Notes")->SetAsString("memo text");
  ds->Post();
  ds->Append();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Ann");
  EXPECT_EQ(ds->FieldByName("Notes")->AsString(), "memo text");
  ds->FieldByName("ID")->SetAsInteger(2);
  ds->Post();
  ds->First();
  // The original's memo is changed after the copy was posted. If both records referred to one
  // BLOB, the copy would show "changed" too.
  ds->Edit();
  ds->FieldByName("Notes")->SetAsString("changed");
  ds->Post();
  ds->Last();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(ds->FieldByName("Notes")->AsString(), "memo text") << "the copy has a BLOB of its own";
  ds->SetCopyOnAppend(false);
  ds->Append();
  EXPECT_TRUE(ds->FieldByName("Name")->IsNull());
  ds->Cancel();
}

TEST_F(DataSetOverCursorTest, RecordWithoutBlobDoesNotShareTheBlobOfTheRecordPostedBefore) {
  auto ds = NewDataSet();
  ds->Open();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->FieldByName("Notes")->SetAsString(std::string(2000, 'n'));
  ds->Post();
  // This row is posted right after one with a memo and sets none itself, so a BLOB reference left
  // over from the earlier record would show up in it.
  AddRows(*ds, {{2, "Bob"}});
  EXPECT_TRUE(ds->FieldByName("Notes")->IsNull());
  // Deletes Bob's row, the current one. Had it shared the memo of record 1, this would free the
  // blocks that the last check reads.
  ds->Delete();
  ds->Close();
  ds->Open();
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("Notes")->AsString(), std::string(2000, 'n')) << "its blocks were not freed with the other record";
}

TEST_F(DataSetOverCursorTest, FilterCountsAndFindHonourTheFilterText) {
  auto ds = NewDataSet();
  ds->Open();
  for (int i = 1; i <= 10; ++i) AddRows(*ds, {{i, "N" + std::to_string(i)}});
  ds->SetFilterText("ID <= 3");
  EXPECT_EQ(ds->RecordCount(), 10) << "not filtered yet";
  ds->SetFiltered(true);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(ds->RecordCount(), 3);
  // With this switch off, RecordCount gives all 10 rows although the filter still lets just 3
  // through.
  ds->filter_record_counts = false;
  EXPECT_EQ(ds->RecordCount(), 10);
  EXPECT_TRUE(ds->IsSequencedNow());
  ds->filter_record_counts = true;
  ds->SetFiltered(false);
  // Filtered is off here, so the find calls alone use the expression: 9 and 10 match, and the next
  // search finds nothing.
  ds->SetFilterText("ID > 8");
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 9);
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Filtered());
  EXPECT_EQ(ds->RecordCount(), 10);
  int calls = 0;
  ds->SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    ++calls;
    accept = d->FieldByName("ID")->AsInteger() % 2 == 0;
  });
  // Clearing the expression leaves the handler as the sole judge. It accepts even IDs, so the
  // first visible record is 2.
  ds->SetFilterText("");
  ds->SetFiltered(true);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_GT(calls, 0);
}

TEST_F(DataSetOverCursorTest, LocateAndLookup) {
  auto ds = NewDataSet();
  ds->Open();
  AddRows(*ds, {{1, "Anna"}, {2, "Bertil"}, {3, "Carla"}});
  struct Case {
    const char* value;
    TLocateOptions options;
    int id;  // 0: not found
  };
  // A value must match in full and in case unless an option relaxes it, so "Bert" finds "Bertil"
  // only with loPartialKey, and "bert" needs both options.
  const Case cases[] = {{"Carla", {}, 3},
                        {"carla", {}, 0},
                        {"carla", {loCaseInsensitive}, 3},
                        {"Bert", {}, 0},
                        {"Bert", {loPartialKey}, 2},
                        {"bert", {loPartialKey, loCaseInsensitive}, 2},
                        {"Zed", {loPartialKey}, 0}};
  for (const Case& c : cases) {
    // Starts each case from the same record, so that a match left over from the previous case
    // cannot hide a failure.
    ds->First();
    const bool found = ds->Locate("Name", rtl::Variant(c.value), c.options);
    EXPECT_EQ(found, c.id != 0) << c.value;
    if (found) {
      EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), c.id) << c.value;
    }
  }
  // Several fields take an array with one value for each, in the order of the names.
  EXPECT_TRUE(ds->Locate("ID;Name", rtl::VarArrayOf({rtl::Variant(2), rtl::Variant("Bertil")}), {}));
  EXPECT_EQ(MessageOf([&] { ds->Locate("Notes", rtl::Variant("x"), {}); }),
            "tblA: Blob field 'Notes' not allowed in locate or lookup");
  EXPECT_EQ(MessageOf([&] { ds->Locate("", rtl::Variant("x"), {}); }), "tblA: No fields specified for locate");
  ds->First();
  EXPECT_EQ(ds->Lookup("ID", rtl::Variant(3), "Name").AsString(), "Carla");
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1) << "Lookup leaves the current record";
  EXPECT_TRUE(ds->Lookup("ID", rtl::Variant(9), "Name").IsNull());
}

TEST_F(DataSetOverCursorTest, KeysAndRangesOnTheActiveIndex) {
  auto ds = NewDataSet();
  ds->Open();
  AddRows(*ds, {{1, "Cid"}, {2, "Ann"}, {3, "Bob"}, {4, "Dan"}});
  // By name the rows run Ann, Bob, Cid, Dan, which is the order the range below depends on.
  ds->SwitchIndex("ByName");
  EXPECT_EQ(ds->IndexFieldCount(), 1);
  EXPECT_TRUE(ds->GetIsIndexField(ds->FieldByName("Name")));
  ds->First();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Ann");
  ds->EditKeyBuffer(TTarnDataSet::kiRangeStart, true);
  ds->FieldByName("Name")->SetAsString("Bob");
  // During key entry a field outside the active index is refused, since it could have no effect on
  // the key.
  EXPECT_EQ(MessageOf([&] { ds->FieldByName("ID")->SetAsInteger(1); }),
            "tblA: Field 'ID' is not in the current index");
  ds->Post();
  EXPECT_TRUE(ds->KeyAssigned(TTarnDataSet::kiRangeStart));
  ds->EditKeyBuffer(TTarnDataSet::kiRangeEnd, true);
  ds->FieldByName("Name")->SetAsString("Cid");
  ds->Post();
  EXPECT_TRUE(ds->ApplyKeyRange());
  EXPECT_FALSE(ds->ApplyKeyRange()) << "the same range does not call the cursor again";
  ds->First();
  // Both ends belong to the range: Bob and Cid are counted, Ann and Dan are not.
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Bob");
  // With clear false the posted key "Cid" is the starting point, and it is what Cancel must bring
  // back instead of "Zed".
  ds->EditKeyBuffer(TTarnDataSet::kiRangeEnd, false);
  ds->FieldByName("Name")->SetAsString("Zed");
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_FALSE(ds->ApplyKeyRange()) << "Cancel restored the key buffer";
  EXPECT_TRUE(ds->CancelKeyRange());
  ds->First();
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->SetKeyValues(TTarnDataSet::kiLookup, {rtl::Variant("Dan")});
  EXPECT_EQ(ds->KeyFieldCount(TTarnDataSet::kiLookup), 1);
  // The index has one field, at position 0, so position 1 is already out of range.
  EXPECT_EQ(MessageOf([&] { ds->GetIndexField(1); }), "tblA: Field index out of range");
}

TEST_F(DataSetOverCursorTest, KeyValuesMayCoverTheLeadingIndexFieldsOnly) {
  auto ds = NewDataSet();
  ds->Open();
  AddRows(*ds, {{1, "Cid"}, {2, "Bob"}, {3, "Ann"}});
  ds->SwitchIndex("ByNameBorn");
  ASSERT_EQ(ds->IndexFieldCount(), 2);
  // One value for an index on two fields: the key counts one field, and the second takes no part
  // in the search.
  ds->SetKeyValues(TTarnDataSet::kiLookup, {rtl::Variant("Bob")});
  ASSERT_EQ(ds->KeyFieldCount(TTarnDataSet::kiLookup), 1);
  EXPECT_TRUE(ds->KeyAssigned(TTarnDataSet::kiLookup));
  std::vector<uint8_t> found(ds->Cursor()->GetRecordSize());
  // Uses the key record directly on the cursor with the field count from SetKeyValues. Born is
  // empty in the key, so the match rests on the name alone.
  ASSERT_TRUE(ds->Cursor()->Find(ds->KeyRecord(TTarnDataSet::kiLookup), found.data(),
                                 {.FieldCount = ds->KeyFieldCount(TTarnDataSet::kiLookup)}));
  int32_t id = 0;
  // Reads the ID from the buffer that Find filled, as the dataset's own current record was not
  // moved.
  ds->Cursor()->GetFieldValue(kID, found.data(), &id);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(ds->State(), dsBrowse) << "the key was entered in a temporary state";
}

}  // namespace
}  // namespace tarn::testing_support
