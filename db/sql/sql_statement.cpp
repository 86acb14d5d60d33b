// TQueryStatement: prepare, parameter binding, execute and the handler slots.
#include "db/sql/sql_statement.h"

#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/remote/remote_client.h"
#include "db/sql/sql_driver.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_result_table.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement_remote.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace T = TEngineDataType;

namespace {

// Goes depth first: the tables of sub-queries and merged queries, at any nesting, are dropped
// before the query's own.
void DropResultTables(TDataQuery& q) {
  for (auto& sub : q.SubQueries) DropResultTables(*sub);
  for (auto& m : q.MergedQueries) DropResultTables(*m);
  DropResultTable(q);
}

}  // namespace

// Registers with the database as the last step. If the remote set-up throws, the destructor does
// not run, and the database must not be left holding a pointer to this statement.
TQueryStatement::TQueryStatement(TDataDirectory* database)
    : database_(database),
      handle_(database->Session->Engine.Handles(), static_cast<TDatabaseStatement*>(this), database->Session),
      parser_(this) {
  if (database_->IsRemote()) {
    auto* client = dynamic_cast<TRemoteClient*>(database_->Session->Remote());
    if (!client) GetEngine().RaiseError(TARN_REMOTEINVREQUEST);
    remote_ = std::make_unique<TRemoteStatement>(*this, *client);
  }
  database_->AddStatement(this);
}

// The query goes first, while the statement is still registered with its database.
TQueryStatement::~TQueryStatement() {
  ReleaseQuery();
  database_->RemoveStatement(this);
}

// The parameter list is emptied along with the query, so that no later binding writes to a token
// of the freed one. Result tables are dropped while the query tree that leads to them still
// exists.
void TQueryStatement::ReleaseQuery() {
  if (query_) {
    DropResultTables(*query_);
    query_.reset();
  }
  params_.clear();
}

// The cast relies on BeginPrepare, which sets the parser's Query to a TDataQuery.
TExpQuery* TQueryStatement::ParseSubQuery(TExpressionParser& parser, std::string& statement_text) {
  if (parser.Query == nullptr) return nullptr;
  return static_cast<TDataQuery*>(parser.Query)->ParseInSubQuery(statement_text);
}

// A remote statement keeps only the text here and leaves the rest to remote_. A local one is
// parsed between BeginPrepare and CompletePrepare, which have to run in that order.
void TQueryStatement::Prepare(std::string_view text, int32_t line, int32_t column) {
  if (remote_) {
    text_ = std::string(text);
    return remote_->Prepare(text, line, column);
  }
  BeginPrepare(text, line, column).ParseStatement(nullptr);
  CompletePrepare();
}

// Frees the previous query before anything else, so a failed prepare does not bring it back. The
// parser gets its query and text before NextToken, and is handed on standing at the first token.
TDataQuery& TQueryStatement::BeginPrepare(std::string_view text, int32_t line, int32_t column) {
  ReleaseQuery();
  text_ = std::string(text);
  TExpErrorContext context;
  context.ErrorCode = TARN_SQLPARSE;
  context.DatabaseName = database_->GetDisplayName();
  context.Context = "SQL statement";
  parser_.ErrorContext = context;
  verifier_.ErrorContext = context;
  TQueryServices services;
  services.Statement = this;
  services.Parser = &parser_;
  services.Verifier = &verifier_;
  services.Database = database_;
  query_ = std::make_unique<TDataQuery>(services);
  parser_.Query = query_.get();
  parser_.SetText(text_, line, column);
  parser_.NextToken();
  return *query_;
}

// The live request and row limit must be in the query before CheckStatement, and the results are
// copied out after it. RequestLive and MaxRowCount count for a SELECT only; other statements run
// as live with a limit of -1.
void TQueryStatement::CompletePrepare() {
  StatementType = query_->StatementType;
  if (StatementType == TSqlStatementType::Select) {
    query_->LiveRequested = RequestLive;
    query_->MaxRowCount = MaxRowCount;
  } else {
    query_->LiveRequested = true;
    query_->MaxRowCount = -1;
  }
  CheckStatement(*query_);
  LiveResult = query_->LiveResult;
  ResultOnSourceCursor = query_->ResultOnSourceCursor;
  AllColumns = query_->AllColumns;
  TargetTableName.clear();
  // A statement that changes rows reports its first source table as the target; a table statement
  // reports the table of its result cursor, if it has one.
  if ((StatementType == TSqlStatementType::Insert || StatementType == TSqlStatementType::Update ||
       StatementType == TSqlStatementType::Delete) &&
      query_->FirstSourceTable() != nullptr)
    TargetTableName = query_->FirstSourceTable()->TableName;
  else if (IsTableStatement(StatementType) && query_->ResultCursor != nullptr)
    TargetTableName = query_->ResultCursor->GetTableName();
}

// Each parameter lies in the buffer as a flag byte followed by its value. A BLOB's value is 8
// bytes, a 4-byte length and a 4-byte handle, and its data comes from params.Blobs.
void TQueryStatement::BindParameters(const TStatementParams& params) {
  const std::size_t count = params.Descriptors.size();
  if (count > kMaxStatementParams) RaiseExecError(*query_, "Too many parameters");
  // Stops at the shorter list; tokens beyond the descriptors given keep what they held.
  for (std::size_t i = 0; i < count && i < params_.size(); ++i) {
    const TFieldDescriptor& d = params.Descriptors[i];
    TExpToken& node = *params_[i];
    const bool blob = d.DataType() == T::Blob;
    const std::size_t offset = d.Offset();
    const std::size_t size = blob ? 8 : d.PhysicalSize();
    // Checked before any byte is read: offset 10 with size 4 uses bytes 10 to 14, so the buffer
    // must hold at least 15.
    if (offset + 1 + size > params.Buffer.size() || size > 65535)
      RaiseExecError(*query_, "Invalid parameter descriptor for parameter " + std::to_string(i + 1));
    const uint8_t* v = params.Buffer.data() + offset;
    node.DataType = d.DataType();
    node.SubType = d.SubType();
    node.Scale = blob ? 0 : d.PhysicalDecimals();
    // Only a flag byte of exactly 1 means that a value is present; any other makes the parameter
    // null.
    node.IsNull = (v[0] ^ 1) != 0;
    if (!blob) {
      node.SetValueSize(static_cast<int64_t>(size));
      std::memcpy(node.Value.data(), v + 1, size);
      // The last byte is forced to zero whatever was sent, so a string field of size 21 carries at
      // most 20 characters.
      if (node.DataType == T::String && size > 0) node.Value[size - 1] = 0;
      if (node.IsNull) node.ClearValue();
      continue;
    }
    uint32_t length = 0, handle = 0;
    std::memcpy(&length, v + 1, 4);
    std::memcpy(&handle, v + 5, 4);
    if (node.IsNull) {
      node.SetValueSize(d.SubType() == T::SubTypeMemo ? 1 : 0);
      node.ClearValue();
      continue;
    }
    // The handle is an index into params.Blobs. The length may be less than that entry holds,
    // which cuts the value short, but never more.
    if (handle >= params.Blobs.size() || length > params.Blobs[handle].size())
      RaiseExecError(*query_, "Invalid BLOB value for parameter " + std::to_string(i + 1));
    const bool memo = d.SubType() == T::SubTypeMemo;
    // A memo gets one byte more than its data, for the terminator: 5 characters take 6 bytes. The
    // copy leaves that byte alone, so ClearValue has to come between sizing and copying.
    node.SetValueSize(static_cast<int64_t>(length) + (memo ? 1 : 0));
    node.ClearValue();
    std::memcpy(node.Value.data(), params.Blobs[handle].data(), length);
  }
}

TCursorBase* TQueryStatement::Execute(const TStatementParams& params, bool want_plan, std::string& plan_text) {
  if (remote_) return remote_->Execute(params, want_plan, plan_text);
  if (!query_)
    GetEngine().RaiseError(TARN_SQLEXEC, {.DatabaseName = database_->GetDisplayName(),
                                          .Detail = "The statement has not been prepared"});
  // Set before the run because PlanOf reads it to decide whether plan text is collected.
  WantPlan = want_plan;
  BindParameters(params);
  TDataCursor* result = nullptr;
  try {
    ExecuteQuery(*query_, result);
  } catch (...) {
    // A failed run still reports the rows affected and the plan text gathered so far before the
    // error goes on; ExecutionTime is updated only on success.
    RowsAffected = query_->RowsAffected;
    plan_text = WantPlan ? Plan.Joined() : std::string();
    throw;
  }
  ExecutionTime = query_->ExecutionTime;
  RowsAffected = query_->RowsAffected;
  plan_text = WantPlan ? Plan.Joined() : std::string();
  return result;
}

// Without a handler the answer is false, so the run goes on.
bool TQueryStatement::ReportQueryProgress(uint16_t percent) {
  bool abort = false;
  if (query_progress_.Code != nullptr) query_progress_.Code(query_progress_.Data, percent, abort);
  return abort;
}

void TQueryStatement::ReportProgress(uint16_t percent) {
  if (progress_.Code != nullptr) progress_.Code(progress_.Data, percent);
}

void TQueryStatement::ReportSteppedProgress(const std::string& step, uint16_t percent) {
  if (stepped_.Code != nullptr) stepped_.Code(stepped_.Data, step, percent);
}

void TQueryStatement::ReportLog(const std::string& message) {
  if (log_.Code != nullptr) log_.Code(log_.Data, message);
}

// Without a handler the answer is false, not to go on, and stop_asking stays as the caller set it.
bool TQueryStatement::ReportDataLost(uint8_t cause, const std::string& context, bool& stop_asking) {
  bool go_on = false;
  if (data_lost_.Code != nullptr) data_lost_.Code(data_lost_.Data, cause, context, go_on, stop_asking);
  return go_on;
}

// A local result may be shown on the first source table's own cursor instead of a result table, so
// the cursor to copy is chosen first. Statements other than SELECT, and cursors that are not open,
// raise an error.
void TQueryStatement::SaveResult(const std::string& database_name, const std::string& table_name, bool flag) {
  if (remote_) return remote_->SaveResult(database_name, table_name, flag);
  TDataCursor* cursor = nullptr;
  if (query_ && StatementType == TSqlStatementType::Select)
    cursor = query_->ResultOnSourceCursor && query_->FirstSourceTable() != nullptr ? query_->FirstSourceTable()->Cursor
                                                                                  : query_->ResultCursor;
  if (cursor == nullptr || !cursor->IsOpen())
    GetEngine().RaiseError(TARN_SQLEXEC, {.DatabaseName = database_->GetDisplayName(),
                                          .Detail = "The statement has no result set to save"});
  cursor->SetProgressHandler([this](int percent) { ReportProgress(static_cast<uint16_t>(percent)); });
  // The handler captures this statement, so it is taken off the cursor on every way out, a
  // throwing copy included.
  rtl::TScopeEnd unhook([cursor] { cursor->SetProgressHandler(nullptr); });
  cursor->CopyTable(database_name, table_name, true);
}

// A prepared SELECT takes the new limit without another prepare; other statements keep the -1 that
// CompletePrepare gave them.
void TQueryStatement::SetMaxRowCount(int32_t n) {
  if (n == MaxRowCount) return;
  MaxRowCount = n;
  if (query_ && StatementType == TSqlStatementType::Select) query_->MaxRowCount = n;
}

// Null tells the caller to write no plan, either because the query has no statement or because
// none was asked for.
TPlanText* PlanOf(TDataQuery& query) {
  TQueryStatement* s = query.GetStatement();
  return s != nullptr && s->WantPlan ? &s->Plan : nullptr;
}

TCursorBase* TQueryStatement::ResultCursor() const {
  if (remote_) return remote_->ResultCursor();
  return query_ ? query_->ResultCursor : nullptr;
}

}  // namespace tarn
