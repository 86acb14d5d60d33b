// UNION, INTERSECT and EXCEPT: merging the merged queries' rows into the first
// query's result table through a temporary "Merge" index on the row hash.
#include <cstring>

#include "db/engine/codec/digest.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/expr/exp_convert.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_blob_values.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_result_columns.h"
#include "db/sql/sql_result_table.h"
#include "db/sql/sql_select.h"
#include "db/sql/sql_select_state.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// The single name under which the merge index is created, looked up and dropped, so at most one
// such index stands on the result table at a time.
constexpr char kMergeIndex[] = "Merge";

// The forms without ALL; CreateMergeIndex makes the index unique for these and lets equal rows
// share a key for the ALL forms.
bool DistinctForm(TMergeKind k) {
  return k == TMergeKind::Union || k == TMergeKind::Intersect || k == TMergeKind::Except;
}

// Index definitions are numbered from 1, so 0 can stand for "no index of that name".
uint8_t IndexNumberOf(TDataCursor& c, const std::string& name) {
  for (int n = 1; n <= c.GetIndexCount(); ++n)
    if (TIndexDescriptor(c.Table()->GetIndexDef(n)).Name() == name) return static_cast<uint8_t>(n);
  return 0;
}

// Leaves the new index selected: BuildKey and Find in MergeOne name no index and work on whichever
// is current.
void CreateMergeIndex(TDataCursor& r, TMergeKind kind) {
  TIndexDescriptor d;
  d.SetName(kMergeIndex);
  d.Data[TIndexDescriptor::kUnique] = DistinctForm(kind) ? 1 : 0;
  d.Data[TIndexDescriptor::kCompression] = icDuplicateByte;
  d.Data[TIndexDescriptor::kFieldCount] = 1;
  d.SetFieldNumber(1, -2);
  d.Data[TIndexDescriptor::kNoCounts] = 1;
  r.AddSecondaryIndex(d, true);
  r.SelectIndex(IndexNumberOf(r, kMergeIndex));
}

// Does nothing without a merge index, so callers may call it at any point. The index is deselected
// before it is deleted, so that the cursor is not standing on it.
void DropMergeIndex(TDataCursor& r) {
  if (!r.IndexExists(kMergeIndex)) return;
  r.SelectIndex(0);
  r.DeleteIndex(kMergeIndex);
  r.SelectIndex(0);
}

// Digests the bytes behind the record header only; the status byte and the stored hash play no
// part in whether two rows are equal.
void SetRowHash(TDataCursor& r, uint8_t* row) {
  const TDigest d = DigestBuffer(row + kRecordHeaderSize, r.GetRecordSize() - kRecordHeaderSize);
  std::memcpy(row + kRecordHashOffset, d.data(), 16);
}

// MergeOne marks a row by writing 1 to this field and clears the mark by writing null; both null
// and 0 read as unmarked.
bool Mark(TDataCursor& r, uint16_t field, const uint8_t* row) {
  uint16_t v = 0;
  return !r.GetFieldValue(field, row, &v) && v != 0;
}

// Rebuilds each row of m in the layout of q's result table, then appends it, marks its match or
// deletes its match. Both buffers must hold one record of q's result. Every kind but UNION ALL
// needs the merge index selected on entry.
void MergeOne(TDataQuery& q, TDataQuery& m, std::vector<uint8_t>& row, std::vector<uint8_t>& found) {
  TDataCursor& r = *q.ResultCursor;
  TDataCursor& source = *m.ResultCursor;
  TSelectState& st = SelectState(q);
  TSelectState& ms = SelectState(m);
  // Columns pair up by position once aggregate parts are left out: with mine = {0, 2} and theirs =
  // {0, 1}, m's column 1 lands in q's column 2.
  std::vector<std::size_t> mine, theirs;
  for (std::size_t i = 0; i < q.ResultColumns.size(); ++i)
    if (!q.ResultColumns[i]->IsAggregatePart) mine.push_back(i);
  for (std::size_t i = 0; i < m.ResultColumns.size(); ++i)
    if (!m.ResultColumns[i]->IsAggregatePart) theirs.push_back(i);
  std::vector<uint8_t> record(source.GetRecordSize(), 0);
  TExpToken value, converted;
  std::vector<uint8_t> key(r.GetKeyLength(), 0);
  source.SetToBegin();
  while (source.GetNextRecord(record.data()) == rrOk) {
    if (record[kRecordStatusOffset] != 0) continue;
    // The buffer is reused, so it starts afresh for each row; a leftover byte would change the
    // hash and hide a match.
    r.InitNewRecord(row.data());
    for (std::size_t k = 0; k < mine.size() && k < theirs.size(); ++k) {
      const TResultField& from = *m.ResultColumns[theirs[k]];
      // A live result is read by the column's own field number, a result table by the number the
      // column was given there.
      const int16_t field = m.LiveResult ? from.FieldNumber : static_cast<int16_t>(ms.Columns[theirs[k]].ResultNumber);
      ReadCursorField(source, record.data(), field, value);
      const int to = st.Columns[mine[k]].ResultNumber;
      if (value.IsNull) {
        r.SetFieldValue(to, row.data(), nullptr);
        continue;
      }
      const TFieldDescriptor& f = r.GetFieldDef(to);
      if (f.DataType() == TEngineDataType::Blob) {
        WriteBlobValue(q, r, row.data(), static_cast<int16_t>(to), value, false);
        continue;
      }
      const TExpToken* stored = &value;
      // Rows are compared by the hash of their stored bytes, so a value has to take the target
      // column's type, size and decimals before it can match.
      if (value.DataType != f.DataType()) {
        converted.DataType = f.DataType();
        converted.SubType = f.SubType();
        converted.SetValueSize(f.DataType() == TEngineDataType::String ? f.PhysicalSize() : f.PhysicalSize());
        converted.Scale = f.PhysicalDecimals();
        AssignConvertedValue(converted, value);
        // Null values have already been dealt with above, so a null here means that the conversion
        // failed.
        if (converted.IsNull)
          RaiseExecError(q, "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
        stored = &converted;
      }
      if (stored->DataType == TEngineDataType::String) {
        std::string text(stored->TextValue().substr(0, 512));
        r.SetFieldValue(to, row.data(), text.c_str());
      } else {
        r.SetFieldValue(to, row.data(), stored->Value.data());
      }
    }
    TDataCursor::TAppendOptions append;
    append.NoAutoInc = true;
    // The merge index needs no check: UNION appends only after Find has missed the key, and the
    // index for UNION ALL is not unique.
    append.NoUniqueCheck = true;
    if (m.MergeKind == TMergeKind::UnionAll) {
      r.AppendRecord(row.data(), append);
      continue;
    }
    SetRowHash(r, row.data());
    append.ComputeHash = false;
    r.BuildKey(row.data(), key.data());
    const bool exists = r.Find(key.data(), found.data(), {.Source = TDataCursor::TKeySource::Key, .FieldCount = 1});
    switch (m.MergeKind) {
      case TMergeKind::Union:
        // An appended row is found by the next equal one: merging A, B, B into A adds a single B.
        if (!exists) r.AppendRecord(row.data(), append);
        break;
      case TMergeKind::Intersect:
        if (exists && !Mark(r, st.IntersectMark, found.data())) {
          const uint16_t yes = 1;
          r.SetFieldValue(st.IntersectMark, found.data(), &yes);
          r.ModifyRecord(found.data());
        }
        break;
      case TMergeKind::IntersectAll:
        if (exists) {
          // Each merged row marks one unmarked equal row: with A, A, A against A, A two rows get
          // marked and the third goes in the pass below.
          r.SetRange({key.data(), TDataCursor::TKeySource::Key, 1}, {key.data(), TDataCursor::TKeySource::Key, 1});
          r.SetToBegin();
          while (r.GetNextRecord(found.data()) == rrOk) {
            if (Mark(r, st.IntersectMark, found.data())) continue;
            const uint16_t yes = 1;
            r.SetFieldValue(st.IntersectMark, found.data(), &yes);
            r.ModifyRecord(found.data());
            break;
          }
          // The next row's look-up has to see the whole index again.
          r.ResetRange();
        }
        break;
      case TMergeKind::Except:
      case TMergeKind::ExceptAll:
        if (exists) r.DeleteRecord(found.data());
        break;
      default:
        break;
    }
  }
  // Only after all of m's rows are read is it known which rows found no partner: unmarked rows go,
  // and the others lose their mark so that a later INTERSECT starts clean.
  if (m.MergeKind == TMergeKind::Intersect || m.MergeKind == TMergeKind::IntersectAll) {
    r.SelectIndex(0);
    for (const auto& mark : ResultBookmarks(r)) {
      if (!ReadResultRow(r, mark, found.data())) continue;
      if (!Mark(r, st.IntersectMark, found.data())) {
        r.DeleteRecord(found.data(), false);
        continue;
      }
      r.SetFieldValue(st.IntersectMark, found.data(), nullptr);
      TDataCursor::TModifyOptions options;
      options.Reposition = false;
      r.ModifyRecord(found.data(), options);
    }
  }
}

}  // namespace

void MergeSetOperations(TDataQuery& q) {
  if (q.MergedQueries.empty()) return;
  TDataCursor& r = *q.ResultCursor;
  r.Resync();
  std::vector<uint8_t> row(r.GetRecordSize(), 0), found(r.GetRecordSize(), 0);
  TMergeKind last = TMergeKind::None;
  for (auto& m : q.MergedQueries) {
    {
      // A failed merge leaves no range and no merge index behind: the range
      // goes first, the index after it even when the range cannot go.
      rtl::TScopeFail drop([&r] { DropMergeIndex(r); });
      // Declared after the other guard because guards run in reverse order of declaration.
      rtl::TScopeFail unrange([&r] {
        if (r.RangeActive()) r.ResetRange();
      });
      // Only a run of UNION ALL can share an index. In UNION ALL, UNION ALL, UNION the second
      // reuses the first's index and the third builds a unique one.
      if (!(m->MergeKind == TMergeKind::UnionAll && last == TMergeKind::UnionAll)) {
        DropMergeIndex(r);
        CreateMergeIndex(r, m->MergeKind);
      }
      MergeOne(q, *m, row, found);
    }
    last = m->MergeKind;
    if (m->MergeKind != TMergeKind::UnionAll) DropMergeIndex(r);
  }
  DropMergeIndex(r);
  // A negative TopCount means no limit. Otherwise rows go from the end: 13 rows with a limit of 10
  // lose the last three.
  if (q.TopCount >= 0) {
    r.SelectIndex(0);
    while (r.GetRecordCount() > q.TopCount) {
      r.SetToEnd();
      if (r.GetPriorRecord(found.data()) != rrOk) break;
      r.DeleteRecord(found.data());
    }
  }
}

}  // namespace tarn
