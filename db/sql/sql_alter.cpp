// Execution of ALTER TABLE: the complete new definitions and settings built
// by the check go to the table's restructuring, with the statement's
// progress and data-lost handlers connected and the expression layer's value
// conversions installed on the target cursor.
#include <optional>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/expr/field_value_conversion.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "db/table/table_alter.h"

namespace tarn {

void TDataQuery::ExecuteAlterTable() {
  TDataCursor& cursor = *ResultCursor;
  if (!HasChanges || (IfExists && !ResultDatabase->TableExists(cursor.GetTableName(), false, false))) return;
  TAlterTableRequest request;
  request.LocaleID = LocaleID;
  request.UserMajorVersion = UserMajorVersion;
  request.UserMinorVersion = UserMinorVersion;
  request.Encrypted = Encrypted;
  request.Password = Password;
  request.Description = Description;
  request.IndexPageSize = IndexPageSize;
  request.BlobBlockSize = BlobBlockSize;
  request.LastAutoInc = LastAutoInc;
  // Without any full-text clause the table keeps its full-text parameters.
  if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) {
    std::vector<std::string> words;
    if (StopWordsGiven)
      for (int i = 0; i < StopWords.Count(); ++i) words.push_back(StopWords.Get(i));
    request.StopWords = std::move(words);
    request.SpaceChars = SpaceChars;
    request.IncludeChars = IncludeChars;
  }
  request.NoBackup = NoBackup;
  request.Fields = FieldDefs;
  request.SecondaryIndexCount = SecondaryIndexCount;
  request.Indexes = IndexDefs;

  TQueryStatement* statement = GetStatement();
  struct TDisconnect {
    TDataCursor& cursor;
    ~TDisconnect() {
      cursor.SetProgressHandler(nullptr);
      cursor.SetDataLostHandler(nullptr);
    }
  } disconnect{cursor};
  if (statement != nullptr) {
    cursor.SetProgressHandler([statement](int percent) { statement->ReportProgress(static_cast<uint16_t>(percent)); });
    // Without a data-lost handler a loss other than a dropped column stops
    // the alter and the table stays as it was.
    if (statement->HasDataLostHandler())
      cursor.SetDataLostHandler([statement](TDataLossCause cause, const std::string& context, bool& stop_asking,
                                            bool& go_on) {
        go_on = statement->ReportDataLost(static_cast<std::uint8_t>(cause), context, stop_asking);
      });
  }
  InstallFieldValueConversion(cursor);
  cursor.AlterTable(request);
}

}  // namespace tarn
