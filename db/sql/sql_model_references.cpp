// Table-reference sets of expressions: which source tables a condition refers
// to, and whether it compares columns of different tables (a join condition).
#include "db/expr/exp_tree.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_source_table.h"

namespace tarn {

// Walks the tree recursively, each call clearing text first, so a null node or a constant yields
// the empty set and false. The set is meaningful to a caller only when the result is false.
bool TDataQuery::TableReferences(std::string& text, std::size_t max_length, TExpToken* node) {
  text.clear();
  if (node == nullptr) return false;
  switch (node->Kind) {
    case TExpNodeKind::Unary:
      return TableReferences(text, max_length, node->Left.get());
    case TExpNodeKind::Binary:
    case TExpNodeKind::Compare: {
      std::string left, right;
      if (TableReferences(left, max_length, node->Left.get())) return true;
      if (TableReferences(right, max_length, node->Right.get())) return true;
      // The result of combining is dropped because a comparison may link two tables: t1.a = t2.b
      // gives "t1;t2" and counts as unmixed, whereas t1.a + t2.b falls through to the return below
      // and is mixed.
      if (IsComparisonCode(node->Operator) && ExpressionHasColumns(node->Left.get()) &&
          ExpressionHasColumns(node->Right.get())) {
        CombineTableReferences(left, right, max_length, text);
        return false;
      }
      return CombineTableReferences(left, right, max_length, text);
    }
    case TExpNodeKind::Extended:
    case TExpNodeKind::Function: {
      // The sub-query test ends the walk at once, with text still empty.
      if (node->Operator == eoInSelect || node->Operator == eoNotInSelect) return true;
      std::string accumulated;
      for (std::size_t i = 0; i < node->ArgumentCount(); ++i) {
        std::string argument;
        if (TableReferences(argument, max_length, node->GetArgument(i))) return true;
        std::string combined;
        // A constant argument adds an empty set and changes nothing, so UPPER(t1.a) gives "t1".
        // Arguments from t1 and t2 make the call mixed.
        if (CombineTableReferences(accumulated, argument, max_length, combined)) return true;
        text = combined;
        if (accumulated.empty()) accumulated = argument;
      }
      return false;
    }
    case TExpNodeKind::Column: {
      // A node without a query belongs to this one. Columns of a nested IN sub-query are left out
      // unless its result is live, and a column no source table has leaves the set empty.
      TDataQuery* owner = node->Query != nullptr ? static_cast<TDataQuery*>(node->Query) : this;
      if (owner == this || owner->Role != TQueryRole::InSubQuery || owner->LiveResult) {
        if (TSourceTable* table = owner->FindSourceColumn(*node)) text = table->CorrelationName.substr(0, max_length);
      }
      return false;
    }
    default:
      return false;
  }
}

// One joining side of an AND or OR is enough.
bool TDataQuery::IsJoinCondition(TExpToken* node) {
  if (node == nullptr) return false;
  if (node->Operator == eoAnd || node->Operator == eoOr)
    return IsJoinCondition(node->Left.get()) || IsJoinCondition(node->Right.get());
  if (node->Kind == TExpNodeKind::Unary) return IsJoinCondition(node->Left.get());
  if (IsComparisonCode(node->Operator) && ExpressionHasColumns(node->Left.get()) &&
      ExpressionHasColumns(node->Right.get())) {
    std::string left, right, combined;
    TableReferences(left, kMaxShortString, node->Left.get());
    TableReferences(right, kMaxShortString, node->Right.get());
    // Combining returns true for two different single names, which is the sign of a join: t1.a =
    // t2.b qualifies, t1.a = t1.c does not.
    return CombineTableReferences(left, right, kMaxShortString, combined);
  }
  return false;
}

}  // namespace tarn
