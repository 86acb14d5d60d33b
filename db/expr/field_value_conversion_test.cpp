// Restructuring with the expression layer's conversions: values change type
// and size by the conversion rules, and a value that does not convert is a
// conversion loss for the data-lost handler.
#include "db/expr/field_value_conversion.h"

#include <gtest/gtest.h>

#include "db/table/cursor_test_support.h"
#include "db/table/table_alter.h"

namespace tarn {
namespace {

using namespace testing_support;

// Each test alters a three-row table and reads it back as text. The helpers work through local
// cursors, so none is left on the table when Alter asks for exclusive use.
class FieldValueConversionTest : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    fields_ = {MakeField(1, "Qty", TEngineDataType::Integer), MakeField(2, "Name", TEngineDataType::String, 0, 20)};
    CreateClosed("T", MakeDefinition(fields_, {}));
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    c.OpenCursor();
    std::vector<uint8_t> rec(c.GetRecordSize());
    // The rows cover a short text, a negative number with a longer text, and a null name pointer,
    // which reads back as NULL.
    const std::vector<std::pair<int32_t, const char*>> rows = {{7, "ab"}, {-12345, "a longer name"}, {0, nullptr}};
    for (const auto& [qty, name] : rows) {
      c.InitNewRecord(rec.data());
      c.SetFieldValue(1, rec.data(), &qty);
      c.SetFieldValue(2, rec.data(), name);
      c.AppendRecord(rec.data());
    }
    c.CloseCursor();
  }

  // Describes the table with its present fields, copied from fields_, so a test changes only the
  // fields it is about.
  TAlterTableRequest Request() {
    TAlterTableRequest r;
    r.Fields = fields_;
    // The list has 32 slots: the primary index sits in the first, the text index in the last, and
    // those between stay as default entries.
    r.Indexes.resize(32);
    r.Indexes[0] = MakeDefaultPrimaryIndex();
    r.Indexes[31] = MakeTextIndex(nullptr, 0);
    r.IndexPageSize = 1024;
    return r;
  }

  // Every record's fields as text ("null" for NULL), in physical order.
  std::vector<std::string> Rows() {
    TDataCursor c(db_);
    c.SetTableName("T");
    c.OpenCursor();
    c.SelectIndex(kPhysicalOrder);
    std::vector<uint8_t> rec(c.GetRecordSize());
    std::vector<std::string> rows;
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      std::string row;
      for (int i = 1; i <= c.GetFieldCount(); ++i) {
        const TFieldDescriptor& f = c.GetFieldDef(i);
        // The spare zeroed byte beyond the physical size ends a string that fills the field.
        std::vector<uint8_t> v(f.PhysicalSize() + 1u, 0);
        // GetFieldValue returns true for NULL. Otherwise the type decides how the bytes are read,
        // and whatever is neither String nor SmallInt is taken as a 32-bit integer.
        if (c.GetFieldValue(i, rec.data(), v.data())) row += "null|";
        else if (f.DataType() == TEngineDataType::String) row += std::string(reinterpret_cast<char*>(v.data())) + "|";
        else if (f.DataType() == TEngineDataType::SmallInt) row += std::to_string(GetLE16s(v.data())) + "|";
        else row += std::to_string(GetLE32s(v.data())) + "|";
      }
      rows.push_back(row);
    }
    c.CloseCursor();
    return rows;
  }

  void Alter(const TAlterTableRequest& r, std::vector<std::string>* asked = nullptr) {
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    // The converter belongs to a cursor, so it has to be set on the one that alters the table,
    // before AlterTable runs.
    InstallFieldValueConversion(c);
    // The handler only records cause and context and leaves both flags as they came.
    if (asked)
      c.SetDataLostHandler([asked](TDataLossCause cause, const std::string& context, bool&, bool&) {
        asked->push_back(std::to_string(cause) + " " + context);
      });
    c.AlterTable(r);
  }

  std::vector<TFieldDescriptor> fields_;
};

TEST_F(FieldValueConversionTest, IntegerToStringAndStringToIntegerFollowTheConversionRules) {
  TAlterTableRequest r = Request();
  r.Fields[0] = MakeField(1, "Qty", TEngineDataType::String, 0, 10);
  r.Fields[1] = MakeField(2, "Name", TEngineDataType::String, 0, 30);
  Alter(r);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7|ab|", "-12345|a longer name|", "0|null|"}));
  // The second step starts from the strings the first one left and turns them back into numbers;
  // -12345 fits into 16 bits, so no value is lost.
  r.Fields[0] = MakeField(1, "Qty", TEngineDataType::SmallInt);
  Alter(r);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7|ab|", "-12345|a longer name|", "0|null|"}));
}

TEST_F(FieldValueConversionTest, AShorterStringIsCutAndAValueThatDoesNotConvertIsALoss) {
  TAlterTableRequest r = Request();
  r.Fields[1] = MakeField(2, "Name", TEngineDataType::String, 0, 5);
  std::vector<std::string> asked;
  Alter(r, &asked);
  // Cutting "a longer name" to the 5 characters "a lon" is not reported as a loss.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7|ab|", "-12345|a lon|", "0|null|"}));
  r.Fields[1] = MakeField(2, "Name", TEngineDataType::Integer);
  Alter(r, &asked);
  // The two entries stand for "ab" and "a lon", which are no numbers and become NULL; the third
  // row's name was NULL already and is not reported.
  EXPECT_EQ(asked, (std::vector<std::string>{"4 Name", "4 Name"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7|null|", "-12345|null|", "0|null|"}));
}

TEST_F(FieldValueConversionTest, NewFieldsAreEmptyAndMovedFieldsKeepTheirValues) {
  TAlterTableRequest r = Request();
  // The old descriptors keep their field numbers 2 and 1 while their positions swap. Number 5
  // belongs to no old field, so Extra is NULL in every row.
  r.Fields = {fields_[1], MakeField(5, "Extra", TEngineDataType::Integer), fields_[0]};
  Alter(r);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ab|null|7|", "a longer name|null|-12345|", "null|null|0|"}));
}

}  // namespace
}  // namespace tarn
