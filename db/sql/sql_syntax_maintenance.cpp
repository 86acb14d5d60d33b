// Syntax of the statements that work on a whole table (EMPTY, OPTIMIZE,
// EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP TABLE, RENAME TABLE, DROP
// INDEX) and of the transaction statements.
#include "db/expr/exp_type_codes.h"
#include "db/expr/exp_type_sets.h"
#include "db/sql/sql_syntax.h"
#include "platform/rtl/short_string.h"

namespace tarn {

// The shared form for statements that take nothing but an optional IF EXISTS and a table name.
void TSqlSyntax::ParseSimpleTableStatement() {
  ParseIfExists();
  q_.TargetTableName = ParseTableName();
  ParseEndOfStatement();
}

void TSqlSyntax::ParseEmptyTable() { ParseSimpleTableStatement(); }

// The index name after ON is optional, and NOBACKUP is looked for after it, so the reverse order
// fails at the end-of-statement test.
void TSqlSyntax::ParseOptimizeTable() {
  ParseIfExists();
  q_.TargetTableName = ParseTableName();
  if (p_.IsKeyword("ON")) {
    p_.NextToken();
    if (!p_.IsNameToken()) RaiseExpected("index name");
    q_.IndexName = rtl::ShortString(p_.TokenText());
    p_.NextToken();
  }
  if (p_.IsKeyword("NOBACKUP")) {
    p_.NextToken();
    q_.NoBackup = true;
  }
  ParseEndOfStatement();
}

// Reads a string constant and returns its first character: 'ab' gives a, and an empty string gives
// the zero character. The type is checked before the node kind, so a number such as 59 is reported
// as the wrong type.
char TSqlSyntax::ParseCharacterConstant() {
  p_.MarkSpanStart();
  TExpTree node = p_.ParsePrimary(0);
  static const TExpTypeSet kPlainString{1u << exptype::kString, SubTypeBit(0)};
  v_.CheckTypeAllowed(*node, kPlainString, false);
  if (node->Kind != TExpNodeKind::Constant) v_.RaiseExpectedKinds(*node, 1u << 6);
  const std::string_view text = node->TextValue();
  return text.empty() ? '\0' : text.front();
}

// Reads the options shared by EXPORT and IMPORT in a fixed order, each tested once. DELIMITER
// after WITH HEADERS is therefore left unread and rejected by the caller.
void TSqlSyntax::ParseTextFileOptions() {
  // Set before the option is looked for, so a comma applies when DELIMITER is absent. The other
  // options leave their members untouched when not written.
  q_.Delimiter = ',';
  if (p_.IsKeyword("DELIMITER")) {
    p_.NextToken();
    q_.Delimiter = ParseCharacterConstant();
  }
  if (p_.IsKeyword("WITH")) {
    p_.NextToken();
    if (!p_.IsKeyword("HEADERS")) RaiseExpected("HEADERS");
    p_.NextToken();
    q_.WithHeaders = true;
  }
  if (p_.IsKeyword("COLUMNS")) {
    p_.NextToken();
    if (!p_.TokenIs('(')) RaiseExpected("(");
    p_.NextToken();
    // Created on demand, so Columns stays null when no COLUMNS clause was written. The names keep
    // their written order.
    if (q_.Columns == nullptr) q_.Columns = std::make_unique<rtl::TStringList>();
    do {
      CheckListLength(static_cast<std::size_t>(q_.Columns->Count()));
      if (!p_.IsNameToken()) RaiseExpected("column name");
      q_.Columns->Add(rtl::ShortString(p_.TokenText()));
      p_.NextToken();
    } while (p_.SkipToken(','));
    if (!p_.TokenIs(')')) RaiseExpected(")");
    p_.NextToken();
  }
  if (p_.IsKeyword("DATE")) {
    p_.NextToken();
    q_.DateFormat = ParseStringToken("date format string");
  }
  if (p_.IsKeyword("TIME")) {
    p_.NextToken();
    q_.TimeFormat = ParseStringToken("time format string");
  }
  if (p_.IsKeyword("DECIMAL")) {
    p_.NextToken();
    q_.DecimalSeparator = ParseCharacterConstant();
  }
}

void TSqlSyntax::ParseExportTable() { ParseTextFileStatement("TO"); }

void TSqlSyntax::ParseImportTable() { ParseTextFileStatement("FROM"); }

// EXPORT and IMPORT differ just in the word before the file name, which the caller passes in and
// which also appears in the error.
void TSqlSyntax::ParseTextFileStatement(std::string_view file_keyword) {
  ParseIfExists();
  q_.TargetTableName = ParseTableName();
  if (p_.IsKeyword("EXCLUSIVE")) {
    p_.NextToken();
    q_.Exclusive = true;
  }
  if (!p_.IsKeyword(file_keyword)) RaiseExpected(file_keyword);
  p_.NextToken();
  // The file has to be given as a name, such as "out.txt" in double quotes or [in.txt]; a string
  // in single quotes is refused.
  if (!p_.IsNameToken()) RaiseExpected("file name");
  q_.FileName = rtl::ShortString(p_.TokenText());
  p_.NextToken();
  ParseTextFileOptions();
  ParseEndOfStatement();
}

void TSqlSyntax::ParseRepairTable() {
  ParseIfExists();
  q_.TargetTableName = ParseTableName();
  if (p_.IsKeyword("FORCEINDEXREBUILD")) {
    p_.NextToken();
    q_.ForceIndexRebuild = true;
  }
  ParseEndOfStatement();
}

void TSqlSyntax::ParseRenameTable() {
  ParseIfExists();
  q_.TargetTableName = ParseTableName();
  if (!p_.IsKeyword("TO")) RaiseExpected("TO");
  p_.NextToken();
  q_.NewTableName = ParseTableName();
  ParseEndOfStatement();
}

// Takes table.index, but the index part may be left out, in which case IndexName is not changed.
void TSqlSyntax::ParseDropIndex() {
  ParseIfExists();
  q_.TargetTableName = ParseTableName();
  if (p_.SkipToken('.')) {
    if (!p_.IsNameToken()) RaiseExpected("index name");
    q_.IndexName = rtl::ShortString(p_.TokenText());
    p_.NextToken();
  }
  ParseEndOfStatement();
}

// A null TransactionTables means that no WITH list was given. With one, the list is cleared first
// and then filled in written order.
void TSqlSyntax::ParseStartTransaction() {
  if (p_.IsKeyword("WITH")) {
    p_.NextToken();
    if (q_.TransactionTables == nullptr) q_.TransactionTables = std::make_unique<rtl::TStringList>();
    q_.TransactionTables->Clear();
    do {
      CheckListLength(static_cast<std::size_t>(q_.TransactionTables->Count()));
      q_.TransactionTables->Add(ParseTableName());
    } while (p_.SkipToken(','));
  }
  ParseEndOfStatement();
}

void TSqlSyntax::ParseRollback() {
  if (p_.IsKeyword("WORK")) p_.NextToken();
  ParseEndOfStatement();
}

// WORK and FLUSH are both optional, but WORK has to come first. WORK has no effect on the result.
void TSqlSyntax::ParseCommit() {
  if (p_.IsKeyword("WORK")) p_.NextToken();
  if (p_.IsKeyword("FLUSH")) {
    p_.NextToken();
    q_.CommitFlush = true;
  }
  ParseEndOfStatement();
}

}  // namespace tarn
