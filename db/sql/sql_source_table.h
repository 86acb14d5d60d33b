// TSourceTable: one table a statement reads or changes, with the name it was
// written by, the database that name resolves to and the correlation name by
// which expressions refer to it.  The parser creates and names it; the checks
// open its cursor; execution reads and writes through it.
//
// Names use the engine's "\" delimiter: "db/t" and "db\t" both name table t of
// database db.  A source table owns its cursor, its joins and its own
// condition, and releases its database when freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/expr/exp_token.h"

namespace tarn {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
struct TJoin;

class TSourceTable {
 public:
  explicit TSourceTable(TDataQuery* query);
  ~TSourceTable();
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Sets the table name and the database name (the statement's database when
  // the name holds no path); nothing happens once the cursor is open.
  void SetTableName(std::string_view name);
  // Replaces the correlation name; nothing happens once the cursor is open.
  void SetCorrelationName(std::string_view name);
  // Frees every join, last first.
  void FreeJoins();

  TDataQuery* Query;
  TDataDirectory* Database = nullptr;
  TDataCursor* Cursor = nullptr;
  std::uint16_t TableNumber = 0;
  std::uint16_t JoinLevel = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string CorrelationName;
  bool Exclusive = false;
  std::vector<std::unique_ptr<TJoin>> Joins;
  bool AtBeginning = false;
  bool AtEnd = false;
  TExpTree OwnCondition;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

}  // namespace tarn
