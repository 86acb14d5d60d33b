#include "db/expr/filter_record_set.h"

#include "db/expr/exp_tree.h"
#include "db/expr/filter_conditions.h"

namespace tarn {

namespace {

struct TSetBuilder {
  TDataCursor& cursor;
  const TExpEvalContext& context;

  void RecordByRecord(TExpToken& node, TRecordsBitmap& set, bool restricted) {
    cursor.EvaluateRecords(set, restricted, [&](const std::uint8_t* record, std::int32_t) {
      TExpEvalContext ctx = context;
      ctx.Record = record;
      EvaluateExpression(node, ctx);
      return node.Get<std::uint16_t>() != 0;
    });
  }

  void KeepLive(TRecordsBitmap& set) {
    TRecordsBitmap live;
    cursor.CollectLiveRecords(live);
    set.AndWith(live);
  }

  void Build(TExpToken& node, TRecordsBitmap& set, bool restricted) {
    if (set.Size() == 0) return;
    if (!ExpressionHasColumns(&node)) {
      TExpEvalContext ctx = context;
      ctx.Record = nullptr;
      EvaluateExpression(node, ctx);
      if (node.Get<std::uint16_t>() == 0) set.ClearAll();
      else if (!restricted) KeepLive(set);
      return;
    }
    if (node.OptimizeLevel == 0) return RecordByRecord(node, set, restricted);
    switch (node.Kind) {
      case TExpNodeKind::Unary:
        if (node.Operator == eoNot) {
          TRecordsBitmap inner;
          inner.Assign(set);
          Build(*node.Left, inner, restricted);
          inner.InvertAll();
          set.AndWith(inner);
          if (!restricted) KeepLive(set);
          return;
        }
        return RecordByRecord(node, set, restricted);
      case TExpNodeKind::Binary:
        if (node.Operator == eoAnd) {
          if (RangePair(node, set) || LeadingFieldsPair(node, set)) return;
          Build(*node.Left, set, restricted);
          Build(*node.Right, set, true);
          return;
        }
        if (node.Operator == eoOr) {
          if (node.OptimizeLevel != 2) return RecordByRecord(node, set, restricted);
          TRecordsBitmap right;
          right.Assign(set);
          Build(*node.Left, set, restricted);
          Build(*node.Right, right, restricted);
          set.OrWith(right);
          return;
        }
        return Condition(node, set, restricted);
      case TExpNodeKind::Compare:
      case TExpNodeKind::Extended:
        return Condition(node, set, restricted);
      default:
        return RecordByRecord(node, set, restricted);
    }
  }

  // A range written as two conditions on one indexed column (a >= x AND
  // a < y) is one walk over the entries between the tighter bounds, not
  // the entries of each side, nor the records of one side each tested.
  bool RangePair(TExpToken& node, TRecordsBitmap& set) {
    TIndexCondition first, second;
    if (!IsIndexCondition(cursor, *node.Left, first) || !IsIndexCondition(cursor, *node.Right, second)) return false;
    TRecordsBitmap found;
    if (!CollectIndexConditionPair(cursor, first, second, found)) return false;
    set.AndWith(found);
    return true;
  }

  // A value of one column and a condition on another (a = x AND b > y),
  // answered by an index led by those two columns: one walk over the entries
  // of that value whose second field satisfies the other condition, instead
  // of reading every record of that value to test it.
  bool LeadingFieldsPair(TExpToken& node, TRecordsBitmap& set) {
    TIndexCondition left, right;
    if (!IsIndexCondition(cursor, *node.Left, left) || !IsIndexCondition(cursor, *node.Right, right)) return false;
    TRecordsBitmap found;
    if (!CollectIndexConditionsOnTwoFields(cursor, left, right, found) &&
        !CollectIndexConditionsOnTwoFields(cursor, right, left, found))
      return false;
    set.AndWith(found);
    return true;
  }

  void Condition(TExpToken& node, TRecordsBitmap& set, bool restricted) {
    TRecordsBitmap text;
    if (CollectTextSearchCondition(node, text)) {
      set.AndWith(text);
      return;
    }
    TIndexCondition condition;
    if (!IsIndexCondition(cursor, node, condition)) return RecordByRecord(node, set, restricted);
    TRecordsBitmap found;
    {
      TConditionIndex index(cursor, condition);
      if (!index.Found()) return RecordByRecord(node, set, restricted);
      CollectIndexCondition(cursor, condition, found);
    }
    set.AndWith(found);
  }
};

}  // namespace

void BuildFilterRecordSet(TDataCursor& cursor, TExpToken& node, TRecordsBitmap& set, bool restricted,
                          const TExpEvalContext& context) {
  TSetBuilder builder{cursor, context};
  builder.Build(node, set, restricted);
}

}  // namespace tarn
