/*
 * Lets a filter use table indexes: it recognises tree nodes that compare one column with constants
 * and turns them into key conditions the cursor's index scans can count, collect or walk.
 * IsIndexCondition fills a TIndexCondition that points at the tree's own constant nodes, so the
 * tree has to outlive it. Those values are then wrapped in TKeyValue objects, whose bare pointers
 * go to the cursor and must stay valid until its call returns. Some functions make the fitting
 * index active themselves and restore the previous one afterwards; others work on whatever index
 * is active, which the caller has to arrange first. A false result means the index gives no
 * answer, not that no record matches.
 */
#include "db/expr/filter_conditions.h"

#include <algorithm>
#include <string>

#include "db/engine/data_table.h"
#include "db/engine/text/locale_text.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

using namespace exptype;

namespace {

using TKeyOp = TCursorBase::TKeyOperator;

// Types not listed fall to false, so a new type stays out of index use until it is added here.
// Wide-character strings share kString with the others and are told apart by subtype alone.
bool IndexableType(const TFieldDescriptor& field, bool ordering) {
  switch (field.DataType()) {
    case kString:
      return field.SubType() != TEngineDataType::SubTypeWideChar;
    case kBoolean:
      // Booleans have no order in the expression language.
      return !ordering;
    case kDate: case kSmallInt: case kInteger: case kFloat: case kBcd: case kTime: case kTimestamp:
    case kWord: case kLargeInt:
      return true;
    default:
      return false;
  }
}

// The column a condition is on: a column node, or UPPER/LOWER of one when the
// node compares without regard to case.
const TExpToken* ConditionColumn(const TExpToken* operand, bool case_insensitive, bool ordering,
                                 bool& through_case) {
  // Set before the first return, so the caller reads a defined value even when no column is found.
  through_case = false;
  if (operand == nullptr) return nullptr;
  if (operand->Kind == TExpNodeKind::Column) return operand;
  // An ordering accepts UPPER only, because the two functions place characters between the letter
  // ranges differently: '_' (95) comes after 'A' (65) but before 'a' (97).
  if (case_insensitive && IsCaseFunctionOfColumn(operand) && (!ordering || operand->Operator == eoUpper)) {
    through_case = true;
    return operand->Arguments[0].get();
  }
  return nullptr;
}

// LOWER(column) or UPPER(column) compared for equality with texts in that
// function's case, under locale 0: its case table pairs every letter with
// exactly one other, so such a text equals the mapped value exactly when it
// equals the column without regard to case, which a case-insensitive index
// answers.  A text not in that case never equals the mapped value.
bool InCaseOf(const TExpToken& function, const TExpToken* value) {
  // True here does not accept the operand. A missing or non-constant one is turned down later by
  // IsIndexCondition or FitsColumn, and NULL has its own rules there.
  if (value == nullptr || value->Kind != TExpNodeKind::Constant || value->IsNull) return true;
  if (value->DataType != kString) return false;
  std::string mapped(value->TextValue());
  // For LOWER(Name) = 'Bob' the text maps to 'bob', differs from the constant, and the answer is
  // false; 'bob' maps to itself and passes.
  if (function.Operator == eoLower) LocaleLowerCase(0, mapped);
  else LocaleUpperCase(0, mapped);
  return mapped == value->TextValue();
}

// Argument 0 of a list is the column, so the items start at 1. One item in the wrong case rejects
// the whole list: in LOWER(Name) IN ('bob', 'Ann') a case-insensitive index would find records for
// 'Ann', although the function never yields that text.
bool CaseMappedEquality(TCursorBase& cursor, const TExpToken& node, const TExpToken* operand, bool list) {
  if (!IsCaseFunctionOfColumn(operand) || cursor.Table()->GetLocaleID() != 0) return false;
  if (list) {
    for (std::size_t i = 1; i < node.ArgumentCount(); ++i)
      if (!InCaseOf(*operand, node.GetArgument(i))) return false;
    return true;
  }
  return InCaseOf(*operand, node.Right.get());
}

// The constant's type must equal the column node's type exactly; nothing is converted here. NULL
// is refused as well, so callers that can use it have to deal with it before calling.
bool FitsColumn(const TFieldDescriptor& field, const TExpToken& column, const TExpToken* value) {
  if (value == nullptr || value->Kind != TExpNodeKind::Constant) return false;
  if (value->IsNull) return false;
  if (value->DataType != column.DataType) return false;
  // The extra byte is the terminating zero: a string field with a physical size of 21 takes texts
  // of up to 20 bytes.
  if (field.DataType() == kString) {
    // A text longer than the field would be cut by its key.
    return value->TextValue().size() + 1 <= field.PhysicalSize();
  }
  // The key condition carries a bare pointer and no length for such a value, so a constant with
  // fewer bytes than the field is refused.
  return value->Value.size() >= field.PhysicalSize();
}

// Anything not named becomes Equal, the list operators included. Callers therefore have to split
// IN and NOT IN into single items, or refuse them, before they come here.
TKeyOp KeyOperator(TExpOperator op) {
  switch (op) {
    case eoNotEqual: return TKeyOp::NotEqual;
    case eoGreater: return TKeyOp::Greater;
    case eoLess: return TKeyOp::Less;
    case eoGreaterEqual: return TKeyOp::GreaterEqual;
    case eoLessEqual: return TKeyOp::LessEqual;
    case eoBetween: return TKeyOp::Between;
    case eoNotBetween: return TKeyOp::NotBetween;
    default: return TKeyOp::Equal;
  }
}

// The value in the form the key scans take (a text zero-terminated).
struct TKeyValue {
  // Owns a copy of the text, since the scans need a terminating zero; it stays empty for other
  // types.
  std::string Text;
  // Null stands both for a NULL constant and for a second value that the operator does not have.
  const void* Pointer = nullptr;
  // Pointer may refer to this object's own Text, so an object that is moved or copied would leave
  // the new one pointing into the old.
  TKeyValue(const TExpToken* node, bool is_string) {
    if (node == nullptr || node->IsNull) return;
    if (is_string) {
      Text.assign(node->TextValue());
      Pointer = Text.c_str();
    } else {
      // Not a copy: the bytes belong to the tree node, which has to outlive this object.
      Pointer = node->Value.data();
    }
  }
};

// Each condition as a key condition on its first one or two values, which
// values holds (its room set aside first: a short text lies inside its
// TKeyValue, so the values must not move).
std::vector<TDataCursor::TKeyCondition> KeyConditions(const std::vector<TIndexCondition>& conditions, bool is_string,
                                                      std::vector<TKeyValue>& values) {
  values.clear();
  // Each condition adds two entries, the high one even when it is null. Three conditions fill
  // exactly the six reserved places, so emplace_back never reallocates and earlier pointers stay
  // good.
  values.reserve(2 * conditions.size());
  std::vector<TDataCursor::TKeyCondition> ranges;
  for (const TIndexCondition& c : conditions) {
    // Values must hold at least one entry, and anything past the second is ignored, so list
    // conditions must not get this far.
    const TKeyValue& value = values.emplace_back(c.Values[0], is_string);
    const TKeyValue& high = values.emplace_back(c.Values.size() > 1 ? c.Values[1] : nullptr, is_string);
    ranges.push_back({KeyOperator(c.Operator), value.Pointer, high.Pointer, c.PartialLength});
  }
  return ranges;
}

}  // namespace

bool IsIndexCondition(TCursorBase& cursor, const TExpToken& node, TIndexCondition& condition) {
  // Starts from a blank condition and fills it step by step, so after a false result it may be
  // partly filled and must not be used.
  condition = TIndexCondition{};
  // Three node shapes are accepted. Binary and Compare nodes keep their operands in Left and
  // Right, while the list shapes, BETWEEN among them, keep the column as argument 0 with the
  // constants after it.
  const bool binary = node.Kind == TExpNodeKind::Binary && IsComparisonCode(node.Operator);
  const bool compare = node.Kind == TExpNodeKind::Compare;
  const bool list = node.Kind == TExpNodeKind::Extended &&
                    (node.Operator == eoIn || node.Operator == eoNotIn || node.Operator == eoBetween ||
                     node.Operator == eoNotBetween);
  if (!binary && !compare && !list) return false;
  // BETWEEN and NOT BETWEEN count as orderings, which keeps them off Boolean columns and off LOWER
  // of a column.
  const bool ordering = !(node.Operator == eoEqual || node.Operator == eoNotEqual || node.Operator == eoIn ||
                          node.Operator == eoNotIn);
  bool through_case = false;
  const TExpToken* operand = list ? node.GetArgument(0) : node.Left.get();
  const TExpToken* column = ConditionColumn(operand, node.CaseInsensitive, ordering, through_case);
  // Second chance for LOWER or UPPER in a node that does compare with regard to case. The
  // condition is then marked case-insensitive, which is right only because CaseMappedEquality has
  // checked every constant.
  if (column == nullptr && !ordering && CaseMappedEquality(cursor, node, operand, list)) {
    through_case = true;
    column = operand->Arguments[0].get();
  }
  // Field numbers start at 1; the range is checked before the number is used to fetch the field's
  // definition.
  if (column == nullptr || column->FieldNumber < 1 || column->FieldNumber > cursor.GetTableFieldCount()) return false;
  const TFieldDescriptor& field = cursor.GetTableFieldDef(column->FieldNumber);
  if (!IndexableType(field, ordering) || column->DataType != field.DataType()) return false;
  const bool is_string = field.DataType() == kString;
  condition.Field = column->FieldNumber;
  condition.Operator = node.Operator;
  // A string compare node ignores case for a plain column too.
  condition.CaseInsensitive = is_string && (through_case || (compare && node.CaseInsensitive));
  if (list) {
    // IN needs at least one item beside the column. BETWEEN needs exactly three arguments: column,
    // low and high.
    if (node.ArgumentCount() < 2) return false;
    if ((node.Operator == eoBetween || node.Operator == eoNotBetween) && node.ArgumentCount() != 3) return false;
    for (std::size_t i = 1; i < node.ArgumentCount(); ++i) {
      // One unsuitable item rejects the whole list. Since FitsColumn refuses NULL, Qty IN (1,
      // NULL) is not an index condition.
      if (!FitsColumn(field, *column, node.GetArgument(i))) return false;
      condition.Values.push_back(node.GetArgument(i));
    }
    return true;
  }
  const TExpToken* value = node.Right.get();
  if (value == nullptr || value->Kind != TExpNodeKind::Constant) return false;
  // Has to come before FitsColumn, which would refuse the NULL that = and <> can use.
  if (value->IsNull) {
    // Only = and <> say anything about NULL that a key range can hold.
    if (ordering || (compare && node.PartialLength > 0)) return false;
    condition.Values.push_back(value);
    return true;
  }
  if (!FitsColumn(field, *column, value)) return false;
  // A prefix length only makes sense for text. For other nodes PartialLength stays 0, which the
  // later functions read as a comparison of the whole value.
  if (compare && node.PartialLength > 0) {
    if (!is_string) return false;
    condition.PartialLength = node.PartialLength;
  }
  condition.Values.push_back(value);
  return true;
}

bool CollectTextSearchCondition(const TExpToken& node, TRecordsBitmap& set) {
  if (node.Kind != TExpNodeKind::Binary || (node.Operator != eoEqual && node.Operator != eoNotEqual)) return false;
  const TExpToken* call = node.Left.get();
  const TExpToken* truth = node.Right.get();
  if (!IsTextSearchNode(call) || truth == nullptr || truth->Kind != TExpNodeKind::Constant || truth->IsNull ||
      truth->DataType != kBoolean)
    return false;
  // = TRUE and <> FALSE keep the records TEXTSEARCH accepts.
  const bool accepted = truth->Get<std::uint16_t>() != 0;
  // The two sides agree for = TRUE (true, true) and <> FALSE (false, false). For = FALSE they are
  // false and true, so the node is refused, because it wants the records the search does not
  // accept.
  if (accepted != (node.Operator == eoEqual)) return false;
  const TExpToken* search = call->GetArgument(0);
  const TExpToken* column = call->GetArgument(1);
  if (search == nullptr || search->Kind != TExpNodeKind::Constant || search->IsNull || search->DataType != kString ||
      column == nullptr || column->Kind != TExpNodeKind::Column || column->Binding == nullptr)
    return false;
  // The search goes through the column's own binding, and its result is passed on: it may still be
  // false although the node has the right form.
  return column->Binding->CollectTextSearch(column->FieldNumber, column->ColumnName, search->TextValue(), set);
}

// Left is visited before right, which gives out its order, and && stops at the first failure. Any
// node other than AND is a leaf and must be a condition by itself.
bool CollectAndedIndexConditions(TCursorBase& cursor, const TExpToken& node, std::vector<TIndexCondition>& out) {
  if (node.Kind == TExpNodeKind::Binary && node.Operator == eoAnd)
    return node.Left && node.Right && CollectAndedIndexConditions(cursor, *node.Left, out) &&
           CollectAndedIndexConditions(cursor, *node.Right, out);
  TIndexCondition c;
  if (!IsIndexCondition(cursor, node, c)) return false;
  out.push_back(std::move(c));
  return true;
}

// The active index is read in the initialiser list, before SelectIndexForField can change it.
TConditionIndex::TConditionIndex(TCursorBase& cursor, const TIndexCondition& condition)
    : cursor_(cursor), saved_(cursor.GetActiveIndex()) {
  found_ = cursor.SelectIndexForField(condition.Field, condition.CaseInsensitive, false);
}

// Runs when no index was found too, so each early return after construction leaves the cursor on
// its former index.
TConditionIndex::~TConditionIndex() { cursor_.SetActiveIndex(saved_); }

std::int32_t CountIndexCondition(TCursorBase& cursor, const TIndexCondition& condition) {
  const bool is_string = cursor.GetTableFieldDef(condition.Field).DataType() == kString;
  std::int32_t n = 0;
  if (condition.Operator == eoIn || condition.Operator == eoNotIn) {
    // Each item is counted by itself, so a repeated one counts twice: with three records of Qty 5,
    // IN (5, 5) gives 6. CountIndexConditions refuses lists for that reason.
    for (const TExpToken* v : condition.Values) {
      TKeyValue value(v, is_string);
      n += cursor.ConditionRecordCount({TKeyOp::Equal, value.Pointer, nullptr, 0});
    }
    if (condition.Operator == eoNotIn) n = std::max(0, cursor.GetTableRecordCount() - n);
    return n;
  }
  // From here on there is one operator with one or two values; Values must not be empty.
  TKeyValue value(condition.Values[0], is_string);
  TKeyValue high(condition.Values.size() > 1 ? condition.Values[1] : nullptr, is_string);
  return cursor.ConditionRecordCount(
      {KeyOperator(condition.Operator), value.Pointer, high.Pointer, condition.PartialLength});
}

void CollectIndexCondition(TDataCursor& cursor, const TIndexCondition& condition, TRecordsBitmap& set) {
  const bool is_string = cursor.GetTableFieldDef(condition.Field).DataType() == kString;
  if (condition.Operator == eoIn || condition.Operator == eoNotIn) {
    TRecordsBitmap part;
    // The result is built up with OrWith, so it has to start at full size with every bit clear. A
    // repeated item does no harm here, as it sets the same bits again.
    set.SetSize(cursor.GetPhysicalRecordCount());
    set.ClearAll();
    for (const TExpToken* v : condition.Values) {
      TKeyValue value(v, is_string);
      cursor.CollectCondition({TKeyOp::Equal, value.Pointer, nullptr, 0}, part);
      set.OrWith(part);
    }
    if (condition.Operator == eoNotIn) {
      // Every live record, NULLs included, that matched no item.
      set.InvertAll();
      // Inverting also sets the bits of positions without a live record. With five positions,
      // record 2 deleted and record 1 matched, the inverted set is 2, 3, 4, 5; the live set 1, 3,
      // 4, 5 reduces it to 3, 4, 5.
      cursor.CollectLiveRecords(part);
      set.AndWith(part);
    }
    return;
  }
  TKeyValue value(condition.Values[0], is_string);
  TKeyValue high(condition.Values.size() > 1 ? condition.Values[1] : nullptr, is_string);
  cursor.CollectCondition({KeyOperator(condition.Operator), value.Pointer, high.Pointer, condition.PartialLength},
                          set);
}

bool CollectIndexConditionRecords(TDataCursor& cursor, const TIndexCondition& condition,
                                  std::vector<std::int32_t>& records) {
  if (condition.Operator == eoNotEqual || condition.Operator == eoNotBetween || condition.Operator == eoNotIn)
    return false;
  TConditionIndex index(cursor, condition);
  if (!index.Found()) return false;
  const bool is_string = cursor.GetTableFieldDef(condition.Field).DataType() == kString;
  // Cleared only once an index is found, so a false result leaves the caller's records as they
  // were.
  records.clear();
  if (condition.Operator == eoIn) {
    for (const TExpToken* v : condition.Values) {
      TKeyValue value(v, is_string);
      cursor.CollectConditionRecords({TKeyOp::Equal, value.Pointer, nullptr, 0}, records);
    }
  } else {
    TKeyValue value(condition.Values[0], is_string);
    TKeyValue high(condition.Values.size() > 1 ? condition.Values[1] : nullptr, is_string);
    cursor.CollectConditionRecords(
        {KeyOperator(condition.Operator), value.Pointer, high.Pointer, condition.PartialLength}, records);
  }
  // One key's records come in record order from most indexes: a pass finds
  // them sorted instead of a sort per look-up (a join asks once per outer row).
  if (!std::is_sorted(records.begin(), records.end())) std::sort(records.begin(), records.end());
  // unique drops only neighbours that are equal, hence the order above. If IN (7, 2, 7) yields 1,
  // 6, 4, 1, 6, sorting gives 1, 1, 4, 6, 6 and this leaves 1, 4, 6.
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return true;
}

// Looks at the operator alone: = NULL and prefix compares pass too. <> is left out because it
// keeps keys on both sides of its value, and IN because it has a range per item.
bool IsOneKeyRange(const TIndexCondition& c) {
  return c.Operator == eoEqual || c.Operator == eoLess || c.Operator == eoLessEqual || c.Operator == eoGreater ||
         c.Operator == eoGreaterEqual || c.Operator == eoBetween;
}

bool CollectIndexConditionPair(TDataCursor& cursor, const TIndexCondition& first, const TIndexCondition& second,
                               TRecordsBitmap& set) {
  if (first.Field != second.Field || first.CaseInsensitive != second.CaseInsensitive || !IsOneKeyRange(first) ||
      !IsOneKeyRange(second))
    return false;
  // Choosing by the first condition is enough, as the second has the same field and
  // case-insensitivity.
  TConditionIndex index(cursor, first);
  if (!index.Found()) return false;
  const bool is_string = cursor.GetTableFieldDef(first.Field).DataType() == kString;
  TKeyValue a(first.Values[0], is_string), b(second.Values[0], is_string);
  TKeyValue a_high(first.Values.size() > 1 ? first.Values[1] : nullptr, is_string);
  TKeyValue b_high(second.Values.size() > 1 ? second.Values[1] : nullptr, is_string);
  return cursor.CollectConditionPair(
      {KeyOperator(first.Operator), a.Pointer, a_high.Pointer, first.PartialLength},
      {KeyOperator(second.Operator), b.Pointer, b_high.Pointer, second.PartialLength}, set);
}

bool CollectIndexConditionsOnTwoFields(TDataCursor& cursor, const TIndexCondition& equal,
                                       const TIndexCondition& other, TRecordsBitmap& set) {
  // The walk needs a single leading key, under which the second field's values lie in order. A
  // prefix could cover several leading keys, each with its own run of second values, so it is
  // refused.
  if (equal.Operator != eoEqual || equal.Values.size() != 1 || equal.Values[0]->IsNull || equal.PartialLength > 0 ||
      equal.Field == other.Field || other.Operator == eoIn || other.Operator == eoNotIn || other.Values.empty())
    return false;
  const bool lead_string = cursor.GetTableFieldDef(equal.Field).DataType() == kString;
  const bool next_string = cursor.GetTableFieldDef(other.Field).DataType() == kString;
  // An index has one case flag for all its fields, so two string columns that want different
  // settings cannot share one.
  if (lead_string && next_string && equal.CaseInsensitive != other.CaseInsensitive) return false;
  const bool case_insensitive = lead_string ? equal.CaseInsensitive : other.CaseInsensitive;
  TDataTable* table = cursor.Table();
  if (table == nullptr) return false;
  int found = -1;
  // Definitions are numbered from 0 to GetIndexCount() inclusive, and the first that fits ends the
  // search.
  for (int n = 0; n <= table->GetIndexCount() && found < 0; ++n) {
    TIndexDescriptor d(table->GetIndexDef(n));
    // Only the first two fields matter; an index with more fields after them serves as well.
    if (d.FieldCount() < 2 || d.FieldNumber(1) != equal.Field || d.FieldNumber(2) != other.Field) continue;
    if ((lead_string || next_string) && (d.Data[TIndexDescriptor::kCaseInsensitive] != 0) != case_insensitive)
      continue;
    found = n;
  }
  if (found < 0) return false;
  // TConditionIndex selects by one field, but this walk needs the very index found above, so
  // saving and restoring are done by hand. A return added before the restore would leave the
  // cursor on the wrong index.
  const std::uint8_t saved = cursor.GetActiveIndex();
  cursor.SetActiveIndex(static_cast<std::uint8_t>(found));
  TKeyValue lead(equal.Values[0], lead_string);
  TKeyValue value(other.Values[0], next_string);
  TKeyValue high(other.Values.size() > 1 ? other.Values[1] : nullptr, next_string);
  const bool done = cursor.CollectSecondFieldCondition(
      {TKeyOp::Equal, lead.Pointer, nullptr, 0},
      {KeyOperator(other.Operator), value.Pointer, high.Pointer, other.PartialLength}, set);
  cursor.SetActiveIndex(saved);
  return done;
}

bool CountIndexConditions(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions, std::int32_t& count) {
  count = 0;
  if (conditions.empty()) return false;
  const TIndexCondition& first = conditions.front();
  if (conditions.size() == 1) {
    // A prefix <> is answered with an evaluation of the records it leaves.
    if (first.Operator == eoIn || first.Operator == eoNotIn ||
        (first.Operator == eoNotEqual && first.PartialLength > 0))
      return false;
  } else {
    // Ranges over one key order meet in a single range, as Qty >= 5 and Qty < 9 do. That holds
    // only when all of them use the same field and the same case rule.
    for (const TIndexCondition& c : conditions)
      if (!IsOneKeyRange(c) || c.Field != first.Field || c.CaseInsensitive != first.CaseInsensitive) return false;
  }
  TConditionIndex index(cursor, first);
  if (!index.Found()) return false;
  if (conditions.size() == 1) {
    count = CountIndexCondition(cursor, first);
    return true;
  }
  // Declared outside the call because ranges points into it; it must stay unchanged until
  // CountConditions returns.
  std::vector<TKeyValue> values;
  const std::vector<TDataCursor::TKeyCondition> ranges =
      KeyConditions(conditions, cursor.GetTableFieldDef(first.Field).DataType() == kString, values);
  return cursor.CountConditions(ranges.data(), ranges.size(), count);
}

bool CountIndexConditionGroups(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions,
                               const TDataCursor::TKeyGroupVisit& visit) {
  const std::uint8_t active = cursor.GetActiveIndex();
  // The groups come from the index the caller has made active, so physical order has nothing to
  // offer.
  if (active == kPhysicalOrder || cursor.Table() == nullptr) return false;
  TIndexDescriptor index(cursor.Table()->GetIndexDef(active));
  const std::int16_t field = index.FieldNumber(1);
  if (field < 1 || field > cursor.GetTableFieldCount()) return false;
  const bool is_string = cursor.GetTableFieldDef(field).DataType() == kString;
  // Under a case-insensitive index, texts that differ only in case have equal keys and would fall
  // into one group.
  if (is_string && index.Data[TIndexDescriptor::kCaseInsensitive] != 0) return false;
  for (const TIndexCondition& c : conditions) {
    // This is <> NULL, the one negated condition let through; it reaches the scan as NotEqual with
    // a null pointer.
    const bool not_null = c.Operator == eoNotEqual && c.PartialLength == 0 && c.Values.size() == 1 &&
                          c.Values[0] != nullptr && c.Values[0]->IsNull;
    if ((!IsOneKeyRange(c) && !not_null) || c.Field != field || c.CaseInsensitive || c.Values.empty()) return false;
  }
  // The values live in these until the count is over.
  std::vector<TKeyValue> values;
  const std::vector<TDataCursor::TKeyCondition> ranges = KeyConditions(conditions, is_string, values);
  return cursor.CountKeyGroups(ranges.data(), ranges.size(), visit);
}

namespace {

// The key conditions of conditions on the field that leads the cursor's
// active index, each one key range (IsOneKeyRange), their values kept in
// values; false when they are not all such conditions.
bool LeadingFieldKeyRanges(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions,
                           std::vector<TKeyValue>& values, std::vector<TDataCursor::TKeyCondition>& ranges) {
  // Unlike CountIndexConditionGroups, an empty list is refused here, and a case-insensitive string
  // index is accepted if the conditions ask for one.
  const std::uint8_t active = cursor.GetActiveIndex();
  if (conditions.empty() || active == kPhysicalOrder || cursor.Table() == nullptr) return false;
  TIndexDescriptor index(cursor.Table()->GetIndexDef(active));
  const std::int16_t field = index.FieldNumber(1);
  if (field < 1 || field > cursor.GetTableFieldCount()) return false;
  const bool is_string = cursor.GetTableFieldDef(field).DataType() == kString;
  const bool case_insensitive = index.Data[TIndexDescriptor::kCaseInsensitive] != 0;
  // The case flag is compared for strings only. IsIndexCondition leaves it false for a number,
  // while an index on a number and a text may well be case-insensitive.
  for (const TIndexCondition& c : conditions)
    if (!IsOneKeyRange(c) || c.Field != field || (is_string && c.CaseInsensitive != case_insensitive) || c.Values.empty())
      return false;
  // ranges now points into values, so the caller has to keep both together and leave values alone
  // while ranges is in use.
  ranges = KeyConditions(conditions, is_string, values);
  return true;
}

}  // namespace

bool TakeFromIndexConditions(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions, bool last,
                             const TDataCursor::TRecordTest& take, bool& taken) {
  // Given a value before any check. A true return with taken still false means the walk ran and
  // take accepted nothing.
  taken = false;
  // The values live in these until the walk is over.
  std::vector<TKeyValue> values;
  std::vector<TDataCursor::TKeyCondition> ranges;
  if (!LeadingFieldKeyRanges(cursor, conditions, values, ranges)) return false;
  return cursor.TakeFromConditions(ranges.data(), ranges.size(), last, take, taken);
}

bool VisitIndexConditionKeys(TDataCursor& cursor, const std::vector<TIndexCondition>& conditions,
                             const std::function<void()>& restart, const TDataCursor::TKeyVisit& visit) {
  // Has to live until VisitConditionKeys returns, since the ranges point into it throughout the
  // walk.
  std::vector<TKeyValue> values;
  std::vector<TDataCursor::TKeyCondition> ranges;
  if (!LeadingFieldKeyRanges(cursor, conditions, values, ranges)) return false;
  return cursor.VisitConditionKeys(ranges.data(), ranges.size(), restart, visit);
}

}  // namespace tarn
