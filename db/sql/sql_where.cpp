// WHERE conditions as cursor filters or per-row conditions, and the opening
// of source tables.
#include "db/sql/sql_where.h"

#include <algorithm>

#include "db/engine/text/sql_names.h"
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_fold.h"
#include "db/expr/exp_tree.h"
#include "db/expr/filter_optimize.h"
#include "db/expr/filter_record_set.h"
#include "db/sql/sql_binding.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_join_filter.h"
#include "db/sql/sql_join_graph.h"
#include "db/sql/sql_join_table.h"
#include "db/sql/sql_plan.h"
#include "db/sql/sql_select_state.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// Both callers pass the condition from the WHERE tree, not the folded copy, so the plan can be
// written after that copy has been moved into a filter or a condition list.
void WriteExpression(TPlanText& plan, const TExpToken& condition) {
  plan.AddLine("The expression:");
  plan.AddLine();
  plan.AddLine(ExpressionToText(&condition));
  plan.AddLine();
}

bool InOuterChain(TDataQuery& q, TSourceTable& t) { return IsInJoinChainOfType(q, TJoinKind::LeftOuter, &t); }

// Decides what becomes of one single-table condition. A folded copy is measured against the
// table's indexes: a level above 0 is settled in pass 1, level 0 waits for pass 2. The copy then
// ends either as a filter on the table's cursor or in GenerationConditions, tested on each row. A
// live or single-aggregate result skips the choice and filters by every condition.
void ApplyCondition(TDataQuery& q, int pass, TExpToken& c, TSourceTable& t) {
  TSelectState& state = SelectState(q);
  // Settled by the first pass: its evaluation copy would be made, measured
  // at the same level and freed.
  if (pass == 2 && std::find(state.IndexedConditions.begin(), state.IndexedConditions.end(), &c) !=
                       state.IndexedConditions.end())
    return;
  TSourceColumns columns(q, TBindMode::Source);
  const TExpEvalContext context{.Record = nullptr, .Columns = &columns, .Locale = state.Locale};
  // The condition itself stays in the WHERE tree, and its address is the key by which
  // IndexedConditions recognises it in pass 2.
  TExpTree e = FoldExpressionTree(&c, context, {});
  TPlanText* plan = PlanOf(q);
  // The notes are written only into a plan: a run without one builds none.
  const auto where_text = [&] { return " table (" + t.CorrelationName + ")"; };
  const bool has_joins = SourceHasJoins(q);
  // Moves the folded copy away, so every use below returns at once and nothing may read e
  // afterwards. The note comes as a callable so that its text is built only when there is a plan.
  auto per_row = [&](const auto& note) {
    AddCondition(state.GenerationConditions, std::move(e));
    if (plan) {
      WriteExpression(*plan, c);
      plan->AddLine(note());
      plan->AddLine();
    }
  };
  const auto note_b = [&] {
    return "will be applied to each candidate row in the result set as the result set is generated due to the " +
           t.TableName + where_text() + " being the target of an OUTER join";
  };
  const bool every_condition_filters = q.LiveResult || state.SingleAggregate;
  // Without joins no decision weighs a filter's cost against another's: a
  // lone condition's count comes from the walk that builds its set.
  TWalkedEstimate walked;
  int level = 2;
  if (!every_condition_filters) {
    level = ConditionOptimizeLevel(*e, *t.Cursor, has_joins ? nullptr : &walked);
    if (level > 0) {
      if (pass == 2) return;
      state.IndexedConditions.push_back(&c);
      // A filter before an outer join would remove matching rows too early. Take a left row whose
      // only match has x = 3, under WHERE x = 5: with the match filtered away the row would come
      // out padded with nulls, while testing the generated row simply rejects it.
      if (has_joins && InOuterChain(q, t)) return per_row(note_b);
    } else {
      if (pass == 1) return;
      const auto note_c = [&] {
        return "is " + OptimizationLevelName(0) + " and will be applied to each candidate row in the " + t.TableName +
               where_text() + " as the result set is generated";
      };
      if (!has_joins) return per_row(note_c);
      if (InOuterChain(q, t)) return per_row(note_b);
      // In a join the first un-optimized condition becomes a filter if none has been applied yet.
      // After that, one is worth a scan only if it costs no more than all filters so far together.
      // With a TotalCost of 8000, an estimate of 50000 is left to each row, while one of 6000
      // becomes a filter and is added to the total.
      if (state.FilterApplied && e->EstimatedCost > state.TotalCost) return per_row(note_c);
    }
  }
  // Where every condition filters, a canned run's two passes would each
  // make the same filter, the second only building its set again: without
  // a plan, which shows both, the first pass's filter stands for both.
  if (every_condition_filters && pass == 1 && plan == nullptr) state.IndexedConditions.push_back(&c);
  // Measured above already unless every condition filters.
  std::unique_ptr<TConditionFilter> made;
  if (!every_condition_filters)
    made = std::make_unique<TConditionFilter>(*t.Cursor, std::move(e), state.Locale,
                                              static_cast<TOptimizeLevel>(level), walked);
  else  // a live or single-aggregate result reads one table, without joins
    made = std::make_unique<TConditionFilter>(*t.Cursor, std::move(e), state.Locale,
                                              TConditionFilter::TCountedByWalk{});
  // The reference stays good after made is moved into the cursor, since only the ownership changes
  // hands, not the object.
  TConditionFilter& filter = *made;
  // A joined table's records may be copied into a join table later in the
  // run: the scan that builds the filter keeps the ones it passes for it.
  if (has_joins && &t != q.SourceTables.front().get() && JoinTableAllowed(q))
    filter.KeepPassedRecords(kJoinTableMaxBytes);
  // Any KeepPassedRecords call has to come before activation, because BuildRecordSet reads the
  // byte limit when it starts.
  TCursorFilter* added = t.Cursor->AddFilter(std::move(made));
  state.Filters.emplace_back(t.Cursor, added);
  // Built first: a count left to the walk is known then.
  t.Cursor->ActivateFilter(added);
  const TExpToken& root = filter.Condition();
  const int64_t rows = root.EstimatedRecords;
  const int64_t cost = root.EstimatedCost;
  state.FilterApplied = true;
  state.TotalCost += cost;
  if (plan) {
    WriteExpression(*plan, c);
    plan->AddLine(std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                  OptimizationLevelName(static_cast<int>(filter.Level())) + ", covers " + std::to_string(rows) +
                  " rows or index keys, costs " + std::to_string(cost) + " bytes, and will be applied to the " +
                  t.TableName + where_text() + " before any joins");
    plan->AddLine();
  }
}

// Descends until a subtree refers to one table only and hands that whole subtree to
// ApplyCondition. For a.x = 1 AND b.y = 2 the AND refers to two tables, so each comparison is
// applied to its own table. A column or constant reached on the way down falls to the default case
// and does nothing.
void WalkWhere(TDataQuery& q, int pass, TExpToken* node) {
  if (node == nullptr) return;
  std::string tables;
  // The names come back in one string separated by ';', so a separator also means more than one
  // table.
  const bool several = q.TableReferences(tables, TDataQuery::kMaxShortString, node) ||
                       tables.find(';') != std::string::npos;
  auto apply = [&] {
    TSourceTable* t = FindSourceTable(q, tables);
    if (t == nullptr)
      RaiseExecError(q, "Internal error: table correlation name " + tables +
                            " referenced in WHERE clause is not defined in the FROM clause");
    ApplyCondition(q, pass, *node, *t);
  };
  switch (node->Kind) {
    case TExpNodeKind::Unary:
      if (several) WalkWhere(q, pass, node->Left.get());
      else apply();
      break;
    case TExpNodeKind::Binary:
    case TExpNodeKind::Compare:
      if (several) {
        WalkWhere(q, pass, node->Left.get());
        WalkWhere(q, pass, node->Right.get());
      } else {
        apply();
      }
      break;
    case TExpNodeKind::Extended:
      // An Extended node is not split here, so one that spans tables has no single cursor to go to
      // and stops the statement.
      if (several) RaiseExecError(q, "Internal error: table filter error");
      apply();
      break;
    default:
      break;
  }
}

}  // namespace

void TRecordColumns::ReadColumn(const uint8_t* record, TExpToken& node) {
  ReadCursorField(cursor_, record, node.FieldNumber, node);
}

TConditionFilter::TConditionFilter(TDataCursor& cursor, TExpTree condition, int32_t locale, bool costs)
    : columns_(cursor), locale_(locale), costs_(costs) {
  // Goes through Replace so that the first condition and later ones are measured alike, with or
  // without costs as costs_ says.
  Replace(cursor, std::move(condition));
}

TConditionFilter::TConditionFilter(TDataCursor& cursor, TExpTree condition, int32_t locale,
                                   TOptimizeLevel measured, const TWalkedEstimate& walked)
    : columns_(cursor), condition_(std::move(condition)), locale_(locale), level_(measured), walked_(walked) {
  // The caller's level is kept unless an AND chain is rearranged, in which case Reorder measures
  // the new tree.
  Reorder(cursor);
}

TConditionFilter::TConditionFilter(TDataCursor& cursor, TExpTree condition, int32_t locale, TCountedByWalk)
    : columns_(cursor), condition_(std::move(condition)), locale_(locale) {
  // Done in the body because walked_ is declared after level_: in the initializer list it would be
  // filled before its own initialization.
  level_ = GetOptimizeLevelCountedByWalk(cursor, *condition_, walked_);
  Reorder(cursor);
}

void TConditionFilter::Replace(TDataCursor& cursor, TExpTree condition) {
  condition_ = std::move(condition);
  // The old estimate belongs to the old condition, and BuildRecordSet would otherwise apply it to
  // the new one.
  walked_ = {};
  level_ = GetOptimizeLevel(cursor, *condition_, costs_);
  Reorder(cursor);
}

// Runs after the first measurement, whose results it uses to compare terms. The byte test is
// prepared last, from the tree in its final order.
void TConditionFilter::Reorder(TDataCursor& cursor) {
  rewritten_ = ReorderAndChains(condition_, costs_);
  if (rewritten_) level_ = GetOptimizeLevel(cursor, *condition_, costs_);
  direct_.Prepare(cursor, *condition_);
}

bool TConditionFilter::Accepts(const uint8_t* record, int32_t) {
  if (direct_.Usable()) return direct_.Test(record);
  // The result is left in the root node of condition_ and read from there, so evaluating changes
  // the filter's own tree. A value of 0 rejects the record.
  EvaluateExpression(*condition_, {.Record = record, .Columns = &columns_, .Locale = locale_});
  return condition_->Get<uint16_t>() != 0;
}

void TConditionFilter::BuildRecordSet(TDataCursor& cursor, bool restricted) {
  // A comparison no index answers, of a numeric column with constants, is
  // tested on each candidate's bytes (as the set builder would evaluate it).
  const int32_t candidates = keep_bytes_ == 0 ? 0 : restricted ? Set.CountSet() : cursor.GetPhysicalRecordCount();
  // The candidate count is an upper bound on the records that can pass. A negative count is raised
  // to 0, as the conversion to size_t would make it huge.
  passed_.Start(cursor, keep_bytes_, static_cast<std::size_t>(std::max(candidates, 0)));
  if (direct_.Usable() && condition_->OptimizeLevel == 0) {
    if (Set.Size() == 0) return;
    if (!passed_.Keeping()) {
      cursor.EvaluateRecords(Set, restricted, [this](const uint8_t* record, int32_t) { return direct_.Test(record); });
      return;
    }
    // The record is at hand here; read again later it is a miss in the
    // processor's cache.
    cursor.EvaluateRecords(Set, restricted, [this](const uint8_t* record, int32_t n) {
      if (!direct_.Test(record)) return false;
      passed_.Keep(record, n);
      return true;
    });
    passed_.Finish();
    return;
  }
  // Reached when an index answers at least part of the condition, or when its form does not allow
  // the byte test. No records are copied into passed_ on this path.
  BuildFilterRecordSet(cursor, *condition_, Set, restricted,
                       {.Record = nullptr, .Columns = &columns_, .Locale = locale_});
  // A lone condition's set holds exactly the entries its index ranges hold.
  walked_.Apply(*condition_, Set.CountSet());
}

bool FindIndexLedBy(const TDataCursor& cursor, int16_t field, uint8_t& index) {
  TDataTable* table = cursor.Table();
  if (table == nullptr) return false;
  // Index numbers run from 0 up to and including GetIndexCount(), and the lowest match wins. The
  // output index is written only on success.
  for (int n = 0; n <= table->GetIndexCount(); ++n) {
    TIndexDescriptor d(table->GetIndexDef(n));
    if (d.FieldNumber(1) != field) continue;
    // A case-insensitive index treats 'Smith' and 'smith' as equal, so it cannot serve a
    // case-sensitive lookup; the search goes on to later indexes. The field definition is looked
    // up for positive field numbers only.
    if (field > 0 && cursor.GetTableFieldDef(field).DataType() == TEngineDataType::String &&
        d.Data[TIndexDescriptor::kCaseInsensitive] != 0)
      continue;
    index = static_cast<uint8_t>(n);
    return true;
  }
  return false;
}

int ConditionOptimizeLevel(TExpToken& c, TDataCursor& cursor, TWalkedEstimate* walked) {
  if (walked != nullptr) return static_cast<int>(GetOptimizeLevelCountedByWalk(cursor, c, *walked));
  return static_cast<int>(GetOptimizeLevel(cursor, c, true));
}

void AddCondition(TExpTree& list, TExpTree condition) { AppendAndCondition(list, std::move(condition)); }

void OpenSourceTables(TDataQuery& q, bool live) {
  TSelectState& state = SelectState(q);
  uint16_t n = 0;
  for (auto& t : q.SourceTables) {
    ++n;
    t->TableNumber = n;
    t->JoinLevel = n;
    t->Open(live);
    // Needs the table open, as the locale comes from its cursor. The first table decides unless
    // the query names a locale, and folding and filters use the result later.
    if (n == 1) state.Locale = q.LocaleGiven ? q.LocaleID : t->Cursor->Table()->GetLocaleID();
  }
  if (q.SourceTables.empty()) state.Locale = q.LocaleID;
}

void AllocateSourceRecords(TDataQuery& q) {
  for (auto& t : q.SourceTables) t->AllocRecordBuffer();
}

void WriteTablesInvolved(TDataQuery& q) {
  TPlanText* plan = PlanOf(q);
  if (plan) WriteSectionTitle(*plan, "Tables Involved");
  for (auto& t : q.SourceTables) {
    // The refresh is wanted whether or not there is a plan, so the loop cannot be skipped when
    // nothing is written.
    t->Cursor->Refresh();
    if (plan)
      plan->AddLine(t->TableName + " (" + t->CorrelationName + ") table opened " +
                    (t->Exclusive ? "exclusive" : "shared") + ", has " +
                    std::to_string(t->Cursor->GetTableRecordCount()) + " rows");
  }
  if (plan) plan->AddLine();
}

void WriteWhereHeader(TDataQuery& q) {
  TPlanText* plan = PlanOf(q);
  if (plan == nullptr) return;
  WriteSectionTitle(*plan, "WHERE Clause Execution");
  if (ExpressionHasTextSearch(q.Where.get())) {
    plan->AddLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
    plan->AddLine();
  }
  if (ExpressionHasNot(q.Where.get())) {
    plan->AddLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
                  "need for an additional record scan to remove deleted records");
    plan->AddLine();
  }
}

// Pass 1 has to run before pass 2 in a run: the second relies on the IndexedConditions,
// FilterApplied and TotalCost that the first leaves in the select state.
void ApplyWhere(TDataQuery& q, int pass) { WalkWhere(q, pass, q.Where.get()); }

TDataCursor* SingleAggregateWhereSource(TDataQuery& q) {
  const TSelectState& st = SelectState(q);
  // Conditions already in ScanConditions or GenerationConditions rule the shortcut out, because a
  // caller reading only the WHERE's indexes would miss them.
  if (!st.SingleAggregate || !q.Where || st.Columns.empty() || st.ScanConditions || st.GenerationConditions ||
      q.SourceTables.size() != 1 || q.ResultColumns.size() != 1)
    return nullptr;
  TDataCursor* cursor = q.SourceTables.front()->Cursor;
  if (cursor == nullptr || cursor->Table() == nullptr || cursor->Table()->IsRemote()) return nullptr;
  return cursor;
}

}  // namespace tarn
