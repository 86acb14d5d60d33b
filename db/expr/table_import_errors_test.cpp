// Delimited text import into a table with keys, an auto-increment field and
// field constraints: what an import keeps and reports when a line breaks a
// unique key, a required field or a bound (the records before the line stay,
// the error is the append's), and that every index then holds exactly the
// records kept, both into an empty table and into one that has records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/expr/table_delimited_text.h"
#include "db/table/cursor_test_support.h"

namespace tarn::table_import_errors_test {
namespace {

using namespace testing_support;

enum : int { kID = 1, kCode, kName, kQty };

class ImportErrorsTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    std::vector<TFieldDescriptor> fields = {
        MakeField(kID, "ID", TEngineDataType::Integer, TEngineDataType::SubTypeAutoInc),
        MakeField(kCode, "Code", TEngineDataType::String, 0, 10),
        MakeField(kName, "Name", TEngineDataType::String, 0, 20),
        MakeField(kQty, "Qty", TEngineDataType::SmallInt)};
    fields[kCode - 1].SetByte(TFieldDescriptor::kRequiredOffset, 1);
    fields[kQty - 1].SetText(TFieldDescriptor::kMaxValueOffset, TFieldDescriptor::kValueTextMax, "100");
    def_ = MakeDefinition(fields, {{"ByName", {kName}, false, true, {}, 0}, {"ByQty", {kQty}, true, false, {}, 0}});
    def_.IndexDefs[0] = MakeIndex({"", {kCode}, true, false, {}, 0}, def_.FieldDefs).Data;
  }
  void TearDown() override {
    target_.reset();
    TableFilesTest::TearDown();
  }
  void OpenNew(const std::string& name) {
    target_.reset();
    CreateClosed(name, def_);
    target_ = std::make_unique<TDataCursor>(db_);
    target_->SetTableName(name);
    target_->Exclusive = true;
    target_->OpenCursor();
  }
  TDelimitedTextOptions Options(const std::string& text) {
    std::ofstream(dir_ + "in.txt", std::ios::binary) << text;
    TDelimitedTextOptions o;
    o.FileName = dir_ + "in.txt";
    o.Fields = AllFieldDefs(*target_);
    return o;
  }
  // The records as exported in the order of index `index`.
  std::string Rows(uint8_t index) {
    target_->SelectIndex(index);
    TDelimitedTextOptions o;
    o.FileName = dir_ + "dump.txt";
    o.Fields = AllFieldDefs(*target_);
    ExportTable(*target_, o);
    target_->SelectIndex(0);
    std::ifstream in(dir_ + "dump.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TTableDefinition def_;
  std::unique_ptr<TDataCursor> target_;
};

TEST_F(ImportErrorsTest, AnErrorKeepsTheRecordsBeforeItsLineInEveryIndex) {
  struct Case {
    const char* name;
    const char* before;  // imported first (the table then has records)
    const char* text;
    TEngineErrorCode code;  // 0: no error
    std::string field;      // the error's field name
    // The records afterwards through the primary, ByName and ByQty indexes.
    const char* by_code;
    const char* by_name;
    const char* by_qty;
  } cases[] = {
      {"all kept, numbers assigned", "", ",\"b\",\"Zed\",3\r\n,\"a\",\"amy\",1\r\n7,\"c\",,\r\n", 0, "",
       "2,\"a\",\"amy\",1\r\n1,\"b\",\"Zed\",3\r\n7,\"c\",,\r\n", "7,\"c\",,\r\n2,\"a\",\"amy\",1\r\n1,\"b\",\"Zed\",3\r\n",
       "7,\"c\",,\r\n2,\"a\",\"amy\",1\r\n1,\"b\",\"Zed\",3\r\n"},
      {"repeated primary key", "", ",\"b\",\"x\",1\r\n,\"a\",\"y\",2\r\n,\"b\",\"z\",3\r\n,\"d\",\"w\",4\r\n",
       TARN_KEYVIOL, "", "2,\"a\",\"y\",2\r\n1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n2,\"a\",\"y\",2\r\n",
       "1,\"b\",\"x\",1\r\n2,\"a\",\"y\",2\r\n"},
      {"repeated secondary key", "", ",\"b\",\"x\",1\r\n,\"a\",\"y\",1\r\n", TARN_KEYVIOL, "",
       "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n"},
      {"required field empty", "", ",\"b\",\"x\",1\r\n,,\"y\",2\r\n,\"c\",\"z\",3\r\n", TARN_REQDERR, "Code",
       "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n"},
      {"value above its maximum", "", ",\"b\",\"x\",1\r\n,\"c\",\"y\",101\r\n", TARN_MAXVALERR, "Qty",
       "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n"},
      {"repeated key before a bad value", "", ",\"b\",\"x\",1\r\n,\"b\",\"y\",2\r\n,\"c\",\"z\",x\r\n",
       TARN_KEYVIOL, "", "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n"},
      {"bad value before a repeated key", "", ",\"b\",\"x\",1\r\n,\"c\",\"y\",x\r\n,\"b\",\"z\",3\r\n",
       TARN_IMPORTERROR, "", "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n", "1,\"b\",\"x\",1\r\n"},
      {"key of a record there before", ",\"b\",\"x\",1\r\n", ",\"c\",\"y\",2\r\n,\"b\",\"z\",3\r\n", TARN_KEYVIOL,
       "", "1,\"b\",\"x\",1\r\n2,\"c\",\"y\",2\r\n", "1,\"b\",\"x\",1\r\n2,\"c\",\"y\",2\r\n",
       "1,\"b\",\"x\",1\r\n2,\"c\",\"y\",2\r\n"},
  };
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "T" + std::to_string(++table);
    OpenNew(name);
    if (*c.before) ImportTable(*target_, Options(c.before));
    target_->GetSession()->LastAssignedAutoInc = 0;
    try {
      ImportTable(*target_, Options(c.text));
      EXPECT_EQ(c.code, 0) << "no error";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.FieldName(), c.field);
      EXPECT_EQ(e.TableName(), name);
      // An append's error names no place in the data.
      if (c.code != TARN_IMPORTERROR) {
        EXPECT_EQ(e.Line(), 0);
      }
    }
    EXPECT_EQ(Rows(0), c.by_code);
    EXPECT_EQ(Rows(1), c.by_name);
    EXPECT_EQ(Rows(2), c.by_qty);
    const int32_t kept = target_->GetRecordCount();
    // The last auto-increment value handed out stays with the session, and
    // the next record takes the number after the highest kept.
    EXPECT_EQ(target_->GetSession()->LastAssignedAutoInc, c.code == 0 ? 2 : (*c.before ? 2 : kept));
    ImportTable(*target_, Options(",\"zz\",,50\r\n"));
    int32_t id = 0;
    target_->SelectIndex(0);
    target_->SetToEnd();
    std::vector<uint8_t> rec(target_->GetRecordSize());
    ASSERT_EQ(target_->GetPriorRecord(rec.data()), rrOk);
    target_->GetFieldValue(kID, rec.data(), &id);
    EXPECT_EQ(id, c.code == 0 ? 8 : kept + 1);
  }
}

}  // namespace
}  // namespace tarn::table_import_errors_test
