// Conformance of the dataset state machine on an in-memory cursor.
#include "platform/data/dataset.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/data/fake_dataset_test_support.h"
#include "platform/data/field_classes.h"

namespace data {
namespace {

using testing::FakeDataSet;

// Drives a small dataset through opening, moving, editing, posting, cancelling, deleting and
// resyncing, and checks its state, current record and stored rows after the steps. The fixture
// loads the rows Ann, Bob and Cid but leaves the dataset closed, so a test opens it after setting
// up whatever must exist first, such as persistent fields or failure flags. Tests work through the
// dataset's public calls and alter the store directly to imitate outside changes. Each test gets a
// fresh fixture, so rows and event handlers do not carry over.
class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest() : ds(nullptr, {{"Name", ftString, 20, false}, {"City", ftString, 10, false}}) {
    ds.SetName("tblA");
    ds.AddRow({"Ann", "Oslo"});
    ds.AddRow({"Bob", "Rome"});
    ds.AddRow({"Cid", "Kiev"});
  }
  std::string Name() { return ds.FieldByName("Name")->AsString(); }
  template <class F>
  std::string ErrorOf(F f) {
    // Only rtl::Exception is turned into text; an exception of another type passes through and
    // fails the test.
    try {
      f();
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return "(no error)";
  }
  FakeDataSet ds;
};

TEST_F(DataSetTest, OpenLandsOnTheFirstRecord) {
  ds.Open();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Name(), "Ann");
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.FieldCount(), 2);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0) << "default fields go with the cursor";
}

TEST_F(DataSetTest, FailedOpenLeavesTheDatasetInactiveAndTheCursorClosed) {
  struct Case {
    bool fail_open, fail_read;
  };
  // The first case fails before the cursor counts as open. The second fails on reading a record,
  // when cursor and default fields already exist, so the dataset has to undo a finished
  // InternalOpen.
  for (Case c : {Case{true, false}, Case{false, true}}) {
    ds.fail_open = c.fail_open;
    ds.fail_first_read = c.fail_read;
    EXPECT_THROW(ds.Open(), rtl::EDatabaseError);
    EXPECT_EQ(ds.State(), dsInactive);
    EXPECT_FALSE(ds.Active());
    EXPECT_FALSE(ds.cursor_open);
    EXPECT_EQ(ds.FieldCount(), 0);
  }
  // The same object must open normally once the failures are off, which shows that the failed
  // attempts left nothing behind.
  ds.fail_open = ds.fail_first_read = false;
  ds.Open();
  EXPECT_EQ(Name(), "Ann");
}

TEST_F(DataSetTest, NavigationStopsAtTheEndsAndKeepsTheLastRecord) {
  ds.Open();
  // The result is the distance really moved: from Ann only two records follow, so 5 becomes 2. Eof
  // is set while Cid stays current.
  EXPECT_EQ(ds.MoveBy(5), 2);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Name(), "Cid");
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(Name(), "Bob");
  ds.Last();
  EXPECT_EQ(Name(), "Cid");
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.MoveBy(-9), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Name(), "Ann");
  ds.Next();
  ds.First();
  EXPECT_EQ(Name(), "Ann");
  int scrolled = 0;
  // Attached only now, so the earlier moves are not counted; the jump from Ann to Cid gives the
  // single scroll.
  ds.AfterScroll = [&](TDataSet*) { ++scrolled; };
  ds.Last();
  ds.Next();  // at the end: no move, no scroll events
  EXPECT_EQ(scrolled, 1);
}

TEST_F(DataSetTest, SecondAppendPostsTheFirstAndAnUntouchedOneIsDropped) {
  ds.Open();
  ds.Append();
  ds.FieldByName("Name")->SetAsString("Dan");
  ds.Append();
  EXPECT_EQ(ds.State(), dsInsert);
  // Three loaded rows plus Dan make four; the record of the second Append is not in the store
  // until it is posted.
  ASSERT_EQ(ds.rows.size(), 4u);
  ds.Append();  // the second was not modified: cancelled, not posted
  EXPECT_EQ(ds.rows.size(), 4u);
  ds.FieldByName("Name")->SetAsString("Eve");
  ds.First();  // a move posts too
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.rows.size(), 5u);
  ds.Last();
  EXPECT_EQ(Name(), "Eve");
}

TEST_F(DataSetTest, CancelRestoresTheRecordAndOldValueShowsIt) {
  ds.Open();
  ds.Next();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Zed");
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(Name(), "Zed");
  // The old value comes from the copy taken when the edit began, which the fake reads in state
  // dsOldValue; the edited buffer keeps Zed.
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "Bob");
  EXPECT_EQ(ds.State(), dsEdit) << "reading OldValue restores the state";
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Name(), "Bob");
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Zed");
  ds.Post();
  EXPECT_EQ(Name(), "Zed");
  // Posting an edit replaces the row's image in place, so the record keeps its position.
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(DataSetTest, CancelOfAnInsertReturnsToTheRecordBefore) {
  ds.Open();
  ds.Next();
  ds.Insert();
  EXPECT_TRUE(ds.FieldByName("Name")->IsNull());
  ds.FieldByName("Name")->SetAsString("New");
  ds.Cancel();
  EXPECT_EQ(Name(), "Bob");
  EXPECT_EQ(ds.rows.size(), 3u);
}

TEST_F(DataSetTest, MessagesOfRefusedOperations) {
  FakeDataSet empty(nullptr, {{"Name", ftString, 20, true}});
  empty.SetName("tblA");
  empty.Open();
  EXPECT_EQ(ErrorOf([&] { empty.Delete(); }), "tblA: Cannot perform this operation on an empty dataset");
  EXPECT_EQ(ErrorOf([&] { empty.FieldByName("nope"); }), "tblA: Field 'nope' not found");
  empty.Edit();  // an empty dataset edits by inserting
  EXPECT_EQ(empty.State(), dsInsert);
  // The field is required, so Post must refuse the null. The dataset stays in dsInsert, where the
  // value could still be supplied or the insert cancelled.
  empty.FieldByName("Name")->Clear();
  EXPECT_EQ(ErrorOf([&] { empty.Post(); }), "Field 'Name' must have a value");
  EXPECT_EQ(empty.State(), dsInsert);
  empty.Cancel();
  EXPECT_TRUE(empty.IsEmpty());
  empty.read_only = true;
  EXPECT_EQ(ErrorOf([&] { empty.Append(); }), "tblA: Cannot modify a read-only dataset");
  ds.Open();
  ds.read_only = true;
  EXPECT_EQ(ErrorOf([&] { ds.Edit(); }), "tblA: Cannot modify a read-only dataset");
  // The refused Edit left the dataset browsing, and a field write needs an edit or insert state.
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("Name")->SetAsString("x"); }), "tblA: Dataset not in edit or insert mode");
  ds.Close();
  EXPECT_EQ(ErrorOf([&] { ds.RecordCount(); }), "tblA: Cannot perform this operation on a closed dataset");
}

TEST_F(DataSetTest, ResyncAfterTheCurrentRecordVanished) {
  ds.Open();
  ds.Next();
  // The index is a zero-based position in the store. Later rows move up, so after Bob is removed
  // index 1 means Cid.
  ds.RemoveRowExternally(1);  // Bob goes
  ds.Resync({});
  EXPECT_EQ(Name(), "Cid") << "the next record takes its place";
  ds.RemoveRowExternally(1);  // Cid, the last, goes
  ds.Refresh();
  EXPECT_EQ(Name(), "Ann") << "without a next record the prior one";
  ds.RemoveRowExternally(0);
  ds.Resync({});
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
}

TEST_F(DataSetTest, ExactResyncOfAVanishedRecordFails) {
  ds.Open();
  ds.RemoveRowExternally(0);
  // Bob and Cid are still there, but rmExact rules out settling on a neighbour.
  EXPECT_THROW(ds.Resync({rmExact}), rtl::EDatabaseError);
}

TEST_F(DataSetTest, DeleteMovesToTheNextRecord) {
  ds.Open();
  ds.Next();
  ds.Delete();
  EXPECT_EQ(Name(), "Cid");
  // Cid is the last row by now, so the dataset falls back to the prior one, Ann.
  ds.Delete();
  EXPECT_EQ(Name(), "Ann");
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(DataSetTest, EventsRunInTheFrameworkOrder) {
  ds.Open();
  // The handlers write into the fake's own trace, so events and internal hooks end up in one list
  // and their relative order can be compared.
  std::vector<std::string>& t = ds.trace;
  auto on = [&](const char* name) { return [&t, name](TDataSet*) { t.emplace_back(name); }; };
  ds.BeforeInsert = on("BeforeInsert");
  ds.AfterInsert = on("AfterInsert");
  ds.BeforeScroll = on("BeforeScroll");
  ds.AfterScroll = on("AfterScroll");
  ds.BeforePost = on("BeforePost");
  ds.AfterPost = on("AfterPost");
  ds.OnNewRecord = [&](TDataSet* d) {
    t.emplace_back("OnNewRecord");
    d->FieldByName("City")->SetAsString("Lima");
  };
  // Switched on after Open, so InternalOpen does not appear in the expected list.
  ds.tracing = true;
  ds.Append();
  ds.FieldByName("Name")->SetAsString("Dan");
  ds.Post();
  EXPECT_EQ(t, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "DoOnNewRecord", "OnNewRecord",
                                         "AfterInsert", "AfterScroll", "BeforePost", "InternalPost", "AfterPost"}));
  EXPECT_EQ(ds.FieldByName("City")->AsString(), "Lima");
  EXPECT_EQ(Name(), "Dan");
}

TEST_F(DataSetTest, ErrorHandlersRetryAbortOrFail) {
  struct Case {
    TDataAction action;
    int failures;
    bool posted;
    bool aborts;
  };
  // With daRetry the handler runs twice and the third attempt stores the row. Abort and fail end
  // after one call, differing in the exception that reaches the caller; both keep the edit
  // pending.
  for (Case c : {Case{daRetry, 2, true, false}, Case{daAbort, 1, false, true}, Case{daFail, 1, false, false}}) {
    ds.Open();
    int calls = 0;
    // The handler holds references to this pass's calls and c, so it is assigned anew on each
    // pass.
    ds.OnPostError = [&](TDataSet*, rtl::EDatabaseError& e, TDataAction& action) {
      EXPECT_EQ(e.Message(), "tblA: post failed");
      ++calls;
      action = c.action;
    };
    ds.post_failures = c.failures;
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("New");
    if (c.posted) {
      ds.Post();
      EXPECT_EQ(Name(), "New");
    } else if (c.aborts) {
      EXPECT_THROW(ds.Post(), rtl::EAbort);
      EXPECT_EQ(ds.State(), dsEdit);
    } else {
      EXPECT_THROW(ds.Post(), rtl::EDatabaseError);
      EXPECT_EQ(ds.State(), dsEdit);
    }
    EXPECT_EQ(calls, c.failures);
    ds.Close();
  }
}

TEST_F(DataSetTest, BookmarksReturnToARecord) {
  ds.Open();
  ds.Next();
  TBookmark bob = ds.GetBookmark();
  ASSERT_EQ(bob.size(), 4u);
  ds.Last();
  TBookmark cid = ds.GetBookmark();
  ds.GotoBookmark(bob);
  EXPECT_EQ(Name(), "Bob");
  // Order follows the position in the store: Bob at index 1 comes before Cid at index 2.
  EXPECT_LT(ds.CompareBookmarks(bob, cid), 0);
  EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
  // An empty bookmark sorts after a filled one, and two empty ones are equal.
  EXPECT_EQ(ds.CompareBookmarks(bob, {}), -1);
  EXPECT_EQ(ds.CompareBookmarks({}, bob), 1);
  EXPECT_TRUE(ds.BookmarkValid(cid));
  // GotoBookmark made Bob current, so this removes Bob's row and his id can no longer be found.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(bob));
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedForEachRecord) {
  // Fields created before Open are persistent, so the fake's InternalOpen skips CreateFields and
  // binds these two.
  auto* name = new TStringField(&ds);
  name->SetFieldName("Name");
  name->SetDataSet(&ds);
  auto* shout = new TStringField(&ds);
  shout->SetFieldName("Shout");
  shout->SetFieldKind(fkCalculated);
  shout->SetDataSet(&ds);
  // Runs while the dataset is in dsCalcFields, where the fake accepts writes to calculated fields
  // but refuses them for data fields such as Name.
  ds.OnCalcFields = [&](TDataSet*) { shout->SetAsString(name->AsString() + "!"); };
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 2) << "persistent fields: no default fields";
  EXPECT_EQ(shout->AsString(), "Ann!");
  ds.Next();
  EXPECT_EQ(shout->AsString(), "Bob!");
  ds.Edit();
  name->SetAsString("Bo");
  EXPECT_EQ(shout->AsString(), "Bo!") << "a data field change recomputes";
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 2) << "persistent fields stay";
}

TEST_F(DataSetTest, ValidationSeesTheNewValueAndCanRefuseIt) {
  ds.Open();
  TField* name = ds.FieldByName("Name");
  std::string seen;
  name->OnValidate = [&](TField* f) {
    seen = f->AsString();
    if (seen == "bad") throw rtl::EDatabaseError("refused");
  };
  ds.Edit();
  name->SetAsString("good");
  EXPECT_EQ(seen, "good");
  EXPECT_THROW(name->SetAsString("bad"), rtl::EDatabaseError);
  // Validation runs before the record buffer is written, so the refused value leaves the earlier
  // one in place.
  EXPECT_EQ(name->AsString(), "good");
}

}  // namespace
}  // namespace data
