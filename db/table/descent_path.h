// The way one key insert or delete went down an index's B-tree: for each
// level, root first, the page it stood on and the entry it chose there (in
// the leaf: where the key goes or lies).  The page updates that follow a
// descent (insert, remove, split, rebalance, separator update) take the path
// and the level they work on; one level up is always the parent page and
// the parent's entry that leads to the page below.
//
// A path belongs to the one operation that built it: it is a value on that
// operation's stack, never kept in the cursor.  Levels past Depth are left
// unfilled (a descent is usually two or three levels deep) and are never
// read.
#pragma once

#include <array>
#include <cstdint>

namespace tarn {

// Levels a B-tree descent may go through; a deeper path is a damaged index.
inline constexpr int kMaxPathDepth = 64;

struct TDescentPath {
  struct TLevel {
    int32_t Page;  // the page's block number
    int Entry;     // the entry chosen in the page (0 before one is chosen)
  };

  // Starts a descent at the root page.
  void Start(int32_t root) {
    levels[0] = {root, 0};
    Depth = 1;
  }
  // Goes one level down, into page `child` of the deepest level's chosen
  // entry; false, with nothing changed, when that would pass kMaxPathDepth.
  [[nodiscard]] bool Descend(int32_t child) {
    if (Depth >= kMaxPathDepth) return false;
    levels[Depth++] = {child, 0};
    return true;
  }

  // Level 0 is the root's; the deepest level reached is the leaf's once the
  // descent ends.
  TLevel& operator[](int level) { return levels[level]; }
  const TLevel& operator[](int level) const { return levels[level]; }
  TLevel& Deepest() { return levels[Depth - 1]; }

  int Depth = 0;

 private:
  std::array<TLevel, kMaxPathDepth> levels;
};

}  // namespace tarn
