// The conditions of a filter tree that a table index can answer exactly,
// and their record sets and counts from the cursor's key scans.
//
// A condition is a comparison (=, <>, >, <, >=, <=, or the string compare of
// a folded tree), an IN or NOT IN list or a BETWEEN or NOT BETWEEN whose
// first operand is a column of the table and whose other operands are
// constants of the column's type.  The column may be UPPER or LOWER of a
// column when the node compares without regard to case (UPPER only for
// orderings, whose order LOWER would change); such a condition wants a
// case-insensitive index, any other on a string column a case-sensitive one.
// Under locale 0, LOWER or UPPER of a column compared for equality (=, <>,
// IN, NOT IN, a prefix) with texts already in that function's case is
// answered by a case-insensitive index as well.  Only = and <> compare with
// NULL.  Prefix compares are key ranges under locale 0, where the keys
// sharing a prefix are adjacent, and one read of the index's keys under a
// collation locale.  The index answer
// holds exactly the records the expression evaluator accepts: NULL texts
// order as empty texts, other NULLs satisfy no ordering.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/engine/storage/records_bitmap.h"
#include "db/expr/exp_token.h"
#include "db/table/data_cursor.h"

namespace tarn {

struct TIndexCondition {
  std::int16_t Field = 0;
  bool CaseInsensitive = false;
  TExpOperator Operator = eoNone;
  // The constants after the column, in order.
  std::vector<const TExpToken*> Values;
  std::int32_t PartialLength = 0;
};

// Whether node is such a condition (filled into condition); the index is not
// looked for.
bool IsIndexCondition(TCursorBase& cursor, const TExpToken& node, TIndexCondition& condition);

// The leaves of node's AND chain (node itself when it is no AND), each such
// a condition, appended to out in order; false at the first leaf that is
// not one (out then holds the ones before it).
bool CollectAndedIndexConditions(TCursorBase& cursor, const TExpToken& node, std::vector<TIndexCondition>& out);

// Makes the condition's index active for the life of the object (false when
// the table has none), then restores the index that was active.
class TConditionIndex {
 public:
  TConditionIndex(TCursorBase& cursor, const TIndexCondition& condition);
  ~TConditionIndex();
  TConditionIndex(const TConditionIndex&) = delete;
  TConditionIndex& operator=(const TConditionIndex&) = delete;
  bool Found() const { return found_; }

 private:
  TCursorBase& cursor_;
  std::uint8_t saved_;
  bool found_;
};

// Whether node is TEXTSEARCH(constant text, column) = TRUE (or <> FALSE), the
// form that the table's full-text index can answer; on True, set holds the
// records TEXTSEARCH accepts, from that index (sized to the physical count).
// False when the form differs or the index cannot answer exactly.
bool CollectTextSearchCondition(const TExpToken& node, TRecordsBitmap& set);

// With the condition's index active: index entries satisfying it, and the
// records satisfying it (sized to the physical count).
std::int32_t CountIndexCondition(TCursorBase& cursor, const TIndexCondition& condition);
void CollectIndexCondition(TDataCursor& cursor, const TIndexCondition& condition, TRecordsBitmap& set);
// Whether the condition is one key range of its column: =, <, <=, >, >= or
// BETWEEN.
bool IsOneKeyRange(const TIndexCondition& condition);
// The records satisfying two conditions on the same column that are each one
// key range (=, <, <=, >, >=, BETWEEN), from one walk over the entries both
// ranges hold, with the column's index made active for it; false, set
// untouched, when they are not such a pair or the table has no such index.
bool CollectIndexConditionPair(TDataCursor& cursor, const TIndexCondition& first, const TIndexCondition& second,
                               TRecordsBitmap& set);
// The records satisfying both conditions, equal (= with a value on one
// column) and other (any single condition but IN and NOT IN on another
// column), from an index whose first key field is equal's column and whose
// second is other's, with the case-insensitivity each string column's
// condition wants: one walk over the entries of equal's value whose second
// field satisfies other, no record read (the index made active for the
// walk, then the active index restored).  False, set untouched, when they
// are not such a pair or the table has no such index.
bool CollectIndexConditionsOnTwoFields(TDataCursor& cursor, const TIndexCondition& equal,
                                       const TIndexCondition& other, TRecordsBitmap& set);
// The records satisfying the condition, ascending and without repeats, from
// the index that answers it (made active for the walk, then the active index
// is restored): only the entries in the condition's key ranges are visited.
// False, records untouched, when the table has no such index or for <>, NOT
// BETWEEN and NOT IN, whose ranges hold most of an index.
bool CollectIndexConditionRecords(TDataCursor& cursor, const TIndexCondition& condition,
                                  std::vector<std::int32_t>& records);

// With the index led by the conditions' column active (case-sensitive for a
// string column): the groups of equal first key fields among the entries
// satisfying every condition (none: every entry), each with its count, from
// TDataCursor::CountKeyGroups.  Each condition must be one key range or IS
// NOT NULL on that column; false, nothing visited, otherwise or when the
// index cannot count them so.
bool CountIndexConditionGroups(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions,
                               const TDataCursor::TKeyGroupVisit& visit);

// The records of the entries of the cursor's active index whose column has a
// value and satisfies every condition, handed to take from the lowest key
// up (or from the highest down with last) until it accepts one
// (TDataCursor::TakeFromConditions).  False, nothing read, unless every
// condition is one key range (=, <, <=, >, >=, BETWEEN) on the column that
// leads the active index, with the index's case-insensitivity for a string
// column; otherwise taken tells whether take accepted a record.
// The number of records satisfying every condition, from the index pages'
// record counts, with the index that answers them made active for the count
// (then the active index is restored).  One condition may be any that
// CountIndexCondition counts but IN and NOT IN (whose items may repeat);
// several must each be one key range on the same column with the same
// case-insensitivity.  False, nothing counted, otherwise or when the table
// has no such index.
bool CountIndexConditions(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions, std::int32_t& count);

bool TakeFromIndexConditions(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions, bool last,
                             const TDataCursor::TRecordTest& take, bool& taken);

// The entries of the cursor's active index whose column satisfies every
// condition, their keys handed to visit in key order with their records'
// numbers, no record read (TDataCursor::VisitConditionKeys; restart as
// there).  False, nothing visited, unless every condition is one key range
// on the column that leads the active index, with the index's
// case-insensitivity for a string column.
bool VisitIndexConditionKeys(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions,
                             const std::function<void()>& restart, const TDataCursor::TKeyVisit& visit);

}  // namespace tarn
