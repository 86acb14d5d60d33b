// A joined table's shown records, copied once and grouped by an integer column.
#include "db/sql/sql_join_table.h"

#include <algorithm>
#include <cstring>

#include "db/engine/field_descriptor.h"
#include "db/expr/exp_convert.h"
#include "db/table/data_cursor.h"

namespace tarn {

void TJoinRecordTable::Build(TDataCursor& cursor, std::int16_t field) {
  Clear();
  const TFieldDescriptor& f = cursor.GetTableFieldDef(field);
  const std::uint16_t offset = f.Offset();
  const std::uint8_t type = f.DataType();
  record_size_ = cursor.GetRecordSize();
  // The records in the cursor's order, each with its group, whose pair
  // holds its number of records while they are read.
  std::vector<std::uint8_t> read;
  std::vector<std::pair<std::uint32_t, std::uint32_t>*> group_of;
  read.reserve(static_cast<std::size_t>(std::max(cursor.GetRecordCount(), 0)) * record_size_);
  cursor.SetToBegin();
  for (;;) {
    const std::size_t at = read.size();
    read.resize(at + record_size_);
    std::uint8_t* rec = read.data() + at;
    const bool found = cursor.GetNextRecord(rec) == rrOk;
    if (!found || rec[offset] == 0) {
      read.resize(at);
      if (!found) break;
      continue;
    }
    // Elements of the map stay where they are while it grows.
    auto& group = groups_[Int64ValueOfType(type, rec + offset + 1)];
    ++group.second;
    group_of.push_back(&group);
  }
  // Each group's place, then each record to the next place of its group, so
  // a group keeps its records in the order they were read (no sort).
  std::uint32_t place = 0;
  for (auto& [key, group] : groups_) {
    const std::uint32_t count = group.second;
    group = {place, place};
    place += count;
  }
  bytes_.resize(read.size());
  for (std::size_t i = 0; i < group_of.size(); ++i)
    std::memcpy(bytes_.data() + std::size_t{group_of[i]->second++} * record_size_,
                read.data() + i * record_size_, record_size_);
  field_ = field;
  built_ = true;
  first_ = next_ = end_ = 0;
}

void TJoinRecordTable::Clear() {
  built_ = false;
  field_ = 0;
  std::vector<std::uint8_t>().swap(bytes_);
  groups_.clear();
  first_ = next_ = end_ = 0;
}

void TJoinRecordTable::Seek(std::int64_t key) {
  const auto it = groups_.find(key);
  if (it == groups_.end()) {
    first_ = next_ = end_ = 0;
    return;
  }
  first_ = next_ = it->second.first;
  end_ = it->second.second;
}

bool TJoinRecordTable::Next(std::uint8_t* record) {
  if (next_ >= end_) return false;
  std::memcpy(record, bytes_.data() + std::size_t{next_++} * record_size_, record_size_);
  return true;
}

}  // namespace tarn
