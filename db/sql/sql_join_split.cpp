// Join conditions split into the join proper, the joined table's own
// condition and WHERE conditions.
#include "db/sql/sql_join_split.h"

#include <string>

#include "db/expr/exp_tree.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_where.h"

namespace tarn {

namespace {

// Whether a column of the expression belongs to a table of this statement
// that an outer join may leave without a row (the target of a LEFT OUTER
// join, or a table below one through INNER joins).
bool ReadsOuterJoinTarget(TDataQuery& q, TExpToken* node) {
  if (node == nullptr) return false;
  if (node->Kind == TExpNodeKind::Column) {
    TDataQuery* owner = node->Query != nullptr ? static_cast<TDataQuery*>(node->Query) : &q;
    if (owner != &q) return false;
    TSourceTable* t = q.FindSourceColumn(*node);
    return t != nullptr && IsInJoinChainOfType(q, TJoinKind::LeftOuter, t);
  }
  if (ReadsOuterJoinTarget(q, node->Left.get()) || ReadsOuterJoinTarget(q, node->Right.get())) return true;
  for (auto& a : node->Arguments)
    if (ReadsOuterJoinTarget(q, a.get())) return true;
  return false;
}

class TConditionSplit {
 public:
  TConditionSplit(TDataQuery& q, TJoin& join)
      : q_(q), join_(join),
        inner_(join.Kind == TJoinKind::Inner && !IsInJoinChainOfType(q, TJoinKind::LeftOuter, join.ToTable)) {}

  // True when the node in slot left the join condition (slot is then empty).
  bool Split(TExpTree& slot) {
    TExpToken* n = slot.get();
    if (n == nullptr) return false;
    if (n->Kind == TExpNodeKind::Unary) {
      if (n->Operator != eoNot) return false;
      if (Mixes(n)) return ToOwnCondition(slot);
      return MayGoToWhere(n) && ToWhere(slot);
    }
    if (n->Operator == eoOr || n->Operator == eoAnd) {
      if (n->Operator == eoOr && Mixes(n)) return ToOwnCondition(slot);
      if (!q_.IsJoinCondition(n->Left.get()) && !q_.IsJoinCondition(n->Right.get()) && MayGoToWhere(n))
        return ToWhere(slot);
      // An OR's operands only hold together.
      if (n->Operator == eoOr) return false;
      const bool left = Split(n->Left);
      const bool right = Split(n->Right);
      if (left && right) {
        slot.reset();
        return true;
      }
      if (left) slot = std::move(n->Right);
      else if (right) slot = std::move(n->Left);
      return false;
    }
    if (n->Kind == TExpNodeKind::Extended || n->Kind == TExpNodeKind::Function) return SplitSingle(slot);
    if (IsComparisonCode(n->Operator) && n->Left && n->Right) {
      const bool left_columns = ExpressionHasColumns(n->Left.get());
      const bool right_columns = ExpressionHasColumns(n->Right.get());
      if (left_columns && right_columns) return Mixes(n) && ToOwnCondition(slot);
      if (!left_columns && !right_columns) return false;
      if (right_columns) ReverseComparison(*n);
      return SplitSingle(slot);
    }
    return false;
  }

 private:
  // A node whose columns are on one side only, or a LIKE, IN, BETWEEN or
  // function node.
  bool SplitSingle(TExpTree& slot) {
    if (Mixes(slot.get())) return ToOwnCondition(slot);
    return MayGoToWhere(slot.get()) && ToWhere(slot);
  }

  bool Mixes(TExpToken* node) {
    std::string tables;
    return q_.TableReferences(tables, TDataQuery::kMaxShortString, node);
  }

  bool MayGoToWhere(TExpToken* node) { return inner_ && !ReadsOuterJoinTarget(q_, node); }

  bool ToOwnCondition(TExpTree& slot) {
    AppendAndCondition(join_.ToTable->OwnCondition, std::move(slot));
    return true;
  }

  bool ToWhere(TExpTree& slot) {
    AddCondition(q_.Where, std::move(slot));
    q_.HasWhere = true;
    return true;
  }

  TDataQuery& q_;
  TJoin& join_;
  const bool inner_;
};

}  // namespace

void PrepareJoinConditions(TDataQuery& q) {
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins) {
      if (!j->Condition) continue;
      TConditionSplit split(q, *j);
      if (split.Split(j->Condition)) j->Condition.reset();
    }
}

}  // namespace tarn
