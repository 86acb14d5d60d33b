// Join ordering: reversing joins, moving source tables, the driver-table
// choice and the "Join Ordering" plan sections.
#include "db/sql/sql_join_order.h"

#include <algorithm>

#include "db/engine/core/data_engine.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_join_filter.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_join_reads.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

[[noreturn]] void RaiseOrderError(TDataQuery& q) { RaiseExecError(q, "Internal error: join optimization error"); }

bool HasColumnOf(const TExpToken* node, const TSourceTable* table) {
  if (node == nullptr) return false;
  if (node->Kind == TExpNodeKind::Column) return BoundSourceTable(*node) == table;
  if (HasColumnOf(node->Left.get(), table) || HasColumnOf(node->Right.get(), table)) return true;
  return std::any_of(node->Arguments.begin(), node->Arguments.end(),
                     [&](const auto& a) { return HasColumnOf(a.get(), table); });
}

// The join's condition, or that of any join below its joined table, reads a
// column of table.
bool ReferencesTable(const TJoin& join, const TSourceTable* table, int depth = 0) {
  if (HasColumnOf(join.Condition.get(), table)) return true;
  if (depth > 1024) return false;
  return std::any_of(join.ToTable->Joins.begin(), join.ToTable->Joins.end(),
                     [&](const auto& j) { return ReferencesTable(*j, table, depth + 1); });
}

// Just after the last join of table whose joined table join refers to.
std::size_t JoinInsertPosition(const TSourceTable& table, const TJoin& join) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < table.Joins.size(); ++i)
    if (ReferencesTable(join, table.Joins[i]->ToTable)) at = i + 1;
  return at;
}

std::vector<std::unique_ptr<TSourceTable>>::iterator Position(TDataQuery& q, const TSourceTable* t) {
  return std::find_if(q.SourceTables.begin(), q.SourceTables.end(), [&](const auto& s) { return s.get() == t; });
}

// Candidates for the driver table: targets of an INNER join outside every
// LEFT OUTER chain, not tried yet, and for a change statement not the changed
// table or a table joined below it.  The one showing the fewest records.
TSourceTable* BestCandidate(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  TSourceTable* first = q.SourceTables.front().get();
  TSourceTable* best = nullptr;
  int64_t best_count = 0;
  for (auto& s : q.SourceTables) {
    TSourceTable* t = s.get();
    TSourceTable* source = FindJoinSource(q, TJoinKind::Inner, t);
    if (source == nullptr || IsInJoinChainOfType(q, TJoinKind::LeftOuter, source)) continue;
    if (std::find(state.TriedDrivers.begin(), state.TriedDrivers.end(), t) != state.TriedDrivers.end()) continue;
    if (q.StatementType != TSqlStatementType::Select && (t == first || FindJoinRoot(q, t) == first)) continue;
    const int64_t count = t->Cursor->GetRecordCount();
    if (best == nullptr || count < best_count) {
      best = t;
      best_count = count;
    }
  }
  return best;
}

bool CheaperThanDriver(TDataQuery& q, TSourceTable* best) {
  TSourceTable* first = q.SourceTables.front().get();
  return best != nullptr && best != first && best->Cursor->GetRecordCount() < first->Cursor->GetRecordCount();
}

bool AnyOwnCondition(TDataQuery& q) {
  return std::any_of(q.SourceTables.begin(), q.SourceTables.end(), [](const auto& t) { return t->OwnCondition != nullptr; });
}

// A joined table reached through its index is read record by record at
// random, the driver in file order: a random read of a table larger than
// its record cache is taken as this many reads in order (a table the cache
// holds costs the same either way).
constexpr std::int64_t kRandomReadCost = 4;

std::int64_t CachedRecords(const TDataCursor& c) {
  const TEngineSettings& s = GetEngine().Settings;
  return std::min<std::int64_t>(s.MaxTableDataBufferSize / std::max<std::int32_t>(1, c.GetRecordSize()), s.MaxTableDataBufferCount);
}

// The driver's join would cost less with its joined table driving: the
// joined table read in order and the driver's records found through the
// join instead (both ways find the same pairs).  False when the reads
// cannot be estimated, and under a WHERE or a filter on the joined table:
// the join then reads only the records they leave (those a look-up has met
// are copied once into its join table), and its few driver rows cost less
// than a walk of every record they leave.
bool CheaperJoinedFirst(TDataQuery& q, TJoin& join) {
  if (q.Where || join.ToTable->Cursor->FilterCount() != 0) return false;
  const std::int64_t reads = EstimateJoinedRecords(q, join);
  if (reads < 0) return false;
  const std::int64_t driver = join.FromTable->Cursor->GetRecordCount();
  const std::int64_t joined = join.ToTable->Cursor->GetRecordCount();
  const std::int64_t cost = joined > CachedRecords(*join.ToTable->Cursor) ? kRandomReadCost : 1;
  return driver + cost * reads > joined + reads;
}

// The driver's join into table, if there is one.
TJoin* JoinFromDriver(TDataQuery& q, const TSourceTable* table) {
  for (auto& j : q.SourceTables.front()->Joins)
    if (j->ToTable == table) return j.get();
  return nullptr;
}

// A larger table the driver reaches by an INNER join that would cost less
// driving (a plain SELECT only).
TSourceTable* CheaperLargerDriver(TDataQuery& q) {
  if (q.StatementType != TSqlStatementType::Select || q.NoJoinOptimize || AnyOwnCondition(q)) return nullptr;
  TSourceTable* driver = q.SourceTables.front().get();
  if (IsInJoinChainOfType(q, TJoinKind::LeftOuter, driver)) return nullptr;
  for (auto& j : driver->Joins) {
    TSourceTable* t = j->ToTable;
    if (j->Kind != TJoinKind::Inner || t->Cursor->GetRecordCount() <= driver->Cursor->GetRecordCount()) continue;
    if (CheaperJoinedFirst(q, *j)) return t;
  }
  return nullptr;
}

void WriteOrder(TPlanText& plan, TDataQuery& q, std::string_view title) {
  WriteSectionTitle(plan, title);
  plan.AddLine(DescribeJoins(q));
  plan.AddLine();
}

}  // namespace

void MoveSourceTable(TDataQuery& q, TSourceTable* a, TSourceTable* b, bool insert) {
  auto ai = Position(q, a);
  auto bi = Position(q, b);
  if (ai == q.SourceTables.end() || bi == q.SourceTables.end()) RaiseOrderError(q);
  if (!insert) {
    std::iter_swap(ai, bi);
    return;
  }
  const auto at = ai - q.SourceTables.begin();
  std::unique_ptr<TSourceTable> moved = std::move(*bi);
  q.SourceTables.erase(bi);
  q.SourceTables.insert(q.SourceTables.begin() + at, std::move(moved));
}

void ReverseJoin(TDataQuery& q, TJoinKind kind, TSourceTable* x) {
  TSourceTable* p = FindJoinSource(q, kind, x);
  if (p == nullptr && kind == TJoinKind::RightOuter) p = FindJoinSource(q, TJoinKind::Inner, x);
  if (p == nullptr) p = FindJoinSource(q, TJoinKind::None, x);
  if (p == nullptr) return;
  ReverseJoin(q, kind, p);
  auto it = std::find_if(p->Joins.begin(), p->Joins.end(), [&](const auto& j) { return j->ToTable == x; });
  if (it == p->Joins.end()) RaiseOrderError(q);
  const std::size_t k = p->Joins.size();
  std::unique_ptr<TJoin> r = std::move(*it);
  p->Joins.erase(it);
  DropJoinFilter(*r);
  r->FromTable = x;
  r->ToTable = p;
  ReverseJoinComparisons(r->Condition.get());
  if (r->Kind == TJoinKind::RightOuter) r->Kind = TJoinKind::LeftOuter;
  const std::size_t at = JoinInsertPosition(*x, *r);
  x->Joins.insert(x->Joins.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
  MoveSourceTable(q, p, x, k > 1);
  if (k >= 2) {
    std::vector<TSourceTable*> targets;
    for (auto& j : x->Joins)
      if (j->ToTable != p) targets.push_back(j->ToTable);
    for (TSourceTable* t : targets) MoveSourceTable(q, p, t, true);
  }
}

int GetJoinOptimizeLevel(TDataQuery& q) {
  int level = 2;
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins) {
      if (!j->Condition) continue;
      const int l = MeasureJoinCondition(q, *j);
      level = (level == 0 && l == 0) ? 0 : (level == 2 && l == 2) ? 2 : 1;
    }
  return level;
}

bool JoinConditionsValid(TDataQuery& q) {
  for (auto& t : q.SourceTables)
    for (auto& j : t->Joins)
      if (j->Condition && !CheckJoinLevels(q, j->Condition.get(), j->ToTable->JoinLevel)) return false;
  return true;
}

bool HasCheaperDriverTable(TDataQuery& q) {
  if (q.NoJoinOptimize || AnyOwnCondition(q)) return false;
  return CheaperThanDriver(q, BestCandidate(q));
}

TSourceTable* ChooseDriverTable(TDataQuery& q) {
  TSourceTable* previous = q.SourceTables.front().get();
  TSourceTable* best = BestCandidate(q);
  if (CheaperThanDriver(q, best)) MakeDriverTable(q, best);
  return previous;
}

void MakeDriverTable(TDataQuery& q, TSourceTable* table) {
  ReverseJoin(q, TJoinKind::Inner, table);
  RenumberJoinLevels(q);
}

void OptimizeJoinOrder(TDataQuery& q) {
  TSelectState& state = SelectState(q);
  TPlanText* plan = PlanOf(q);
  const int level = GetJoinOptimizeLevel(q);
  if (plan != nullptr) {
    WriteOrder(*plan, q, "Join Ordering");
    if (!q.NoJoinOptimize) {
      plan->AddLine("Optimizer will attempt to re-order the joins to a more optimal order");
      plan->AddLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the "
                    "joins in their declared order");
      plan->AddLine();
    }
  }
  state.TriedDrivers.clear();
  // An order whose join conditions the indexes answer less well is worse.
  const auto answered_worse = [level](int now) { return (level == 2 && now < 2) || (level == 1 && now == 0); };
  bool tried = false;
  bool kept = false;
  for (std::size_t n = 0; n < q.SourceTables.size() && HasCheaperDriverTable(q); ++n) {
    tried = true;
    TSourceTable* candidate = BestCandidate(q);
    TSourceTable* previous = ChooseDriverTable(q);
    state.TriedDrivers.push_back(candidate);
    const int now = GetJoinOptimizeLevel(q);
    // The smaller table drives unless its join would read most of the
    // table that drove before at random.
    TJoin* back = JoinFromDriver(q, previous);
    const bool worse = answered_worse(now) || (back != nullptr && CheaperJoinedFirst(q, *back));
    if (!worse && JoinConditionsValid(q)) {
      kept = true;
      break;
    }
    MakeDriverTable(q, previous);
    GetJoinOptimizeLevel(q);
  }
  // A driver whose join reads most of a larger table at random gives way
  // to that table.
  if (TSourceTable* larger = kept ? nullptr : CheaperLargerDriver(q)) {
    tried = true;
    TSourceTable* previous = q.SourceTables.front().get();
    MakeDriverTable(q, larger);
    kept = !answered_worse(GetJoinOptimizeLevel(q)) && JoinConditionsValid(q);
    if (!kept) {
      MakeDriverTable(q, previous);
      GetJoinOptimizeLevel(q);
    }
  }
  if (plan == nullptr) return;
  if (kept) {
    WriteOrder(*plan, q, "Optimized Join Ordering");
    return;
  }
  plan->AddLine(!tried && q.NoJoinOptimize
                    ? "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
                      "clause"
                    : "The joins are already in optimal order and cannot be optimized any further");
  plan->AddLine();
}

}  // namespace tarn
