// The kinds of SQL statement, as the parser recognises them by their leading
// keywords.  The numbers are those a remote client and the server exchange
// for a prepared statement (one byte), so they never change.
#pragma once

#include <cstdint>

namespace tarn {

enum class TSqlStatementType : std::uint8_t {
  None = 0,
  Select = 1,
  Insert = 2,
  Update = 3,
  Delete = 4,
  CreateTable = 5,
  AlterTable = 6,
  EmptyTable = 7,
  OptimizeTable = 8,
  ExportTable = 9,
  ImportTable = 10,
  VerifyTable = 11,
  RepairTable = 12,
  UpgradeTable = 13,
  DropTable = 14,
  RenameTable = 15,
  CreateIndex = 16,
  DropIndex = 17,
  StartTransaction = 18,
  Rollback = 19,
  Commit = 20,
};

// SELECT, INSERT, UPDATE and DELETE: the statements over rows.
constexpr bool IsRowStatement(TSqlStatementType t) {
  return t >= TSqlStatementType::Select && t <= TSqlStatementType::Delete;
}

// CREATE TABLE to DROP INDEX: the statements on a table as a whole.
constexpr bool IsTableStatement(TSqlStatementType t) {
  return t >= TSqlStatementType::CreateTable && t <= TSqlStatementType::DropIndex;
}

}  // namespace tarn
