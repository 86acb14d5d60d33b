// Delimited text export and import of a table: the text written, the round
// trip, the errors with their lines and columns, and the progress reports.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "db/engine/core/engine_error_exception.h"
#include "db/expr/table_delimited_text.h"
#include "db/table/cursor_test_support.h"

namespace tarn::table_delimited_text_test {
namespace {

using namespace testing_support;

// Numbered from 1 in the order of def_, because a field number is a position in the definition and
// numbers below 1 are refused.
enum : int { kID = 1, kName, kBorn, kPrice, kNotes, kQty };

// Two tables of one definition: text is exported from source_ and imported into target_. Imported
// records are judged by exporting target_ again and comparing the text, so a difference may come
// from either direction.
class DelimitedTextTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    // The default of 7 makes a field the import left alone recognisable: a row ending in 7 kept
    // its default, while another number was read from the line.
    TFieldDescriptor qty = MakeField(kQty, "Qty", TEngineDataType::SmallInt);
    qty.SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, "7");
    def_ = MakeDefinition({MakeField(kID, "ID", TEngineDataType::Integer),
                           MakeField(kName, "Name", TEngineDataType::String, 0, 20),
                           MakeField(kBorn, "Born", TEngineDataType::Date),
                           MakeField(kPrice, "Price", TEngineDataType::Float),
                           MakeField(kNotes, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo), qty},
                          {});
    source_ = OpenNew("S");
    target_ = OpenNew("T");
  }
  void TearDown() override {
    // The cursors were opened on the base class's db_, so they are released before its teardown
    // runs.
    source_.reset();
    target_.reset();
    TableFilesTest::TearDown();
  }
  std::unique_ptr<TDataCursor> OpenNew(const std::string& name) {
    CreateClosed(name, def_);
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName(name);
    c->Exclusive = true;
    c->OpenCursor();
    return c;
  }
  // Appends a record; nullptr leaves a field NULL.
  void Add(TDataCursor& c, int32_t id, const char* name, const int32_t* born, const double* price) {
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kID, rec.data(), &id);
    c.SetFieldValue(kName, rec.data(), name);
    c.SetFieldValue(kBorn, rec.data(), born);
    c.SetFieldValue(kPrice, rec.data(), price);
    c.AppendRecord(rec.data());
  }
  // The records of a cursor as text lines (its own export, all fields).
  std::string Dump(TDataCursor& c) {
    // Uses a file of its own, so dumping a table in the middle of a test leaves the text under
    // test in place. The text is returned as a string, so two dumps can be compared although both
    // write the same file.
    TDelimitedTextOptions o = Options(c, "dump.txt");
    ExportTable(c, o);
    return FileText("dump.txt");
  }
  TDelimitedTextOptions Options(const TDataCursor& c, const std::string& file) {
    // Only the name and the fields are set. Separators, date formats and the missing header line
    // stay at the defaults, on which the expected texts rely.
    TDelimitedTextOptions o;
    o.FileName = dir_ + file;
    o.Fields = AllFieldDefs(c);
    return o;
  }
  void WriteFile(const std::string& file, const std::string& text) {
    // Binary mode keeps CR and LF exactly as given. The temporary stream closes at the end of the
    // statement, so the file is complete before an import opens it.
    std::ofstream(dir_ + file, std::ios::binary) << text;
  }
  std::string FileText(const std::string& file) {
    std::ifstream in(dir_ + file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TTableDefinition def_;
  std::unique_ptr<TDataCursor> source_;
  std::unique_ptr<TDataCursor> target_;
};

TEST_F(DelimitedTextTest, ExportWritesQuotedStringsAndImportReadsThemBack) {
  // Days are counted with 1 January of year 1 as day 1: 1 January 2024 is 738886, and 64 days
  // later is 5 March.
  const int32_t born = 738950;  // 2024-03-05
  const double price = 1.5;
  Add(*source_, 1, "a\"b", &born, &price);
  Add(*source_, 2, nullptr, nullptr, nullptr);
  Add(*source_, 3, "x, 'y'", &born, nullptr);

  TDelimitedTextOptions out = Options(*source_, "t.txt");
  EXPECT_EQ(ExportTable(*source_, out), 3);
  // Notes is never set, hence the empty value before the last comma, and each 7 is the default of
  // Qty, which Add does not set either. In record 3 the comma and the single quotes need no escape
  // inside the double quotes.
  EXPECT_EQ(FileText("t.txt"),
            "1,\"a\"\"b\",2024-03-05,1.5,,7\r\n"
            "2,,,,,7\r\n"
            "3,\"x, 'y'\",2024-03-05,,,7\r\n");

  TDelimitedTextOptions in = Options(*target_, "t.txt");
  EXPECT_EQ(ImportTable(*target_, in), 3);
  EXPECT_EQ(Dump(*target_), Dump(*source_));

  // With a header line, and another delimiter and decimal separator.
  out.Header = true;
  out.Delimiter = ';';
  out.DecimalSeparator = ',';
  // The comparison of the dumps below also requires the two-digit year 24 to be read back as 2024.
  out.DateFormat = "dd/mm/yy";
  ExportTable(*source_, out);
  // 56 characters are the header line (30 with its CR LF) and the first record (26). The decimal
  // comma in 1,5 stays unquoted because the delimiter is now a semicolon.
  EXPECT_EQ(FileText("t.txt").substr(0, 56), "ID;Name;Born;Price;Notes;Qty\r\n1;\"a\"\"b\";05/03/24;1,5;;7\r\n");
  // Removes the three records of the first import, which would otherwise be dumped along with
  // those of the second.
  target_->EmptyTable();
  in = out;
  in.Fields.clear();
  EXPECT_EQ(ImportTable(*target_, in), 3);
  EXPECT_EQ(Dump(*target_), Dump(*source_));
}

TEST_F(DelimitedTextTest, ImportFillsWhatTheLinesHold) {
  // Unquoted text loses the blanks at both ends, and a line with nothing on it adds no record. A
  // memo value is dropped but still takes its place in the line, so the 3 after it reaches Qty.
  struct Case {
    const char* name;
    std::string text;
    std::string rows;  // the target's records afterwards, as exported
  } cases[] = {
      {"short line keeps defaults", "1,\"n\"\r\n", "1,\"n\",,,,7\r\n"},
      {"empty values keep defaults", "1,,,,,\r\n", "1,,,,,7\r\n"},
      {"last line without CR LF", "1,a\r\n2,  b c  ", "1,\"a\",,,,7\r\n2,\"b c\",,,,7\r\n"},
      {"memo text is dropped", "1,,,,'memo',3\r\n", "1,,,,,3\r\n"},
      {"single and double quotes", "1,'it''s'\r\n2,\"say \"\"hi\"\"\"\r\n",
       "1,\"it's\",,,,7\r\n2,\"say \"\"hi\"\"\",,,,7\r\n"},
      {"empty file", "", ""},
      {"empty lines", "\r\n\r\n3\r\n", "3,,,,,7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target_->EmptyTable();
    WriteFile("in.txt", c.text);
    std::vector<int> progress;
    TDelimitedTextOptions in = Options(*target_, "in.txt");
    in.OnProgress = [&](int p) { progress.push_back(p); };
    ImportTable(*target_, in);
    EXPECT_EQ(Dump(*target_), c.rows);
    // A small import reports 100 exactly once, and so does an empty file, where there is nothing
    // to measure.
    EXPECT_EQ(progress, std::vector<int>{100});
  }
}

TEST_F(DelimitedTextTest, ImportErrorsNameTheirLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    bool header;
    TEngineErrorCode code;
    std::string detail;
    int32_t line, column;
    int32_t rows_kept;
  } cases[] = {
      {"too many values", "1\r\n2,\"b\",,,,,9\r\n", false, TARN_IMPORTERROR,
       "Invalid number of fields in import data", 2, 11, 1},
      {"CR without LF", "1,\"a\"\r2\r\n", false, TARN_IMPORTERROR,
       "Expected \n but instead found 2 in import data", 1, 7, 0},
      {"CR then CR", "1\r\r\n", false, TARN_IMPORTERROR, "Missing \n in import data", 1, 3, 0},
      {"open quote", "1,\"abc\r\n", false, TARN_IMPORTERROR,
       "Expected \" but instead found \"abc in import data", 1, 3, 0},
      {"not a number", "1\r\nx1\r\n", false, TARN_IMPORTERROR, "Invalid expression x1 found  in import data", 2,
       1, 1},
      {"header line empty", "\r\nID\r\n", true, TARN_IMPORTERROR, "No fields specified in import data", 1, 2, 0},
      {"header names an unknown field", "ID,Nope\r\n1,2\r\n", true, TARN_OUTOFRANGE, "", 0, 0, 0},
      {"line longer than a block", "", false, TARN_IMPORTERROR, "Invalid expression  found  in import data", 1,
       65529, 0},
  };
  // 70000 letters and a CR LF, more than a 64 KB buffer can hold, so the end of the line is not
  // found within one.
  std::string long_line(70002, 'z');
  long_line[70000] = '\r';
  long_line[70001] = '\n';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target_->EmptyTable();
    const bool long_case = c.name == std::string("line longer than a block");
    WriteFile("in.txt", long_case ? long_line : c.text);
    TDelimitedTextOptions in = Options(*target_, "in.txt");
    // With a header the names must come from the file's first line, so the list is passed empty.
    if (c.header) in.Fields.clear();
    in.Header = c.header;
    // Leaves the string field as the only one, so the letters are not refused as a bad number and
    // the length of the line is what fails.
    if (long_case) in.Fields = {target_->GetFieldDef(kName)};
    try {
      ImportTable(*target_, in);
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      if (!c.detail.empty()) {
        EXPECT_EQ(e.Detail(), c.detail);
        EXPECT_EQ(e.TableName(), "T");
        EXPECT_EQ(e.Line(), c.line);
        EXPECT_EQ(e.Column(), c.column);
      }
    }
    EXPECT_EQ(target_->GetRecordCount(), c.rows_kept);
  }

  // No fields at all.
  WriteFile("in.txt", "1\r\n");
  TDelimitedTextOptions none = Options(*target_, "in.txt");
  // Without a header line and without a list there is nothing to map values to, which gives the
  // same detail as an empty header line.
  none.Fields.clear();
  try {
    ImportTable(*target_, none);
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.Detail(), "No fields specified in import data");
  }
}

TEST_F(DelimitedTextTest, ImportErrorsInLaterBlocksCountLinesFromTheFileStart) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ",\"name\"\r\n";  // ~200 KB
  text += "bad\r\n";
  WriteFile("in.txt", text);
  try {
    ImportTable(*target_, Options(*target_, "in.txt"));
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.Line(), 20001);
    EXPECT_EQ(e.Column(), 1);
  }
  EXPECT_EQ(target_->GetRecordCount(), 20000);
}

TEST_F(DelimitedTextTest, ExportErrorsAndProgress) {
  TDelimitedTextOptions none = Options(*source_, "t.txt");
  none.Fields.clear();
  try {
    ExportTable(*source_, none);
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_EXPORTERROR);
    EXPECT_EQ(e.Detail(), "No fields specified for export data");
  }

  for (int i = 1; i <= 37; ++i) Add(*source_, i, "n", nullptr, nullptr);
  // Steps of 20, 3 and 0 give distances of 5, 33 and 100 percent; the division drops the
  // remainder.
  for (uint16_t steps : {20, 3, 0}) {
    SCOPED_TRACE(steps);
    source_->GetSession()->SetProgressSteps(steps);
    std::vector<int> progress;
    TDelimitedTextOptions o = Options(*source_, "t.txt");
    o.OnProgress = [&](int p) { progress.push_back(p); };
    EXPECT_EQ(ExportTable(*source_, o), 37);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    const int step = steps == 0 ? 100 : 100 / steps;
    int last = 0;
    // The last report is left out of the distance check, since the closing 100 may follow the one
    // before it by less than a step.
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
      EXPECT_GE(progress[i], last + step);
      last = progress[i];
    }
  }
}

}  // namespace
}  // namespace tarn::table_delimited_text_test
