// Statement dispatch: the leading keywords, the error context text, the end of
// a statement, table names, IF [NOT] EXISTS, nested statements and the
// database right of each statement type.
#include <optional>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/text/locale_text.h"
#include "db/expr/exp_convert.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/short_string.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

// ---- TDataQuery entry points --------------------------------------------------

void TDataQuery::ParseStatement(TDataQuery* parent) { TSqlSyntax(*this).ParseStatement(parent); }

TDataQuery* TDataQuery::ParseInSubQuery(std::string& statement_text) {
  return TSqlSyntax(*this).ParseInSubQuery(statement_text);
}

// Counts the enclosing queries by following Parent: 0 for an outermost statement, 1 for a subquery
// in it. The result is right only once Parent has been set.
int TDataQuery::NestingDepth() const {
  int depth = 0;
  for (const TDataQuery* q = Parent; q != nullptr; q = q->Parent) ++depth;
  return depth;
}

// Finds the right that the statement type needs and the database it applies to, then asks the
// session to check it. A type without a right, or a session that does not serve a remote client,
// returns before the check.
void TDataQuery::CheckStatementRight() const {
  // Indexed by the numeric value of TSqlStatementType, so the entries must keep the order of that
  // enumeration; a type inserted in its middle needs an entry at the same place here, or the later
  // types would be checked for the wrong right. nullopt means that no right is asked for.
  static constexpr std::optional<TDatabaseRight> kRights[] = {
      std::nullopt,              TDatabaseRight::Read,     TDatabaseRight::Insert,   TDatabaseRight::Update,
      TDatabaseRight::Delete,    TDatabaseRight::Create,   TDatabaseRight::Alter,    TDatabaseRight::Delete,
      TDatabaseRight::Maintain,  TDatabaseRight::Read,     TDatabaseRight::Insert,   TDatabaseRight::Maintain,
      TDatabaseRight::Maintain,  TDatabaseRight::Maintain, TDatabaseRight::Drop,     TDatabaseRight::Rename,
      TDatabaseRight::Create,    TDatabaseRight::Drop,     std::nullopt,             std::nullopt,
      std::nullopt,
  };
  const auto type = static_cast<std::size_t>(StatementType);
  if (type >= std::size(kRights) || !kRights[type]) return;
  TDataDirectory* database = GetDatabase();
  // Statements that change a table are checked against the result database, and row statements
  // that write against the database of their first source table. SELECT and the rest keep the
  // query's own database.
  if (IsTableStatement(StatementType) && ResultDatabase != nullptr) {
    database = ResultDatabase;
  } else if (IsRowStatement(StatementType) && StatementType != TSqlStatementType::Select) {
    if (const TSourceTable* target = FirstSourceTable(); target != nullptr && target->Database != nullptr)
      database = target->Database;
  }
  if (database == nullptr || database->Session == nullptr || !database->Session->ServesRemoteClient()) return;
  database->Session->CheckDatabaseRight(database, *kRights[type]);
}

// ---- TSqlSyntax: dispatch ---------------------------------------------------------

TSqlSyntax::TSqlSyntax(TDataQuery& query) : q_(query), p_(query.Parser()), v_(query.Verifier()) {}

// Only looks at the current token and does not move past it; an empty list gives false.
bool TSqlSyntax::IsAnyKeyword(std::span<const std::string_view> words) const {
  for (std::string_view w : words)
    if (p_.IsKeyword(w)) return true;
  return false;
}

// Chooses the statement type from the leading keywords, names the statement in the error context,
// and hands over to the parser for that type. Errors raised before the context is set carry
// whatever context was there already.
void TSqlSyntax::ParseStatement(TDataQuery* parent) {
  using enum TSqlStatementType;
  if (q_.Executed) return;
  // The parent has to be set before the depth is counted, as NestingDepth follows it. The limit
  // then stops deeply nested text from recursing without end.
  q_.Parent = parent;
  if (q_.NestingDepth() > kMaxNestedQueries) p_.RaiseInvalidExpression();
  TSqlStatementType type = None;
  if (p_.TokenIs('(')) {
    // The parenthesis is passed before the start is marked, so it is not part of the statement's
    // text: "(SELECT a FROM t)" is kept as "SELECT a FROM t)".
    p_.NextToken();
    p_.MarkStatementStart();
    p_.MarkSpanStart();
    q_.Parenthesised = true;
    if (!p_.IsKeyword("SELECT")) RaiseExpected("SELECT");
    type = Select;
  } else {
    p_.MarkStatementStart();
    p_.MarkSpanStart();
    struct TableKeyword {
      std::string_view Word;
      TSqlStatementType Type;
    };
    // Statements whose keyword can be followed only by TABLE. CREATE and DROP are handled apart
    // because their second word decides the type.
    static constexpr TableKeyword kTableStatements[] = {
        {"ALTER", AlterTable},     {"EMPTY", EmptyTable},   {"OPTIMIZE", OptimizeTable},
        {"EXPORT", ExportTable},   {"IMPORT", ImportTable}, {"VERIFY", VerifyTable},
        {"REPAIR", RepairTable},   {"UPGRADE", UpgradeTable}, {"RENAME", RenameTable},
    };
    if (p_.IsKeyword("SELECT")) {
      type = Select;
    } else if (p_.IsKeyword("INSERT")) {
      type = Insert;
    } else if (p_.IsKeyword("UPDATE")) {
      type = Update;
    } else if (p_.IsKeyword("DELETE")) {
      type = Delete;
    } else if (p_.IsKeyword("CREATE")) {
      p_.NextToken();
      if (p_.IsKeyword("TABLE")) {
        type = CreateTable;
      } else if (p_.IsKeyword("INDEX")) {
        type = CreateIndex;
      } else if (p_.IsKeyword("UNIQUE")) {
        type = CreateIndex;
        // The step after the type is chosen passes only this word, so ParseCreateIndex starts at
        // whatever follows UNIQUE or NOCASE, but directly at the index name after a plain CREATE
        // INDEX.
        q_.CreateUnique = true;
      } else if (p_.IsKeyword("NOCASE")) {
        type = CreateIndex;
        q_.CreateNoCase = true;
      } else {
        RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
      }
    } else if (p_.IsKeyword("DROP")) {
      p_.NextToken();
      if (p_.IsKeyword("TABLE")) type = DropTable;
      else if (p_.IsKeyword("INDEX")) type = DropIndex;
      else RaiseExpected("TABLE or INDEX");
    } else if (p_.IsKeyword("START")) {
      p_.NextToken();
      if (!p_.IsKeyword("TRANSACTION")) RaiseExpected("TRANSACTION");
      type = StartTransaction;
    } else if (p_.IsKeyword("ROLLBACK")) {
      type = Rollback;
    } else if (p_.IsKeyword("COMMIT")) {
      type = Commit;
    } else {
      for (const TableKeyword& k : kTableStatements) {
        if (!p_.IsKeyword(k.Word)) continue;
        p_.NextToken();
        if (!p_.IsKeyword("TABLE")) RaiseExpected("TABLE");
        type = k.Type;
        break;
      }
      // Reached with None only when no keyword matched; a matched keyword without TABLE has
      // already raised its own, shorter message.
      if (type == None)
        RaiseExpected(
            "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, "
            "VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
    }
  }
  q_.StatementType = type;
  p_.NextToken();

  // Taken after the last leading keyword is passed and before any clause is read, so the span
  // holds just those keywords: "drop table t" gives "DROP TABLE SQL statement". Parser and
  // verifier each raise errors, so both get the text.
  const std::string context = rtl::ShortString(rtl::AnsiUpperCase(p_.GetSpanText()) + " SQL statement");
  p_.ErrorContext.Context = context;
  v_.ErrorContext.Context = context;

  switch (type) {
    case Select: ParseSelect(); break;
    case Insert: ParseInsert(); break;
    case Update: ParseUpdate(); break;
    case Delete: ParseDelete(); break;
    case CreateTable: ParseCreateTable(); break;
    case AlterTable: ParseAlterTable(); break;
    case EmptyTable: ParseEmptyTable(); break;
    case OptimizeTable: ParseOptimizeTable(); break;
    case ExportTable: ParseExportTable(); break;
    case ImportTable: ParseImportTable(); break;
    case VerifyTable:
    case UpgradeTable:
    case DropTable: ParseSimpleTableStatement(); break;
    case RepairTable: ParseRepairTable(); break;
    case RenameTable: ParseRenameTable(); break;
    case CreateIndex: ParseCreateIndex(); break;
    case DropIndex: ParseDropIndex(); break;
    case StartTransaction: ParseStartTransaction(); break;
    case Rollback: ParseRollback(); break;
    case Commit: ParseCommit(); break;
    default: break;
  }
  // Taken last, when the statement's parser has moved past everything it accepts, including a
  // closing semicolon.
  q_.Text = p_.GetStatementText();
}

// The role and the live request are set first because ParseNested parses at once. The query is
// handed over to q_, so the pointer returned does not own it.
TDataQuery* TSqlSyntax::ParseInSubQuery(std::string& statement_text) {
  auto nested = q_.NewNestedQuery();
  nested->Role = TQueryRole::InSubQuery;
  nested->LiveRequested = true;
  TDataQuery* sub = ParseNested(std::move(nested), false);
  statement_text = sub->Text;
  return sub;
}

// Attaches the nested query to this one, as a merged query or a subquery, and then parses it with
// this one as its parent. Since that goes through ParseStatement again, nesting is handled by
// recursion over the same tokens.
TDataQuery* TSqlSyntax::ParseNested(std::unique_ptr<TDataQuery> nested, bool merged) {
  TDataQuery* query = merged ? q_.AddMergedQuery(std::move(nested)) : q_.AddSubQuery(std::move(nested));
  // Nested statements share the tokenizer and its error context; the
  // enclosing statement's context is restored after them.
  const std::string saved_context = p_.ErrorContext.Context;
  {
    // The capture reads p_.Query before the next line replaces it, and the guard puts it back even
    // when the nested parse throws.
    rtl::TScopeEnd restore([this, saved = p_.Query] { p_.Query = saved; });
    p_.Query = query;
    query->ParseStatement(&q_);
  }
  p_.ErrorContext.Context = saved_context;
  v_.ErrorContext.Context = saved_context;
  return query;
}

// Accepts a semicolon or the end of the text. The semicolon is consumed, which puts it into the
// statement's text; what follows it is not examined.
void TSqlSyntax::ParseEndOfStatement() {
  if (p_.TokenIs(';')) {
    p_.NextToken();
    return;
  }
  if (p_.TokenIs(ttEnd)) return;
  RaiseExpected("end of statement");
}

// Reads a name with at most one database part before it and returns both joined by a backslash, as
// in db\t. A second backslash is left as the current token for the caller to deal with.
std::string TSqlSyntax::ParseTableName() {
  if (!p_.IsNameToken()) RaiseExpected("table name");
  std::string name = p_.TokenText();
  p_.NextToken();
  if (p_.TokenIs('\\')) {
    p_.NextToken();
    if (!p_.IsNameToken()) RaiseExpected("table name");
    name += "\\" + p_.TokenText();
    p_.NextToken();
  }
  return rtl::ShortString(name);
}

// Without IF nothing is consumed and the flag stays as it was; once IF is seen, EXISTS must
// follow.
void TSqlSyntax::ParseIfExists() {
  if (!p_.IsKeyword("IF")) return;
  p_.NextToken();
  if (!p_.IsKeyword("EXISTS")) RaiseExpected("EXISTS");
  p_.NextToken();
  q_.IfExists = true;
}

void TSqlSyntax::ParseIfNotExists() {
  if (!p_.IsKeyword("IF")) return;
  p_.NextToken();
  if (!p_.IsKeyword("NOT")) RaiseExpected("NOT");
  p_.NextToken();
  if (!p_.IsKeyword("EXISTS")) RaiseExpected("EXISTS");
  p_.NextToken();
  q_.IfNotExists = true;
}

// Must be called while the current token is still the table's name, because its line and column
// are kept for later errors. Numbers start at 1: the first table is made when the list is empty
// and gets 0 + 1. The list holds pointers, so the address returned stays good when more tables are
// added.
TSourceTable* TSqlSyntax::NewSourceTable() {
  auto table = std::make_unique<TSourceTable>(&q_);
  table->TableNumber = static_cast<std::uint16_t>(q_.SourceTables.size() + 1);
  table->Line = p_.TokenLine();
  table->Column = p_.TokenColumn();
  q_.SourceTables.push_back(std::move(table));
  return q_.SourceTables.back().get();
}

void TSqlSyntax::RegisterCorrelationName(TSourceTable& table) { CheckCorrelationName(q_, table.CorrelationName, table); }

// The value is widened to 64 bits and compared with the 32-bit limits before it is narrowed, so
// 2147483648 raises a type error instead of wrapping to a negative number.
std::int32_t TSqlSyntax::ParseIntegerToken() {
  if (!p_.TokenIs(ttInteger)) RaiseExpected("Integer");
  TExpTree node = p_.ParsePrimary(0);
  v_.CheckIntegerType(*node, false);
  const std::int64_t value = Int64ValueOfType(node->DataType, node->Value.data());
  if (value > INT32_MAX || value < INT32_MIN) v_.RaiseTypeError(*node, ExpTypes::Integral);
  return static_cast<std::int32_t>(value);
}

// The caller's text for what was wanted appears in the error; the token's text must be copied
// before the step to the next token.
std::string TSqlSyntax::ParseStringToken(std::string_view what) {
  if (!p_.IsStringToken()) RaiseExpected(what);
  std::string text = rtl::ShortString(p_.TokenText());
  p_.NextToken();
  return text;
}

}  // namespace tarn
