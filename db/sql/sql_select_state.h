// The executor's working state on one query (SELECT, and the WHERE and join
// state that UPDATE and DELETE share with it).
//
// Created by the first check of a query and kept with it (TDataQuery owns it
// as its ExecState): the executor facts of every result column, the scan and
// generation-time condition lists, the WHERE and join-ordering state of one
// run, the result row buffers and the sub-query filter of an IN (SELECT ...)
// sub-query.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/expr/exp_token.h"
#include "db/sql/sql_model.h"

namespace tarn {

class TCursorFilter;
class TDataCursor;
class TPlanText;

// Executor facts of one result column (parallel to ResultColumns).
struct TResultColumnInfo {
  uint16_t ResultNumber = 0;
  // Of the expression (for an aggregate: of its argument).
  uint8_t ExprType = 0, ExprSubType = 0, ExprScale = 0;
  int32_t ExprSize = 0;
  uint8_t ResultScale = 0;
  bool CountAll = false;
  bool Hidden = false;
  // System columns of AVG (count, exact sum) and STDDEV (count, sum).
  uint16_t CountColumn = 0;
  uint16_t SumColumn = 0;
  uint8_t SumType = 0;
};

class TSelectState : public TQueryExecState {
 public:
  std::int64_t ApplySubQueryFilter(TDataQuery& query, TExpToken& in_node) override;
  TSelectState* AsSelectState() override { return this; }

  std::vector<TResultColumnInfo> Columns;
  bool HasAggregates = false;
  bool HasPlainColumns = false;
  bool HasBlobColumns = false;
  bool HasComputedBlob = false;
  bool ImpliedGrouping = false;
  bool SingleAggregate = false;
  uint8_t SingleAggregateIndex = 0;
  bool OrderByIndex = false;
  uint8_t OrderIndexNumber = 0;
  bool OrderByComputed = false;
  int32_t Locale = 0;
  uint16_t IntersectMark = 0;
  // The canned result's primary index orders its rows by every field of
  // this source table's primary key: the rows' order does not depend on the
  // order this table is walked in when it drives.
  TSourceTable* KeyOrderedBy = nullptr;

  TExpTree ScanConditions;
  TExpTree GenerationConditions;
  // WHERE planning of one run.
  bool FilterApplied = false;
  int64_t TotalCost = 0;
  // The conditions the first pass of this run found the indexes answer in
  // part or whole (made filters, or per-row conditions of an outer join's
  // target): the second pass has nothing to do for them.
  std::vector<const TExpToken*> IndexedConditions;

  // The tables the join ordering of this run has tried as driver table.
  std::vector<TSourceTable*> TriedDrivers;

  // Filters this run put on source cursors, dropped by the next reset.
  std::vector<std::pair<TDataCursor*, TCursorFilter*>> Filters;

  // IN (SELECT ...) sub-query: the values of its one column, taken once per
  // run before the outer rows are tested.
  bool ValuesTaken = false;
  bool HasNullValue = false;
  // Each value by the bytes in which two values of its type compare equal
  // (ValueBytes).
  std::unordered_set<std::string> Values;
  // Takes the values of query, this state's sub-query, from its result.
  void TakeValues(TDataQuery& query);
  // Whether value, of the sub-query column's type, is among the values (a
  // NULL: whether a NULL is).
  bool HoldsValue(const TExpToken& value) const;
};

// The bytes by which two values of one type compare equal: a text's
// characters, any other value's bytes.
std::string ValueBytes(const TExpToken& value);

// The state of a query, created on first use.
TSelectState& SelectState(TDataQuery& query);
// Whether the query's rows are grouped: by GROUP BY or by aggregates alone.
bool Grouped(TDataQuery& query);

}  // namespace tarn
