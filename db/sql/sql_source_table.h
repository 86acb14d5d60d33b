// TSourceTable: one table a statement reads or changes, with the name it was
// written by, the database that name resolves to and the correlation name by
// which expressions refer to it.  The parser creates and names it; the checks
// open its cursor; execution reads and writes through it.
//
// Names use the engine's "\" delimiter: "db/t" and "db\t" both name table t of
// database db.  A source table owns its cursor, its joins, its own condition
// and the buffer of its current record, and releases its database when freed.
// Column nodes bound to the table keep it as their binding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/expr/exp_token.h"
#include "db/sql/sql_join_table.h"
#include "db/table/computed_fields.h"
#include "db/table/cursor_blobs_install.h"

namespace tarn {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
struct TJoin;

// How a source table is opened for its statement.
struct TSourceOpenOptions {
  // The result is to be live (updatable): the cursor is not made read-only.
  bool Live = false;
};

class TSourceTable : public TExpBinding {
 public:
  explicit TSourceTable(TDataQuery* query);
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Sets the table name and the database name (the statement's database when
  // the name holds no path); nothing happens once the cursor is open.
  void SetTableName(std::string_view name);
  // Replaces the correlation name; nothing happens once the cursor is open.
  void SetCorrelationName(std::string_view name);
  // Frees every join, last first.
  void FreeJoins();
  // Opens the database the name resolves to and the cursor on the table:
  // read-only unless live, exclusive when the table was marked EXCLUSIVE.
  void Open(bool live);
  // A zero-filled buffer of the cursor's record size (the previous one goes).
  void AllocRecordBuffer();
  void FreeRecordBuffer();

  // TExpBinding
  std::string BindingTableName() const override { return TableName; }
  // LASTAUTOINC and IDENT_CURRENT: the table's last AUTOINC value.
  std::int32_t LastAutoInc() override;
  // TEXTSEARCH and TEXTOCCURS match with the table's full-text parameters,
  // through the cursor's full-text work; a search the table's full-text index
  // answers is collected from it.
  bool TextSearch(std::int16_t field_number, std::string_view field_name, std::string_view search,
                  std::string_view column) override;
  std::int32_t TextOccurs(std::int16_t field_number, std::string_view field_name, std::string_view search,
                          std::string_view column) override;
  bool CollectTextSearch(std::int16_t field_number, std::string_view field_name, std::string_view search,
                         TRecordsBitmap& set) override;

  TDataQuery* Query;
  TDataDirectory* Database = nullptr;
  TDataCursor* Cursor = nullptr;
  // The cursor's BLOB and full-text work, installed while it is open.
  TCursorBlobsInstall Blobs;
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
  // The current record while the statement walks its rows.
  std::vector<std::uint8_t> Record;
  // While WalksJoinRecords is set, the rows of this joined table for the
  // current outer rows are these records (ascending physical numbers, from
  // an index that answers the join condition), walked from NextJoinRecord
  // instead of the cursor's own order.
  std::vector<std::int32_t> JoinRecords;
  std::size_t NextJoinRecord = 0;
  bool WalksJoinRecords = false;
  // Index entries the join condition's look-ups gave in this run, and the
  // look-ups: once the entries reach half the records the table shows (or
  // the first look-up's entries, taken for every outer row, would walk them
  // twice over), the shown records are copied into JoinTable, grouped by the
  // joined column, and while WalksJoinTable is set the rows for the current
  // outer rows are its group for their value.
  std::int64_t JoinEntriesWalked = 0;
  std::int64_t JoinLookups = 0;
  TJoinRecordTable JoinTable;
  bool WalksJoinTable = false;
  // Fills the computed columns a live result shows on the cursor (freed
  // after the cursor).
  std::unique_ptr<TComputedFieldEvaluator> ShownColumns;
};

}  // namespace tarn
