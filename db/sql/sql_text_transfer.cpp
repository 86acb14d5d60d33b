// Execution of EXPORT TABLE and IMPORT TABLE: the target cursor opened
// (exclusively only with EXCLUSIVE), the field list built from COLUMNS in the
// order written (an unknown name fails with 9985) or from every field in
// table order, and the delimited text written or read with the statement's
// options and progress handler.  Rows affected is the number of records
// written or appended.  On IMPORT WITH HEADERS the header line's names, each
// of which must be a field of the table, add entries behind the list.  The
// file is the session's to place (TDataSession::ResolveFilePath).
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/field_descriptor.h"
#include "db/expr/table_delimited_text.h"
#include "db/sql/sql_ddl_target.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_syntax.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/strings.h"

namespace tarn {

void TDataQuery::ExecuteTextTransfer() {
  TDataCursor& cursor = *ResultCursor;
  cursor.Exclusive = Exclusive;
  if (IfExists && !ResultDatabase->TableExists(cursor.GetTableName(), false, false)) return;
  // A server confines the file to the database's folder before anything is
  // opened; locally the name stands as written.
  const std::string file_name = ResultDatabase->Session->ResolveFilePath(ResultDatabase, FileName);
  cursor.OpenCursor();
  TCloseCursorAtEnd close(cursor);

  TDelimitedTextOptions options;
  options.FileName = file_name;
  options.Delimiter = Delimiter;
  options.Header = WithHeaders;
  options.DecimalSeparator = DecimalSeparator;
  options.TimeFormat = TimeFormat;
  options.DateFormat = DateFormat;
  if (Columns != nullptr && Columns->Count() > 0) {
    for (int i = 0; i < Columns->Count(); ++i) options.Fields.push_back(cursor.FindFieldDef(Columns->Get(i)));
  } else {
    options.Fields = AllFieldDefs(cursor);
  }
  if (TQueryStatement* statement = GetStatement(); statement != nullptr)
    options.OnProgress = [statement](int percent) { statement->ReportProgress(static_cast<uint16_t>(percent)); };

  RowsAffected =
      StatementType == TSqlStatementType::ExportTable ? ExportTable(cursor, options) : ImportTable(cursor, options);
}

}  // namespace tarn
