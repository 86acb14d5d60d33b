// INSERT, UPDATE and DELETE syntax and the COMMIT clause that ends them.
#include "db/engine/core/data_engine.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/text/locale_text.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "platform/rtl/short_string.h"

namespace tarn {
namespace {

// With epQualifiedNames left out, VALUES (t.a) fails at the dot, while SET a = t.b can be read.
// Neither set lets an aggregate through: SET a = COUNT(b) is an invalid expression.
constexpr TExpPermissions kValuesItem = epExtended | epParameters;
constexpr TExpPermissions kSetValue = epExtended | epParameters | epQualifiedNames;

}  // namespace

void TSqlSyntax::ParseUpdateField(TUpdateField& field) {
  p_.MarkSpanStart();
  field.Node = p_.ParsePrimary(epQualifiedNames);
  // ParsePrimary can also return operands that are no column, such as a constant, so the kind is
  // tested here: INSERT INTO t (1) ends in "Expected column name".
  if (field.Node->Kind != TExpNodeKind::Column) v_.RaiseExpectedKinds(*field.Node, 1u << 5);
  field.Text = rtl::ShortString(p_.GetSpanText());
  field.TableName = field.Node->TableName;
  field.Name = rtl::ShortString(field.Node->ColumnName);
}

// The caller's permissions decide what the expression may contain. Text is the source of the whole
// expression, "b + 1" for SET c = b + 1.
void TSqlSyntax::ParseUpdateValue(TUpdateValue& value, TExpPermissions permissions) {
  p_.MarkSpanStart();
  value.Expression = p_.ParseExpression(permissions);
  value.Text = rtl::ShortString(p_.GetSpanText());
}

// The clause is optional: without COMMIT nothing is read or changed. FLUSH may stand alone or
// after INTERVAL n, but in COMMIT FLUSH INTERVAL 5 the word INTERVAL is left unread for the
// caller.
void TSqlSyntax::ParseCommitClause() {
  if (!p_.IsKeyword("COMMIT")) return;
  p_.NextToken();
  if (p_.IsKeyword("INTERVAL")) {
    p_.NextToken();
    q_.CommitInterval = ParseIntegerToken();
    q_.CommitIntervalGiven = true;
    if (p_.IsKeyword("FLUSH")) {
      p_.NextToken();
      q_.CommitFlush = true;
    }
  } else if (p_.IsKeyword("FLUSH")) {
    p_.NextToken();
    q_.CommitFlush = true;
  } else {
    RaiseExpected("INTERVAL and/or FLUSH");
  }
}

// Both words may be given, but only in this order, since each is tested once.
void TSqlSyntax::ParseJoinOptions() {
  if (p_.IsKeyword("NOJOINOPTIMIZE")) {
    p_.NextToken();
    q_.NoJoinOptimize = true;
  }
  if (p_.IsKeyword("JOINOPTIMIZECOSTS")) {
    p_.NextToken();
    q_.JoinOptimizeCosts = true;
  }
}

void TSqlSyntax::ParseInsert() {
  q_.LiveRequested = true;
  if (!p_.IsKeyword("INTO")) RaiseExpected("INTO");
  p_.NextToken();
  TSourceTable* target = NewSourceTable();
  target->SetTableName(ParseTableName());
  if (p_.IsKeyword("AS")) {
    p_.NextToken();
    if (!p_.IsNameToken()) RaiseExpected("table correlation name");
    target->SetCorrelationName(p_.TokenText());
    p_.NextToken();
  } else if (p_.IsNameToken() && !IsAnyKeyword({"EXCLUSIVE", "VALUES", "SELECT"})) {
    // A name without AS is the correlation name unless it is one of the words that may follow the
    // table. In INSERT INTO t x u the x is taken and the error falls on u.
    target->SetCorrelationName(p_.TokenText());
    p_.NextToken();
  }
  if (p_.IsKeyword("EXCLUSIVE")) {
    p_.NextToken();
    target->Exclusive = true;
  }
  bool parenthesised_select = false;
  bool column_list = false;
  if (p_.TokenIs('(')) {
    p_.NextToken();
    // INSERT INTO t (SELECT ...): a parenthesised SELECT without a column
    // list; its closing parenthesis is read after it.
    parenthesised_select = p_.IsKeyword("SELECT");
    if (!parenthesised_select) {
      column_list = true;
      do {
        // Tested before the entry is added, so the list never grows past kMaxListItems.
        CheckListLength(q_.UpdateFields.size());
        q_.UpdateFields.push_back(std::make_unique<TUpdateField>(&q_));
        ParseUpdateField(*q_.UpdateFields.back());
      } while (p_.SkipToken(','));
      if (!p_.TokenIs(')')) RaiseExpected(")");
      p_.NextToken();
    }
  }
  if (!column_list) {
    // No column list: all columns of the table in their order.
    p_.MarkPosition();
    // Built by hand because no token stands for this column. A parenthesised SELECT gets the entry
    // too, as it has no column list.
    auto star = std::make_unique<TUpdateField>(&q_);
    star->Name = "*";
    star->Text = "*";
    star->Node = p_.NewNode();
    star->Node->Kind = TExpNodeKind::Column;
    star->Node->ColumnName = "*";
    star->Node->Text = "*";
    q_.UpdateFields.push_back(std::move(star));
  }
  if (p_.IsKeyword("VALUES") && !parenthesised_select) {
    p_.NextToken();
    if (!p_.TokenIs('(')) RaiseExpected("(");
    p_.NextToken();
    // The number of values is not compared with the number of fields here: VALUES (1, 'a', ?)
    // leaves three values beside the single "*" field.
    do {
      CheckListLength(q_.UpdateValues.size());
      q_.UpdateValues.push_back(std::make_unique<TUpdateValue>(&q_));
      ParseUpdateValue(*q_.UpdateValues.back(), kValuesItem);
    } while (p_.SkipToken(','));
    if (!p_.TokenIs(')')) RaiseExpected(")");
    p_.NextToken();
  } else if (p_.IsKeyword("SELECT")) {
    auto select = q_.NewNestedQuery();
    // The role has to be set before ParseNested, because the SELECT's parser must know that a
    // COMMIT after its tables belongs to the INSERT.
    select->Role = TQueryRole::InsertSelect;
    select->LiveRequested = true;
    ParseNested(std::move(select), false);
    // The parenthesis closes ahead of COMMIT, so it is read before the commit clause.
    if (parenthesised_select) {
      if (!p_.TokenIs(')')) RaiseExpected(")");
      p_.NextToken();
    }
  } else {
    RaiseExpected("VALUES or SELECT");
  }
  ParseCommitClause();
  ParseEndOfStatement();
}

void TSqlSyntax::ParseUpdate() {
  q_.LiveRequested = true;
  if (!p_.IsNameToken()) RaiseExpected("table name");
  TSourceTable* target = NewSourceTable();
  target->SetTableName(ParseTableName());
  if (p_.IsKeyword("AS")) {
    p_.NextToken();
    if (!p_.IsNameToken()) RaiseExpected("table correlation name");
    target->SetCorrelationName(p_.TokenText());
    p_.NextToken();
  } else if (p_.IsNameToken() && !IsAnyKeyword({"EXCLUSIVE", "SET"})) {
    target->SetCorrelationName(p_.TokenText());
    p_.NextToken();
  }
  if (p_.IsKeyword("EXCLUSIVE")) {
    p_.NextToken();
    target->Exclusive = true;
  }
  if (!p_.IsKeyword("SET")) RaiseExpected("SET");
  p_.NextToken();
  // Each round adds one field and one value, so entries with the same index belong together and
  // one length check covers both lists.
  do {
    CheckListLength(q_.UpdateFields.size());
    q_.UpdateFields.push_back(std::make_unique<TUpdateField>(&q_));
    ParseUpdateField(*q_.UpdateFields.back());
    if (!p_.TokenIs('=')) RaiseExpected("=");
    p_.NextToken();
    q_.UpdateValues.push_back(std::make_unique<TUpdateValue>(&q_));
    ParseUpdateValue(*q_.UpdateValues.back(), kSetValue);
  } while (p_.SkipToken(','));

  if (p_.IsKeyword("FROM")) {
    p_.NextToken();
    const std::initializer_list<std::string_view> kNotAliases = {
        "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "COMMIT", "NOJOINOPTIMIZE",
        "JOINOPTIMIZECOSTS"};
    // Carried from entry to entry, as a parenthesis may close later than the entry that opened it;
    // it must be back at zero after the last one.
    int open_parentheses = 0;
    bool first = true;
    for (;;) {
      CheckListLength(q_.SourceTables.size());
      open_parentheses += ParseFromParentheses();
      if (first) {
        // The first entry names the table being updated again, optionally
        // with its correlation name.
        const std::int32_t line = p_.TokenLine();
        // Position and text are saved before ParseTableName moves on, so that a wrong name is
        // reported where it stands and not at the token after it.
        const std::int32_t column = p_.TokenColumn();
        const std::string found = p_.RawTokenText();
        const std::string written = ForwardSlashesToBackslashes(ParseTableName());
        if (CompareTextShort(ExtractBareFileName(written, GetEngine().Settings.TableDataExtension), target->TableName) != 0)
          RaiseExpressionError(p_.ErrorContext, line, column,
                               "Expected UPDATE table name but instead found " + found + " in " +
                                   p_.ErrorContext.Context);
        std::string alias;
        if (p_.IsKeyword("AS")) {
          p_.NextToken();
          if (!p_.IsNameToken()) RaiseExpected("table correlation name");
          alias = p_.TokenText();
        } else if (p_.IsNameToken() && !IsAnyKeyword(kNotAliases)) {
          // The token is not passed yet: if the name differs from the target's, the error must
          // still point at it. Leaving the name out is accepted.
          alias = p_.TokenText();
        }
        if (!alias.empty()) {
          if (CompareTextShort(alias, target->CorrelationName) != 0) RaiseExpected("UPDATE table correlation name");
          p_.NextToken();
        }
        if (p_.IsKeyword("EXCLUSIVE")) {
          p_.NextToken();
          target->Exclusive = true;
        }
        // Joins attach to the existing target; no second source table is made for it, so UPDATE t
        // x ... FROM t AS X, u ends with two tables.
        ParseJoins(open_parentheses);
        while (open_parentheses > 0 && p_.SkipToken(')')) --open_parentheses;
        first = false;
      } else {
        ParseSourceEntry(open_parentheses, kNotAliases);
      }
      if (!p_.TokenIs(',')) break;
      p_.NextToken();
      // A comma makes the statement a join even when no ON condition is given.
      q_.Joins = true;
    }
    if (open_parentheses > 0) RaiseExpected(")");
  }
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

// Unlike UPDATE, the first table is not named ahead of the source list, so every entry goes
// through ParseSourceEntry. Without WHERE, the query's Where stays null.
void TSqlSyntax::ParseDelete() {
  q_.LiveRequested = true;
  if (!p_.IsKeyword("FROM")) RaiseExpected("FROM");
  p_.NextToken();
  int open_parentheses = 0;
  for (;;) {
    CheckListLength(q_.SourceTables.size());
    ParseSourceEntry(open_parentheses, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "COMMIT",
                                        "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS"});
    if (!p_.TokenIs(',')) break;
    p_.NextToken();
    q_.Joins = true;
  }
  if (open_parentheses > 0) RaiseExpected(")");
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

}  // namespace tarn
