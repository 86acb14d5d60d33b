// Join graph building: chaining, JOIN clauses, RIGHT OUTER reversal, WHERE
// comparisons turned into joins, redundant joins, and the plan description.
#include "db/sql/sql_join_graph.h"

#include <algorithm>

#include "db/engine/text/sql_names.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_join_order.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_where.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

[[noreturn]] void RaiseAtNode(TDataQuery& q, const TExpToken& node, const std::string& message) {
  q.Verifier().RaiseErrorAtNode(node, message);
}

// Only the first column met in the tree decides, so a side that mixes tables is judged by its
// first one. The column is looked up in the query that owns it, which may be another than q. Null
// when the tree has no column.
TSourceTable* TableOfFirstColumn(TDataQuery& q, TExpToken* tree) {
  TExpToken* c = const_cast<TExpToken*>(FirstColumnToken(tree));
  if (c == nullptr) return nullptr;
  TDataQuery& owner = c->Query != nullptr ? *static_cast<TDataQuery*>(c->Query) : q;
  return owner.FindSourceColumn(*c);
}

// Finds the table that condition e ties j to, which becomes the source of the join. It also edits
// the tree: a comparison found with j's column on the left is turned, so the source stands left
// and j right.
TSourceTable* FindJoinPartner(TDataQuery& q, TExpToken* e, TSourceTable* j) {
  if (e == nullptr) return nullptr;
  switch (e->Kind) {
    case TExpNodeKind::Unary: return FindJoinPartner(q, e->Left.get(), j);
    case TExpNodeKind::Binary:
    case TExpNodeKind::Compare: {
      if (e->Operator == eoAnd || e->Operator == eoOr) {
        TSourceTable* l = FindJoinPartner(q, e->Left.get(), j);
        TSourceTable* r = FindJoinPartner(q, e->Right.get(), j);
        // The partner of higher level wins, because in the nested loop its row is read after the
        // other's. For c.x = a.x AND c.y = b.y with a at level 1 and b at level 2, the join into c
        // hangs from b, where a's values are known too.
        if (l && r) return l->JoinLevel > r->JoinLevel ? l : r;
        return l ? l : r;
      }
      // A test against a constant, such as b.x = 5, names no partner; under an AND or OR the other
      // side must supply one.
      if (!IsComparisonCode(e->Operator) || !ExpressionHasColumns(e->Left.get()) ||
          !ExpressionHasColumns(e->Right.get()))
        return nullptr;
      TSourceTable* p = TableOfFirstColumn(q, e->Left.get());
      if (p != nullptr && p != j) return p;
      TSourceTable* other = TableOfFirstColumn(q, e->Right.get());
      if (other != nullptr && other != j) {
        if (p == j) ReverseComparison(*e);
        return other;
      }
      return nullptr;
    }
    case TExpNodeKind::Extended:
    case TExpNodeKind::Function: {
      // A call needs columns in its first argument and in a later one to name a partner; the first
      // argument's table is preferred unless it is j.
      if (e->ArgumentCount() < 2 || !ExpressionHasColumns(e->GetArgument(0))) return nullptr;
      TSourceTable* first = TableOfFirstColumn(q, e->GetArgument(0));
      for (std::size_t i = 1; i < e->ArgumentCount(); ++i) {
        if (!ExpressionHasColumns(e->GetArgument(i))) continue;
        TSourceTable* r = TableOfFirstColumn(q, e->GetArgument(i));
        if (first != nullptr && first != j) return first;
        if (r != nullptr && r != j) return r;
      }
      return nullptr;
    }
    default: return nullptr;
  }
}

}  // namespace

bool CheckJoinLevels(TDataQuery& q, TExpToken* e, uint16_t level) {
  if (e == nullptr) return true;
  switch (e->Kind) {
    case TExpNodeKind::Unary: return CheckJoinLevels(q, e->Left.get(), level);
    case TExpNodeKind::Binary:
    case TExpNodeKind::Compare:
      return CheckJoinLevels(q, e->Left.get(), level) && CheckJoinLevels(q, e->Right.get(), level);
    case TExpNodeKind::Extended:
    case TExpNodeKind::Function:
      for (auto& a : e->Arguments)
        if (!CheckJoinLevels(q, a.get(), level)) return false;
      return true;
    case TExpNodeKind::Constant: return true;
    case TExpNodeKind::Column: {
      TDataQuery& owner = e->Query != nullptr ? *static_cast<TDataQuery*>(e->Query) : q;
      // Columns of such a subquery pass without a look-up.
      if (&owner != &q && owner.Role == TQueryRole::InSubQuery && !owner.LiveResult) return true;
      TSourceTable* t = owner.FindSourceColumn(*e);
      // Levels are compared only within q. A column of another query just has to bind, since that
      // query numbers its own tables.
      return t != nullptr && (&owner != &q || t->JoinLevel <= level);
    }
    default: return false;
  }
}

static bool HasJoin(const TSourceTable& from, TJoinKind kind, const TSourceTable* to) {
  return std::any_of(from.Joins.begin(), from.Joins.end(),
                     [&](const auto& j) { return j->ToTable == to && j->Kind == kind; });
}

// Used when a join changes direction, so that the new source table's side stands left again: a.x <
// b.y becomes b.y > a.x. Comparisons with a column on one side only keep their form.
void ReverseJoinComparisons(TExpToken* node) {
  if (node == nullptr) return;
  if (node->Operator == eoAnd || node->Operator == eoOr || node->Kind == TExpNodeKind::Unary) {
    ReverseJoinComparisons(node->Left.get());
    ReverseJoinComparisons(node->Right.get());
    return;
  }
  if (IsComparisonCode(node->Operator) && ExpressionHasColumns(node->Left.get()) &&
      ExpressionHasColumns(node->Right.get()))
    ReverseComparison(*node);
}

TSourceTable* FindJoinSource(TDataQuery& q, TJoinKind kind, const TSourceTable* table) {
  for (auto& t : q.SourceTables)
    if (HasJoin(*t, kind, table)) return t.get();
  return nullptr;
}

TSourceTable* FindJoinRoot(TDataQuery& q, TSourceTable* table) {
  // A chain has no more steps than there are tables, so the count only matters if joins form a
  // circle, which would otherwise never end.
  for (std::size_t guard = 0; guard <= q.SourceTables.size(); ++guard) {
    TSourceTable* up = FindJoinSource(q, TJoinKind::Inner, table);
    if (up == nullptr) up = FindJoinSource(q, TJoinKind::LeftOuter, table);
    if (up == nullptr) up = FindJoinSource(q, TJoinKind::RightOuter, table);
    if (up == nullptr) break;
    table = up;
  }
  return table;
}

// CARTESIAN joins do not count as a path here. The depth limit stops the recursion if joins form a
// circle.
static bool IsReachable(const TSourceTable* from, const TSourceTable* to, int depth) {
  if (depth > 1024) return false;
  for (auto& j : from->Joins)
    if (j->Kind != TJoinKind::None && (j->ToTable == to || IsReachable(j->ToTable, to, depth + 1))) return true;
  return false;
}

// Puts each table joined below one level under its source, leaving CARTESIAN links alone. Two
// tables joined from the same source get equal levels, so levels are no longer distinct until
// RenumberJoinLevels runs.
static void SetJoinLevels(TSourceTable& table, int depth) {
  if (depth > 1024) return;
  for (auto& j : table.Joins) {
    if (j->Kind == TJoinKind::None) continue;
    j->ToTable->JoinLevel = static_cast<uint16_t>(table.JoinLevel + 1);
    SetJoinLevels(*j->ToTable, depth + 1);
  }
}

namespace {

// When this is false, tables names no more than one table, which is why Split can pass it straight
// to FindSourceTable.
bool Spans(TDataQuery& q, TExpToken* node, std::string& tables) {
  return q.TableReferences(tables, TDataQuery::kMaxShortString, node) || tables.find(';') != std::string::npos;
}

// Returns true when the node in slot was taken out of the WHERE tree.
bool Split(TDataQuery& q, TExpTree& slot) {
  TExpToken* n = slot.get();
  TSelectState& state = SelectState(q);
  // For conditions over several tables that cannot hang on a join. The node is moved out of the
  // tree, and true tells the caller to drop its place.
  auto to_scan = [&] {
    AddCondition(state.ScanConditions, std::move(slot));
    return true;
  };
  std::string tables;
  // A NOT moves or stays as a whole; the parts under it cannot be tested separately without
  // changing its meaning.
  if (n->Operator == eoNot && n->Kind == TExpNodeKind::Unary) {
    if (Spans(q, n, tables) || q.IsJoinCondition(n->Left.get())) return to_scan();
    return false;
  }
  if (n->Kind == TExpNodeKind::Unary) return false;
  if (n->Operator == eoOr || n->Operator == eoAnd) {
    // An OR is not split either: moving out one branch would make both of them required.
    if (n->Operator == eoOr && (Spans(q, n, tables) || q.IsJoinCondition(n->Left.get()) ||
                                q.IsJoinCondition(n->Right.get())))
      return to_scan();
    if (n->Operator == eoOr) return false;
    // Both sides are always split, even when the first was taken. From a.x = b.x AND a.y > 5 the
    // first half becomes a join and a.y > 5 takes the place of the AND.
    const bool left = Split(q, n->Left);
    const bool right = Split(q, n->Right);
    if (left && right) {
      slot.reset();
      return true;
    }
    if (left) slot = std::move(n->Right);
    else if (right) slot = std::move(n->Left);
    return false;
  }
  if (IsComparisonCode(n->Operator) && n->Left && n->Right) {
    const bool lc = ExpressionHasColumns(n->Left.get());
    const bool rc = ExpressionHasColumns(n->Right.get());
    if (lc && rc) {
      std::string lt, rt;
      // A side that reads several tables gives no single end for a join.
      if (Spans(q, n->Left.get(), lt) || Spans(q, n->Right.get(), rt)) return to_scan();
      TSourceTable* l = FindSourceTable(q, lt);
      TSourceTable* r = FindSourceTable(q, rt);
      if (l == nullptr || r == nullptr)
        RaiseAtNode(q, *n, "Internal error: cannot validate table correlation names involved in join");
      // Both columns belong to one table, so this stays in WHERE as an ordinary condition.
      if (l == r) return false;
      // Joins run from the lower level to the higher: c.x = a.x with c at level 3 and a at level 1
      // becomes a.x = c.x, joined from a.
      if (l->JoinLevel > r->JoinLevel) {
        ReverseComparison(*n);
        std::swap(l, r);
      }
      if (!HasJoin(*l, TJoinKind::Inner, r)) {
        // Added to a LEFT OUTER join's condition, the comparison would yield rows with NULL
        // columns where WHERE must drop them.
        if (HasJoin(*l, TJoinKind::LeftOuter, r) || HasJoin(*r, TJoinKind::LeftOuter, l)) return to_scan();
        if (HasJoin(*r, TJoinKind::Inner, l)) {
          ReverseComparison(*n);
          std::swap(l, r);
        } else if (FindJoinSource(q, TJoinKind::Inner, r) != nullptr) {
          // r is joined from elsewhere already: the join is turned to run from
          // r to l, unless l lies below r or is itself joined from elsewhere.
          if (IsReachable(l, r, 0) || FindJoinSource(q, TJoinKind::Inner, l) != nullptr) return to_scan();
          // A change statement keeps its first table driving, so l cannot move below r. The INNER
          // joins leading to r are turned instead, which frees r to be joined from l: with b
          // joined to c and a.x = c.x, c is then joined to b, and a to c.
          if (q.StatementType != TSqlStatementType::Select && l->JoinLevel == 1) {
            ReverseJoin(q, TJoinKind::Inner, r);
            RenumberJoinLevels(q);
          } else {
            ReverseComparison(*n);
            std::swap(l, r);
            // The former l now hangs below the former r, and the tables under it must follow. With
            // l at level 1 and r at level 3, l becomes 4 and a table joined from it 5.
            r->JoinLevel = static_cast<uint16_t>(l->JoinLevel + 1);
            SetJoinLevels(*r, 0);
          }
        }
      }
      // The joined side must hold no constants: a.x = b.x + 1 goes to the scan conditions.
      if (n->Right->Kind != TExpNodeKind::Constant && ExpressionHasConstants(n->Right.get())) return to_scan();
      AddJoin(*l, TJoinKind::Inner, std::move(slot), *r);
      q.Joins = true;
      return true;
    }
    // Puts the column on the left, so 5 < a.x becomes a.x > 5; over one table it stays in WHERE.
    if (rc && !lc) ReverseComparison(*n);
    if (Spans(q, n, tables)) return to_scan();
    return false;
  }
  if (n->Kind == TExpNodeKind::Extended || n->Kind == TExpNodeKind::Function) {
    if (n->Operator == eoInSelect || n->Operator == eoNotInSelect || Spans(q, n, tables)) return to_scan();
  }
  return false;
}

// The joined table's own condition is shown with the join's, as both decide which of its records
// match. The result is empty when there is neither.
std::string JoinParagraph(TJoin& j) {
  const std::string head = "The " + j.FromTable->TableName + " table (" + j.FromTable->CorrelationName +
                           ") is joined to the " + j.ToTable->TableName + " table (" + j.ToTable->CorrelationName +
                           ") with ";
  if (j.Kind == TJoinKind::None) return head + "a " + JoinTypeName(0);
  const std::string kind = "the " + JoinTypeName(static_cast<int>(j.Kind)) + " expression:\r\n\r\n";
  const TExpToken* own = j.ToTable->OwnCondition.get();
  if (j.Condition && own) return head + kind + ExpressionToText(j.Condition.get()) + " AND " + ExpressionToText(own);
  if (j.Condition) return head + kind + ExpressionToText(j.Condition.get());
  if (own) return head + kind + ExpressionToText(own);
  return {};
}

}  // namespace

// Keeps one join for each pair of tables and kind. The CARTESIAN link from a to b turns INNER in
// place with a.x = b.x, and a later a.y = b.y is added to it with AND. Without a condition an
// existing join is left as it is.
void AddJoin(TSourceTable& from, TJoinKind kind, TExpTree condition, TSourceTable& to) {
  for (auto& j : from.Joins) {
    // An INNER and a LEFT OUTER join between the same tables are not merged; both are kept, and
    // RemoveRedundantJoins then raises the error.
    if (j->ToTable != &to || (j->Kind != kind && j->Kind != TJoinKind::None)) continue;
    if (condition) {
      j->Kind = kind;
      AppendAndCondition(j->Condition, std::move(condition));
    }
    return;
  }
  from.Joins.push_back(std::make_unique<TJoin>(&from, &to, std::move(condition), kind));
}

// Three tables a, b, c give the links a to b and b to c, so each table can be reached from the
// first even if no condition mentions it.
void ChainSourceTables(TDataQuery& q) {
  for (std::size_t i = 0; i + 1 < q.SourceTables.size(); ++i)
    AddJoin(*q.SourceTables[i], TJoinKind::None, nullptr, *q.SourceTables[i + 1]);
}

// Needs levels to be set already. Each condition is moved into its join, so a clause handled once
// is skipped on a second call.
void AddJoinClauses(TDataQuery& q) {
  for (auto& jc : q.JoinConditions) {
    TExpToken* e = jc->Condition.get();
    TSourceTable* j = jc->Table;
    if (e == nullptr || j == nullptr) continue;
    TSourceTable* p = FindJoinPartner(q, e, j);
    if (p == nullptr) RaiseAtNode(q, *e, "JOIN clause expression for table " + j->CorrelationName + " is invalid");
    // The filter for a joined table is built from rows already read, so its condition may not name
    // a later table: ON for b at level 2 cannot use c at level 3.
    if (p->JoinLevel >= j->JoinLevel || !CheckJoinLevels(q, e, j->JoinLevel))
      RaiseAtNode(q, *e, "Table correlation name " + p->CorrelationName + " in JOIN clause expression is invalid");
    AddJoin(*p, jc->Kind, std::move(jc->Condition), *j);
    q.Joins = true;
  }
}

// Turns one chain in each pass and then searches afresh, because ReverseJoin moves entries of
// SourceTables. A RIGHT OUTER join from a to b ends as a LEFT OUTER join from b to a.
void ConvertRightOuterJoins(TDataQuery& q) {
  for (std::size_t guard = 0; guard < 4096; ++guard) {
    TSourceTable* p = nullptr;
    for (auto& t : q.SourceTables)
      if (IsInJoinChainOfType(q, TJoinKind::RightOuter, t.get())) {
        p = t.get();
        break;
      }
    if (p == nullptr) return;
    // Turning this chain would put another table ahead of the first one, which a change statement
    // must keep as its driver.
    if (q.StatementType != TSqlStatementType::Select && FindJoinRoot(q, p) == q.SourceTables.front().get()) {
      const TExpErrorContext& c = q.Verifier().ErrorContext;
      RaiseExpressionError(c, p->Line, p->Column,
                           p->TableName + " table cannot be the target of a RIGHT OUTER JOIN in " + c.Context);
    }
    ReverseJoin(q, TJoinKind::RightOuter, p);
    RenumberJoinLevels(q);
  }
  RaiseExecError(q, "Internal error: join optimization error");
}

// Split compares levels and extends existing joins, so both must be in place before. What is left
// in Where concerns single tables.
void SplitWhere(TDataQuery& q) {
  if (!q.Where) return;
  if (Split(q, q.Where)) q.Where.reset();
  q.HasWhere = q.Where != nullptr;
}

// The sort is stable so that tables of equal level keep their relative order.
void SortSourceTables(TDataQuery& q) {
  std::stable_sort(q.SourceTables.begin(), q.SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->JoinLevel < b->JoinLevel; });
}

// Makes level and position agree again, with the driver at 1. ReverseJoin moves tables without
// touching their levels, so it must be followed by this.
void RenumberJoinLevels(TDataQuery& q) {
  uint16_t n = 0;
  for (auto& t : q.SourceTables) t->JoinLevel = ++n;
}

// A table has one cursor and one current record, so only one join may lead to it. With links a to
// b to c and a.x = c.x, the CARTESIAN link from b to c goes and the one from a to b stays.
void RemoveRedundantJoins(TDataQuery& q) {
  for (auto& t : q.SourceTables) {
    // Runs backward so that an erase does not shift the entries still to be visited.
    for (std::size_t k = t->Joins.size(); k-- > 0;) {
      TJoin* j = t->Joins[k].get();
      bool other = false;
      for (auto& s : q.SourceTables)
        for (auto& o : s->Joins)
          if (o.get() != j && o->ToTable == j->ToTable && o->Kind != TJoinKind::None) other = true;
      if (other) {
        if (j->Kind != TJoinKind::None)
          RaiseAtNode(q, *j->Condition, "Table correlation name " + j->ToTable->CorrelationName +
                                            " is the target of multiple join conditions in the WHERE or JOIN clause");
        t->Joins.erase(t->Joins.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (j->Kind == TJoinKind::None && j->ToTable->JoinLevel == 1) {
        // The table at level 1 drives the walk, so a leftover CARTESIAN link into it would lead
        // back to the start.
        t->Joins.erase(t->Joins.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
  }
}

void VerifyJoinConditions(TDataQuery& q) {
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins)
      if (j->Condition) VerifyCondition(q, *j->Condition, TBindMode::Condition, true);
}

bool SourceHasJoins(TDataQuery& q) {
  for (auto& t : q.SourceTables)
    if (!t->Joins.empty()) return true;
  return false;
}

// With a LEFT OUTER joined to b and b INNER joined to c, c counts as part of the LEFT OUTER chain,
// since its rows depend on a match in b.
bool IsInJoinChainOfType(TDataQuery& q, TJoinKind kind, TSourceTable* table) {
  for (std::size_t guard = 0; table != nullptr && guard <= q.SourceTables.size(); ++guard) {
    if (FindJoinSource(q, kind, table) != nullptr) return true;
    table = FindJoinSource(q, TJoinKind::Inner, table);
  }
  return false;
}

// Needs at least one source table. The paragraphs follow the present table order, so the text
// changes when joins are reordered.
std::string DescribeJoins(TDataQuery& q) {
  TSourceTable& driver = *q.SourceTables.front();
  std::string text = "The driver table is the " + driver.TableName + " table (" + driver.CorrelationName + ")";
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins) text += "\r\n\r\n" + JoinParagraph(*j);
  return text;
}

}  // namespace tarn
