// TDataQuery: the parsed form of one SQL statement and the state its checks
// and execution work on, with the parse items the clause parsers fill.
//
// A query owns its parse items, its nested queries (IN sub-queries and the
// SELECT of INSERT ... SELECT in SubQueries, the later parts of UNION,
// INTERSECT and EXCEPT in MergedQueries) and its source tables.  Parse items
// free the expression trees they own.  Short-string fields hold at most 255
// characters; the parsers cut what they store.  The executor keeps its own
// working state in ExecState, created empty and freed with the query.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/expr/exp_token.h"
#include "db/sql/sql_statement_type.h"
#include "platform/rtl/strings.h"

namespace tarn {

class TCursorBlobsInstall;
class TCursorFilter;
class TDataCursor;
class TDataDirectory;
class TExpColumnResolver;
class TExpressionParser;
class TExpressionVerifier;
class TQueryStatement;
class TSourceTable;
class TDataQuery;

// Query roles: the statement itself, the SELECT of INSERT ... SELECT, the
// sub-query of IN (SELECT ...).
enum class TQueryRole : std::uint8_t { Statement = 0, InsertSelect = 1, InSubQuery = 2 };

// Merge operator of a later part of a UNION, INTERSECT or EXCEPT.
enum class TMergeKind : std::uint8_t {
  None = 0,
  Union = 1,
  UnionAll = 2,
  Intersect = 3,
  IntersectAll = 4,
  Except = 5,
  ExceptAll = 6,
};

// Aggregate of a result column.
enum class TAggregateKind : std::uint8_t {
  None = 0,
  Sum = 1,
  RunSum = 2,
  Min = 3,
  Max = 4,
  Avg = 5,
  StdDev = 6,
  Count = 8,
};

enum class TJoinKind : std::uint8_t { None = 0, Inner = 1, LeftOuter = 2, RightOuter = 3 };

// A select-list column (and, after the check pass, a hidden aggregate column).
struct TResultField {
  explicit TResultField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  std::string Name;
  std::int16_t FieldNumber = 0;
  std::string TableName;
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::int32_t ResultSize = 0;
  std::string Alias;
  bool AliasDefault = true;
  bool Computed = false;
  TAggregateKind AggregateKind = TAggregateKind::None;
  bool IsAggregatePart = false;
  bool OverAggregates = false;
  std::string Text;
  TExpTree Expression;
  TExpTree AliasNode;

  // Setting the name also names the result column when it has no alias yet.
  void SetName(std::string_view name);
};

// A column of an INSERT column list or the column of an UPDATE SET pair.
struct TUpdateField {
  explicit TUpdateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  std::string Name;
  std::int16_t FieldNumber = 0;
  std::string TableName;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::int32_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Text;
  TExpTree Node;
};

struct TUpdateValue {
  explicit TUpdateValue(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Text;
  TExpTree Expression;
  // The type (data type, sub type, NULL allowed) a constant value, such as a
  // parameter's, had when it last passed the type check, 0 when it did not
  // pass as a constant: a run whose constant has that type again passes the
  // same way.
  std::uint32_t CheckedConstantType = 0;
};

// A column definition of CREATE TABLE or an ALTER TABLE column action.
struct TCreateField {
  explicit TCreateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::string NewName;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  std::uint8_t CharCase = 0;  // TFieldCharCase order: no change, lower, upper
  bool CharCaseGiven = false;
  std::uint8_t Compression = 0;
  bool CompressionGiven = false;
  std::string MinValue;
  bool MinGiven = false;
  std::string MaxValue;
  bool MaxGiven = false;
  std::string DefaultValue;
  bool DefaultGiven = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  std::uint16_t Position = 0;
  std::string Text;
  TExpTree NameNode;
  TExpTree NewNameNode;
  bool IfExists = false;
  bool IfNotExists = false;
};

struct TCreateIndexField {
  explicit TCreateIndexField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  bool Descending = false;
  std::string Text;
  TExpTree Node;
};

// An index definition; an empty name is the primary index.
struct TCreateIndex {
  explicit TCreateIndex(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool NoCase = false;
  std::uint8_t Compression = 0;  // TIndexCompression order: none, dup byte, trail byte, full
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

struct TOrderByField {
  explicit TOrderByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::string TableName;
  std::uint16_t Position = 0;  // 1-based select-list position, 0 when a column is named
  bool Descending = false;
  std::string Text;
  TExpTree Node;
};

struct TGroupByField {
  explicit TGroupByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::string TableName;
  std::uint16_t Position = 0;
  std::string Text;
  TExpTree Node;
};

// An ON condition in the order of the JOINs.  The condition is owned here
// until the join graph takes it over (moves it into its TJoin).
struct TJoinExpression {
  TJoinExpression(TDataQuery* query, TSourceTable* table, TExpTree condition, TJoinKind kind)
      : Query(query), Kind(kind), Table(table), Condition(std::move(condition)) {}

  TDataQuery* Query;
  TJoinKind Kind;
  TSourceTable* Table;
  TExpTree Condition;
};

// A join from one source table to another, owned by the table it starts from.
// Its cursor filter (on the joined table's cursor) is dropped before the join
// is freed.
struct TJoin {
  TJoin(TSourceTable* from_table, TSourceTable* to_table, TExpTree condition, TJoinKind kind)
      : FromTable(from_table), Kind(kind), ToTable(to_table), Condition(std::move(condition)) {}
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TSourceTable* FromTable;
  TJoinKind Kind;
  TSourceTable* ToTable;
  TExpTree Condition;
  TCursorFilter* Filter = nullptr;
  // 0 un-optimized, 1 partially, 2 optimized: the condition's filter as last
  // measured on the joined table.
  std::uint8_t OptimizeLevel = 0;
  // The one note on the joined table's condition was written in this run.
  bool PlanNoteWritten = false;
  // The note on how the join condition is answered was written in this run.
  bool ConditionNoteWritten = false;
  // An integer "joined column = outer column" (or "= arithmetic over outer
  // columns") that an index of the joined table answered for an earlier
  // outer row, kept folded for this run: the next rows write their value
  // into its constant (sql_join_filter.cpp).
  struct TIndexSeek {
    TExpTree Condition;
    TExpToken* Value = nullptr;
    // The joined column's field, and the bytes of the constant's value (the
    // column's size).
    std::int16_t Field = 0;
    std::size_t Size = 0;
    // The outer column in Condition's source (the join's own condition), or
    // else a copy of the outer arithmetic, evaluated for each outer row.
    const TExpToken* Outer = nullptr;
    TExpTree Arithmetic;
  };
  std::unique_ptr<TIndexSeek> IndexSeek;
};

// A string list that sorts and finds its entries as short strings without
// regard to case.
class TSourceAliasStringList : public rtl::TStringList {
 public:
  bool Find(std::string_view s, int& index) const override;
  void Sort() override;
};

// Orderings of source tables for std::sort: by table number (order of
// appearance) and by join level.
bool SourceTableNumberLess(const TSourceTable* a, const TSourceTable* b);
bool SourceTableJoinLevelLess(const TSourceTable* a, const TSourceTable* b);

// Working state the executor keeps on a query; created by the executor,
// freed with the query.
class TSelectState;

class TQueryExecState {
 public:
  virtual ~TQueryExecState() = default;
  // IN (SELECT ...) evaluation for an outer row: the record count of the
  // sub-query's result filtered with the tested value.
  virtual std::int64_t ApplySubQueryFilter(TDataQuery& query, TExpToken& in_node) = 0;
  // The state of a SELECT (or of a statement built on one), else nullptr;
  // found without a cast, as the row loops ask for it per value.
  virtual TSelectState* AsSelectState() { return nullptr; }
};

// What a query needs of the statement that owns it.
struct TQueryServices {
  TQueryStatement* Statement = nullptr;
  TExpressionParser* Parser = nullptr;
  TExpressionVerifier* Verifier = nullptr;
  TDataDirectory* Database = nullptr;
};

class TDataQuery : public TExpQuery {
 public:
  static constexpr std::uint16_t kMaxShortString = 255;

  explicit TDataQuery(const TQueryServices& services);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  std::int64_t ApplySubQueryFilter(TExpToken& in_node) override;
  [[noreturn]] void RaiseEvaluationError(std::string_view message) const override;

  TDataQuery* AddSubQuery(std::unique_ptr<TDataQuery> query);
  TDataQuery* AddMergedQuery(std::unique_ptr<TDataQuery> query);
  // A new empty query on the same statement.
  std::unique_ptr<TDataQuery> NewNestedQuery() const { return std::make_unique<TDataQuery>(Services); }

  // The target of INSERT, UPDATE and DELETE; nullptr when there is none.
  TSourceTable* FirstSourceTable() const { return SourceTables.empty() ? nullptr : SourceTables.front().get(); }
  TExpressionParser& Parser() const { return *Services.Parser; }
  TExpressionVerifier& Verifier() const { return *Services.Verifier; }
  TDataDirectory* GetDatabase() const { return Services.Database; }
  TQueryStatement* GetStatement() const { return Services.Statement; }

  // Parses one statement from the tokenizer's current token (parent: the
  // enclosing query of a nested statement).  Does nothing once the query has
  // produced its result.
  void ParseStatement(TDataQuery* parent);
  // The tokenizer owner's answer at SELECT inside IN ( ... ) while this query
  // is the tokenizer's current query: the parsed sub-query and its text.
  TDataQuery* ParseInSubQuery(std::string& statement_text);
  // Asks the session's authorisation hook for the right the statement's kind
  // needs, on the database it changes or reads: a table statement's target
  // database, the target table's of INSERT, UPDATE and DELETE, else the
  // statement's own.  The transaction statements need none.  Only a session
  // that serves a remote client has such a hook; elsewhere this does nothing.
  void CheckStatementRight() const;
  // How many queries enclose this one.
  int NestingDepth() const;

  // ---- Checks and execution of the table statements (types 5 to 17) -------------
  // Creates the statement's target cursor (ResultCursor, not yet open) on the
  // named table in the named or the statement's database.
  void SetUpTargetCursor();
  // The check of a table statement: the target cursor and, for CREATE TABLE,
  // ALTER TABLE and CREATE INDEX, the complete field and index definitions.
  void CheckTableStatement();
  void CheckCreateTable();
  void CheckCreateIndex();
  void CheckAlterTable();
  // Runs a checked table statement.
  void ExecuteTableStatement();
  // ALTER TABLE: the table restructured to the checked definitions.
  void ExecuteAlterTable();
  // OPTIMIZE TABLE: the table rebuilt in the order of the named index.
  void ExecuteOptimizeTable();
  // EXPORT TABLE and IMPORT TABLE: delimited text written from or read into
  // the table through the listed (or all) columns.
  void ExecuteTextTransfer();
  // VERIFY, REPAIR and UPGRADE TABLE: findings go to the log handler.
  void ExecuteTableCheck();

  // ---- Column lists and changes (INSERT, UPDATE, DELETE) ----------------------------
  // Binds the update fields to the table being changed (the first source
  // table), expanding "*" when all_columns_allowed, and checks that fields and
  // values pair up.
  void CheckUpdateFields(bool all_columns_allowed);
  // Appends one bound update field per visible field of table.
  void ExpandUpdateFields(TSourceTable& table, std::int32_t line, std::int32_t column);
  // Type-checks every value against its field; UPDATE values resolve their
  // columns through resolver, INSERT values through none.
  void CheckUpdateValues(bool null_allowed, TExpColumnResolver* resolver);
  void ExecuteInsertValues();

  // Table-reference sets: empty, one correlation name, or names joined by ";".
  // TableReferences writes the set of tables node refers to and returns true
  // when the node mixes tables in a way no single set describes.
  bool TableReferences(std::string& text, std::size_t max_length, TExpToken* node);
  static bool CombineTableReferences(const std::string& a, const std::string& b, std::size_t max_length,
                                     std::string& text);
  bool IsJoinCondition(TExpToken* node);

  // Column binding (defined with the binding code): binds a column node of
  // this query to its source table, keeping table and field number on the
  // node, and returns that table, or nullptr when no source table has it.
  TSourceTable* FindSourceColumn(TExpToken& node);

  TQueryServices Services;
  TDataQuery* Parent = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> MergedQueries;
  bool Executed = false;
  TSqlStatementType StatementType = TSqlStatementType::None;
  bool CreateNoCase = false;
  bool CreateUnique = false;
  bool Parenthesised = false;
  double ExecutionTime = 0;
  bool LiveRequested = false;
  std::int32_t RowsAffected = 0;
  std::int32_t MaxRowCount = -1;
  bool Distinct = false;
  bool HasAggregateExpressions = false;
  bool HasAvg = false;
  bool HasStdDev = false;
  bool HasRunSum = false;
  bool HasExpressions = false;
  bool Joins = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  bool ImplicitOrderBy = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderByItems;
  bool OrderNoCase = false;
  bool HasGroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupByItems;
  bool HavingGiven = false;
  bool LiveResult = false;
  bool ResultOnSourceCursor = false;
  TQueryRole Role = TQueryRole::Statement;
  TMergeKind MergeKind = TMergeKind::None;
  std::string TargetTableName;
  std::string NewTableName;
  bool Exclusive = false;
  std::string IndexName;
  std::string FileName;
  char Delimiter = '\0';
  bool WithHeaders = false;
  std::unique_ptr<rtl::TStringList> Columns;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;
  TDataDirectory* ResultDatabase = nullptr;  // released with the query
  TDataCursor* ResultCursor = nullptr;       // freed with the query unless ResultOnSourceCursor
  // The BLOB work of a canned result table's cursor, released before it closes.
  std::unique_ptr<TCursorBlobsInstall> ResultBlobs;
  // The definition of a temporary result table that may be kept for the next
  // statement with the same one (empty: the table is deleted with the query).
  std::string ResultDefinition;
  // Its index definitions when it was made or taken over (see
  // ResultIndexDefinitions).
  std::string ResultIndexDefinitions;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
  std::vector<TSourceTable*> TriedDriverTables;
  std::vector<std::unique_ptr<TJoinExpression>> JoinConditions;
  std::vector<std::unique_ptr<TResultField>> ResultColumns;
  // Hidden aggregate columns found inside select expressions; each aggregate
  // call inside such an expression has its SourceExpression pointing at the
  // Expression of its hidden column.  They are owned
  // by PendingAggregateColumns until the check pass moves them to the end of
  // ResultColumns; AggregateColumns keeps pointing at them throughout.
  std::vector<TResultField*> AggregateColumns;
  std::vector<std::unique_ptr<TResultField>> PendingAggregateColumns;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;
  TExpTree Where;
  TExpTree Having;
  bool Encrypted = false;
  std::string Password;
  std::int32_t LocaleID = 0;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  std::string Description;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoInc = -1;
  bool NoBackup = false;
  std::int32_t CommitInterval = 0;
  bool CommitFlush = false;
  bool EncryptionGiven = false;
  bool LocaleGiven = false;
  bool IndexPageSizeGiven = false;
  bool BlobBlockSizeGiven = false;
  bool DescriptionGiven = false;
  bool UserMajorVersionGiven = false;
  bool UserMinorVersionGiven = false;
  bool CommitIntervalGiven = false;
  std::int32_t TopCount = -1;
  bool IfExists = false;
  bool IfNotExists = false;
  rtl::TStringList StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars;
  bool SpaceCharsGiven = false;
  TCharSet IncludeChars;
  bool IncludeCharsGiven = false;
  bool AllColumns = false;
  std::unique_ptr<rtl::TStringList> TransactionTables;
  std::string Text;
  bool Identity = false;
  bool LastAutoIncGiven = false;
  std::unique_ptr<TQueryExecState> ExecState;

  // Definitions built by the checks of CREATE TABLE, ALTER TABLE and CREATE
  // INDEX: field definitions in field order; index slots 0 (primary), 1..30
  // (secondary, SecondaryIndexCount of them) and 31 (text index).
  std::vector<TFieldDescriptor> FieldDefs;
  std::vector<TIndexDescriptor> IndexDefs;
  int SecondaryIndexCount = 0;
  // ALTER TABLE: the check found something to change.
  bool HasChanges = false;
  // An update field is a BLOB column.
  bool HasBlobColumns = false;
};

}  // namespace tarn
