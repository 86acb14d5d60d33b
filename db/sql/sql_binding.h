// Column binding and value fetching of SQL statements.
//
// A column node of a statement's expression is bound to a field of one of its
// query's source tables (the node keeps the table as its binding, the field
// number, the table's correlation name and the field's type), to a column of
// the query's result table, or to the one column of a canned IN (SELECT ...)
// sub-query.  The fetchers read the bound values for the evaluator: from the
// current record buffer of the source table, or from a result record.
// Unqualified names shared by several tables bind to the first table in the
// current order.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/expr/exp_columns.h"
#include "db/expr/exp_verifier.h"
#include "db/sql/sql_model.h"

namespace tarn {

class TCursorBase;
class TDataCursor;

TSourceTable* FindSourceColumn(TDataQuery& query, std::string_view correlation, std::string_view name,
                               int16_t& field, bool allow_empty);
// Empty correlation: the first source table.
TSourceTable* FindSourceTable(TDataQuery& query, std::string_view correlation);
// number: the 1-based result column number, 0 when none.
TResultField* FindResultColumn(TDataQuery& query, bool include_aggregates, std::string_view name,
                               uint16_t& number, std::string_view correlation);
TResultField* FindResultColumnByExpression(TDataQuery& query, const TExpToken* tree);
// Raises the duplicate-name error when another source table uses the name.
void CheckCorrelationName(TDataQuery& query, std::string_view correlation, const TSourceTable& table);

// The source table a bound column node reads, or nullptr.
TSourceTable* BoundSourceTable(const TExpToken& node);

enum class TBindMode : uint8_t { Source, Condition, AggregateArgument };

// Binds column nodes of the statement's expressions to source tables and
// reads them from the tables' current record buffers.
class TSourceColumns : public TExpColumnResolver, public TExpColumnReader {
 public:
  TSourceColumns(TDataQuery& statement, TBindMode mode) : statement_(statement), mode_(mode) {}
  bool ResolveColumn(TExpToken& node) override;
  void ReadColumn(const uint8_t* record, TExpToken& node) override;

 private:
  TDataQuery& statement_;
  TBindMode mode_;
};

// Binds to result columns by name and reads them from a result record.
class TResultColumns : public TExpColumnResolver, public TExpColumnReader {
 public:
  explicit TResultColumns(TDataQuery& query) : query_(query) {}
  bool ResolveColumn(TExpToken& node) override;
  void ReadColumn(const uint8_t* record, TExpToken& node) override;

 private:
  TDataQuery& query_;
};

// Reads table field `field` of a record of cursor into node (RecordID -1 and
// RecordHash -2 included), whatever fields the cursor shows; a NULL string
// reads as the empty text.
void ReadCursorField(const TCursorBase& cursor, const uint8_t* record, int16_t field, TExpToken& node);

// Verifies a condition tree with the condition rewrite and requires Boolean.
void VerifyCondition(TDataQuery& query, TExpToken& tree, TBindMode mode, bool null_allowed);
// Evaluates over the source tables' current records (or without columns).
void EvaluateOnSources(TDataQuery& query, TExpToken& tree);
bool ConditionHolds(TDataQuery& query, TExpToken& tree);
bool ConditionHoldsOnResult(TDataQuery& query, TExpToken& tree, const uint8_t* record);
void EvaluateOnResult(TDataQuery& query, TExpToken& tree, const uint8_t* record);

}  // namespace tarn
