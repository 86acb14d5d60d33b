// SELECT syntax: select list, INTO, FROM with joins, WHERE, GROUP BY, HAVING,
// ORDER BY, the trailing options and UNION / INTERSECT / EXCEPT.
#include "db/engine/core/data_engine.h"
#include "db/expr/exp_convert.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "db/expr/exp_type_sets.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_syntax.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/short_string.h"

namespace tarn {
namespace {

// Reads a SELECT by recursive descent and writes what it finds straight into the query q_, with no
// syntax tree between. ParseSelect fixes the order of the clauses. Methods for optional clauses
// return at once when their keyword is not the current token, so they can be called without a
// test. The tokenizer p_ moves forward through the text, and p_ and v_ raise the errors, which
// leaves q_ partly filled when a parse fails. MergeKind, Parent, Role and Parenthesised must be
// set beforehand, since they decide how a nested query ends.
constexpr TExpPermissions kSelectItem = epAggregates | epStar | epExtended | epQualifiedNames;
constexpr TExpPermissions kOnCondition = epExtended | epParameters | epQualifiedNames;
constexpr TExpPermissions kWhereCondition = epExtended | epParameters | epSubQueries | epQualifiedNames;
// Neither epExtended nor epParameters is granted here, so HAVING refuses for example LIKE, which
// WHERE accepts.
constexpr TExpPermissions kHavingCondition = epAggregates | epQualifiedNames;

constexpr std::size_t kMaxGroupByItems = 127;

// None is also what a plain column or an ordinary expression carries, so a result of None means
// "no aggregate" to readers of AggregateKind.
TAggregateKind AggregateKindOf(TExpOperator op) {
  switch (op) {
    case eoSum: return TAggregateKind::Sum;
    case eoRunSum: return TAggregateKind::RunSum;
    case eoCount: return TAggregateKind::Count;
    case eoMin: return TAggregateKind::Min;
    case eoMax: return TAggregateKind::Max;
    case eoAvg: return TAggregateKind::Avg;
    case eoStdDev: return TAggregateKind::StdDev;
    default: return TAggregateKind::None;
  }
}

// Looks at this node alone, while ExpressionHasAggregates also looks below it: SUM(a) passes here,
// SUM(a) + 1 does not, although it has an aggregate inside.
bool IsAggregateCall(const TExpToken& node) { return node.Kind == TExpNodeKind::Function && IsAggregateCode(node.Operator); }

}  // namespace

void TSqlSyntax::ParseSelect() {
  // The two @ signs arrive as separate tokens. This form needs no FROM, so it must return before
  // the check for that keyword.
  if (p_.TokenIs('@')) {
    p_.NextToken();
    if (!p_.TokenIs('@')) RaiseExpected("@");
    p_.NextToken();
    if (!p_.IsKeyword("IDENTITY")) RaiseExpected("IDENTITY");
    p_.NextToken();
    q_.Identity = true;
    ParseEndOfStatement();
    return;
  }
  // ALL is the default and leaves no mark in q_.
  if (p_.IsKeyword("ALL")) p_.NextToken();
  if (p_.IsKeyword("DISTINCT")) {
    p_.NextToken();
    q_.Distinct = true;
  }
  do {
    // The length is checked before the field is allocated, so an endless list is refused before it
    // can fill memory.
    CheckListLength(q_.ResultColumns.size());
    q_.ResultColumns.push_back(std::make_unique<TResultField>(&q_));
    ParseSelectItem(*q_.ResultColumns.back());
  } while (p_.SkipToken(','));
  q_.AllColumns = q_.ResultColumns.size() == 1 && q_.ResultColumns[0]->Name == "*" &&
                  q_.ResultColumns[0]->TableName.empty() && !q_.ResultColumns[0]->Computed;
  ParseInto();
  if (!p_.IsKeyword("FROM")) RaiseExpected("FROM");
  p_.NextToken();
  // Parentheses in FROM are counted and not kept as a tree. The count is shared by all entries and
  // their joins: "(a JOIN b ON ...)" takes it to 1 and back to 0, and a remainder after the last
  // entry is an error.
  int open_parentheses = 0;
  for (;;) {
    CheckListLength(q_.SourceTables.size());
    // These are the words that may follow a table name. A new clause or option keyword has to be
    // added here, or "FROM t KEYWORD" would take it as the correlation name of t.
    ParseSourceEntry(open_parentheses,
                     {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "ORDER", "GROUP", "HAVING",
                      "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "UNION",
                      "INTERSECT", "EXCEPT"});
    if (!p_.TokenIs(',')) break;
    p_.NextToken();
    // A comma counts as a join too, but adds nothing to JoinConditions.
    q_.Joins = true;
  }
  if (open_parentheses > 0) RaiseExpected(")");
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  bool explicit_order = false;
  // A merged part leaves ORDER BY unread, so that an ORDER BY behind the last part orders the
  // whole result. ParseMerges of the first query picks it up.
  if (q_.MergeKind == TMergeKind::None && p_.IsKeyword("ORDER")) {
    ParseOrderBy();
    explicit_order = true;
  }
  ParseSelectOptions();
  if (q_.Parenthesised) {
    if (!p_.TokenIs(')')) RaiseExpected(")");
    p_.NextToken();
  }
  // Parts do not look for further merges themselves, so a chain of UNIONs becomes a flat list
  // under the first query. Once a query has its own ORDER BY, a following UNION stays unread and
  // fails as text behind the statement.
  if (q_.MergeKind == TMergeKind::None && !explicit_order) ParseMerges();
  if (q_.Role == TQueryRole::InSubQuery && !q_.HasOrderBy && !q_.ImplicitOrderBy) {
    // A sub-query's result is ordered by its first column so that the outer
    // rows can find their value in it.
    q_.HasOrderBy = true;
    q_.ImplicitOrderBy = true;
    q_.OrderNoCase = false;
    // No text was parsed for this item, so it is filled by hand to match what "ORDER BY 1" gives:
    // position 1 and a four-byte integer constant as its node.
    auto item = std::make_unique<TOrderByField>(&q_);
    item->Text = "1";
    item->Position = 1;
    item->Node = std::make_unique<TExpToken>();
    item->Node->Kind = TExpNodeKind::Constant;
    item->Node->Text = "1";
    item->Node->DataType = exptype::kInteger;
    item->Node->SetValueSize(4);
    item->Node->Set<std::int32_t>(1);
    item->Node->Query = &q_;
    q_.OrderByItems.push_back(std::move(item));
  }
  // Nested queries, and the SELECT of an INSERT, return with the next token still current, because
  // their caller has more to read.
  if (q_.Role == TQueryRole::Statement && q_.MergeKind == TMergeKind::None) ParseEndOfStatement();
}

// Sorts the item into one of four shapes: a plain column, a single aggregate call, an expression
// over aggregates, or an ordinary expression. The column test comes first; IsAggregateCall then
// separates SUM(a) from SUM(a) + 1.
void TSqlSyntax::ParseSelectItem(TResultField& field) {
  p_.MarkSpanStart();
  field.Expression = p_.ParseExpression(kSelectItem);
  // Without AS, a name token is taken as the alias unless it is INTO or FROM, the two words that
  // may follow the select list.
  if (p_.IsKeyword("AS") || (p_.IsNameToken() && !p_.IsKeyword("INTO") && !p_.IsKeyword("FROM"))) {
    if (p_.IsKeyword("AS")) p_.NextToken();
    field.AliasNode = p_.ParsePrimary(epQualifiedNames);
    if (field.AliasNode->Kind != TExpNodeKind::Column) v_.RaiseExpectedKinds(*field.AliasNode, 1u << 5);
    field.Alias = rtl::ShortString(field.AliasNode->ColumnName);
    field.AliasDefault = false;
  }
  // The span is read after the alias, so Text is "b AS bee" and not just "b".
  const std::string text = rtl::ShortString(p_.GetSpanText());
  TExpToken& expression = *field.Expression;
  if (expression.Kind == TExpNodeKind::Column) {
    field.Computed = false;
    field.Text = text;
    field.TableName = expression.TableName;
    field.SetName(expression.ColumnName);
  } else if (ExpressionHasAggregates(&expression)) {
    if (IsAggregateCall(expression)) {
      ClassifyAggregate(field, text);
    } else {
      CollectAggregates(expression);
      field.Computed = true;
      field.OverAggregates = true;
      field.Text = text;
      q_.HasExpressions = true;
      q_.HasAggregateExpressions = true;
    }
  } else {
    field.Computed = true;
    field.Text = text;
    q_.HasExpressions = true;
  }
}

// Also called for the hidden fields of CollectAggregates, so errors and flags come out alike for
// SUM(a) alone and within a larger expression.
void TSqlSyntax::ClassifyAggregate(TResultField& field, const std::string& text) {
  TExpToken& call = *field.Expression;
  TExpToken* argument = call.GetArgument(0);
  if (argument != nullptr && ExpressionHasAggregates(argument))
    v_.RaiseErrorAtNode(call, "Invalid nesting of aggregate functions");
  field.AggregateKind = AggregateKindOf(call.Operator);
  if (field.AggregateKind == TAggregateKind::RunSum) q_.HasRunSum = true;
  if (field.AggregateKind == TAggregateKind::Avg) q_.HasAvg = true;
  if (field.AggregateKind == TAggregateKind::StdDev) q_.HasStdDev = true;
  if (argument == nullptr) return;
  // Over a plain column the field takes that column's name and is not computed. COUNT(*) goes this
  // way with the name "*", while SUM(a * 2) goes the other way and counts as an expression.
  if (argument->Kind == TExpNodeKind::Column) {
    field.Computed = false;
    field.TableName = argument->TableName;
    // An alias given to such a call is dropped here, but AliasDefault keeps the false it got from
    // ParseSelectItem. "SUM(x) total" ends with an empty Alias and the word total in Text.
    field.Alias.clear();
    field.Name = rtl::ShortString(argument->ColumnName);
    field.Text = text;
  } else {
    field.Computed = true;
    field.Text = text;
    q_.HasExpressions = true;
  }
}

// Walks an expression and gives each aggregate call a hidden result field of its own, even when
// the same call occurs twice. It does not descend into a call, which is why the column in SUM(a)
// is accepted and the b in SUM(a) + b raises an error.
void TSqlSyntax::CollectAggregates(TExpToken& node) {
  if (IsAggregateCall(node)) {
    auto hidden = std::make_unique<TResultField>(&q_);
    hidden->Expression = CopyExpressionTree(&node);
    // ClassifyAggregate raises its errors at the copy, so the copy needs the place of the original
    // call.
    hidden->Expression->Line = node.Line;
    hidden->Expression->Column = node.Column;
    hidden->IsAggregatePart = true;
    const std::string text = rtl::ShortString(ExpressionToText(&node));
    ClassifyAggregate(*hidden, text);
    // Both raw pointers are taken before the move. They stay valid because the move hands the
    // field to PendingAggregateColumns without relocating it; AggregateColumns does not own it.
    node.SourceExpression = hidden->Expression.get();
    q_.AggregateColumns.push_back(hidden.get());
    q_.PendingAggregateColumns.push_back(std::move(hidden));
    return;
  }
  if (node.Kind == TExpNodeKind::Column) v_.RaiseErrorAtNode(node, "Invalid use of non-aggregated column in expression");
  if (node.Left) CollectAggregates(*node.Left);
  if (node.Right) CollectAggregates(*node.Right);
  for (auto& argument : node.Arguments)
    if (argument) CollectAggregates(*argument);
}

void TSqlSyntax::ParseInto() {
  if (!p_.IsKeyword("INTO")) return;
  // Sub-queries and merged parts have a parent and may not name a target. The check comes before
  // the token is skipped, so the error names INTO.
  if (q_.Parent != nullptr) p_.RaiseInvalidExpression();
  p_.NextToken();
  q_.LiveRequested = false;
  q_.TargetTableName = ParseTableName();
}

// A merged part has the first query as its parent, and the role that matters is stored there.
// Looking one level up is enough because parts are not nested in each other.
bool TSqlSyntax::InInsertSelect() const {
  const TDataQuery* first = q_.MergeKind != TMergeKind::None && q_.Parent != nullptr ? q_.Parent : &q_;
  return first->Role == TQueryRole::InsertSelect;
}

int TSqlSyntax::ParseFromParentheses() {
  int count = 0;
  while (p_.SkipToken('(')) ++count;
  return count;
}

// After AS the list is not consulted, so a listed word can still be a correlation name when
// written that way. COMMIT is barred just in INSERT ... SELECT, and elsewhere it is an ordinary
// name.
void TSqlSyntax::ParseCorrelationName(TSourceTable& table, std::initializer_list<std::string_view> not_aliases) {
  if (p_.IsKeyword("AS")) {
    p_.NextToken();
    if (!p_.IsNameToken()) RaiseExpected("table correlation name");
  } else if (!p_.IsNameToken() || IsAnyKeyword(not_aliases) || (InInsertSelect() && p_.IsKeyword("COMMIT"))) {
    return;
  }
  table.SetCorrelationName(p_.TokenText());
  p_.NextToken();
}

void TSqlSyntax::ParseSourceEntry(int& open_parentheses, std::initializer_list<std::string_view> not_aliases) {
  open_parentheses += ParseFromParentheses();
  TSourceTable* table = NewSourceTable();
  table->SetTableName(ParseTableName());
  ParseCorrelationName(*table, not_aliases);
  if (p_.IsKeyword("EXCLUSIVE")) {
    p_.NextToken();
    table->Exclusive = true;
  }
  // The name is registered once a written alias has replaced the table's own name, and before the
  // ON conditions are parsed.
  RegisterCorrelationName(*table);
  ParseJoins(open_parentheses);
  while (open_parentheses > 0 && p_.SkipToken(')')) --open_parentheses;
}

void TSqlSyntax::ParseJoins(int& open_parentheses) {
  while (IsAnyKeyword({"JOIN", "INNER", "LEFT", "RIGHT"})) {
    TJoinKind kind = TJoinKind::Inner;
    if (p_.IsKeyword("JOIN")) {
      p_.NextToken();
    } else {
      if (p_.IsKeyword("LEFT")) kind = TJoinKind::LeftOuter;
      else if (p_.IsKeyword("RIGHT")) kind = TJoinKind::RightOuter;
      p_.NextToken();
      // OUTER is accepted after LEFT and RIGHT; INNER OUTER JOIN fails at the check for JOIN.
      if (kind != TJoinKind::Inner && p_.IsKeyword("OUTER")) p_.NextToken();
      if (!p_.IsKeyword("JOIN")) RaiseExpected("JOIN");
      p_.NextToken();
    }
    open_parentheses += ParseFromParentheses();
    TSourceTable* table = NewSourceTable();
    table->SetTableName(ParseTableName());
    // The list is short because ON must follow here. In "JOIN b WHERE" the word WHERE becomes the
    // alias, and the statement then fails for want of ON.
    ParseCorrelationName(*table, {"EXCLUSIVE", "ON"});
    if (p_.IsKeyword("EXCLUSIVE")) {
      p_.NextToken();
      table->Exclusive = true;
    }
    RegisterCorrelationName(*table);
    if (!p_.IsKeyword("ON")) RaiseExpected("ON");
    p_.NextToken();
    TExpTree condition = p_.ParseExpression(kOnCondition);
    // The join borrows the table, which SourceTables owns, and takes over the condition.
    q_.JoinConditions.push_back(std::make_unique<TJoinExpression>(&q_, table, std::move(condition), kind));
    q_.Joins = true;
    while (open_parentheses > 0 && p_.SkipToken(')')) --open_parentheses;
  }
  // FULL stands among the words barred as aliases so that it gets this far and is refused by name.
  if (p_.IsKeyword("FULL")) p_.RaiseInvalidExpression();
}

void TSqlSyntax::ParseWhere() {
  if (!p_.IsKeyword("WHERE")) return;
  p_.NextToken();
  q_.HasWhere = true;
  q_.Where = p_.ParseExpression(kWhereCondition);
}

// Fills either the two names or the position, and leaves the other output untouched.
TExpTree TSqlSyntax::ParseColumnOrPosition(std::string& table_name, std::string& name, std::uint16_t& position) {
  TExpTree node = p_.ParsePrimary(epQualifiedNames);
  if (node->Kind == TExpNodeKind::Column) {
    table_name = node->TableName;
    name = rtl::ShortString(node->ColumnName);
  } else if (node->Kind == TExpNodeKind::Constant) {
    // The type check must come before the bytes are read as an integer; it is what refuses ORDER
    // BY 'x'.
    v_.CheckIntegerType(*node, false);
    const std::int64_t value = Int64ValueOfType(node->DataType, node->Value.data());
    // A plain cast would turn 65537 into 1 and quietly pick the first column. Values outside 0 to
    // 65535 become 0 instead, and positions count from 1.
    position = static_cast<std::uint16_t>(value < 0 || value > UINT16_MAX ? 0 : value);
  } else {
    v_.RaiseExpectedKinds(*node, (1u << 5) | (1u << 6));
  }
  return node;
}

void TSqlSyntax::ParseGroupByItem(TGroupByField& item) {
  p_.MarkSpanStart();
  item.Node = ParseColumnOrPosition(item.TableName, item.Name, item.Position);
  item.Text = rtl::ShortString(p_.GetSpanText());
}

void TSqlSyntax::ParseGroupBy() {
  if (!p_.IsKeyword("GROUP")) return;
  p_.NextToken();
  if (!p_.IsKeyword("BY")) RaiseExpected("BY");
  p_.NextToken();
  q_.HasGroupBy = true;
  do {
    auto item = std::make_unique<TGroupByField>(&q_);
    // The item is parsed before the count is checked, because the error is raised at its node.
    ParseGroupByItem(*item);
    // Group values are compared over at most 127 columns; more would merge
    // groups that differ only in the columns beyond.
    if (q_.GroupByItems.size() >= kMaxGroupByItems)
      v_.RaiseErrorAtNode(*item->Node, "Maximum number of GROUP BY columns (127) exceeded");
    q_.GroupByItems.push_back(std::move(item));
  } while (p_.SkipToken(','));
}

void TSqlSyntax::ParseHaving() {
  if (!p_.IsKeyword("HAVING")) return;
  p_.NextToken();
  q_.HasHaving = true;
  q_.HavingGiven = true;
  q_.Having = p_.ParseExpression(kHavingCondition);
}

void TSqlSyntax::ParseOrderByItem(TOrderByField& item) {
  p_.MarkSpanStart();
  item.Node = ParseColumnOrPosition(item.TableName, item.Name, item.Position);
  if (p_.IsKeyword("ASC") || p_.IsKeyword("ASCENDING")) {
    item.Descending = false;
    p_.NextToken();
  } else if (p_.IsKeyword("DESC") || p_.IsKeyword("DESCENDING")) {
    item.Descending = true;
    p_.NextToken();
  }
  // Taken after the direction, so Text reads "2 DESC".
  item.Text = rtl::ShortString(p_.GetSpanText());
}

void TSqlSyntax::ParseOrderBy() {
  if (!p_.IsKeyword("ORDER")) return;
  p_.MarkPosition();
  p_.NextToken();
  if (!p_.IsKeyword("BY")) RaiseExpected("BY");
  p_.NextToken();
  q_.HasOrderBy = true;
  do {
    CheckListLength(q_.OrderByItems.size());
    q_.OrderByItems.push_back(std::make_unique<TOrderByField>(&q_));
    ParseOrderByItem(*q_.OrderByItems.back());
  } while (p_.SkipToken(','));
  // NOCASE stands once behind the whole list and applies to all items; after an item that is not
  // the last it is an error.
  if (p_.IsKeyword("NOCASE")) {
    p_.NextToken();
    q_.OrderNoCase = true;
  }
}

void TSqlSyntax::ParseLocale() {
  if (!p_.IsKeyword("LOCALE")) return;
  p_.NextToken();
  if (p_.IsKeyword("CODE")) {
    p_.NextToken();
    std::int32_t id = 0;
    // The order matters: id is handed to the engine after TryStrToInt has filled it.
    if (!p_.TokenIs(ttInteger) || !rtl::TryStrToInt(p_.RawTokenText(), id) || !GetEngine().IsValidLocaleID(id))
      RaiseExpected("locale code");
    q_.LocaleID = id;
  } else {
    if (!p_.IsNameToken() || !GetEngine().LocaleExists(p_.TokenText())) RaiseExpected("locale constant");
    q_.LocaleID = GetEngine().GetLocaleID(p_.TokenText());
  }
  // The token is skipped after the checks in both branches, so an error names the locale that was
  // refused.
  p_.NextToken();
  q_.LocaleGiven = true;
}

void TSqlSyntax::ParseEncryption() {
  if (!p_.IsKeyword("ENCRYPTED")) return;
  p_.NextToken();
  if (!p_.IsKeyword("WITH")) RaiseExpected("WITH");
  p_.NextToken();
  q_.Password = ParseStringToken("String");
  // An empty password is accepted and means no encryption, so EncryptionGiven and Encrypted can
  // differ.
  q_.Encrypted = !q_.Password.empty();
  q_.EncryptionGiven = true;
}

// The options have a fixed order. In "LOCALE CODE 0 TOP 10" the TOP is left unread and fails as
// text behind the statement.
void TSqlSyntax::ParseSelectOptions() {
  if (p_.IsKeyword("TOP")) {
    p_.NextToken();
    q_.TopCount = ParseIntegerToken();
  }
  ParseLocale();
  ParseEncryption();
  ParseJoinOptions();
}

void TSqlSyntax::ParseMerges() {
  bool merged = false;
  while (IsAnyKeyword({"UNION", "INTERSECT", "EXCEPT"})) {
    // The numbers must match the order of TMergeKind, where each ALL form directly follows its
    // plain form: INTERSECT is 3 and INTERSECT ALL is 3 + 1 = 4. DISTINCT is the default and adds
    // nothing.
    int kind = p_.IsKeyword("UNION") ? 1 : p_.IsKeyword("INTERSECT") ? 3 : 5;
    p_.NextToken();
    if (p_.IsKeyword("ALL")) {
      ++kind;
      p_.NextToken();
    } else if (p_.IsKeyword("DISTINCT")) {
      p_.NextToken();
    }
    auto part = q_.NewNestedQuery();
    part->LiveRequested = true;
    // Has to be set before the nested parse, which reads it to leave ORDER BY and further merges
    // to this loop.
    part->MergeKind = static_cast<TMergeKind>(kind);
    ParseNested(std::move(part), true);
    merged = true;
  }
  // Without a merge, ParseSelect has already read the options, and nothing is left to do here.
  if (!merged) return;
  ParseOrderBy();
  ParseSelectOptions();
}

}  // namespace tarn
