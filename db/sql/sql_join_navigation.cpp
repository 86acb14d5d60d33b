// Walking the joined rows of a statement: a nested loop from the driver table
// through every join, the joined table's rows for each outer row given by an
// index walk over the join condition or by its filter.
#include <algorithm>
#include <cstring>

#include "db/expr/exp_tree.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_join_filter.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"

namespace tarn {

namespace {

void ClearBelow(TSourceTable& t) {
  for (auto& j : t.Joins) {
    TSourceTable& to = *j->ToTable;
    std::fill(to.Record.begin(), to.Record.end(), 0);
    to.AtEnd = true;
    ClearBelow(to);
  }
}

bool Accept(TDataQuery& q, TSourceTable& t) {
  if (t.Record[kRecordStatusOffset] != 0) return false;
  return !t.OwnCondition || ConditionHolds(q, *t.OwnCondition);
}

// Records an index gave for a join condition are brought into the cache this
// many at a time, under one table read lock.
constexpr std::size_t kJoinRecordsCachedTogether = 64;

// The table's next record: from the join table's group for the outer
// values, from the records an index gave for the join condition, or the
// cursor's next.
bool ReadNextRecord(TSourceTable& t) {
  if (t.WalksJoinTable) return t.JoinTable.Next(t.Record.data());
  if (!t.WalksJoinRecords) return t.Cursor->GetNextRecord(t.Record.data()) == rrOk;
  const std::size_t size = t.JoinRecords.size();
  while (t.NextJoinRecord < size) {
    if (t.NextJoinRecord % kJoinRecordsCachedTogether == 0)
      t.Cursor->CacheShownRecords(t.JoinRecords.data() + t.NextJoinRecord,
                                  std::min(kJoinRecordsCachedTogether, size - t.NextJoinRecord));
    const int32_t n = t.JoinRecords[t.NextJoinRecord++];
    if (t.Cursor->ReadShownRecord(n, t.Record.data()) == rrOk) return true;
  }
  return false;
}

bool NextOwnRow(TDataQuery& q, TSourceTable& t) {
  t.AtEnd = false;
  for (;;) {
    if (!ReadNextRecord(t)) {
      std::fill(t.Record.begin(), t.Record.end(), 0);
      t.AtEnd = true;
      return false;
    }
    if (Accept(q, t)) return true;
  }
}

// The table's prior record its own condition accepts, read backward by its
// cursor.
bool PriorOwnRow(TDataQuery& q, TSourceTable& t) {
  t.AtEnd = false;
  for (;;) {
    if (t.Cursor->GetPriorRecord(t.Record.data()) != rrOk) {
      std::fill(t.Record.begin(), t.Record.end(), 0);
      t.AtBeginning = true;
      return false;
    }
    if (Accept(q, t)) return true;
  }
}

bool ExecuteJoin(TDataQuery& q, TJoin& j);

bool JoinsFromHere(TDataQuery& q, TSourceTable& t) {
  for (auto& j : t.Joins)
    if (!ExecuteJoin(q, *j)) return false;
  return true;
}

bool TableFirst(TDataQuery& q, TSourceTable& t, bool from_current) {
  if (!from_current) {
    if (t.WalksJoinTable) t.JoinTable.Rewind();
    else if (t.WalksJoinRecords) t.NextJoinRecord = 0;
    else t.Cursor->SetToBegin();
  }
  if (!NextOwnRow(q, t)) {
    ClearBelow(t);
    return false;
  }
  for (;;) {
    if (JoinsFromHere(q, t)) return true;
    if (!NextOwnRow(q, t)) {
      ClearBelow(t);
      return false;
    }
  }
}

// The joined table's own condition is tested on each of its records: the
// plan says so once per run.
void WriteOwnConditionNote(TDataQuery& q, TJoin& j) {
  if (j.PlanNoteWritten || !j.ToTable->OwnCondition) return;
  j.PlanNoteWritten = true;
  TPlanText* plan = PlanOf(q);
  if (plan == nullptr) return;
  plan->AddLine("The expression:");
  plan->AddLine();
  plan->AddLine(ExpressionToText(j.ToTable->OwnCondition.get()));
  plan->AddLine();
  plan->AddLine("is UN-OPTIMIZED");
  plan->AddLine();
}

bool ExecuteJoin(TDataQuery& q, TJoin& j) {
  TSourceTable& to = *j.ToTable;
  ApplyJoinFilter(q, j);
  WriteOwnConditionNote(q, j);
  const bool found = TableFirst(q, to, false);
  return found || j.Kind == TJoinKind::LeftOuter;
}

bool TableNext(TDataQuery& q, TSourceTable& t);

bool NextInJoins(TDataQuery& q, TSourceTable& t, std::ptrdiff_t k) {
  if (k < 0) return false;
  TJoin& j = *t.Joins[static_cast<std::size_t>(k)];
  if (!j.ToTable->AtEnd && TableNext(q, *j.ToTable)) return true;
  if (NextInJoins(q, t, k - 1)) return ExecuteJoin(q, j);
  return false;
}

bool TableNext(TDataQuery& q, TSourceTable& t) {
  if (t.Joins.empty()) return NextOwnRow(q, t);
  if (NextInJoins(q, t, static_cast<std::ptrdiff_t>(t.Joins.size()) - 1)) return true;
  for (;;) {
    if (!NextOwnRow(q, t)) {
      ClearBelow(t);
      return false;
    }
    if (JoinsFromHere(q, t)) return true;
  }
}

}  // namespace

bool FirstJoinedRow(TDataQuery& q) {
  if (q.SourceTables.empty()) return false;
  return TableFirst(q, *q.SourceTables.front(), false);
}

bool NextJoinedRow(TDataQuery& q) { return TableNext(q, *q.SourceTables.front()); }

bool LastJoinedRow(TDataQuery& q) {
  if (q.SourceTables.empty()) return false;
  TSourceTable& t = *q.SourceTables.front();
  t.AtBeginning = false;
  t.Cursor->SetToEnd();
  return PriorOwnRow(q, t);
}

bool PriorJoinedRow(TDataQuery& q) { return PriorOwnRow(q, *q.SourceTables.front()); }

bool NextDrivingRow(TDataQuery& q) { return TableFirst(q, *q.SourceTables.front(), true); }

bool DrivingRowFromCurrent(TDataQuery& q) {
  TSourceTable& t = *q.SourceTables.front();
  if (t.Cursor->GetCurRecord(t.Record.data(), false) == rrOk) {
    t.AtEnd = false;
    if (Accept(q, t) && JoinsFromHere(q, t)) return true;
  }
  // The walk goes on past it, and ends as any walk does.
  return TableFirst(q, t, true);
}

}  // namespace tarn
