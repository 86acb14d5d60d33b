// The checks and works of INSERT, UPDATE and DELETE.
//
// The table being changed is the statement's first source table; UPDATE and
// DELETE walk the join of all source tables as SELECT does and change the
// target's current record, under batched commits (sql_insert_commit.h).
// The query keeps which table is the target across the join ordering in its
// executor state.
#pragma once

#include "db/sql/sql_model.h"
#include "db/sql/sql_select_state.h"

namespace tarn {

class TChangeState : public TSelectState {
 public:
  TSourceTable* Target = nullptr;
};

TChangeState& ChangeState(TDataQuery& query);

// INSERT ... SELECT: one update value per visible result column of the SELECT.
void AddSubQueryValues(TDataQuery& query);
void ExecuteInsertSelect(TDataQuery& query);
void ExecuteUpdateOrDelete(TDataQuery& query);

}  // namespace tarn
