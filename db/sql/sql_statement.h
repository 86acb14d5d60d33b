// TQueryStatement: one SQL statement of one open database (local sessions).
//
// Prepare parses the text of one statement (parameters written "?") and
// checks it: the source tables are opened and a SELECT's result is decided
// live or canned.  Execute binds the parameter values, runs the statement and
// returns a SELECT's result cursor (owned by the statement; the source
// table's own cursor for a live result).  A run binds the values it is given
// to the first parameters; the others keep the values of the last run that
// gave them (NULL before any).  The plan lines are never cleared: a run that
// asks for its plan gets the lines of every earlier run that asked for one,
// followed by its own.
//
// Parameter values travel as one record image: each parameter's descriptor
// gives its type and its offset in the buffer, where its has-value byte and
// value sit; a BLOB value is a 4-byte length and a 4-byte handle that indexes
// the BLOB list of the parameters.  Descriptors that reach outside the buffer,
// unknown BLOB handles and lengths beyond their BLOB are refused with 11950.
//
// A statement of a remote session runs on the server (sql_statement_remote.h):
// Prepare, Execute and ResultCursor hand over to its remote form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/database_objects.h"
#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_parser.h"
#include "db/expr/exp_verifier.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_plan.h"

namespace tarn {

class TCursorBase;
class TDataDirectory;
class TRemoteStatement;

struct TStatementParams {
  std::vector<TFieldDescriptor> Descriptors;
  std::vector<uint8_t> Buffer;
  std::vector<std::string> Blobs;
};

inline constexpr std::size_t kMaxStatementParams = 1024;

class TQueryStatement : public TDatabaseStatement, public TExpParserOwner {
 public:
  using TQueryProgressHandler = void (*)(void* data, uint16_t percent, bool& abort);
  using TProgressHandler = void (*)(void* data, uint16_t percent);
  using TSteppedProgressHandler = void (*)(void* data, const std::string& step, uint16_t percent);
  using TDataLostHandler = void (*)(void* data, uint8_t cause, const std::string& context, bool& go_on,
                                    bool& stop_asking);
  using TLogHandler = void (*)(void* data, const std::string& message);

  explicit TQueryStatement(TDataDirectory* database);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  void Prepare(std::string_view text, int32_t line = 1, int32_t column = 1);
  // Prepare in two halves around the parse: a new, empty query over the text
  // (the tokenizer on its first token), then the checks of the parsed query.
  TDataQuery& BeginPrepare(std::string_view text, int32_t line = 1, int32_t column = 1);
  void CompletePrepare();
  // Returns a SELECT's result cursor, nullptr for every other statement.
  TCursorBase* Execute(const TStatementParams& params, bool want_plan, std::string& plan_text);
  TCursorBase* Execute(const TStatementParams& params = {}) {
    std::string ignored;
    return Execute(params, false, ignored);
  }

  // Writes the result set of the last SELECT as table table_name of the
  // database database_name (empty: the statement's own; "Memory"; or a
  // directory), index definitions included, reporting through slot 2.  flag:
  // the caller has a progress handler (a remote statement asks the server to
  // report).  Without a SELECT result 11950.
  void SaveResult(const std::string& database_name, const std::string& table_name, bool flag);

  void SetQueryProgressHandler(void* data, TQueryProgressHandler handler) { query_progress_ = {data, handler}; }
  void SetProgressHandler(void* data, TProgressHandler handler) { progress_ = {data, handler}; }
  void SetSteppedProgressHandler(void* data, TSteppedProgressHandler handler) { stepped_ = {data, handler}; }
  void SetDataLostHandler(void* data, TDataLostHandler handler) { data_lost_ = {data, handler}; }
  void SetLogHandler(void* data, TLogHandler handler) { log_ = {data, handler}; }
  // Slot 1; true when the handler asked to abort.
  bool ReportQueryProgress(uint16_t percent);
  void ReportProgress(uint16_t percent);
  void ReportSteppedProgress(const std::string& step, uint16_t percent);
  void ReportLog(const std::string& message);
  bool ReportDataLost(uint8_t cause, const std::string& context, bool& stop_asking);
  bool HasDataLostHandler() const { return data_lost_.Code != nullptr; }

  void SetMaxRowCount(int32_t n);
  TCursorBase* ResultCursor() const;
  TDataQuery* Query() const { return query_.get(); }
  TDataDirectory* Database() const { return database_; }
  // The statement's id in the engine's handle registry (owned by its session).
  THandle<TDatabaseStatement> Handle() const { return handle_.Handle(); }
  const std::string& Text() const { return text_; }
  std::size_t ParamCount() const { return remote_ ? remote_param_count_ : params_.size(); }
  TRemoteStatement* Remote() const { return remote_.get(); }

  // TExpParserOwner
  void AddParameter(TExpToken& node) override { params_.push_back(&node); }
  TExpQuery* ParseSubQuery(TExpressionParser& parser, std::string& statement_text) override;

  TSqlStatementType StatementType = TSqlStatementType::None;
  double ExecutionTime = 0;
  bool RequestLive = false;
  int32_t MaxRowCount = -1;
  bool LiveResult = false;
  bool ResultOnSourceCursor = false;
  bool AllColumns = false;
  std::string TargetTableName;
  int32_t RowsAffected = 0;
  bool WantPlan = false;
  TPlanText Plan;

 private:
  friend class TRemoteStatement;
  template <typename Fn>
  struct TSlot {
    void* Data = nullptr;
    Fn Code = nullptr;
  };
  void BindParameters(const TStatementParams& params);
  void ReleaseQuery();

  TDataDirectory* database_;
  THandleRegistration<TDatabaseStatement> handle_;
  TExpressionParser parser_;
  TExpressionVerifier verifier_;
  std::unique_ptr<TDataQuery> query_;
  std::vector<TExpToken*> params_;
  std::string text_;
  TSlot<TQueryProgressHandler> query_progress_;
  TSlot<TProgressHandler> progress_;
  TSlot<TSteppedProgressHandler> stepped_;
  TSlot<TDataLostHandler> data_lost_;
  TSlot<TLogHandler> log_;
  std::size_t remote_param_count_ = 0;
  std::unique_ptr<TRemoteStatement> remote_;
};

// The plan of the query's statement when the caller asked for one, else nullptr.
TPlanText* PlanOf(TDataQuery& query);

}  // namespace tarn
