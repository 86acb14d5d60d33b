// Filter optimisation: how far a table's indexes answer each node of a
// filter tree, and AND chains rearranged so that the best condition comes
// first.
//
// Every node gets a level (0: evaluated record by record, 1: index ranges
// narrow the records that are then evaluated, 2: index ranges alone) and,
// with costs, an estimated record count and I/O cost in bytes, counted from
// the index pages only.  A tree without columns is level 2; a condition an
// index answers (filter_conditions.h) is 2 (a prefix <> 1); NOT of an
// optimised operand is 1; AND is 2 when both sides are, 0 when neither is,
// else 1; OR is 2 when both sides are 2, 1 when both are at least 1, else 0.
// With costs, an AND side that costs more than reading the records of the
// cheaper side is demoted to 0.  The cursor's active index is restored.
//
// A tree that is one condition answered by index ranges alone weighs its
// count against nothing: that count can be left to the walk that builds
// the condition's record set, which meets every entry it would count
// (GetOptimizeLevelCountedByWalk), instead of two descents of its own.
#pragma once

#include "db/expr/exp_token.h"
#include "db/table/cursor_filter.h"
#include "db/table/data_cursor.h"

namespace tarn {

TOptimizeLevel CombineAndLevels(TOptimizeLevel a, TOptimizeLevel b);
TOptimizeLevel CombineOrLevels(TOptimizeLevel a, TOptimizeLevel b);

// Sets the level (and with costs the count and cost) of every node; returns
// the root's level.
TOptimizeLevel GetOptimizeLevel(TCursorBase& cursor, TExpToken& tree, bool costs);

// A count left to the walk: the key length and compression of the index that
// answers the condition, from which the walked count's cost follows.
struct TWalkedEstimate {
  bool Deferred = false;
  std::uint16_t KeyLength = 0;
  bool Compressed = false;
  // Sets root's estimated records to count and its cost to that of reading
  // count entries of the index (as the count with costs would have).
  void Apply(TExpToken& root, std::int32_t count) const;
};

// GetOptimizeLevel with costs, but a tree that is one condition index
// ranges alone answer is not counted (walked.Deferred; its estimates are 0
// until walked.Apply).
TOptimizeLevel GetOptimizeLevelCountedByWalk(TDataCursor& cursor, TExpToken& tree, TWalkedEstimate& walked);

// Moves the best term of each AND chain to the front; true when anything moved.
bool ReorderAndChains(TExpTree& tree, bool costs);

// Levels, rearrangement and the levels again when it changed the tree.
TOptimizeLevel OptimizeFilterTree(TCursorBase& cursor, TExpTree& tree, bool costs);

}  // namespace tarn
