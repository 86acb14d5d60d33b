// TGroupRows: the group rows of a GROUP BY, kept in memory while the
// candidate rows come, each found by the bytes of its grouping fields in a
// result row (the has-value byte and the value): rows with equal bytes in
// every grouping field are one group.  An open-addressing table of group
// numbers finds them, with no key text made per row and no map node per
// group.  Rows are kept in the order their groups first came.  A DISTINCT
// keeps the bytes of its short rows in one (past their record header), or
// the digests of longer ones, as rows of one field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarn {

class TGroupRows {
 public:
  // fields: the offset and length of each grouping field in a result row of
  // row_size bytes.
  TGroupRows(std::vector<std::pair<uint16_t, uint16_t>> fields, std::size_t row_size);

  // The kept row of row's group, valid until the next call; nullptr when
  // there was none, and row is then kept as a new group's row.
  uint8_t* FindOrAdd(const uint8_t* row);
  // Whether row's group is kept, without adding it.
  bool Holds(const uint8_t* row) const { return slots_[SlotOf(row, Hash(row))] != 0; }
  std::size_t Count() const { return hashes_.size(); }
  uint8_t* Row(std::size_t i) { return rows_.data() + i * row_size_; }
  const uint8_t* Row(std::size_t i) const { return rows_.data() + i * row_size_; }

 private:
  uint64_t Hash(const uint8_t* row) const;
  // The slot of row's group, or the free slot where it would go.
  std::size_t SlotOf(const uint8_t* row, uint64_t h) const;
  bool SameGroup(const uint8_t* a, const uint8_t* b) const;
  void Grow();

  std::vector<std::pair<uint16_t, uint16_t>> fields_;
  std::size_t row_size_;
  std::vector<uint8_t> rows_;
  std::vector<uint64_t> hashes_;  // of each kept row's grouping bytes
  std::vector<uint32_t> slots_;   // group number + 1, 0 for a free slot
};

}  // namespace tarn
