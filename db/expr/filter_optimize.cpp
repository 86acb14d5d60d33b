/*
 * Grades a filter tree by how well the cursor's indexes can answer it, and rearranges its AND
 * chains on the strength of those grades. TOptimizer recurses from the root: operands are graded
 * first, then an AND, OR or NOT combines their levels and estimates, all stored in the nodes
 * themselves. TReorderer reads those stored levels and costs, so a grading pass has to come before
 * it, and moving terms makes the AND nodes' stored results stale. OptimizeFilterTree therefore
 * grades, reorders, and grades again if anything moved.
 */
#include "db/expr/filter_optimize.h"

#include <algorithm>
#include <cmath>

#include "db/expr/exp_tree.h"
#include "db/expr/filter_conditions.h"

namespace tarn {

namespace {

using L = TOptimizeLevel;

L LevelOf(const TExpToken& node) { return static_cast<L>(node.OptimizeLevel); }

// Bytes of n keys plus 40 percent, or 30 percent when compressed: 100 entries with a 10-byte key
// cost 1400, or 1300 compressed.
std::int64_t IndexReadCost(std::int64_t n, std::uint16_t key_length, bool compressed) {
  const double bytes = static_cast<double>(n) * key_length;
  const double extra = bytes * (compressed ? 0.3 : 0.4);
  return static_cast<std::int64_t>(bytes) + std::llround(extra);
}

struct TOptimizer {
  TCursorBase& cursor;
  bool costs;
  std::int64_t physical;
  std::int64_t record_size;
  // The root when its count may be left to the walk, and what was left.
  const TExpToken* walked_root = nullptr;
  // Goes with walked_root: Condition writes through it without a null test once the root matches.
  TWalkedEstimate* walked = nullptr;

  // Without costs the node's estimates keep whatever they held before. The count is clamped to
  // 0..INT32_MAX, so sums from large OR trees cannot overflow the field; the cost is not clamped.
  void Set(TExpToken& node, L level, std::int64_t count, std::int64_t cost) {
    node.OptimizeLevel = static_cast<std::uint8_t>(level);
    if (costs) {
      node.EstimatedRecords = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, INT32_MAX));
      node.EstimatedCost = cost;
    }
  }

  // Uses the key length of the cursor's current index, so a condition's cost has to be taken while
  // its TConditionIndex is alive.
  std::int64_t IndexCost(std::int64_t n) const {
    return IndexReadCost(n, cursor.GetKeyLength(), cursor.GetKeyCompression() != 0);
  }

  L Condition(TExpToken& node) {
    // TEXTSEARCH from the full-text index: its words are read to know.
    TRecordsBitmap text;
    if (CollectTextSearchCondition(node, text)) {
      const std::int64_t count = text.CountSet();
      Set(node, L::Full, count, IndexCost(count));
      return L::Full;
    }
    TIndexCondition condition;
    if (!IsIndexCondition(cursor, node, condition)) return Unoptimised(node);
    TConditionIndex index(cursor, condition);
    if (!index.Found()) return Unoptimised(node);
    // A prefix <> keeps what the prefix range leaves: partially optimised.
    const bool partial = node.Kind == TExpNodeKind::Compare && node.Operator == eoNotEqual &&
                         condition.PartialLength > 0;
    // Only the root can wait for its count, since a condition under AND or OR is weighed against
    // its sibling at once. A partial condition is excluded because its cost also includes reading
    // records, which Apply does not add.
    if (&node == walked_root && !partial) {
      *walked = {.Deferred = true, .KeyLength = cursor.GetKeyLength(), .Compressed = cursor.GetKeyCompression() != 0};
      Set(node, L::Full, 0, 0);
      return L::Full;
    }
    const std::int64_t count = costs ? CountIndexCondition(cursor, condition) : 0;
    if (partial) {
      Set(node, L::Partial, count, IndexCost(count) + count * record_size);
      return L::Partial;
    }
    Set(node, L::Full, count, IndexCost(count));
    return L::Full;
  }

  L Unoptimised(TExpToken& node) {
    // Priced as one pass over the whole table.
    Set(node, L::None, physical, physical * record_size);
    return L::None;
  }

  L And(TExpToken& node) {
    Level(*node.Left);
    Level(*node.Right);
    if (costs) {
      TExpToken* a = node.Left.get();
      TExpToken* b = node.Right.get();
      // Swaps only the local pointers so that a is the cheaper side; the tree keeps its order
      // here.
      if (b->EstimatedCost < a->EstimatedCost) std::swap(a, b);
      const std::int64_t read_a = static_cast<std::int64_t>(a->EstimatedRecords) * record_size;
      // With 100-byte records, let a leave 10 records at cost 140 and b cost 5000. Reading a's
      // records costs 1000, so b drops to level 0 with 10 records and cost 1000, and the AND
      // totals 1140.
      if (a->EstimatedCost != b->EstimatedCost && read_a < b->EstimatedCost) {
        // Reading the records the cheaper side leaves costs less than the
        // other side's index ranges.
        b->OptimizeLevel = static_cast<std::uint8_t>(L::None);
        b->EstimatedRecords = a->EstimatedRecords;
        b->EstimatedCost = read_a;
      }
    }
    const L level = CombineAndLevels(LevelOf(*node.Left), LevelOf(*node.Right));
    const std::int64_t count = std::min(node.Left->EstimatedRecords, node.Right->EstimatedRecords);
    // Equal costs are counted once, so two unindexed sides share a single table pass instead of
    // being charged for two.
    const std::int64_t cost = node.Left->EstimatedCost == node.Right->EstimatedCost
                                  ? node.Left->EstimatedCost
                                  : node.Left->EstimatedCost + node.Right->EstimatedCost;
    Set(node, level, count, cost);
    return level;
  }

  L Or(TExpToken& node) {
    Level(*node.Left);
    Level(*node.Right);
    const L level = CombineOrLevels(LevelOf(*node.Left), LevelOf(*node.Right));
    // One side without an index forces every record to be read, so the other side's ranges save
    // nothing.
    if (level == L::None) return Unoptimised(node);
    Set(node, level, static_cast<std::int64_t>(node.Left->EstimatedRecords) + node.Right->EstimatedRecords,
        node.Left->EstimatedCost + node.Right->EstimatedCost);
    return level;
  }

  L Level(TExpToken& node) {
    // The result is the same for every record, so the operands are not visited.
    if (!ExpressionHasColumns(&node)) {
      Set(node, L::Full, physical, physical * record_size);
      return L::Full;
    }
    switch (node.Kind) {
      case TExpNodeKind::Unary:
        if (node.Operator == eoNot) {
          const L inner = Level(*node.Left);
          const L level = inner == L::None ? L::None : L::Partial;
          Set(node, level, node.Left->EstimatedRecords,
              node.Left->EstimatedCost + static_cast<std::int64_t>(node.Left->EstimatedRecords) * record_size);
          return level;
        }
        return Unoptimised(node);
      case TExpNodeKind::Binary:
        if (node.Operator == eoAnd) return And(node);
        if (node.Operator == eoOr) return Or(node);
        return Condition(node);
      case TExpNodeKind::Compare:
      case TExpNodeKind::Extended:
        return Condition(node);
      default:
        return Unoptimised(node);
    }
  }
};

bool IsAnd(const TExpToken* node) {
  return node != nullptr && node->Kind == TExpNodeKind::Binary && node->Operator == eoAnd;
}

// The owning pointer of node inside its parent.
TExpTree& SlotOf(TExpToken* node) {
  // Needs the Parent set by FindBest, and a node that is not the root.
  TExpToken* parent = node->Parent;
  return parent->Left.get() == node ? parent->Left : parent->Right;
}

struct TReorderer {
  bool costs;

  // Ties go to first. A cheaper second still loses if it is level 0 and first is not; levels alone
  // decide when costs are equal or unused.
  TExpToken* Better(TExpToken* first, TExpToken* second) const {
    const bool first_none = first->OptimizeLevel == 0, second_none = second->OptimizeLevel == 0;
    if (costs && first->EstimatedCost != second->EstimatedCost) {
      if (second->EstimatedCost < first->EstimatedCost && (!second_none || (first_none && second_none)))
        return second;
      return first;
    }
    if ((first_none && !second_none) || (first->OptimizeLevel == 1 && second->OptimizeLevel == 2)) return second;
    return first;
  }

  // Stops at the first node that is not an AND, so an OR or NOT moves as a whole. In (A AND B) AND
  // C, A and B get depth 3 and C gets depth 2.
  TExpToken* FindBest(TExpToken* node, int depth, TExpToken* parent) {
    node->AndDepth = depth;
    node->Parent = parent;
    if (!IsAnd(node)) return node;
    return Better(FindBest(node->Left.get(), depth + 1, node), FindBest(node->Right.get(), depth + 1, node));
  }

  static void Exchange(TExpToken* a, TExpToken* b) {
    // Both slots must be found before anything is swapped, because SlotOf relies on Parent and on
    // the slot's present content.
    TExpTree& slot_a = SlotOf(a);
    TExpTree& slot_b = SlotOf(b);
    slot_a.swap(slot_b);
    std::swap(a->Parent, b->Parent);
    std::swap(a->AndDepth, b->AndDepth);
  }

  bool Reorder(TExpToken* node) {
    if (!IsAnd(node)) return false;
    node->AndDepth = 1;
    TExpToken* left = FindBest(node->Left.get(), 2, node);
    TExpToken* right = FindBest(node->Right.get(), 2, node);
    bool changed = false;
    // If A is best in (A AND B) AND C, the exchange gives (C AND B) AND A, and swapping the sides
    // gives A AND (C AND B).
    if (Better(left, right) == left) {
      if (right->AndDepth < left->AndDepth) {
        Exchange(left, right);
        std::swap(node->Left, node->Right);
        changed = true;
      }
    } else if (left->AndDepth < right->AndDepth) {
      // If C is best in A AND (B AND C), the exchange alone gives C AND (B AND A).
      Exchange(left, right);
      changed = true;
    } else {
      std::swap(node->Left, node->Right);
      changed = true;
    }
    // The call stands before the || so that it runs even when changed is already true. Each call
    // renumbers its own subtree, so depths and parents left stale by the swaps do no harm.
    changed = Reorder(node->Left.get()) || changed;
    changed = Reorder(node->Right.get()) || changed;
    return changed;
  }
};

}  // namespace

TOptimizeLevel CombineAndLevels(TOptimizeLevel a, TOptimizeLevel b) {
  if (a == L::Full && b == L::Full) return L::Full;
  if (a == L::None && b == L::None) return L::None;
  return L::Partial;
}

TOptimizeLevel CombineOrLevels(TOptimizeLevel a, TOptimizeLevel b) {
  if (a == L::Full && b == L::Full) return L::Full;
  if (a != L::None && b != L::None) return L::Partial;
  return L::None;
}

TOptimizeLevel GetOptimizeLevel(TCursorBase& cursor, TExpToken& tree, bool costs) {
  TOptimizer optimizer{cursor, costs, cursor.GetPhysicalRecordCount(), cursor.GetRecordSize()};
  return optimizer.Level(tree);
}

void TWalkedEstimate::Apply(TExpToken& root, std::int32_t count) const {
  if (!Deferred) return;
  // A negative count is taken as 0.
  root.EstimatedRecords = std::max(count, 0);
  root.EstimatedCost = IndexReadCost(root.EstimatedRecords, KeyLength, Compressed);
}

TOptimizeLevel GetOptimizeLevelCountedByWalk(TDataCursor& cursor, TExpToken& tree, TWalkedEstimate& walked) {
  walked = {};
  TOptimizer optimizer{cursor, true, cursor.GetPhysicalRecordCount(), cursor.GetRecordSize(), &tree, &walked};
  return optimizer.Level(tree);
}

bool ReorderAndChains(TExpTree& tree, bool costs) {
  if (!tree) return false;
  TReorderer reorderer{costs};
  return reorderer.Reorder(tree.get());
}

TOptimizeLevel OptimizeFilterTree(TCursorBase& cursor, TExpTree& tree, bool costs) {
  // The tree must not be empty, as it is dereferenced here.
  TOptimizeLevel level = GetOptimizeLevel(cursor, *tree, costs);
  if (ReorderAndChains(tree, costs)) level = GetOptimizeLevel(cursor, *tree, costs);
  return level;
}

}  // namespace tarn
