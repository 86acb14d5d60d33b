// TDataCursor: the index that answers a condition on a field, and the key
// ranges of a condition on the first key field of the active index.
//
// A condition is turned into at most two ranges of key order.  It is first
// stated in the value order of the expression language (NULL lowest; a NULL
// string orders as the empty text, a NULL of another type satisfies no
// ordering), with bounds that compare the first key field whole, over a
// prefix, or over its has-value byte alone; a descending first field then
// exchanges the two ends, since its keys compare the other way round.
// <> and NOT BETWEEN take the two ranges outside the = or BETWEEN range.
// Under a collation locale the keys that share a prefix need not be
// adjacent: a prefix = or <> then reads every key of the index once (no
// record) and compares its text's prefix as the expression language does.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/locale_text.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace T = TEngineDataType;

bool TCursorBase::SelectIndexForField(int16_t field, bool case_insensitive, bool force) {
  if (field < 1 || field > table_->GetFieldCount()) return false;
  const TFieldDescriptor* def = table_->GetFieldDef(field);
  const bool is_string = def != nullptr && def->DataType() == T::String;
  int best = -1;
  uint16_t best_length = 0;
  for (int n = 0; n <= table_->GetIndexCount() && n < kTextIndexSlot; ++n) {
    const TIndexDescriptor& d = table_->GetIndexDef(n);
    if (d.FieldCount() == 0 || d.FieldNumber(1) != field) continue;
    const bool ci = d.Data[TIndexDescriptor::kCaseInsensitive] != 0;
    if (!force && is_string && ci != case_insensitive) continue;
    if (best < 0 || d.KeyLength() < best_length) {
      best = n;
      best_length = d.KeyLength();
    }
  }
  if (best < 0) return false;
  SetActiveIndex(static_cast<uint8_t>(best));
  return true;
}

namespace {

// The ranges of one condition, as bounds over keys the caller keeps alive.
struct TConditionRanges {
  int Count = 0;
  TDataCursor::TKeyBound Low[2];
  TDataCursor::TKeyBound High[2];
  void Add(const TDataCursor::TKeyBound& low, const TDataCursor::TKeyBound& high) {
    Low[Count] = low;
    High[Count] = high;
    ++Count;
  }
};

TDataCursor::TKeyBound Exclusive(TDataCursor::TKeyBound b) {
  b.Inclusive = !b.Inclusive;
  return b;
}

}  // namespace

// Builds the ranges of condition into ranges; keys holds the key bytes.
static void ConditionRanges(const TFieldDescriptor& field,
                            uint16_t key_length, uint16_t field_key_size, bool descending,
                            bool case_insensitive, int32_t locale,
                            const TDataCursor::TKeyCondition& c,
                            std::vector<std::vector<uint8_t>>& keys, TConditionRanges& ranges) {
  using Op = TDataCursor::TKeyOperator;
  using Bound = TDataCursor::TKeyBound;
  const bool is_string = field.DataType() == T::String;
  const uint16_t whole = static_cast<uint16_t>(std::min<uint32_t>(1u + field_key_size, key_length));
  auto key_of = [&](const void* value) -> const uint8_t* {
    keys.emplace_back(key_length, 0);
    std::vector<uint8_t>& key = keys.back();
    key[0] = 1;
    std::vector<uint8_t> scratch(std::max<std::size_t>(field.PhysicalSize(), 16) + 1, 0);
    if (is_string) {
      const char* text = static_cast<const char*>(value);
      std::memcpy(scratch.data(), text, std::min(std::strlen(text), scratch.size() - 1));
    } else {
      std::memcpy(scratch.data(), value, field.PhysicalSize());
    }
    EncodeFieldKey(field, scratch.data(), key.data() + 1, locale, case_insensitive);
    return key.data();
  };
  auto flag_key = [&](uint8_t flag) -> const uint8_t* {
    keys.emplace_back(key_length, 0);
    keys.back()[0] = flag;
    return keys.back().data();
  };
  auto empty_text = [&](const void* value) {
    return is_string && LocaleCompareText(locale, static_cast<const char*>(value), "", false) == 0;
  };
  const uint16_t length =
      c.PartialLength > 0 ? static_cast<uint16_t>(std::min<uint32_t>(1u + c.PartialLength, whole)) : whole;
  // Value-order ranges first.
  Bound open;
  Bound value_bound{c.Value ? key_of(c.Value) : flag_key(0), static_cast<uint16_t>(c.Value ? length : 1), true};
  Bound non_null{flag_key(1), 1, true};
  Bound low, high;
  bool complement = false;
  switch (c.Operator) {
    case Op::Equal:
    case Op::NotEqual:
      low = high = value_bound;
      complement = c.Operator == Op::NotEqual;
      break;
    case Op::Less:
      if (empty_text(c.Value)) return;
      low = is_string ? open : non_null;
      high = Exclusive(value_bound);
      break;
    case Op::LessEqual:
      low = is_string ? open : non_null;
      high = value_bound;
      break;
    case Op::Greater:
      low = Exclusive(value_bound);
      high = open;
      break;
    case Op::GreaterEqual:
      low = empty_text(c.Value) ? open : value_bound;
      high = open;
      break;
    case Op::Between:
    case Op::NotBetween:
      low = empty_text(c.Value) ? open : value_bound;
      high = Bound{key_of(c.High), length, true};
      complement = c.Operator == Op::NotBetween;
      break;
  }
  auto add = [&](Bound lo, Bound hi) {
    if (descending) std::swap(lo, hi);
    ranges.Add(lo, hi);
  };
  if (!complement) return add(low, high);
  if (low.Key != nullptr) add(open, Exclusive(low));
  if (high.Key != nullptr) add(Exclusive(high), open);
}

namespace {

bool IsCollatedPrefix(const TFieldDescriptor* field, int32_t locale, const TDataCursor::TKeyCondition& c) {
  using Op = TDataCursor::TKeyOperator;
  return c.PartialLength > 0 && locale != 0 && c.Value != nullptr && field != nullptr &&
         field->DataType() == T::String && (c.Operator == Op::Equal || c.Operator == Op::NotEqual);
}

// The records whose first key field (field_key_size bytes of text after its
// has-value byte) satisfies the prefix = or <> of c.
void CollectCollatedPrefix(TDataCursor& cursor, std::size_t field_key_size, int32_t locale,
                           bool case_insensitive, const TDataCursor::TKeyCondition& c, TRecordsBitmap& set) {
  const std::size_t n = static_cast<std::size_t>(c.PartialLength);
  const std::string_view value = std::string_view(static_cast<const char*>(c.Value)).substr(0, n);
  const bool equal_wanted = c.Operator == TDataCursor::TKeyOperator::Equal;
  cursor.CollectKeyRangeIf({}, {}, [&](const uint8_t* key) {
    bool equal = false;
    if (key[0] != 0) {
      const char* text = reinterpret_cast<const char*>(key + 1);
      const std::string_view stored(text, strnlen(text, field_key_size));
      equal = LocaleCompareText(locale, stored.substr(0, n), value, case_insensitive) == 0;
    }
    return equal == equal_wanted;
  }, set);
}

}  // namespace

int32_t TDataCursor::ConditionRecordCount(const TKeyCondition& condition) {
  if (IsCollatedPrefix(idx_.FieldDefs[1], locale_id_, condition)) {
    TRecordsBitmap set;
    CollectCollatedPrefix(*this, FieldKeySize(1), locale_id_, idx_.CaseInsensitive, condition, set);
    return set.CountSet();
  }
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(8);
  TConditionRanges ranges;
  const TFieldDescriptor* field = idx_.FieldDefs[1];
  if (field == nullptr || IsPhysicalOrder()) return 0;
  ConditionRanges(*field, idx_.KeyLength, FieldKeySize(1), idx_.Descending[1] != 0,
                  idx_.CaseInsensitive, locale_id_, condition, keys, ranges);
  int32_t n = 0;
  for (int i = 0; i < ranges.Count; ++i) n += CountKeyRange(ranges.Low[i], ranges.High[i]);
  return n;
}

void TDataCursor::CollectConditionRecords(const TKeyCondition& condition, std::vector<int32_t>& records) {
  const TFieldDescriptor* field = idx_.FieldDefs[1];
  if (field == nullptr || IsPhysicalOrder()) return;
  if (IsCollatedPrefix(field, locale_id_, condition)) {
    TRecordsBitmap set;
    CollectCollatedPrefix(*this, FieldKeySize(1), locale_id_, idx_.CaseInsensitive, condition, set);
    for (int32_t n = 0; set.FindNext(n, 1);) records.push_back(n);
    return;
  }
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(8);
  TConditionRanges ranges;
  ConditionRanges(*field, idx_.KeyLength, FieldKeySize(1), idx_.Descending[1] != 0,
                  idx_.CaseInsensitive, locale_id_, condition, keys, ranges);
  for (int i = 0; i < ranges.Count; ++i) CollectKeyRangeRecords(ranges.Low[i], ranges.High[i], records);
}

void TDataCursor::CollectCondition(const TKeyCondition& condition, TRecordsBitmap& set) {
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(8);
  TConditionRanges ranges;
  const TFieldDescriptor* field = idx_.FieldDefs[1];
  set.SetSize(GetPhysicalRecordCount());
  set.ClearAll();
  if (field == nullptr || IsPhysicalOrder()) return;
  if (IsCollatedPrefix(field, locale_id_, condition))
    return CollectCollatedPrefix(*this, FieldKeySize(1), locale_id_, idx_.CaseInsensitive, condition, set);
  ConditionRanges(*field, idx_.KeyLength, FieldKeySize(1), idx_.Descending[1] != 0,
                  idx_.CaseInsensitive, locale_id_, condition, keys, ranges);
  TRecordsBitmap part;
  for (int i = 0; i < ranges.Count; ++i) {
    if (i == 0) {
      CollectKeyRange(ranges.Low[i], ranges.High[i], set);
    } else {
      CollectKeyRange(ranges.Low[i], ranges.High[i], part);
      set.OrWith(part);
    }
  }
}

namespace {

// The tighter of two bounds on the same side (upper: high bounds) of keys
// of one index.  A bound holds keys by their first Length bytes; of two
// that agree over the shorter one's length, the longer holds fewer keys,
// unless the shorter excludes that prefix altogether.
TDataCursor::TKeyBound Tighter(const TDataCursor& cursor, const TDataCursor::TKeyBound& a,
                               const TDataCursor::TKeyBound& b, bool upper) {
  if (a.Key == nullptr) return b;
  if (b.Key == nullptr) return a;
  const int c = cursor.CompareKeys(a.Key, b.Key, std::min(a.Length, b.Length));
  if (c != 0) return (c > 0) != upper ? a : b;
  if (a.Length == b.Length) return a.Inclusive ? b : a;
  const TDataCursor::TKeyBound& shorter = a.Length < b.Length ? a : b;
  const TDataCursor::TKeyBound& longer = a.Length < b.Length ? b : a;
  return shorter.Inclusive ? longer : shorter;
}

}  // namespace

bool TDataCursor::CollectConditionPair(const TKeyCondition& first, const TKeyCondition& second,
                                       TRecordsBitmap& set) {
  const TFieldDescriptor* field = idx_.FieldDefs[1];
  if (field == nullptr || IsPhysicalOrder()) return false;
  if (IsCollatedPrefix(field, locale_id_, first) || IsCollatedPrefix(field, locale_id_, second)) return false;
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(16);
  TConditionRanges a, b;
  ConditionRanges(*field, idx_.KeyLength, FieldKeySize(1), idx_.Descending[1] != 0, idx_.CaseInsensitive,
                  locale_id_, first, keys, a);
  ConditionRanges(*field, idx_.KeyLength, FieldKeySize(1), idx_.Descending[1] != 0, idx_.CaseInsensitive,
                  locale_id_, second, keys, b);
  if (a.Count > 1 || b.Count > 1) return false;
  set.SetSize(GetPhysicalRecordCount());
  set.ClearAll();
  // A condition without a range (< an empty text) holds no record.
  if (a.Count == 0 || b.Count == 0) return true;
  CollectKeyRange(Tighter(*this, a.Low[0], b.Low[0], false), Tighter(*this, a.High[0], b.High[0], true), set);
  return true;
}

bool TDataCursor::CollectSecondFieldCondition(const TKeyCondition& first, const TKeyCondition& second,
                                              TRecordsBitmap& set) {
  const TFieldDescriptor* lead = idx_.FieldDefs[1];
  const TFieldDescriptor* next = idx_.FieldCount >= 2 ? idx_.FieldDefs[2] : nullptr;
  if (lead == nullptr || next == nullptr || IsPhysicalOrder() || idx_.Fields[2] <= 0) return false;
  if (first.Operator != TKeyOperator::Equal || first.Value == nullptr || first.PartialLength > 0) return false;
  if (IsCollatedPrefix(next, locale_id_, second)) return false;
  const uint16_t lead_size = static_cast<uint16_t>(1u + FieldKeySize(1));
  if (lead_size + 1u + FieldKeySize(2) > idx_.KeyLength) return false;
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(16);
  TConditionRanges lead_range, next_ranges;
  ConditionRanges(*lead, idx_.KeyLength, FieldKeySize(1), idx_.Descending[1] != 0, idx_.CaseInsensitive,
                  locale_id_, first, keys, lead_range);
  if (lead_range.Count != 1 || lead_range.Low[0].Length != lead_size) return false;
  const uint8_t* lead_key = lead_range.Low[0].Key;
  // The second field's ranges, stated over its own key part, then each bound
  // put after the first field's key part; an open end holds every entry of
  // the first field's value.
  ConditionRanges(*next, static_cast<uint16_t>(idx_.KeyLength - lead_size), FieldKeySize(2),
                  idx_.Descending[2] != 0, idx_.CaseInsensitive, locale_id_, second, keys, next_ranges);
  auto joined = [&](const TKeyBound& b) -> TKeyBound {
    keys.emplace_back(idx_.KeyLength, 0);
    uint8_t* key = keys.back().data();
    std::memcpy(key, lead_key, lead_size);
    if (b.Key == nullptr) return {key, lead_size, true};
    std::memcpy(key + lead_size, b.Key, b.Length);
    return {key, static_cast<uint16_t>(lead_size + b.Length), b.Inclusive};
  };
  set.SetSize(GetPhysicalRecordCount());
  set.ClearAll();
  TRecordsBitmap part;
  for (int i = 0; i < next_ranges.Count; ++i) {
    const TKeyBound low = joined(next_ranges.Low[i]), high = joined(next_ranges.High[i]);
    if (i == 0) {
      CollectKeyRange(low, high, set);
    } else {
      CollectKeyRange(low, high, part);
      set.OrWith(part);
    }
  }
  return true;
}

TDataCursor::TSharedRange TDataCursor::NarrowToConditions(const TKeyCondition* conditions, std::size_t count,
                                                          std::vector<std::vector<uint8_t>>& keys, TKeyBound& low,
                                                          TKeyBound& high) {
  const TFieldDescriptor* field = idx_.FieldDefs[1];
  for (std::size_t i = 0; i < count; ++i) {
    if (IsCollatedPrefix(field, locale_id_, conditions[i])) return TSharedRange::NotOneRange;
    TConditionRanges ranges;
    ConditionRanges(*field, idx_.KeyLength, FieldKeySize(1), idx_.Descending[1] != 0, idx_.CaseInsensitive,
                    locale_id_, conditions[i], keys, ranges);
    if (ranges.Count > 1) return TSharedRange::NotOneRange;
    // A condition without a range (< an empty text) holds no entry.
    if (ranges.Count == 0) return TSharedRange::Empty;
    low = Tighter(*this, low, ranges.Low[0], false);
    high = Tighter(*this, high, ranges.High[0], true);
  }
  return TSharedRange::Range;
}

bool TDataCursor::CountConditions(const TKeyCondition* conditions, std::size_t count, int32_t& entries) {
  entries = 0;
  if (idx_.FieldDefs[1] == nullptr || IsPhysicalOrder() || count == 0) return false;
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(4 * count);
  TKeyBound low, high;
  const TSharedRange shared = NarrowToConditions(conditions, count, keys, low, high);
  if (shared == TSharedRange::NotOneRange) return false;
  if (shared == TSharedRange::Range) entries = CountKeyRange(low, high);
  return true;
}

bool TDataCursor::VisitConditionKeys(const TKeyCondition* conditions, std::size_t count,
                                     const std::function<void()>& restart, const TKeyVisit& visit) {
  if (idx_.FieldDefs[1] == nullptr || IsPhysicalOrder() || count == 0) return false;
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(4 * count);
  TKeyBound low, high;
  const TSharedRange shared = NarrowToConditions(conditions, count, keys, low, high);
  if (shared == TSharedRange::NotOneRange) return false;
  if (shared == TSharedRange::Range) VisitKeyRange(low, high, restart, visit);
  else restart();
  return true;
}

bool TDataCursor::TakeFromConditions(const TKeyCondition* conditions, std::size_t count, bool last,
                                     const TRecordTest& take, bool& taken) {
  taken = false;
  if (idx_.FieldDefs[1] == nullptr || IsPhysicalOrder()) return false;
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(4 * count + 1);
  // Entries with a value: their has-value byte is 1, which a descending
  // field orders before the NULLs.
  const bool descending = idx_.Descending[1] != 0;
  keys.emplace_back(1, uint8_t{1});
  const TKeyBound has_value{keys.back().data(), 1, true};
  TKeyBound low = descending ? TKeyBound{} : has_value;
  TKeyBound high = descending ? has_value : TKeyBound{};
  const TSharedRange shared = NarrowToConditions(conditions, count, keys, low, high);
  if (shared == TSharedRange::NotOneRange) return false;
  if (shared == TSharedRange::Range) taken = TakeFromKeyRange(low, high, last, take);
  return true;
}

}  // namespace tarn
