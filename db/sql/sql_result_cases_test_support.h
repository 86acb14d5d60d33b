// Statements with their exact results, shared by the SQL tests that run them
// in this process and the server tests that run them through a remote client.
// The NULL cases read t (id INTEGER, x FLOAT, s VARCHAR(10)) holding
// (1, 2.5, 'a'), (2, 3.5, 'b'), (3, NULL, NULL), (4, 4.5, 'd'); the
// transaction cases read t (id INTEGER, name VARCHAR(10)) holding (1, 'b'),
// (2, 'a'), (3, 'c'), inside a transaction that ran kTransactionInsert and
// after its rollback.  Rows are texts as ResultRows gives them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/core/field_descriptor.h"

namespace tarn::testing_support {

using TResultRows = std::vector<std::vector<std::string>>;

struct TSqlResultCase {
  std::string sql;
  TResultRows rows;
};

// Each row's value is its own: the NULL of the third row does not reach the
// fourth, whichever function or operator turned it into a text.
inline const std::vector<TSqlResultCase>& NullRowCases() {
  static const std::vector<TSqlResultCase> cases = {
      {"SELECT CAST(x AS VARCHAR(20)) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT id FROM t WHERE CAST(x AS VARCHAR(20)) = '4.5'", {{"4"}}},
      {"SELECT CASE WHEN x > 3 THEN CAST(x AS VARCHAR(20)) ELSE s END FROM t", {{"a"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT CASE id WHEN 3 THEN NULL ELSE s END FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT id FROM t WHERE CASE WHEN x IS NULL THEN NULL ELSE s END = 'd'", {{"4"}}},
      {"SELECT IF(x IS NULL THEN NULL ELSE s) FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT id FROM t WHERE IF(x IS NULL THEN NULL ELSE CAST(x AS VARCHAR(20))) = '4.5'", {{"4"}}},
      {"SELECT IFNULL(s THEN NULL ELSE s) FROM t", {{"a"}, {"b"}, {"NULL"}, {"d"}}},
      {"SELECT COALESCE(CAST(x AS VARCHAR(20)), s) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT NULLIF(s, 'b') FROM t", {{"a"}, {"NULL"}, {"NULL"}, {"d"}}},
      {"SELECT UPPER(s) FROM t", {{"A"}, {"B"}, {"NULL"}, {"D"}}},
      {"SELECT LEFT(CAST(x AS VARCHAR(20)), 1) FROM t", {{"2"}, {"3"}, {"NULL"}, {"4"}}},
      {"SELECT TRIM(BOTH ' ' FROM CAST(x AS VARCHAR(20))) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT SUBSTRING(CAST(x AS VARCHAR(20)) FROM 2) FROM t", {{".5"}, {".5"}, {"NULL"}, {".5"}}},
      {"SELECT CAST(x AS VARCHAR(20)) || '!' FROM t", {{"2.5!"}, {"3.5!"}, {"!"}, {"4.5!"}}},
      {"SELECT CONCAT(CAST(x AS VARCHAR(20)), s) FROM t", {{"2.5a"}, {"3.5b"}, {"NULL"}, {"4.5d"}}},
      {"SELECT CAST(CAST(x AS VARCHAR(20)) AS FLOAT) FROM t", {{"2.5"}, {"3.5"}, {"NULL"}, {"4.5"}}},
      {"SELECT x * 2 FROM t", {{"5"}, {"7"}, {"NULL"}, {"9"}}},
      {"SELECT id FROM t WHERE CAST(x AS VARCHAR(20)) IN ('3.5', '4.5')", {{"2"}, {"4"}}},
  };
  return cases;
}

// The NULL stands for a value of the other operand's type: a text operand
// keeps its text, a number gives NULL in a column of the number's type.
inline const std::vector<TSqlResultCase>& NullOperandCases() {
  static const std::vector<TSqlResultCase> cases = {
      // The empty text of NULL || NULL is stored as NULL.
      {"SELECT id, s || NULL FROM t", {{"1", "a"}, {"2", "b"}, {"3", "NULL"}, {"4", "d"}}},
      {"SELECT NULL || s FROM t WHERE id = 2", {{"b"}}},
      {"SELECT x + NULL FROM t", {{"NULL"}, {"NULL"}, {"NULL"}, {"NULL"}}},
      {"SELECT NULL * id FROM t WHERE id = 1", {{"NULL"}}},
      {"SELECT id - NULL, id FROM t WHERE id = 4", {{"NULL", "4"}}},
      {"SELECT (x + NULL) * 2 FROM t WHERE id = 1", {{"NULL"}}},
      {"SELECT UPPER(s || NULL) FROM t WHERE id = 4", {{"D"}}},
  };
  return cases;
}

// The type of the first column of each statement's result.
inline const std::vector<std::pair<std::string, uint8_t>>& NullOperandTypes() {
  static const std::vector<std::pair<std::string, uint8_t>> types = {
      {"SELECT s || NULL FROM t", TEngineDataType::String},
      {"SELECT x + NULL FROM t", TEngineDataType::Float},
      {"SELECT NULL * id FROM t", TEngineDataType::Integer},
      {"SELECT id / NULL FROM t", TEngineDataType::Float}};
  return types;
}

// Where no operand has a type the column has none: a parse error at the
// expression, naming it (code and message).
inline const std::vector<std::pair<std::string, std::string>>& NoTypeColumnErrors() {
  static const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT NULL FROM t",
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression NULL in SELECT SQL statement at "
       "line 1, column 8"},
      {"SELECT id, NULL + NULL FROM t",
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression NULL + NULL in SELECT SQL "
       "statement at line 1, column 19"},
      {"SELECT id,\n  -NULL AS n FROM t",
       "11949 Tarn Engine Error # 11949 SQL parsing error - Invalid column expression -NULL AS n in SELECT SQL "
       "statement at line 2, column 4"},
  };
  return cases;
}

inline constexpr char kTransactionInsert[] = "INSERT INTO t VALUES (4, 'd')";

struct TTransactionSelectCase {
  std::string select;
  TResultRows inside, after;
};

// Each SELECT kind that makes, empties or indexes its result table: plain,
// ordered by a temporary index, DISTINCT, grouped, and merged (whose merge
// adds an index to the result).
inline const std::vector<TTransactionSelectCase>& TransactionSelectCases() {
  static const std::vector<TTransactionSelectCase> cases = {
      {"SELECT id FROM t WHERE id > 2", {{"3"}, {"4"}}, {{"3"}}},
      {"SELECT id, name FROM t ORDER BY name DESC", {{"4", "d"}, {"3", "c"}, {"1", "b"}, {"2", "a"}},
       {{"3", "c"}, {"1", "b"}, {"2", "a"}}},
      {"SELECT DISTINCT name FROM t WHERE id > 2", {{"c"}, {"d"}}, {{"c"}}},
      {"SELECT name, COUNT(*) FROM t GROUP BY name", {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"d", "1"}},
       {{"a", "1"}, {"b", "1"}, {"c", "1"}}},
      {"SELECT id FROM t WHERE id > 3 UNION SELECT id FROM t WHERE id = 1", {{"4"}, {"1"}}, {{"1"}}},
  };
  return cases;
}

}  // namespace tarn::testing_support
