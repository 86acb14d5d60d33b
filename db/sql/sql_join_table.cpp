// A joined table's shown records, copied once and grouped by an integer column.
#include "db/sql/sql_join_table.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_convert.h"
#include "db/sql/sql_passed_records.h"
#include "db/table/data_cursor.h"
#include "db/table/unfilled_growth.h"

namespace tarn {

namespace {

constexpr std::size_t kFirstSlots = 64;

// Spreads the key's bits over the slot number (keys are often consecutive
// small integers, which a plain mask would put side by side).
std::size_t HashOf(std::int64_t key) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32);
}

}  // namespace

std::size_t TJoinRecordTable::SlotOf(std::int64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = HashOf(key) & mask;
  while (slots_[s] != 0 && groups_[slots_[s] - 1].Key != key) s = (s + 1) & mask;
  return s;
}

void TJoinRecordTable::GrowSlots() {
  slots_.assign(std::max(kFirstSlots, slots_.size() * 2), 0);
  for (std::size_t g = 0; g < groups_.size(); ++g) slots_[SlotOf(groups_[g].Key)] = static_cast<std::uint32_t>(g + 1);
}

std::uint32_t TJoinRecordTable::GroupOf(const std::uint8_t* record, std::uint16_t offset, std::uint8_t type) {
  if (record[offset] == 0) return kNoGroup;
  const std::int64_t key = Int64ValueOfType(type, record + offset + 1);
  std::size_t s = SlotOf(key);
  if (slots_[s] == 0) {
    if (2 * (groups_.size() + 1) > slots_.size()) {
      GrowSlots();
      s = SlotOf(key);
    }
    groups_.push_back({key, 0, 0});
    slots_[s] = static_cast<std::uint32_t>(groups_.size());
  }
  const std::uint32_t g = slots_[s] - 1;
  ++groups_[g].End;
  return g;
}

void TJoinRecordTable::Build(TDataCursor& cursor, std::int16_t field, const TPassedRecords* shown) {
  Clear();
  const TFieldDescriptor& f = cursor.GetTableFieldDef(field);
  const std::uint16_t offset = f.Offset();
  const std::uint8_t type = f.DataType();
  record_size_ = cursor.GetRecordSize();
  GrowSlots();
  // The records in the cursor's order, each with its group's number; a
  // group's End holds its number of records while they are read.  Every byte of
  // both buffers is written before it is read: no zero fill.
  std::vector<std::uint8_t, TUnfilledAllocator<std::uint8_t>> read;
  std::vector<std::uint32_t> group_of;
  const std::uint8_t* records = nullptr;
  if (shown != nullptr) {
    // Copies made as the records were tested: no record is read again.
    records = shown->Data();
    group_of.reserve(shown->Count());
    for (std::size_t i = 0; i < shown->Count(); ++i)
      group_of.push_back(GroupOf(records + i * record_size_, offset, type));
  } else {
    const std::size_t expected = static_cast<std::size_t>(std::max(cursor.GetRecordCount(), 0));
    read.reserve(expected * record_size_);
    group_of.reserve(expected);
    cursor.SetToBegin();
    for (;;) {
      const std::size_t at = read.size();
      GrowUnfilled(read, record_size_);
      std::uint8_t* rec = read.data() + at;
      const bool found = cursor.GetNextRecord(rec) == rrOk;
      if (!found || rec[offset] == 0) {
        read.resize(at);
        if (!found) break;
        continue;
      }
      group_of.push_back(GroupOf(rec, offset, type));
    }
    records = read.data();
  }
  // Each group's place, then each record to the next place of its group, so
  // a group keeps its records in the order they were read (no sort).
  std::uint32_t place = 0;
  for (TGroup& g : groups_) {
    const std::uint32_t count = g.End;
    g.First = g.End = place;
    place += count;
  }
  bytes_.resize(std::size_t{place} * record_size_);
  for (std::size_t i = 0; i < group_of.size(); ++i) {
    if (group_of[i] == kNoGroup) continue;
    std::memcpy(bytes_.data() + std::size_t{groups_[group_of[i]].End++} * record_size_,
                records + i * record_size_, record_size_);
  }
  field_ = field;
  built_ = true;
  first_ = next_ = end_ = 0;
}

void TJoinRecordTable::Clear() {
  built_ = false;
  field_ = 0;
  decltype(bytes_)().swap(bytes_);
  groups_.clear();
  slots_.clear();
  first_ = next_ = end_ = 0;
}

void TJoinRecordTable::Seek(std::int64_t key) {
  first_ = next_ = end_ = 0;
  if (slots_.empty()) return;
  const std::uint32_t s = slots_[SlotOf(key)];
  if (s == 0) return;
  const TGroup& g = groups_[s - 1];
  first_ = next_ = g.First;
  end_ = g.End;
}

bool TJoinRecordTable::Next(std::uint8_t* record) {
  if (next_ >= end_) return false;
  std::memcpy(record, bytes_.data() + std::size_t{next_++} * record_size_, record_size_);
  return true;
}

}  // namespace tarn
