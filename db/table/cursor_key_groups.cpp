// TDataCursor::CountKeyGroups: the entries of the active index between the
// bounds of some conditions, counted per distinct first key field.
//
// The walk stands on the first entry of a group and looks along its leaf for
// the first entry of another group.  Found there, the group's count is the
// distance on the leaf and the walk goes on from that entry with no descent.
// Not found, the group runs on past the leaf: a seek past the group's key
// (and past the range's high end, when that comes first) gives its end's
// ordinal from the pages' record counts, and the walk goes on from there.
// So many small groups cost a read of their leaves, a few large ones a
// descent each.  A seek that meets another session's change starts again
// from the root past the last group told, so no group is told twice.
#include <cstring>
#include <vector>

#include "db/engine/core/engine_error_exception.h"
#include "db/engine/data_table.h"
#include "db/table/data_cursor.h"
#include "db/table/index_page.h"

namespace tarn {

namespace {

constexpr int kMostKeyGroupRestarts = 64;

}  // namespace

bool TDataCursor::CountKeyGroups(const TKeyCondition* conditions, std::size_t count, const TKeyGroupVisit& visit) {
  const TFieldDescriptor* field = idx_.FieldDefs[1];
  if (field == nullptr || idx_.Fields[1] < 1 || IsPhysicalOrder() || idx_.NoCounts || idx_.Descending[1] != 0 ||
      idx_.IndexDescending)
    return false;
  const uint16_t size = FieldKeySize(1);
  if (size == 0 || 1u + size > idx_.KeyLength) return false;
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(4 * count + 1);
  TKeyBound low, high;
  // <> NULL is two ranges, of which the one below the NULLs is empty: it
  // starts the range at the first value instead.
  std::vector<TKeyCondition> ranged;
  for (std::size_t i = 0; i < count; ++i) {
    const TKeyCondition& c = conditions[i];
    if (c.Operator == TKeyOperator::NotEqual && c.Value == nullptr && c.PartialLength == 0) {
      keys.emplace_back(1, uint8_t{1});
      low = TKeyBound{keys.back().data(), 1, true};
    } else {
      ranged.push_back(c);
    }
  }
  if (!ranged.empty()) {
    const TSharedRange shared = NarrowToConditions(ranged.data(), ranged.size(), keys, low, high);
    if (shared == TSharedRange::NotOneRange) return false;
    if (shared == TSharedRange::Empty) return true;
  }
  TReadScope scope(this);
  const uint16_t whole = static_cast<uint16_t>(1u + size);
  std::vector<uint8_t> group(whole), told(whole);
  uint16_t told_length = 0;
  for (int attempt = 0; attempt <= kMostKeyGroupRestarts; ++attempt) {
    // From the range's start, or past the last group told.
    const TKeyBound from = told_length == 0 ? low : TKeyBound{told.data(), told_length, false};
    TWalkPos pos;
    bool found = false;
    TStep r = SeekBound(from, false, pos, found);
    if (r == TStep::Restart) continue;
    if (r == TStep::Fail || !found) return true;
    for (;;) {
      const uint8_t* key = pos.Page->GetKey(pos.Entry);
      if (PastHigh(key, high)) return true;
      const uint16_t length = key[0] != 0 ? whole : uint16_t{1};
      std::memcpy(group.data(), key, length);
      const int in_leaf = pos.Page->GetKeyCount();
      int e = pos.Entry + 1;
      while (e <= in_leaf && CompareKeys(pos.Page->GetKey(e), group.data(), length) == 0 &&
             !PastHigh(pos.Page->GetKey(e), high))
        ++e;
      int64_t entries = 0;
      bool more = true;
      if (e <= in_leaf) {
        entries = e - pos.Entry;
        pos.Ordinal += entries;
        pos.Entry = e;
      } else {
        TWalkPos end;
        bool found_end = false;
        r = SeekBound(TKeyBound{group.data(), length, true}, true, end, found_end);
        if (r == TStep::Restart) break;
        if (r == TStep::Fail) return true;
        // The group's entries agree over its bytes, so the range's high end
        // can cut it only when it is longer and agrees with them there (a
        // NULL group under a bound past the has-value byte).
        if (high.Key != nullptr && high.Length > length && CompareKeys(group.data(), high.Key, length) == 0) {
          TWalkPos range_end;
          bool found_range_end = false;
          r = SeekBound(high, true, range_end, found_range_end);
          if (r == TStep::Restart) break;
          if (r == TStep::Fail) return true;
          if (range_end.Ordinal < end.Ordinal) {
            KeepSparePage(std::move(end.Page));
            end = std::move(range_end);
            found_end = found_range_end;
          } else {
            KeepSparePage(std::move(range_end.Page));
          }
        }
        entries = end.Ordinal - pos.Ordinal;
        more = found_end;
        KeepSparePage(std::move(pos.Page));
        pos = std::move(end);
      }
      if (entries <= 0) RaiseError(TARN_INDEXCORRUPT);
      visit(group.data(), length, static_cast<int32_t>(entries));
      std::memcpy(told.data(), group.data(), length);
      told_length = length;
      if (!more) return true;
    }
  }
  RaiseError(TARN_INDEXCORRUPT);
}

}  // namespace tarn
