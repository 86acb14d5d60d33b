// Join ordering: turning joins round and choosing the driver table.
//
// ReverseJoin makes a table the owner of the join that points at it, turning
// the joins above it first, so that it ends up in front of its old owner (at
// the front of the list when the chain is turned up to the driver).
// OptimizeJoinOrder tries, as long as a table that is the target of an INNER
// join shows fewer records than the driver, making the smallest such table
// the driver; it keeps an order whose join conditions are answered no worse
// from the indexes and refer only to tables before their joined table, and
// writes the "Join Ordering" plan sections.
#pragma once

#include "db/sql/sql_model.h"

namespace tarn {

void ReverseJoin(TDataQuery& query, TJoinKind kind, TSourceTable* table);
// insert: b taken out and put back where a was; otherwise a and b exchange.
void MoveSourceTable(TDataQuery& query, TSourceTable* a, TSourceTable* b, bool insert);
// Combined level of every join condition on its joined cursor (each join
// keeps its own).
int GetJoinOptimizeLevel(TDataQuery& query);
// Every join condition refers only to tables up to its joined table's level.
bool JoinConditionsValid(TDataQuery& query);
bool HasCheaperDriverTable(TDataQuery& query);
// Makes the best candidate the driver; returns the driver before.
TSourceTable* ChooseDriverTable(TDataQuery& query);
void MakeDriverTable(TDataQuery& query, TSourceTable* table);
void OptimizeJoinOrder(TDataQuery& query);

}  // namespace tarn
