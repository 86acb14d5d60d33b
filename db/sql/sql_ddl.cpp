// Execution of the table statements: each ends in one table operation of the
// target cursor, with IF EXISTS / IF NOT EXISTS honoured and the statement's
// handlers connected.
#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/sql/sql_ddl_target.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_syntax.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/string_utils.h"

namespace tarn {

void TDataQuery::ExecuteTableStatement() {
  using enum TSqlStatementType;
  TDataCursor& cursor = *ResultCursor;
  cursor.Exclusive = true;
  cursor.ReadOnly = false;
  auto exists = [&] { return ResultDatabase->TableExists(cursor.GetTableName(), false, false); };
  TQueryStatement* statement = GetStatement();

  switch (StatementType) {
    case CreateTable: {
      if (IfNotExists && exists()) return;
      TTableCreateOptions options;
      options.LocaleID = LocaleID;
      options.Encrypted = Encrypted;
      options.Password = Password;
      options.IndexPageSize = IndexPageSize;
      options.BlobBlockSize = BlobBlockSize;
      options.Description = Description;
      options.UserMajorVersion = UserMajorVersion;
      options.UserMinorVersion = UserMinorVersion;
      options.LastAutoInc = LastAutoInc < 0 ? 0 : LastAutoInc;
      options.Overwrite = false;
      // With any of the full-text clauses the list is the statement's (empty
      // without STOP WORDS); without them the engine's defaults apply.
      if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) {
        std::vector<std::string> words;
        for (int i = 0; i < StopWords.Count(); ++i) words.push_back(StopWords.Get(i));
        options.StopWords = std::move(words);
      }
      options.SpaceChars = SpaceChars;
      options.IncludeChars = IncludeChars;
      cursor.CreateTable(options, FieldDefs, SecondaryIndexCount, IndexDefs);
      return;
    }
    case EmptyTable: {
      if (IfExists && !exists()) return;
      cursor.OpenCursor();
      TCloseCursorAtEnd close(cursor);
      const std::int32_t count = cursor.GetRecordCount();
      cursor.EmptyTable();
      RowsAffected = count;
      return;
    }
    case DropTable:
      if (IfExists && !exists()) return;
      cursor.DeleteTable();
      return;
    case RenameTable:
      if (IfExists && !exists()) return;
      cursor.RenameTable(NewTableName);
      return;
    case CreateIndex: {
      const TIndexDescriptor& index = IndexDefs.at(0);
      if (IfNotExists) {
        cursor.Exclusive = false;
        cursor.OpenCursor();
        TCloseCursorAtEnd close(cursor);
        if (cursor.IndexExists(rtl::Trim(index.Name()))) return;
      }
      cursor.Exclusive = true;
      cursor.OpenCursor();
      TCloseCursorAtEnd close(cursor);
      // Without a data-lost handler a key violation stops the build and the
      // table stays as it was; nothing is dropped silently.
      if (statement != nullptr && statement->HasDataLostHandler()) {
        cursor.SetDataLostHandler([statement](int cause, const std::string& context, bool& stop_asking, bool& go_on) {
          go_on = statement->ReportDataLost(static_cast<std::uint8_t>(cause), context, stop_asking);
        });
      } else {
        cursor.SetDataLostHandler(nullptr);
      }
      cursor.AddSecondaryIndex(index, false);
      cursor.SetDataLostHandler(nullptr);
      return;
    }
    case DropIndex: {
      cursor.OpenCursor();
      TCloseCursorAtEnd close(cursor);
      const std::string name = rtl::Trim(IndexName);
      if (rtl::SameText(name, "PRIMARY")) {
        if (IfExists && IsDefaultPrimaryIndex(cursor.Table()->GetIndexDef(0))) return;
        cursor.DeleteIndex("");
        return;
      }
      // An empty name would name the primary index to the cursor; DROP INDEX
      // without an index name names no index.
      if (name.empty()) cursor.RaiseError(TARN_INVALIDINDEXNAME, {}, name);
      if (IfExists && !cursor.IndexExists(name)) return;
      cursor.DeleteIndex(name);
      return;
    }
    case AlterTable:
      ExecuteAlterTable();
      return;
    case OptimizeTable:
      ExecuteOptimizeTable();
      return;
    case ExportTable:
    case ImportTable:
      ExecuteTextTransfer();
      return;
    case VerifyTable:
    case RepairTable:
    case UpgradeTable:
      ExecuteTableCheck();
      return;
    default:
      return;
  }
}

}  // namespace tarn
