// Join graph building: chaining, JOIN clauses, RIGHT OUTER reversal, WHERE
// comparisons turned into joins, redundant joins, and the plan description.
#include "db/sql/sql_join_graph.h"

#include <algorithm>

#include "db/engine/sql_names.h"
#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_exec_errors.h"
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

TSourceTable* TableOfFirstColumn(TDataQuery& q, TExpToken* tree) {
  TExpToken* c = const_cast<TExpToken*>(FirstColumnToken(tree));
  if (c == nullptr) return nullptr;
  TDataQuery& owner = c->Query != nullptr ? *static_cast<TDataQuery*>(c->Query) : q;
  return owner.FindSourceColumn(*c);
}

TSourceTable* FindJoinPartner(TDataQuery& q, TExpToken* e, TSourceTable* j) {
  if (e == nullptr) return nullptr;
  switch (e->Kind) {
    case TExpNodeKind::Unary: return FindJoinPartner(q, e->Left.get(), j);
    case TExpNodeKind::Binary:
    case TExpNodeKind::Compare: {
      if (e->Operator == eoAnd || e->Operator == eoOr) {
        TSourceTable* l = FindJoinPartner(q, e->Left.get(), j);
        TSourceTable* r = FindJoinPartner(q, e->Right.get(), j);
        if (l && r) return l->JoinLevel > r->JoinLevel ? l : r;
        return l ? l : r;
      }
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
      if (&owner != &q && owner.Role == TQueryRole::InSubQuery && !owner.LiveResult) return true;
      TSourceTable* t = owner.FindSourceColumn(*e);
      return t != nullptr && (&owner != &q || t->JoinLevel <= level);
    }
    default: return false;
  }
}

bool HasJoin(const TSourceTable& from, TJoinKind kind, const TSourceTable* to) {
  return std::any_of(from.Joins.begin(), from.Joins.end(),
                     [&](const auto& j) { return j->ToTable == to && j->Kind == kind; });
}

TJoin* FindJoinInto(TDataQuery& q, const TSourceTable* to, bool typed_only) {
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins)
      if (j->ToTable == to && (!typed_only || j->Kind != TJoinKind::None)) return j.get();
  return nullptr;
}

void ReverseComparisons(TExpToken* node) {
  if (node == nullptr) return;
  if (node->Operator == eoAnd || node->Operator == eoOr || node->Kind == TExpNodeKind::Unary) {
    ReverseComparisons(node->Left.get());
    ReverseComparisons(node->Right.get());
    return;
  }
  if (IsComparisonCode(node->Operator) && ExpressionHasColumns(node->Left.get()) &&
      ExpressionHasColumns(node->Right.get()))
    ReverseComparison(*node);
}

bool Spans(TDataQuery& q, TExpToken* node, std::string& tables) {
  return q.TableReferences(tables, TDataQuery::kMaxShortString, node) || tables.find(';') != std::string::npos;
}

// Returns true when the node in slot was taken out of the WHERE tree.
bool Split(TDataQuery& q, TExpTree& slot) {
  TExpToken* n = slot.get();
  TSelectState& state = SelectState(q);
  auto to_scan = [&] {
    AddCondition(state.ScanConditions, std::move(slot));
    return true;
  };
  std::string tables;
  if (n->Operator == eoNot && n->Kind == TExpNodeKind::Unary) {
    if (Spans(q, n, tables) || q.IsJoinCondition(n->Left.get())) return to_scan();
    return false;
  }
  if (n->Kind == TExpNodeKind::Unary) return false;
  if (n->Operator == eoOr || n->Operator == eoAnd) {
    if (n->Operator == eoOr && (Spans(q, n, tables) || q.IsJoinCondition(n->Left.get()) ||
                                q.IsJoinCondition(n->Right.get())))
      return to_scan();
    if (n->Operator == eoOr) return false;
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
      if (Spans(q, n->Left.get(), lt) || Spans(q, n->Right.get(), rt)) return to_scan();
      TSourceTable* l = FindSourceTable(q, lt);
      TSourceTable* r = FindSourceTable(q, rt);
      if (l == nullptr || r == nullptr)
        RaiseAtNode(q, *n, "Internal error: cannot validate table correlation names involved in join");
      if (l == r) return false;
      if (l->JoinLevel > r->JoinLevel) {
        ReverseComparison(*n);
        std::swap(l, r);
      }
      if (!HasJoin(*l, TJoinKind::Inner, r)) {
        if (HasJoin(*l, TJoinKind::LeftOuter, r) || HasJoin(*r, TJoinKind::LeftOuter, l)) return to_scan();
        if (HasJoin(*r, TJoinKind::Inner, l)) {
          ReverseComparison(*n);
          std::swap(l, r);
        } else {
          TJoin* into = FindJoinInto(q, r, true);
          if (into != nullptr && into->FromTable != l) return to_scan();
        }
      }
      if (n->Right->Kind != TExpNodeKind::Constant && ExpressionHasConstants(n->Right.get())) return to_scan();
      AddJoin(*l, TJoinKind::Inner, std::move(slot), *r);
      q.Joins = true;
      return true;
    }
    if (rc && !lc) ReverseComparison(*n);
    if (Spans(q, n, tables)) return to_scan();
    return false;
  }
  if (n->Kind == TExpNodeKind::Extended || n->Kind == TExpNodeKind::Function) {
    if (n->Operator == eoInSelect || n->Operator == eoNotInSelect || Spans(q, n, tables)) return to_scan();
  }
  return false;
}

bool UsesTable(const TExpToken* node, const TSourceTable* table) {
  if (node == nullptr) return false;
  if (node->Kind == TExpNodeKind::Column) return BoundSourceTable(*node) == table || node->Binding == nullptr;
  if (UsesTable(node->Left.get(), table) || UsesTable(node->Right.get(), table)) return true;
  for (auto& a : node->Arguments)
    if (UsesTable(a.get(), table)) return true;
  return false;
}

bool FindSeek(TExpToken* node, TJoinSeek& seek) {
  if (node == nullptr) return false;
  if (node->Operator == eoAnd) return FindSeek(node->Left.get(), seek) || FindSeek(node->Right.get(), seek);
  if (node->Operator != eoEqual) return false;
  TSourceTable* to = seek.Join->ToTable;
  for (int side = 0; side < 2; ++side) {
    TExpToken* column = side == 0 ? node->Right.get() : node->Left.get();
    TExpToken* value = side == 0 ? node->Left.get() : node->Right.get();
    if (column == nullptr || value == nullptr || column->Kind != TExpNodeKind::Column) continue;
    if (BoundSourceTable(*column) != to || column->FieldNumber < 1 || UsesTable(value, to)) continue;
    if (value->DataType != column->DataType) continue;
    if (!FindIndexLedBy(*to->Cursor, column->FieldNumber, seek.Index)) continue;
    seek.Field = column->FieldNumber;
    seek.OuterValue = value;
    return true;
  }
  return false;
}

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

void AddJoin(TSourceTable& from, TJoinKind kind, TExpTree condition, TSourceTable& to) {
  for (auto& j : from.Joins) {
    if (j->ToTable != &to || (j->Kind != kind && j->Kind != TJoinKind::None)) continue;
    if (condition) {
      j->Kind = kind;
      AppendAndCondition(j->Condition, std::move(condition));
    }
    return;
  }
  from.Joins.push_back(std::make_unique<TJoin>(&from, &to, std::move(condition), kind));
}

void ChainSourceTables(TDataQuery& q) {
  for (std::size_t i = 0; i + 1 < q.SourceTables.size(); ++i)
    AddJoin(*q.SourceTables[i], TJoinKind::None, nullptr, *q.SourceTables[i + 1]);
}

void AddJoinClauses(TDataQuery& q) {
  for (auto& jc : q.JoinConditions) {
    TExpToken* e = jc->Condition.get();
    TSourceTable* j = jc->Table;
    if (e == nullptr || j == nullptr) continue;
    TSourceTable* p = FindJoinPartner(q, e, j);
    if (p == nullptr) RaiseAtNode(q, *e, "JOIN clause expression for table " + j->CorrelationName + " is invalid");
    if (p->JoinLevel >= j->JoinLevel || !CheckJoinLevels(q, e, j->JoinLevel))
      RaiseAtNode(q, *e, "Table correlation name " + p->CorrelationName + " in JOIN clause expression is invalid");
    AddJoin(*p, jc->Kind, std::move(jc->Condition), *j);
    q.Joins = true;
  }
}

void ConvertRightOuterJoins(TDataQuery& q) {
  for (bool again = true; again;) {
    again = false;
    for (auto& owner : q.SourceTables) {
      auto it = std::find_if(owner->Joins.begin(), owner->Joins.end(),
                             [](auto& j) { return j->Kind == TJoinKind::RightOuter; });
      if (it == owner->Joins.end()) continue;
      TSourceTable* p = owner.get();
      TSourceTable* x = (*it)->ToTable;
      if (q.StatementType != 1 && p == q.SourceTables.front().get()) {
        const TExpErrorContext& c = q.Verifier().ErrorContext;
        RaiseExpressionError(c, x->Line, x->Column,
                             x->TableName + " table cannot be the target of a RIGHT OUTER JOIN in " + c.Context);
      }
      const std::size_t joins_of_p = p->Joins.size();
      std::unique_ptr<TJoin> r = std::move(*it);
      p->Joins.erase(it);
      r->FromTable = x;
      r->ToTable = p;
      r->Kind = TJoinKind::LeftOuter;
      ReverseComparisons(r->Condition.get());
      x->Joins.insert(x->Joins.begin(), std::move(r));
      auto pos = [&](TSourceTable* t) {
        return std::find_if(q.SourceTables.begin(), q.SourceTables.end(), [&](auto& s) { return s.get() == t; });
      };
      auto pi = pos(p);
      auto xi = pos(x);
      if (joins_of_p <= 1) {
        std::iter_swap(pi, xi);
      } else {
        std::unique_ptr<TSourceTable> moved = std::move(*xi);
        q.SourceTables.erase(xi);
        q.SourceTables.insert(pos(p), std::move(moved));
      }
      RenumberJoinLevels(q);
      again = true;
      break;
    }
  }
}

void SplitWhere(TDataQuery& q) {
  if (!q.Where) return;
  if (Split(q, q.Where)) q.Where.reset();
  q.HasWhere = q.Where != nullptr;
}

void SortSourceTables(TDataQuery& q) {
  std::stable_sort(q.SourceTables.begin(), q.SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->JoinLevel < b->JoinLevel; });
}

void RenumberJoinLevels(TDataQuery& q) {
  uint16_t n = 0;
  for (auto& t : q.SourceTables) t->JoinLevel = ++n;
}

void RemoveRedundantJoins(TDataQuery& q) {
  for (auto& t : q.SourceTables) {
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

void PrepareJoinSeeks(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  state.Seeks.clear();
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins) {
      TJoinSeek seek;
      seek.Join = j.get();
      seek.Index = kPhysicalOrder;
      if (!FindSeek(j->Condition.get(), seek)) {
        seek.Index = kPhysicalOrder;
        seek.OuterValue = nullptr;
      }
      state.Seeks.push_back(seek);
    }
}

bool SourceHasJoins(TDataQuery& q) {
  for (auto& t : q.SourceTables)
    if (!t->Joins.empty()) return true;
  return false;
}

bool IsInJoinChainOfType(TDataQuery& q, TJoinKind kind, TSourceTable* table) {
  for (int guard = 0; table != nullptr && guard < 1024; ++guard) {
    TJoin* into = FindJoinInto(q, table, true);
    if (into == nullptr) return false;
    if (into->Kind == kind) return true;
    if (into->Kind != TJoinKind::Inner) return false;
    table = into->FromTable;
  }
  return false;
}

std::string DescribeJoins(TDataQuery& q) {
  TSourceTable& driver = *q.SourceTables.front();
  std::string text = "The driver table is the " + driver.TableName + " table (" + driver.CorrelationName + ")";
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins) text += "\r\n\r\n" + JoinParagraph(*j);
  return text;
}

void WriteJoinOrdering(TDataQuery& q) {
  TQueryStatement* s = q.GetStatement();
  if (s == nullptr || !s->WantPlan) return;
  TPlanText& plan = s->Plan;
  WriteSectionTitle(plan, "Join Ordering");
  plan.AddLine(DescribeJoins(q));
  plan.AddLine();
  if (!q.NoJoinOptimize) {
    plan.AddLine("Optimizer will attempt to re-order the joins to a more optimal order");
    plan.AddLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the "
                 "joins in their declared order");
    plan.AddLine();
    plan.AddLine("The joins are already in optimal order and cannot be optimized any further");
  } else {
    plan.AddLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause");
  }
  plan.AddLine();
}

}  // namespace tarn
