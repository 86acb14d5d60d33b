/*
 * Runs the maintenance operations of a table component on small tables and checks the records left
 * behind as well as what the events reported. Create builds a filled, closed table, Listen directs
 * its events into a TSeen, and Rows, HasIndex and RequestOf read the result back. The first test
 * takes a list of cases through those steps, each on a table of its own. The remaining tests cover
 * refusals and operations on a table that is already open, where the table must stay open and keep
 * its place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "db/table/alter_request_test_support.h"
#include "db/table/data_cursor.h"
#include "db/table/table_alter.h"
#include "platform/data/field.h"
#include "platform/rtl/exception.h"

namespace tarn {
namespace {

using namespace data;

// What the events of one operation saw.
struct TSeen {
  // Filled by the plain and the stepped progress events alike, so the last entry is the final
  // report whichever kind an operation uses.
  std::vector<int> progress;
  std::vector<std::string> steps;
  std::vector<std::string> log;
  std::vector<std::pair<TDataLossCause, std::string>> lost;
};

class TableMaintenanceTest : public WorkTablesTest {
 public:
  // Does not create the table on disk, so it also serves to read a table that CopyTable has made.
  TTarnTable* Table(const std::string& name) {
    return WorkTable("tbl" + name, name);
  }
  // A table of ID, Name and Notes (memo) with three records, two of one name.
  TTarnTable* Create(const std::string& name) {
    TTarnTable* t = Table(name);
    const std::vector<std::tuple<std::string, TFieldType, int>> fields = {
        {"ID", ftInteger, 0}, {"Name", ftString, 30}, {"Notes", ftMemo, 0}};
    for (const auto& [field, type, size] : fields) {
      TFieldDefValues v;
      v.Name = field;
      v.DataType = type;
      v.Size = size;
      t->FieldDefs().Add(v);
    }
    t->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    t->CreateTable();
    t->Open();
    // The records go in as 3, 1, 2, so reading them back as 1, 2, 3 shows that the primary index
    // orders them and not the order of insertion.
    for (const auto& [id, who, notes] : std::vector<std::tuple<int, std::string, std::string>>{
             {3, "Cole", "third"}, {1, "Avery", "first"}, {2, "Cole", ""}}) {
      t->Append();
      t->FieldByName("ID")->SetAsInteger(id);
      t->FieldByName("Name")->SetAsString(who);
      // Record 2 never has its memo assigned; it reads back as empty text.
      if (!notes.empty()) t->FieldByName("Notes")->SetAsString(notes);
      t->Post();
    }
    // Handed back closed, because verify, repair, upgrade, optimize and alter refuse an open
    // table.
    t->Close();
    return t;
  }
  // Every event of the table recorded into seen.
  static void Listen(TTarnTable& t, TSeen& seen) {
    // The handlers keep a reference to seen, so it must outlive them or the events must be cleared
    // first.
    auto percent = [&seen](TDataSet* sender, std::uint16_t p) {
      EXPECT_NE(sender, nullptr);
      seen.progress.push_back(p);
    };
    auto stepped = [&seen](TDataSet*, const std::string& step, std::uint16_t p) {
      seen.steps.push_back(step);
      seen.progress.push_back(p);
    };
    auto log = [&seen](TDataSet*, const std::string& line) { seen.log.push_back(line); };
    TTarnDataSetEvents& e = t.Events;
    e.OnVerifyProgress = e.OnRepairProgress = e.OnUpgradeProgress = stepped;
    e.OnVerifyLog = e.OnRepairLog = e.OnUpgradeLog = log;
    e.OnIndexProgress = e.OnOptimizeProgress = e.OnAlterProgress = e.OnCopyProgress = percent;
    e.OnDataLost = [&seen](TDataSet*, TDataLossCause cause, const std::string& context, bool& go_on, bool&) {
      seen.lost.emplace_back(cause, context);
      // Allows the operation to continue past the loss. Dropping a field depends on this, since a
      // loss that nobody accepts fails the operation.
      go_on = true;
    };
  }
  // "ID:Name:Notes" of every record in the order of the index given.
  static std::vector<std::string> Rows(TTarnTable& t, const std::string& index = {}) {
    // The index is chosen before opening and reset at the end, so the next call starts from the
    // default order again. The table is left closed.
    t.SetIndexName(index);
    t.Open();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row = t.FieldByName("ID")->AsString() + ":" + t.FieldByName("Name")->AsString();
      // FindField gives null for a field the table no longer has, and the row then has two parts:
      // "1:Avery" in place of "1:Avery:first".
      if (TField* notes = t.FindField("Notes")) row += ":" + notes->AsString();
      rows.push_back(row);
    }
    t.Close();
    t.SetIndexName({});
    return rows;
  }
  // The table's own definitions and settings, read through an open table.
  static TAlterTableRequest RequestOf(TTarnTable& t) {
    // The definitions are read from the cursor, which needs the table open; it is closed again
    // because AlterTable requires that.
    t.Open();
    TAlterTableRequest r = testing_support::AlterRequestOf(*t.Cursor());
    t.Close();
    return r;
  }
  static bool HasIndex(TTarnTable& t, const std::string& name) {
    // AddIndex and DeleteIndex mark the definitions as out of date, so they are brought up to date
    // before the search.
    t.UpdateIndexDefs();
    for (int i = 0; i < t.IndexDefs().Count(); ++i)
      if (t.IndexDefs().Items(i)->Name() == name) return true;
    return false;
  }

};

const std::vector<std::string> kByID = {"1:Avery:first", "2:Cole:", "3:Cole:third"};

// One operation with its expectations. run performs it and checks its return value; check looks at
// the table and the recorded events afterwards.
struct TMaintenanceCase {
  std::string name;
  std::function<void(TableMaintenanceTest&, TTarnTable&)> run;
  // Whether the operation reports progress (then the last report is 100).
  bool reports_progress;
  std::function<void(TableMaintenanceTest&, TTarnTable&, const TSeen&)> check;
};

TEST_F(TableMaintenanceTest, EachOperationDoesWhatItSaysAndReportsToTheEnd) {
  const std::vector<TMaintenanceCase> cases = {
      {"verify", [](TableMaintenanceTest&, TTarnTable& t) { EXPECT_TRUE(t.VerifyTable()); }, true,
       [](TableMaintenanceTest& f, TTarnTable& t, const TSeen& seen) {
         EXPECT_FALSE(seen.steps.empty());
         EXPECT_EQ(f.Rows(t), kByID);
       }},
      {"repair",
       [](TableMaintenanceTest&, TTarnTable& t) {
         TTableRepairParams p;
         p.ForceIndexRebuild = true;
         EXPECT_TRUE(t.RepairTable(p));
       },
       true,
       [](TableMaintenanceTest& f, TTarnTable& t, const TSeen& seen) {
         EXPECT_FALSE(seen.steps.empty());
         EXPECT_FALSE(seen.log.empty());
         EXPECT_EQ(f.Rows(t), kByID);
       }},
      {"upgrade of a current table", [](TableMaintenanceTest&, TTarnTable& t) { t.UpgradeTable(); }, false,
       [](TableMaintenanceTest& f, TTarnTable& t, const TSeen& seen) {
         EXPECT_FALSE(seen.log.empty());  // told that nothing needed doing
         EXPECT_EQ(f.Rows(t), kByID);
       }},
      {"optimize",
       [](TableMaintenanceTest&, TTarnTable& t) {
         TTableOptimizeParams p;
         p.NoBackup = true;
         // The result is the number of records, and Create wrote three.
         EXPECT_EQ(t.OptimizeTable(p), 3);
       },
       true, [](TableMaintenanceTest& f, TTarnTable& t, const TSeen&) { EXPECT_EQ(f.Rows(t), kByID); }},
      {"add index",
       [](TableMaintenanceTest&, TTarnTable& t) { t.AddIndex("ByName", "Name;ID", {ixDescending}, {}); }, true,
       [](TableMaintenanceTest& f, TTarnTable& t, const TSeen&) {
         EXPECT_TRUE(f.HasIndex(t, "ByName"));
         // Descending without named fields applies to both key fields: Cole comes before Avery,
         // and within Cole ID 3 comes before 2.
         EXPECT_EQ(f.Rows(t, "ByName"), (std::vector<std::string>{"3:Cole:third", "2:Cole:", "1:Avery:first"}));
       }},
      {"delete index",
       [](TableMaintenanceTest&, TTarnTable& t) {
         // Adding the index reports progress as well, so the reports seen in this case do not come
         // from the deletion alone.
         t.AddIndex("ByName", "Name", {}, {});
         t.DeleteIndex("ByName");
       },
       false, [](TableMaintenanceTest& f, TTarnTable& t, const TSeen&) { EXPECT_FALSE(f.HasIndex(t, "ByName")); }},
      {"alter drops a field",
       [](TableMaintenanceTest& f, TTarnTable& t) {
         TAlterTableRequest r = f.RequestOf(t);
         // Starting from the table's present definitions and removing one makes the dropped field
         // the only change asked for.
         r.Fields.pop_back();  // Notes
         t.AlterTable(r);
       },
       true,
       [](TableMaintenanceTest& f, TTarnTable& t, const TSeen& seen) {
         ASSERT_FALSE(seen.lost.empty());
         EXPECT_EQ(seen.lost.front().first, dlFieldDeletion);
         EXPECT_EQ(f.Rows(t), (std::vector<std::string>{"1:Avery", "2:Cole", "3:Cole"}));
       }},
      {"copy", [](TableMaintenanceTest&, TTarnTable& t) { t.CopyTable({"", "Copy", true}); }, true,
       [](TableMaintenanceTest& f, TTarnTable&, const TSeen&) { EXPECT_EQ(f.Rows(*f.Table("Copy")), kByID); }},
  };
  for (const TMaintenanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the list gives the tables the names T_0 to T_7, so no case meets what
    // another left behind.
    TTarnTable* t = Create("T_" + std::to_string(&c - cases.data()));
    TSeen seen;
    Listen(*t, seen);
    c.run(*this, *t);
    if (c.reports_progress) {
      ASSERT_FALSE(seen.progress.empty());
      EXPECT_EQ(seen.progress.back(), 100);
    }
    c.check(*this, *t, seen);
    // No handler stays behind on the cursor: events cleared, the table still opens and reads.
    t->Events = {};
    // seen ends with this round of the loop, so opening must not reach a handler that still refers
    // to it.
    EXPECT_NO_THROW(t->Open());
    t->Close();
  }
}

TEST_F(TableMaintenanceTest, WholeTableOperationsNeedTheTableClosed) {
  TTarnTable* t = Create("T");
  t->Open();
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"verify", [t] { t->VerifyTable(); }},
      {"repair", [t] { t->RepairTable(); }},
      {"upgrade", [t] { t->UpgradeTable(); }},
      {"optimize", [t] { t->OptimizeTable(); }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const rtl::EDatabaseError& e) {
      // The text is checked too, because EDatabaseError alone could come from some other failure.
      EXPECT_NE(e.Message().find("Cannot perform this operation on an open dataset"), std::string::npos)
          << e.Message();
    }
  }
  // The refusal comes before a cursor is taken, so the table stays as it was.
  EXPECT_TRUE(t->Active());
}

TEST_F(TableMaintenanceTest, IndexOnUnknownFieldOrViolatedKeyIsRefusedAndNotAdded) {
  TTarnTable* t = Create("T");
  try {
    // The name is looked up in the table first, and an unknown one raises the error before an
    // index is begun.
    t->AddIndex("ByNope", "Nope", {}, {});
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_INVALIDFIELDNAME);
  }
  // Two records share a name: without a data-lost handler a unique index fails.
  EXPECT_THROW(t->AddIndex("UniqueName", "Name", {ixUnique}, {}), ETarnEngineError);
  EXPECT_FALSE(HasIndex(*t, "ByNope"));
  EXPECT_FALSE(HasIndex(*t, "UniqueName"));
  EXPECT_EQ(Rows(*t), kByID);
}

TEST_F(TableMaintenanceTest, IndexAddOnTheOpenExclusiveTableKeepsItOpen) {
  TTarnTable* t = Create("T");
  // Set before opening, so that the open table itself holds the exclusive access under which the
  // index is added.
  t->SetExclusive(true);
  t->Open();
  t->AddIndex("ByName", "Name", {}, {});
  EXPECT_TRUE(t->Active());
  EXPECT_TRUE(HasIndex(*t, "ByName"));
  t->SetIndexName("ByName");
  t->First();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Avery");
}

TEST_F(TableMaintenanceTest, OperationsOnTheOpenTableKeepItsCurrentRecord) {
  const std::vector<std::pair<std::string, std::function<void(TTarnTable&)>>> operations = {
      {"copy", [](TTarnTable& t) { t.CopyTable({"", "Copy", false}); }},
      {"add index", [](TTarnTable& t) { t.AddIndex("ByName", "Name", {}, {}); }},
      {"delete index",
       [](TTarnTable& t) {
         t.AddIndex("ByName", "Name", {}, {});
         t.DeleteIndex("ByName");
       }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    // Three letters of the operation's name keep the tables apart: T_cop, T_add and T_del.
    TTarnTable* t = Create("T_" + name.substr(0, 3));
    t->SetExclusive(true);
    t->Open();
    // Moves to the middle record, so a jump to either end during the operation would be noticed.
    t->First();
    t->Next();
    ASSERT_EQ(t->FieldByName("ID")->AsInteger(), 2);
    run(*t);
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);
    // Moving on to 3 shows that the cursor's position was restored, and not just the field values
    // on display.
    t->Next();
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
    t->Close();
  }
}

}  // namespace
}  // namespace tarn
