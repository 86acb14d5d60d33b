// BLOB columns through SQL: memo, graphic and binary BLOBs written by INSERT
// and UPDATE from literals and parameters, copied by INSERT ... SELECT and
// UNION ALL, and read back from live and canned results.
#include <gtest/gtest.h>

#include <optional>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/sql/sql_select_test_support.h"
#include "db/sql/sql_statement.h"

namespace tarn::testing_support {
namespace {

namespace T = TEngineDataType;

// Bytes of every value 0..255, n of them (binary BLOBs hold zero bytes too).
std::string Binary(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return s;
}

std::string Text(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Parameters: an INTEGER id, then one BLOB value per entry of blobs with its
// sub type (a value nullopt is NULL).
struct TBlobParam {
  uint8_t SubType;
  std::optional<std::string> Value;
};

TStatementParams BlobParams(int32_t id, const std::vector<TBlobParam>& blobs) {
  TStatementParams p;
  TFieldDescriptor d = MakeField(1, "id", T::Integer);
  d.SetOffset(0);
  p.Descriptors.push_back(d);
  p.Buffer.assign(8 + 12 * blobs.size(), 0);
  p.Buffer[0] = 1;
  std::memcpy(&p.Buffer[1], &id, 4);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    TFieldDescriptor b = MakeField(static_cast<int16_t>(i + 2), "b", T::Blob, blobs[i].SubType);
    const uint16_t offset = static_cast<uint16_t>(8 + 12 * i);
    b.SetOffset(offset);
    p.Descriptors.push_back(b);
    if (!blobs[i].Value) continue;
    const auto length = static_cast<uint32_t>(blobs[i].Value->size());
    const auto handle = static_cast<uint32_t>(p.Blobs.size());
    p.Buffer[offset] = 1;
    std::memcpy(&p.Buffer[offset + 1], &length, 4);
    std::memcpy(&p.Buffer[offset + 5], &handle, 4);
    p.Blobs.push_back(*blobs[i].Value);
  }
  return p;
}

class SqlBlobTest : public SqlTest {
 public:
  void SetUp() override {
    SqlTest::SetUp();
    session_->SetPrivateDir(dir_);
    Run("CREATE TABLE b (id INTEGER, m MEMO, g GRAPHIC, x BLOB, PRIMARY KEY (id))");
    Run("CREATE TABLE c (id INTEGER, m MEMO, g GRAPHIC, x BLOB)");
  }

  int32_t Run(const std::string& sql, const TStatementParams& params = {}) {
    TQueryStatement s(db_);
    s.Prepare(sql);
    s.Execute(params);
    return s.RowsAffected;
  }

  // The rows of a SELECT as texts; BLOB values as their bytes, NULL as "NULL".
  std::vector<std::vector<std::string>> Rows(const std::string& sql, bool live = false) {
    TQueryStatement s(db_);
    s.RequestLive = live;
    s.Prepare(sql);
    TCursorBase* c = s.Execute();
    EXPECT_EQ(s.LiveResult, live) << sql;
    std::vector<std::vector<std::string>> rows;
    if (c == nullptr) return rows;
    std::vector<uint8_t> record(c->GetRecordSize());
    TExpToken v;
    c->SetToBegin();
    while (c->GetNextRecord(record.data()) == rrOk) {
      std::vector<std::string> row;
      for (int n = 1; n <= c->GetFieldCount(); ++n) {
        ReadCursorField(*c, record.data(), static_cast<int16_t>(n), v);
        if (v.IsNull) row.push_back("NULL");
        else if (v.DataType == T::Integer) row.push_back(std::to_string(v.Get<int32_t>()));
        else if (v.DataType == T::Blob && v.SubType == T::SubTypeMemo) row.emplace_back(v.TextValue());
        else row.emplace_back(reinterpret_cast<const char*>(v.Value.data()), static_cast<std::size_t>(v.Size));
      }
      rows.push_back(row);
    }
    return rows;
  }

  uint32_t BlobBlocks(const std::string& table) {
    TDataCursor c(db_);
    c.SetTableName(table);
    c.OpenCursor();
    const uint32_t n = c.Table()->GetBlobBlockCount();
    c.CloseCursor();
    return n;
  }
};

TEST_F(SqlBlobTest, ParameterValuesOfEveryKindAndSizeReadBackFromLiveAndCannedResults) {
  // Empty, small and longer than one 512-byte BLOB block.
  const std::vector<std::size_t> sizes = {0, 5, 2000};
  int32_t id = 0;
  for (std::size_t size : sizes) {
    ++id;
    const std::string memo = Text(size), graphic = Binary(size + 1), binary = Binary(size);
    EXPECT_EQ(Run("INSERT INTO b VALUES (?, ?, ?, ?)",
                  BlobParams(id, {{T::SubTypeMemo, memo}, {T::SubTypeGraphic, graphic}, {0, binary}})),
              1);
    // An empty BLOB has no value.
    const std::vector<std::string> want = {std::to_string(id), size == 0 ? "NULL" : memo, graphic,
                                           size == 0 ? "NULL" : binary};
    const std::string where = "SELECT id, m, g, x FROM b WHERE id = " + std::to_string(id);
    EXPECT_EQ(Rows(where, true), std::vector<std::vector<std::string>>{want}) << size;
    EXPECT_EQ(Rows(where, false), std::vector<std::vector<std::string>>{want}) << size;
  }
}

TEST_F(SqlBlobTest, LiteralsUpdatesAndNullEmptyTheColumn) {
  EXPECT_EQ(Run("INSERT INTO b (id, m) VALUES (1, 'hello')"), 1);
  EXPECT_EQ(Rows("SELECT m, g FROM b", false), (std::vector<std::vector<std::string>>{{"hello", "NULL"}}));
  const std::string long_text = Text(1500);
  EXPECT_EQ(Run("UPDATE b SET m = '" + long_text + "' WHERE id = 1"), 1);
  EXPECT_EQ(Rows("SELECT m FROM b", false), (std::vector<std::vector<std::string>>{{long_text}}));
  // A shorter value replaces the whole BLOB, not its first bytes.
  EXPECT_EQ(Run("UPDATE b SET m = 'short'"), 1);
  EXPECT_EQ(Rows("SELECT m FROM b", false), (std::vector<std::vector<std::string>>{{"short"}}));
  EXPECT_EQ(Run("UPDATE b SET m = NULL"), 1);
  EXPECT_EQ(Rows("SELECT m FROM b WHERE m IS NULL", false).size(), 1u);
}

TEST_F(SqlBlobTest, InsertSelectUnionAllAndComputedColumnsCarryTheBytes) {
  const std::string big = Text(3000), bytes = Binary(700);
  Run("INSERT INTO b VALUES (?, ?, ?, ?)", BlobParams(1, {{T::SubTypeMemo, big}, {T::SubTypeGraphic, std::nullopt},
                                                          {0, bytes}}));
  Run("INSERT INTO b (id, m) VALUES (2, 'two')");
  EXPECT_EQ(Run("INSERT INTO c SELECT * FROM b"), 2);
  const std::vector<std::vector<std::string>> both = {{"1", big, "NULL", bytes}, {"2", "two", "NULL", "NULL"}};
  EXPECT_EQ(Rows("SELECT * FROM c ORDER BY id"), both);
  // The copies are the target's own: emptying the source leaves them whole.
  EXPECT_EQ(Run("DELETE FROM b"), 2);
  EXPECT_EQ(Rows("SELECT * FROM c ORDER BY id"), both);
  EXPECT_EQ(Rows("SELECT id, m FROM c WHERE id = 2 UNION ALL SELECT id, m FROM c WHERE id = 1"),
            (std::vector<std::vector<std::string>>{{"2", "two"}, {"1", big}}));
  EXPECT_EQ(Rows("SELECT id, m + '!' FROM c WHERE id = 2"), (std::vector<std::vector<std::string>>{{"2", "two!"}}));
}

TEST_F(SqlBlobTest, DeletedRowsGiveTheirBlobBlocksBack) {
  const std::string big = Text(4000);
  Run("INSERT INTO b (id, m) VALUES (1, '" + big + "')");
  const uint32_t blocks = BlobBlocks("b");
  EXPECT_GT(blocks, 1u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Run("DELETE FROM b"), 1);
    Run("INSERT INTO b (id, m) VALUES (1, '" + big + "')");
    Run("UPDATE b SET m = '" + big + "x'");
  }
  // Deleted and replaced chains are reused, so the file does not grow.
  EXPECT_LE(BlobBlocks("b"), blocks + 1);
  EXPECT_EQ(Rows("SELECT m FROM b"), (std::vector<std::vector<std::string>>{{big + "x"}}));
}

}  // namespace
}  // namespace tarn::testing_support
