// Creating tables through the cursor: definitions are refused with their
// codes before any file exists; a created table opens, takes records and can
// be emptied, renamed and deleted.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "db/table/cursor_test_support.h"
#include "db/table/index_file.h"
#include "db/table/text_index_param_pages.h"
#include "platform/os/write_fault.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// Tests build a definition in memory, hand it to a cursor's CreateTable through Create, and
// compare the returned code with the files on disk. Basic supplies a valid two-field definition
// that a test then alters, so that a refusal can be put down to the alteration. Create keeps its
// cursor in its own scope, so the cursor is gone before the files are looked at, and later steps
// work through new cursors. The last test repeats a create in forked children, each armed to die
// at a different write, and inspects the directory afterwards.
class CursorCreateTest : public TableFilesTest {
 public:
  // Indexes is addressed by slot: 0 is the primary index, 1 to Secondary the secondary ones and 31
  // the full-text one. Filling a slot between 1 and 30 has no effect on the checks unless
  // Secondary is raised to reach it.
  struct TDef {
    TTableCreateOptions Options;
    std::vector<TFieldDescriptor> Fields;
    int Secondary = 0;
    std::vector<TIndexDescriptor> Indexes = std::vector<TIndexDescriptor>(32);
  };
  static TDef Basic() {
    TDef d;
    d.Options.IndexPageSize = 1024;
    d.Fields = {MakeField(1, "ID", T::Integer), MakeField(2, "Name", T::String, 0, 20)};
    return d;
  }
  // Gives back the error code, 0 for success, instead of letting the error out, so refusals and
  // successes are compared the same way.
  uint16_t Create(const TDef& d, const std::string& name = "T") {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.Exclusive = true;
    return ErrorOf([&] { c.CreateTable(d.Options, d.Fields, d.Secondary, d.Indexes); });
  }
  bool Exists(const std::string& file) const { return std::filesystem::exists(Path(file)); }
  // A string field whose key part (has-value byte included) takes n bytes.
  static TFieldDescriptor StringOfKeyBytes(int16_t number, const std::string& name, uint32_t n) {
    // The sizes are tried in turn because GetFieldKeySize alone decides how many key bytes a
    // declared size takes. The 1 added is the has-value byte, which KeyFieldBytes adds as well.
    for (uint16_t size = 1; size <= 512; ++size) {
      TFieldDescriptor f = MakeField(number, name, T::String, 0, size);
      if (GetFieldKeySize(f) + 1u == n) return f;
    }
    // The failure is recorded without ending the test, so a usable one-character field still has
    // to be returned.
    ADD_FAILURE() << "no string size gives " << n << " key bytes";
    return MakeField(number, name, T::String, 0, 1);
  }
};

TEST_F(CursorCreateTest, DefinitionsAreRefusedBeforeAnyFileExists) {
  struct TCase {
    std::string what;
    std::function<void(TDef&)> change;
    uint16_t code;
  };
  // A row with code 0 is the accepted side of a limit, paired with a row just over it: 256 and 257
  // for WIDECHAR, 337 and 338 key bytes for the page size.
  const std::vector<TCase> cases = {
      {"field named recordid", [](TDef& d) { d.Fields[1].SetName("recordid"); }, TARN_INVALIDFIELDNAME},
      {"two fields of one name", [](TDef& d) { d.Fields[1].SetName(" id "); }, TARN_INVALIDFIELDNAME},
      {"WIDECHAR 257", [](TDef& d) { d.Fields[1] = MakeField(2, "W", T::String, T::SubTypeWideChar, 257); },
       TARN_INVALIDFLDTYPE},
      {"WIDECHAR 256", [](TDef& d) { d.Fields[1] = MakeField(2, "W", T::String, T::SubTypeWideChar, 256); }, 0},
      {"BLOB compression 10",
       [](TDef& d) {
         d.Fields[1] = MakeField(2, "B", T::Blob, T::SubTypeMemo);
         d.Fields[1].SetByte(TFieldDescriptor::kCompressionOffset, 10);
       },
       TARN_INVALIDFLDTYPE},
      {"index fields 1,0,2",
       [](TDef& d) {
         // Position 2 is left at 0 while position 3 is set, which makes the gap.
         d.Secondary = 1;
         d.Indexes[1].SetName("X");
         d.Indexes[1].SetFieldNumber(1, 1);
         d.Indexes[1].SetFieldNumber(3, 2);
       },
       TARN_INVALIDIDXDESC},
      {"full-text on INTEGER", [](TDef& d) { d.Indexes[31].SetFieldNumber(1, 1); }, TARN_SEARCHCOLREQD},
      {"31 secondary indexes", [](TDef& d) { d.Secondary = 31; }, TARN_INDEXLIMIT},
      {"unique key of 337 bytes on 1,024-byte pages",
       [](TDef& d) {
         // A page of 1,024 bytes allows (1024 - 13) / 3 = 337 key bytes. Slot 0 is made unique by
         // the checks, so no RecordID suffix is added and the field's own bytes are the whole key.
         d.Fields[1] = StringOfKeyBytes(2, "S", 337);
         d.Indexes[0].SetFieldNumber(1, 2);
       },
       0},
      {"unique key of 338 bytes on 1,024-byte pages",
       [](TDef& d) {
         d.Fields[1] = StringOfKeyBytes(2, "S", 338);
         d.Indexes[0].SetFieldNumber(1, 2);
       },
       TARN_INVALIDKEY},
      {"BLOB block size 0", [](TDef& d) { d.Options.BlobBlockSize = 0; }, TARN_BLOBLIMIT},
      {"BLOB block size 8", [](TDef& d) { d.Options.BlobBlockSize = 8; }, TARN_BLOBLIMIT},
      {"BLOB block size 18", [](TDef& d) { d.Options.BlobBlockSize = 18; }, TARN_BLOBLIMIT},
      {"index page size 0", [](TDef& d) { d.Options.IndexPageSize = 0; }, TARN_INDEXLIMIT},
  };
  for (const TCase& t : cases) {
    TDef d = Basic();
    t.change(d);
    EXPECT_EQ(Create(d), t.code) << t.what;
    // The data file must exist exactly when the definition was accepted.
    EXPECT_EQ(Exists("T.dat"), t.code == 0) << t.what;
    // An accepted table is deleted again, since the next case uses the same name and would
    // otherwise meet an existing table.
    if (t.code == 0) {
      TDataCursor c(db_);
      c.SetTableName("T");
      c.DeleteTable();
    }
  }
}

TEST_F(CursorCreateTest, NonUniqueKeyLengthCountsItsRecordIDSuffix) {
  // Eight fields of 512 key bytes and one of 6 or 7: 4,102 or 4,103 bytes of
  // fields; a non-unique index adds 4.
  for (uint32_t last : {6u, 7u}) {
    TDef d = Basic();
    // At this page size the page allows (16384 - 13) / 3 = 5,457 key bytes, so the fixed key limit
    // is the one reached: 4,102 + 4 = 4,106 passes and 4,103 + 4 = 4,107 does not.
    d.Options.IndexPageSize = 16384;
    d.Fields.clear();
    d.Secondary = 1;
    d.Indexes[1].SetName("Wide");
    for (int16_t i = 1; i <= 9; ++i) {
      d.Fields.push_back(StringOfKeyBytes(i, "F" + std::to_string(i), i == 9 ? last : 512));
      d.Indexes[1].SetFieldNumber(i, i);
    }
    // Each pass has its own table name, so the second cannot be refused merely because the first
    // left a table behind.
    EXPECT_EQ(Create(d, "W" + std::to_string(last)), last == 6 ? 0 : TARN_INVALIDKEY) << last;
  }
}

TEST_F(CursorCreateTest, ExistingTableIsKeptWithoutOverwrite) {
  ASSERT_EQ(Create(Basic()), 0);
  const std::vector<uint8_t> before = ReadFile("T.dat");
  TDef d = Basic();
  // The extra field makes the new definition differ from the stored one, so an unwanted overwrite
  // would show in the bytes of the data file.
  d.Fields.push_back(MakeField(3, "More", T::Integer));
  EXPECT_EQ(Create(d), TARN_TABLEEXISTS);
  EXPECT_EQ(ReadFile("T.dat"), before);
  d.Options.Overwrite = true;
  EXPECT_EQ(Create(d), 0);
  EXPECT_NE(ReadFile("T.dat"), before);
}

TEST_F(CursorCreateTest, CreatedTableTakesRecordsAndEmptiesRenamesAndDeletes) {
  TDef d = Basic();
  d.Indexes[0].SetFieldNumber(1, 1);
  ASSERT_EQ(Create(d), 0);
  {
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    c.OpenCursor();
    std::vector<uint8_t> rec(c.GetRecordSize());
    // The IDs must differ, because the primary index on field 1 is unique.
    for (int32_t i = 1; i <= 3; ++i) {
      c.InitNewRecord(rec.data());
      c.SetFieldValue(1, rec.data(), &i);
      c.AppendRecord(rec.data());
    }
    EXPECT_EQ(c.GetRecordCount(), 3);
    c.EmptyTable();
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_TRUE(c.IsBOF() && c.IsEOF());
    // The cursor itself still has the table open here; emptying it did not close it. The block
    // then ends, which releases the table for the rename below.
    EXPECT_EQ(ErrorOf([&] { c.DeleteTable(); }), TARN_TABLEOPEN);
  }
  // This cursor is never opened, as rename and delete work on a closed table.
  TDataCursor c(db_);
  c.SetTableName("T");
  c.RenameTable("U");
  EXPECT_FALSE(Exists("T.dat"));
  EXPECT_TRUE(Exists("U.dat"));
  c.SetTableName("U");
  c.DeleteTable();
  EXPECT_FALSE(Exists("U.dat"));
}

}  // namespace
}  // namespace tarn::testing_support

namespace tarn::testing_support {
namespace {

// The full-text parameters given at create are in the new index file when
// the creating cursor has closed: stop words sorted once each, given sets,
// engine defaults for what was not given.
TEST_F(CursorCreateTest, CreateWritesTheFullTextParametersIntoTheIndexFile) {
  // The flag comes back by reference because ASSERT_TRUE returns no value and so cannot stand in a
  // lambda that returns the parameters.
  auto stored = [&](const std::string& name, bool& found) {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.OpenCursor();
    TTextIndexParams params;
    found = TTextIndexParamPages(*static_cast<TIndexFile*>(c.Table()->IndexFile.get()), &c).Read(params);
    return params;
  };
  TDef d = Basic();
  // The repeated word and the unsorted order are deliberate: the stored list must come back as
  // and, of, the.
  d.Options.StopWords = std::vector<std::string>{"the", "and", "the", "of"};
  d.Options.SpaceChars.Include(' ');
  d.Options.SpaceChars.Include(';');
  ASSERT_EQ(Create(d, "Given"), 0);
  ASSERT_EQ(Create(Basic(), "Defaults"), 0);
  bool found = false;
  TTextIndexParams given = stored("Given", found);
  ASSERT_TRUE(found);
  EXPECT_EQ(given.StopWords, (std::vector<std::string>{"and", "of", "the"}));
  EXPECT_TRUE(given.Space == d.Options.SpaceChars);
  EXPECT_TRUE(given.Include == TTextIndexParams::EngineDefaults().Include);
  TTextIndexParams defaults = stored("Defaults", found);
  ASSERT_TRUE(found);
  EXPECT_TRUE(defaults == TTextIndexParams::EngineDefaults());
  // An empty list is a given value, unlike the unset one in Basic: it must store no stop words and
  // not bring in the engine's defaults.
  d.Options.StopWords = std::vector<std::string>{};
  ASSERT_EQ(Create(d, "NoStopWords"), 0);
  EXPECT_TRUE(stored("NoStopWords", found).StopWords.empty());
}

}  // namespace
}  // namespace tarn::testing_support

namespace tarn::testing_support {
namespace {

// A process killed at any step of a create leaves no table of that name, or
// the whole table (the next open finishes moving its files in); a create
// after one that left nothing succeeds.
TEST_F(CursorCreateTest, AKillAtAnyStepOfACreateLeavesNoTableOrTheWholeOne) {
  TDef d = Basic();
  d.Fields.push_back(MakeField(3, "Notes", T::Blob, T::SubTypeMemo));
  d.Indexes[0].SetFieldNumber(1, 1);
  d.Options.StopWords = std::vector<std::string>{"the", "of"};
  // Drops the sessions and the engine's open files, then opens the directory anew, so that what
  // follows starts from the disk as a restarted process would. The old session_ and db_ must not
  // be used after the clearing.
  auto fresh = [&] {
    sessions_.clear();
    EngineFiles().Clear();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  };
  auto run_child = [](const std::function<void()>& f) {
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      f();
      ::_exit(0);
    }
    int status = 0;
    // True only for a child ended by a signal; one that ran to its end exits with 0 and gives
    // false.
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
  };
  // The fault is set at write 1,073,741,824, far beyond what a create makes, so this run completes
  // and serves only to count its writes.
  os::SetWriteFault({os::TWriteFaultKind::FailIO, 1u << 30, os::TWriteFaultScope::Everything});
  ASSERT_EQ(Create(d, "Probe"), 0);
  const uint32_t total = os::WritesSinceArmed();
  os::SetWriteFault({});
  int killed = 0, whole = 0;
  // The last pass aims one write past the counted total, so a create with that many writes
  // finishes in the child.
  for (uint32_t k = 1; k <= total + 1; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k) + " of " + std::to_string(total));
    // The parent lets go of its files before they are removed, and each pass then starts in an
    // empty directory.
    sessions_.clear();
    EngineFiles().Clear();
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    fresh();
    // The fault is armed inside the child, so the parent's own writes are never killed.
    killed += run_child([&] {
      os::SetWriteFault({os::TWriteFaultKind::Kill, k, os::TWriteFaultScope::Everything});
      Create(d);
    });
    fresh();
    if (!Exists("T.dat")) {
      EXPECT_EQ(Create(d), 0) << "nothing of the killed create stands in the way";
      continue;
    }
    ++whole;
    TDataCursor c(db_);
    c.SetTableName("T");
    // This open completes an interrupted move of the files, which is why T.xch is looked for only
    // after it.
    ASSERT_EQ(ErrorOf([&] { c.OpenCursor(); }), 0);
    EXPECT_EQ(c.GetFieldCount(), 3);
    EXPECT_EQ(c.GetRecordCount(), 0);
    TTextIndexParams params;
    EXPECT_TRUE(TTextIndexParamPages(*static_cast<TIndexFile*>(c.Table()->IndexFile.get()), &c).Read(params));
    EXPECT_EQ(params.StopWords, (std::vector<std::string>{"of", "the"}));
    EXPECT_FALSE(Exists("T.xch"));
  }
  // Shows that the faults really fired: with 20 counted writes, at least 19 children must have
  // died by a signal. The next check makes sure the branch for a whole table ran too.
  EXPECT_GE(killed, static_cast<int>(total) - 1);
  EXPECT_GE(whole, 1);
}

}  // namespace
}  // namespace tarn::testing_support
