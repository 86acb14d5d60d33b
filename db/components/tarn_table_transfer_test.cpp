/*
 * Moves records out of and into tables as delimited text and as streams, and compares the results
 * with exact texts and row lists. Tables are created empty, filled by Add or by an import, and
 * read back through Rows. Open and closed tables are both tried, since a transfer must work with
 * either and leave the component's state as it was.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/components/components_test_support.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "platform/data/field.h"
#include "platform/rtl/stream.h"

namespace tarn {
namespace {

using namespace data;

class TableTransferTest : public WorkTablesTest {
 protected:
  // A table of ID, Name and Notes (memo).
  TTarnTable* Create(const std::string& name) {
    // The component is named after its table, so one test can hold several side by side.
    TTarnTable* t = WorkTable("tbl" + name, name);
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
    return t;
  }
  static void Add(TTarnTable& t, int id, const std::string& name, const std::string& notes = {}) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("Name")->SetAsString(name);
    if (!notes.empty()) t.FieldByName("Notes")->SetAsString(notes);
    t.Post();
  }
  // Binary mode here and in Read keeps the \r\n line ends as they are, so texts can be compared
  // byte for byte.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = Dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Gives one "ID:Name:Notes" text per record; a null memo adds nothing after the last colon. A
  // table that was closed is closed again, but an open one is left at its end, so callers must not
  // count on the position.
  static std::vector<std::string> Rows(TTarnTable& t) {
    std::vector<std::string> rows;
    const bool was_open = t.Active();
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
      rows.push_back(t.FieldByName("ID")->AsString() + ":" + t.FieldByName("Name")->AsString() + ":" +
                     t.FieldByName("Notes")->AsString());
    if (!was_open) t.Close();
    return rows;
  }

};

TEST_F(TableTransferTest, ExportOfAClosedTableWritesEveryFieldInOrder) {
  TTarnTable* t = Create("People");
  t->Open();
  Add(*t, 1, "Ann", "memo");
  Add(*t, 2, "Bo \"B\"");
  t->Close();
  TTextTransferParams params;
  params.FileName = Dir() + "/people.csv";
  params.Headers = true;
  std::vector<int> progress;
  t->Events.OnExportProgress = [&](TDataSet*, std::uint16_t percent) { progress.push_back(percent); };
  EXPECT_EQ(t->ExportTable(params), 2);
  // Texts are quoted and a quote inside is doubled, while integers stand bare. The memo of record
  // 1 is not written: its column stays, empty, so each line keeps three columns.
  EXPECT_EQ(Read(params.FileName), "ID,Name,Notes\r\n1,\"Ann\",\r\n2,\"Bo \"\"B\"\"\",\r\n");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(t->Database(), nullptr) << "the table-level hold is let go";

  params.FieldNames = {"Name", "Town"};
  try {
    t->ExportTable(params);
    FAIL() << "an unknown export field was accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_OUTOFRANGE);
  }
}

TEST_F(TableTransferTest, ImportSkipsColumnsThatAreNotFieldsAndReadsHeaders) {
  TTarnTable* t = Create("People");
  TTextTransferParams params;
  params.FileName = Write("in.csv", "1,\"x\",\"Ann\"\r\n2,\"y\",\"Bob\"\r\n");
  // Names are matched with columns by position. Town is no field of the table, so "x" and "y" are
  // read and dropped.
  params.FieldNames = {"ID", "Town", "Name"};
  EXPECT_EQ(t->ImportTable(params), 2);
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1:Ann:", "2:Bob:"}));

  t->Open();
  t->Last();
  // Starts from fresh parameters, or the field names of the first import would still apply. Here
  // the header line gives the order Name, ID, so the line "Cy",3 becomes record 3.
  params = TTextTransferParams{};
  params.FileName = Write("head.csv", "\"Name\",\"ID\"\r\n\"Cy\",3\r\n");
  params.Headers = true;
  EXPECT_EQ(t->ImportTable(params), 1);
  EXPECT_EQ(t->RecordCount(), 3) << "the open table sees the imported records";
  EXPECT_EQ(Rows(*t).back(), "3:Cy:");

  params = TTextTransferParams{};
  params.FileName = Write("wide.csv", "9\r\n");
  params.FieldNames.assign(1025, "ID");
  try {
    t->ImportTable(params);
    FAIL() << "1,025 import field names were accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_FLDLIMIT);
  }
  // The refused import added nothing: record 9 of the file is not in the table.
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(TableTransferTest, StreamsCarryRecordsAndBlobsBetweenTables) {
  TTarnTable* from = Create("From");
  from->Open();
  Add(*from, 1, "Ann", std::string(2000, 'n'));
  Add(*from, 2, "Bob");
  rtl::TMemoryStream stream;
  // Saving must replace what the stream held; these 12 bytes would otherwise stand before the
  // table's data.
  stream.WriteBuffer("old contents", 12);
  int saves = 0;
  from->Events.OnSaveToStreamProgress = [&](TDataSet*, std::uint16_t) { ++saves; };
  from->SaveToStream(stream);
  EXPECT_GT(saves, 0);
  from->Close();

  TTarnTable* to = Create("To");
  // The position is put at the end on purpose: loading must go back to the start of the stream by
  // itself.
  stream.SetPosition(stream.Size());
  to->LoadFromStream(stream);
  EXPECT_EQ(Rows(*to), Rows(*from));
  EXPECT_EQ(Rows(*to).front(), "1:Ann:" + std::string(2000, 'n'));

  rtl::TMemoryStream closed_copy;
  from->SaveToStream(closed_copy);
  // This stream began empty, so equal sizes also show that none of the old 12 bytes were left in
  // the first one.
  EXPECT_EQ(closed_copy.Size(), stream.Size()) << "a closed table saves the same records";
}

}  // namespace
}  // namespace tarn
