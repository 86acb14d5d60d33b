// Result table: ORDER BY, GROUP BY and DISTINCT checks, the live test and the
// canned result table's definition and creation.
#include "db/sql/sql_result_table.h"
#include "db/sql/sql_result_pool.h"

#include <algorithm>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/text/locale_text.h"
#include "db/sql/sql_aggregate.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_result_columns.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/table/cursor_blobs_install.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// Shared by ORDER BY and GROUP BY through CheckItems. The error text there spells out 1024, so the
// two have to change together.
constexpr std::size_t kMaxItems = 1024;

// Whether the ORDER BY items the result's primary index takes include, as
// plain columns, every field of the first source table's unique primary key
// (compared as stored: no case-insensitive ordering of a text field), so
// that no two rows tie and their order does not depend on the order that
// table is walked in.
bool OrderCoversSourceKey(TDataQuery& q) {
  // In a grouped or merged result a row no longer stands for one record of the first table, so
  // that table's key says nothing about ties.
  if (q.SourceTables.empty() || Grouped(q) || !q.MergedQueries.empty()) return false;
  TSourceTable* first = q.SourceTables.front().get();
  if (first->Cursor == nullptr || first->Cursor->Table() == nullptr) return false;
  TDataTable& table = *first->Cursor->Table();
  TIndexDescriptor source(table.GetIndexDef(0));
  if (source.FieldCount() == 0 || !source.Unique()) return false;
  for (int f = 1; f <= source.FieldCount(); ++f) {
    const int16_t field = source.FieldNumber(f);
    // NOCASE makes "ann" and "ANN" equal in the result's index although the source key may hold
    // both, so a text key field ordered that way does not rule out ties.
    if (q.OrderNoCase && table.GetFieldDef(field)->DataType() == T::String) return false;
    bool ordered = false;
    // Stops at kMaxOrderFields because CreateResultTable puts no more items than that into the
    // primary index; a key field named later would not take part in the ordering.
    for (std::size_t i = 0; i < q.OrderByItems.size() && i < static_cast<std::size_t>(kMaxOrderFields) && !ordered;
         ++i) {
      const TResultField& c = *q.ResultColumns[q.OrderByItems[i]->Position - 1u];
      ordered = c.SourceTable == first && !c.Computed && c.AggregateKind == TAggregateKind::None &&
                c.FieldNumber == field;
    }
    // One missing key field is enough to fail: with a key over fields 1 and 2, ORDER BY field 1
    // alone leaves the rows sharing that value tied.
    if (!ordered) return false;
  }
  return true;
}

// Turns each item into a 1-based column number in Position, whether it was written as a number or
// a name, and rejects BLOB columns. The later steps index ResultColumns and state.Columns with
// Position - 1 unchecked, so they depend on this having run, and this depends on the ExprType of
// the columns being known.
template <typename Item>
void CheckItems(TDataQuery& q, std::vector<std::unique_ptr<Item>>& items, const char* what) {
  TExpressionVerifier& verifier = q.Verifier();
  const std::string clause(what);
  if (items.size() > kMaxItems)
    verifier.RaiseErrorAtNode(*items[kMaxItems]->Node, "Maximum number of " + clause + " columns (1024) exceeded");
  TSelectState& state = SelectState(q);
  for (auto& item : items) {
    // A nonzero Position is a column number from the statement text; 0 means the item names a
    // column. With two result columns, ORDER BY 3 fails here.
    if (item->Position != 0) {
      if (item->Position > q.ResultColumns.size()) {
        const TExpErrorContext& c = verifier.ErrorContext;
        RaiseExpressionError(c, item->Node->Line, item->Node->Column,
                             "Expected column number but instead found " + item->Text + " in " + c.Context);
      }
      if (state.Columns[item->Position - 1u].ExprType == T::Blob)
        verifier.RaiseErrorAtNode(*item->Node, "Invalid " + clause + " BLOB column number");
      continue;
    }
    uint16_t number = 0;
    TResultField* c = FindResultColumn(q, false, item->Name, number, item->TableName);
    // The raise must not return: c is null here, and number would still be used below as a 1-based
    // column index.
    if (c == nullptr) verifier.RaiseExpectedKinds(*item->Node, 1u << 5);
    item->Position = number;
    if (state.Columns[number - 1u].ExprType == T::Blob)
      verifier.RaiseErrorAtNode(*item->Node, "Invalid " + clause + " BLOB column name");
  }
}

// Builds the definition of result column i. A plain column starts from its source field's
// definition, other columns from the type worked out for the expression; both then lose the
// properties that belong to a source table and not to a result.
TFieldDescriptor ResultFieldOf(TDataQuery& q, std::size_t i) {
  TResultField& c = *q.ResultColumns[i];
  const TResultColumnInfo& info = SelectState(q).Columns[i];
  TFieldDescriptor f;
  const bool plain = !c.Computed && c.AggregateKind == TAggregateKind::None;
  if (plain && c.SourceTable != nullptr && c.FieldNumber > 0) {
    f = c.SourceTable->Cursor->GetTableFieldDef(c.FieldNumber);
  } else {
    f.SetDataType(c.ResultType);
    f.SetSubType(c.ResultSubType);
    // For strings ResultSize is one more than the field's size: 21 gives a field of 20, and 0 or 1
    // still gives a field of 1. Byte types take ResultSize unchanged.
    if (c.ResultType == T::String) f.SetSize(static_cast<uint16_t>(std::max(c.ResultSize - 1, 1)));
    else if (c.ResultType == T::Bytes || c.ResultType == T::VarBytes) f.SetSize(static_cast<uint16_t>(c.ResultSize));
    if (c.ResultType == T::Bcd) f.SetDecimals(info.ResultScale);
    // Field number -1 has no stored definition to copy, so such a column is made an Integer
    // whatever ResultType says.
    if (plain && c.FieldNumber == -1) f.SetDataType(T::Integer);
  }
  // The result holds copies of numbers already given out, so the column becomes an ordinary one.
  if (f.SubType() == T::SubTypeAutoInc) f.SetSubType(0);
  f.SetFieldNo(static_cast<int16_t>(info.ResultNumber));
  f.SetName(c.Alias.substr(0, TFieldDescriptor::kNameMax));
  // Constraints, defaults and compression of the source field are cleared because the result has
  // to accept whatever the query yields, such as a NULL from an outer join in a column that is
  // required in its source table.
  f.SetByte(TFieldDescriptor::kRequiredOffset, 0);
  f.SetByte(TFieldDescriptor::kCharCaseOffset, 0);
  f.SetText(TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kValueTextMax, "");
  f.SetText(TFieldDescriptor::kMaxValueOffset, TFieldDescriptor::kValueTextMax, "");
  f.SetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax, "");
  f.SetByte(TFieldDescriptor::kCompressionOffset, 0);
  f.SetByte(TFieldDescriptor::kComputedOffset, 0);
  f.SetByte(TFieldDescriptor::kHiddenOffset, info.Hidden ? 1 : 0);
  SetResultFieldOrigin(c, f);
  // Comes after the type, size and decimals are settled, since the physical size is derived from
  // the definition as it stands.
  SetFieldPhysicalSize(f);
  return f;
}

// Makes a hidden helper column. The field number is appended to the name so that two AVG columns
// do not clash: number 4 gives "Sys__Avg__Count4", number 6 "Sys__Avg__Count6".
TFieldDescriptor SystemField(int16_t number, const std::string& name, uint8_t type) {
  TFieldDescriptor f;
  f.SetFieldNo(number);
  f.SetName(name + std::to_string(number));
  f.SetDataType(type);
  f.SetByte(TFieldDescriptor::kHiddenOffset, 1);
  SetFieldPhysicalSize(f);
  return f;
}


// The index definition the ORDER BY items ask for (each item's direction
// flipped with reversed): its source fields and directions, case-insensitive
// with NOCASE, descending when any of its fields is, at most 128 fields.
// False when an item is a computed column.
bool WantedOrderIndex(TDataQuery& q, bool reversed, TIndexDescriptor& wanted) {
  int k = 0;
  bool any_descending = false;
  bool computed = false;
  for (auto& item : q.OrderByItems) {
    TResultField& c = *q.ResultColumns[item->Position - 1u];
    // Stops at the first computed column, which leaves wanted with the fields before it; callers
    // must discard it when the result is false.
    if (c.Computed) {
      computed = true;
      break;
    }
    if (k >= kMaxIndexFields) break;
    ++k;
    // This is the field's number in the source table, not in the result, because wanted is
    // compared with the source table's own indexes.
    wanted.SetFieldNumber(k, c.FieldNumber);
    // For ORDER BY a DESC, b the flags are 1, 0; with reversed they become 0, 1, the order found
    // by walking an index backwards.
    if (item->Descending != reversed) {
      wanted.Data[TIndexDescriptor::kFieldDescending + k - 1] = 1;
      any_descending = true;
    }
  }
  wanted.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(k);
  wanted.Data[TIndexDescriptor::kCaseInsensitive] = q.OrderNoCase ? 1 : 0;
  wanted.Data[TIndexDescriptor::kDescending] = any_descending ? 1 : 0;
  return !computed;
}

// The first index of the first source table, from the primary one on, whose
// fields start with the wanted ones (their directions too with
// check_descending, and its case-insensitivity when a wanted field is a
// string); every ORDER BY column must come from that table.
bool FindFittingOrderIndex(TDataQuery& q, const TIndexDescriptor& wanted, bool check_descending, uint8_t& number) {
  TSourceTable& first = *q.SourceTables.front();
  for (auto& item : q.OrderByItems)
    if (q.ResultColumns[item->Position - 1u]->SourceTable != &first) return false;
  TDataTable& table = *first.Cursor->Table();
  std::vector<TFieldDescriptor*> strings;
  for (int i = 1; i <= table.GetFieldCount(); ++i)
    if (table.GetFieldDef(i)->DataType() == T::String) strings.push_back(table.GetFieldDef(i));
  // GetIndexCount leaves out the primary index, which is number 0, so the loop includes the count
  // itself: one secondary index gives n = 0 and 1. The first match wins.
  for (int n = 0; n <= table.GetIndexCount(); ++n) {
    TIndexDescriptor index(table.GetIndexDef(n));
    if (TDataCursor::IndexMatchesFields(wanted, index, true, check_descending, strings)) {
      number = static_cast<uint8_t>(n);
      return true;
    }
  }
  return false;
}

}  // namespace

// Has to run before FindOrderIndex, FindReverseOrderIndex and CreateResultTable, which use the
// Position values it fills in.
void CheckOrderBy(TDataQuery& q) { CheckItems(q, q.OrderByItems, "ORDER BY"); }

// Applies a tighter limit after the shared checks: 127 grouping fields leave the 128th place for
// the extra field CreateResultTable adds when the grouping also becomes the primary index. With
// 128 items the error points at items[127], the first one too many.
void CheckGroupBy(TDataQuery& q) {
  CheckItems(q, q.GroupByItems, "GROUP BY");
  // The grouping index holds at most 128 fields; more would merge distinct groups.
  if (q.GroupByItems.size() > 127)
    q.Verifier().RaiseErrorAtNode(*q.GroupByItems[127]->Node, "Maximum number of GROUP BY columns (127) exceeded");
}

// DISTINCT compares whole result rows, so the check covers the full select list and reports the
// error at the column's expression.
void CheckDistinct(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i)
    if (state.Columns[i].ExprType == T::Blob)
      q.Verifier().RaiseErrorAtNode(*q.ResultColumns[i]->Expression, "Invalid DISTINCT BLOB column");
}

// Records in the select state whether an index of the first source table already gives the ORDER
// BY order. CanBeLive reads OrderByIndex and OrderByComputed, so this goes first; the fields are
// reset at the start so that no answer from an earlier call survives an early return.
void FindOrderIndex(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  state.OrderByIndex = false;
  state.OrderIndexNumber = 0;
  state.OrderByComputed = false;
  if (q.OrderByItems.empty() || q.SourceTables.empty()) return;
  TIndexDescriptor wanted;
  // Set before the test for merged queries, so OrderByComputed is right for them too.
  state.OrderByComputed = !WantedOrderIndex(q, false, wanted);
  if (!q.MergedQueries.empty() || state.OrderByComputed) return;
  uint8_t number = 0;
  // An implied order accepts an index whatever its directions; an ORDER BY the user wrote needs
  // them to match.
  if (FindFittingOrderIndex(q, wanted, !q.ImplicitOrderBy, number)) {
    state.OrderByIndex = true;
    state.OrderIndexNumber = number;
  }
}

// Looks for an index that gives the ORDER BY order when walked from its end: ORDER BY a DESC fits
// an ascending index on a. Leaves the select state alone, and number is set only when the result
// is true.
bool FindReverseOrderIndex(TDataQuery& q, uint8_t& number) {
  // An implied order takes an index in either direction already.
  if (q.OrderByItems.empty() || q.SourceTables.empty() || !q.MergedQueries.empty() || q.ImplicitOrderBy) return false;
  TIndexDescriptor wanted;
  return WantedOrderIndex(q, true, wanted) && FindFittingOrderIndex(q, wanted, true, number);
}

// Decides whether the query may be served straight from its one source table instead of a copied
// result. Whatever merges, limits, groups or computes across rows rules that out, and so does an
// ORDER BY that no index supplies.
bool CanBeLive(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  if (!q.LiveRequested || !q.TargetTableName.empty() || q.Distinct || q.SourceTables.size() != 1) return false;
  if (Grouped(q) || q.HasHaving || q.Having || state.HasAggregates) return false;
  if (!q.OrderByItems.empty() && (!state.OrderByIndex || state.OrderByComputed)) return false;
  if (state.HasComputedBlob || q.TopCount >= 0 || !q.MergedQueries.empty() || !q.SubQueries.empty()) return false;
  switch (q.Role) {
    case TQueryRole::Statement: return true;
    case TQueryRole::InSubQuery:
      return std::none_of(q.ResultColumns.begin(), q.ResultColumns.end(), [](auto& c) { return c->Computed; });
    case TQueryRole::InsertSelect: {
      // INSERT INTO t SELECT ... FROM t must read from a copy; a live cursor would walk the table
      // while the insert adds rows to it.
      TSourceTable* target = q.Parent != nullptr ? q.Parent->FirstSourceTable() : nullptr;
      if (target == nullptr) return true;
      for (auto& t : q.SourceTables)
        if (CompareTextShort(t->DatabaseName, target->DatabaseName) == 0 &&
            CompareTextShort(t->TableName, target->TableName) == 0)
          return false;
      return true;
    }
  }
  return false;
}

// Creates the result cursor and opens its database without making a table; CreateResultTable does
// that later. Without an INTO target the result goes to the session's private directory. A target
// with a path goes to that directory or to the memory database, and a bare name to the statement's
// own database.
void OpenResultCursor(TDataQuery& q) {
  TDataDirectory& statement_db = *q.GetDatabase();
  TDataSession& session = *statement_db.Session;
  std::string target = ForwardSlashesToBackslashes(q.TargetTableName);
  TOpenDatabaseOptions open;
  if (target.empty()) {
    q.ResultDatabase = session.OpenDataDir("", session.GetPrivateDir(), open);
    // Named when its table is made (CreateResultTable): a kept table may
    // serve instead, and a fresh name costs a look in the folder.
    q.ResultCursor = std::make_unique<TDataCursor>(q.ResultDatabase).release();
    q.ResultCursor->SqlResult = true;
    return;
  }
  std::string table = target;
  if (IsPathSpecified(target)) {
    // A colon also ends the path: "C:\data\Out" gives directory "C:/data" and table "Out", while
    // "C:Out" gives "C:" and "Out".
    const std::size_t delim = target.find_last_of("\\:");
    std::string path = RemoveTrailingBackslash(target.substr(0, delim + 1));
    std::string directory = path;
    for (char& ch : directory)
      if (ch == '\\') ch = '/';
    if (IsMemoryDatabaseName(path)) q.ResultDatabase = session.OpenDataDir("Memory", "", open);
    else q.ResultDatabase = session.OpenDataDir("", directory, open);
    table = target.substr(delim + 1);
  } else {
    q.ResultDatabase = session.OpenDataDir(statement_db.DatabaseName, statement_db.Directory, open);
  }
  // Held by the unique_ptr until the name is set, so an exception on the way frees the cursor;
  // q.ResultCursor is a raw pointer.
  auto cursor = std::make_unique<TDataCursor>(q.ResultDatabase);
  cursor->SqlResult = true;
  cursor->SetTableName(table);
  q.ResultCursor = cursor.release();
}

// Lays out the result's fields and indexes, then takes over a kept table or creates a new one, and
// leaves q.ResultCursor open on it. Needs OpenResultCursor to have run and the items' Position
// values and the columns' ResultNumber to be set. Helper columns are appended after the result
// columns, and their numbers are noted in the select state.
void CreateResultTable(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  state.KeyOrderedBy = nullptr;
  TDataCursor& cursor = *q.ResultCursor;
  std::vector<TFieldDescriptor> fields;
  // Slot 0 is the primary index and slot 1 the grouping or DISTINCT one; secondary tells how many
  // slots after the first are in use.
  std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
  int secondary = 0;
  TTableCreateOptions options;
  options.LocaleID = state.Locale;
  options.Encrypted = q.Encrypted;
  options.Password = q.Password;
  options.Description = q.Description;
  options.UserMajorVersion = q.UserMajorVersion;
  options.UserMinorVersion = q.UserMinorVersion;
  options.BlobBlockSize = q.BlobBlockSize;
  if (q.Identity) {
    TFieldDescriptor f;
    f.SetFieldNo(1);
    f.SetName("Identity");
    f.SetDataType(T::Integer);
    SetFieldPhysicalSize(f);
    fields.push_back(f);
  } else {
    for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) fields.push_back(ResultFieldOf(q, i));
    // The largest block size wins: 512 asked for with sources of 1024 and 4096 gives 4096.
    for (auto& t : q.SourceTables)
      if (t->Cursor != nullptr && t->Cursor->Table() != nullptr)
        options.BlobBlockSize = std::max<int32_t>(options.BlobBlockSize, t->Cursor->Table()->GetBlobBlockSize());
    for (std::size_t i = 0; i < q.ResultColumns.size(); ++i) {
      TResultField& c = *q.ResultColumns[i];
      TResultColumnInfo& info = state.Columns[i];
      if (c.AggregateKind == TAggregateKind::Avg) {
        // The number is taken just before the push, so it is the new field's 1-based position.
        // With three result columns of which two are AVG, the first gets count 4 and sum 5, the
        // second 6 and 7.
        info.CountColumn = static_cast<uint16_t>(fields.size() + 1);
        fields.push_back(SystemField(static_cast<int16_t>(info.CountColumn), "Sys__Avg__Count", T::Integer));
        // The running sum of AVG in a type of its own, exact whatever the row count.
        info.SumType = AverageSumType(WidenedSumType(info.ExprType == 0 ? c.ResultType : info.ExprType));
        // Sums are kept in one of four types; whatever else comes back is summed as Float.
        if (info.SumType != T::LargeInt && info.SumType != T::Float && info.SumType != T::TimeStamp &&
            info.SumType != T::Bcd)
          info.SumType = T::Float;
        info.SumColumn = static_cast<uint16_t>(fields.size() + 1);
        TFieldDescriptor sum = SystemField(static_cast<int16_t>(info.SumColumn), "Sys__Avg__Sum", info.SumType);
        if (info.SumType == T::Bcd) {
          // SystemField worked out the physical size before the decimals were known, so it is
          // computed again.
          sum.SetDecimals(4);
          SetFieldPhysicalSize(sum);
        }
        fields.push_back(sum);
      } else if (c.AggregateKind == TAggregateKind::StdDev) {
        info.CountColumn = static_cast<uint16_t>(fields.size() + 1);
        fields.push_back(SystemField(static_cast<int16_t>(info.CountColumn), "Sys__StdDev__Count", T::Integer));
        info.SumColumn = static_cast<uint16_t>(fields.size() + 1);
        fields.push_back(SystemField(static_cast<int16_t>(info.SumColumn), "Sys__StdDev__Sum", T::Float));
      }
    }
    // 0 means no mark column. One column serves however many INTERSECT queries are merged, hence
    // the break.
    state.IntersectMark = 0;
    for (auto& m : q.MergedQueries)
      if (m->MergeKind == TMergeKind::Intersect || m->MergeKind == TMergeKind::IntersectAll) {
        state.IntersectMark = static_cast<uint16_t>(fields.size() + 1);
        fields.push_back(SystemField(static_cast<int16_t>(state.IntersectMark), "Sys__Intersect__Mark", T::Boolean));
        break;
      }
    TIndexDescriptor& primary = indexes[0];
    primary.Data[TIndexDescriptor::kUnique] = 1;
    primary.Data[TIndexDescriptor::kCompression] = icFull;
    int k = 0;
    if (!q.OrderByItems.empty()) {
      bool all_descending = true;
      for (auto& item : q.OrderByItems) {
        if (k >= kMaxOrderFields) break;
        ++k;
        // The index is on the result table, so it takes the result's field number, unlike
        // WantedOrderIndex.
        primary.SetFieldNumber(k, static_cast<int16_t>(state.Columns[item->Position - 1u].ResultNumber));
        primary.Data[TIndexDescriptor::kFieldDescending + k - 1] = item->Descending ? 1 : 0;
        // The index as a whole counts as descending only if all its items do. ORDER BY a DESC, b
        // leaves it ascending, with the direction of a kept in its field flag.
        all_descending = all_descending && item->Descending;
      }
      primary.Data[TIndexDescriptor::kCaseInsensitive] = q.OrderNoCase ? 1 : 0;
      primary.Data[TIndexDescriptor::kDescending] = all_descending ? 1 : 0;
      if (OrderCoversSourceKey(q)) state.KeyOrderedBy = q.SourceTables.front().get();
    } else if (!q.SourceTables.empty() && !Grouped(q)) {
      // Without ORDER BY the rows follow as much of the first table's primary key as the select
      // list shows. With a key over fields 3 and 1 and only field 1 selected, the index holds that
      // one column and shown[1] stays false, so KeyOrderedBy is not set.
      TSourceTable* first = q.SourceTables.front().get();
      TIndexDescriptor source(first->Cursor->Table()->GetIndexDef(0));
      // One slot more than the key has fields, so that the 1-based f indexes it directly; slot 0
      // is unused and skipped by the all_of below.
      std::vector<bool> shown(static_cast<std::size_t>(source.FieldCount()) + 1, false);
      for (int f = 1; f <= source.FieldCount() && k < kMaxOrderFields; ++f) {
        for (std::size_t i = 0; i < q.ResultColumns.size() && k < kMaxOrderFields; ++i) {
          TResultField& c = *q.ResultColumns[i];
          if (c.SourceTable != first || c.Computed || c.FieldNumber != source.FieldNumber(f) || c.FieldNumber < 1)
            continue;
          // An aggregate such as MIN over a key field carries that field's number but not the key
          // of a single record.
          if (c.AggregateKind != TAggregateKind::None) continue;
          ++k;
          primary.SetFieldNumber(k, static_cast<int16_t>(state.Columns[i].ResultNumber));
          primary.Data[TIndexDescriptor::kFieldDescending + k - 1] = source.FieldDescending(f) ? 1 : 0;
          shown[static_cast<std::size_t>(f)] = true;
        }
      }
      if (source.FieldCount() > 0 && source.Unique() && std::all_of(shown.begin() + 1, shown.end(), [](bool b) { return b; }))
        state.KeyOrderedBy = first;
    }
    // Field number -1 follows the k chosen fields, or stands alone when k is 0. The index is
    // unique while ORDER BY values may repeat, so tied rows rely on this last part to stay apart.
    primary.SetFieldNumber(k + 1, -1);
    if (q.HasGroupBy) {
      TIndexDescriptor& group = indexes[1];
      group.SetName(kGroupByIndex);
      group.Data[TIndexDescriptor::kCompression] = icFull;
      int g = 0;
      for (auto& item : q.GroupByItems) {
        if (g >= kMaxIndexFields - 1) break;
        group.SetFieldNumber(++g, static_cast<int16_t>(state.Columns[item->Position - 1u].ResultNumber));
      }
      secondary = 1;
      // With no ORDER BY the groups come out in grouping order: the primary index becomes a copy
      // of the grouping index, without its name and made unique. The assignment replaces
      // everything set in primary above, so the flag and the -1 field are set again.
      if (q.OrderByItems.empty()) {
        primary = group;
        primary.SetName("");
        primary.Data[TIndexDescriptor::kUnique] = 1;
        primary.SetFieldNumber(g + 1, -1);
      }
    } else if (q.Distinct) {
      TIndexDescriptor& distinct = indexes[1];
      distinct.SetName(kDistinctIndex);
      distinct.Data[TIndexDescriptor::kCompression] = icDuplicateByte;
      distinct.SetFieldNumber(1, -2);
      secondary = 1;
    }
  }
  cursor.Exclusive = true;
  // A result of the statement's own is private: nothing reads it after a
  // failed run (the next run empties it) or a crash, so its writes need no
  // journal; a target table is the user's and keeps them.
  cursor.PrivateTable = q.TargetTableName.empty();
  TTableCreateOptions create = options;
  create.Overwrite = !q.TargetTableName.empty() ? false : true;
  // A result table of the statement's own is thrown away; an INTO target is
  // the user's table and appears whole.
  create.Atomic = !q.TargetTableName.empty();
  // A temporary result table: one a freed statement left with this very
  // definition serves instead of new files.
  q.ResultDefinition.clear();
  if (q.TargetTableName.empty() && !q.Encrypted && !q.ResultDatabase->IsRemote()) {
    q.ResultDefinition = ResultTableDefinition(create, fields, secondary, indexes);
    if (TakeKeptResultTable(q)) {
      // Read from q again, because the reference cursor still names the one that was replaced and
      // must not be used on this path.
      TDataCursor& kept = *q.ResultCursor;
      // Writes this statement's hidden flags and column origins over those the earlier statement
      // left in the cursor.
      for (std::size_t i = 0; i < fields.size() && static_cast<int>(i) < kept.GetFieldCount(); ++i)
        kept.SetFieldHiddenAndOrigin(static_cast<int>(i + 1), fields[i]);
      q.ResultBlobs = std::make_unique<TCursorBlobsInstall>();
      q.ResultBlobs->Install(kept);
      return;
    }
  }
  if (q.TargetTableName.empty()) cursor.SetTableName(q.ResultDatabase->MakeTempTableName());
  // Added only if the session does not have it yet, so that the removal below cannot take away a
  // password the session already held.
  const bool added_password = q.Encrypted && !q.Password.empty() && !q.GetDatabase()->Session->HasPassword(q.Password);
  if (added_password) q.GetDatabase()->Session->AddPassword(q.Password);
  // The password serves the table's creation and opening only.
  rtl::TScopeEnd forget([&q, added_password] {
    if (added_password) q.GetDatabase()->Session->RemovePassword(q.Password);
  });
  cursor.CreateTable(create, fields, secondary, indexes);
  cursor.OpenCursor();
  // Noted right after opening, before other code can reach the cursor and change an index; this is
  // what the table is compared with when it is offered for keeping.
  if (!q.ResultDefinition.empty()) q.ResultIndexDefinitions = ResultIndexDefinitions(cursor);
  // The hidden flags live in the open cursor's definitions only.
  for (std::size_t i = 0; i < fields.size() && static_cast<int>(i) < cursor.GetFieldCount(); ++i)
    cursor.SetFieldHiddenAndOrigin(static_cast<int>(i + 1), fields[i]);
  q.ResultBlobs = std::make_unique<TCursorBlobsInstall>();
  q.ResultBlobs->Install(cursor);
}

// Collects one bookmark per row in the cursor's current order, for ReadResultRow to go back to. An
// empty table gives an empty list, and the cursor is left where reading stopped.
std::vector<std::vector<uint8_t>> ResultBookmarks(TDataCursor& cursor) {
  std::vector<std::vector<uint8_t>> marks;
  std::vector<uint8_t> row(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(row.data()) == rrOk) marks.push_back(cursor.GetBookmark());
  return marks;
}

// False when the bookmark cannot be found or its row cannot be read. The caller's row buffer must
// hold GetRecordSize() bytes.
bool ReadResultRow(TDataCursor& cursor, const std::vector<uint8_t>& bookmark, uint8_t* row) {
  return cursor.SetToBookmark(bookmark.data(), false) && cursor.GetCurRecord(row, false) == rrOk;
}

// Disposes of a temporary result table: offers it for reuse first and deletes its files if it is
// refused. Leaves alone a cursor that belongs to a source table and a table the user named with
// INTO. After a refusal the closed cursor object stays in q.ResultCursor.
void DropResultTable(TDataQuery& q) {
  if (q.ResultCursor == nullptr || q.ResultOnSourceCursor || !q.TargetTableName.empty()) return;
  // Released before the table is offered, because a kept cursor outlives this query while the BLOB
  // hooks belong to it; the next owner installs its own.
  q.ResultBlobs.reset();
  if (KeepResultTable(q)) return;
  try {
    q.ResultCursor->CloseCursor();
    q.ResultCursor->DeleteTable();
  } catch (...) {
    // A temporary table that cannot be removed stays in the private directory.
  }
}

}  // namespace tarn
