// TTarnQuery: the dataset component that runs SQL against a database.
//
// SQL may hold one statement or a script of statements separated by ";";
// parameters are written as a colon and a name and take their values from
// Params (rebuilt from the text's first statement when SQL changes and
// ParamCheck is on).  ExecSQL runs the text statement by statement through the
// SQL engine's statement object; Open runs it and shows the result set of its
// last statement.  RowsAffected and ExecutionTime are summed over the run.  A
// failing statement goes to OnQueryError, whose action retries it, goes on
// with the next one or aborts the run silently; without a handler the error
// ends the run.  Either way a transaction that the script itself started is
// rolled back when the error ends the run.  After a script Params describe its
// first statement again.
//
// The query opens its database by name through its session (SessionName,
// DatabaseName) while it runs or shows a result, and lets it go afterwards.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "db/components/query_params.h"
#include "db/components/query_statement_events.h"
#include "db/components/script_scan.h"
#include "db/components/tarn_db_dataset.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"
#include "platform/rtl/strings.h"

namespace tarn {

class TQueryStatement;
class TTarnDatabase;
class TTarnQuery;

// The link a query follows to its master's fields for the parameters.
class TTarnQueryDataLink : public data::TDetailDataLink {
 public:
  explicit TTarnQueryDataLink(TTarnQuery& query) : query_(query) {}
  data::TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(data::TField* field) override;
  void CheckBrowseMode() override;

 private:
  TTarnQuery& query_;
};

enum class TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };

class TTarnQuery : public TTarnDBDataSet {
 public:
  using TQueryNotifyEvent = std::function<void(TTarnQuery* sender)>;
  using TAbortErrorEvent =
      std::function<void(TTarnQuery* sender, const std::exception& error, TAbortAction& action)>;
  using TAbortProgressEvent = std::function<void(TTarnQuery* sender, uint16_t percent, bool& abort)>;

  explicit TTarnQuery(rtl::TComponent* owner);
  ~TTarnQuery() override;
  std::string ClassName() const override { return "TTarnQuery"; }
  std::string EngineVersion() const;

  // ---- SQL and parameters ---------------------------------------------------------
  std::string SQLText() const { return sql_.Text(); }
  // Replaces the lines (nothing happens when the text is the same).
  void SetSQL(const std::string& text);
  void AddSQL(const std::string& line);
  void ClearSQL();
  int SQLLineCount() const { return sql_.Count(); }
  TTarnParams& Params() { return params_; }
  // Copies the values of same-named parameters.
  void SetParams(const TTarnParams& params) { params_.AssignValues(params); }
  TTarnParam* ParamByName(std::string_view name) { return params_.ParamByName(name); }
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool value) { request_live_ = value; }
  int32_t MaxRowCount() const { return max_row_count_; }
  void SetMaxRowCount(int32_t value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);

  // ---- Master source (tarn_query_links.cpp) -------------------------------------------
  // Parameters not bound take the values of the master's fields of their name
  // before each run; the query runs again when the master moves.
  data::TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(data::TDataSource* source);
  data::TDataSource* GetDataSource() const override { return DataSource(); }
  void GetDetailLinkFields(std::vector<data::TField*>& master, std::vector<data::TField*>& detail) override;
  // Closes and opens the query again when the master is active and not
  // entering a key.
  void RefreshFromMaster();

  // ---- Import, export and streams of the open result ------------------------------
  std::int32_t ImportTable(const TTextTransferParams& params);
  std::int32_t ExportTable(const TTextTransferParams& params);
  void LoadFromStream(rtl::TStream& stream);
  void SaveToStream(rtl::TStream& stream);

  // ---- Provider support --------------------------------------------------------------
  data::TParams& PSGetParams();
  void PSSetParams(const data::TParams& params);
  void PSExecute() { ExecSQL(); }
  void PSSetCommandText(const std::string& text);
  std::string PSGetTableName() const;
  std::unique_ptr<data::TIndexDef> PSGetDefaultOrder() const;

  // ---- Running ------------------------------------------------------------------
  void ExecSQL();
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }
  const std::string& Plan() const { return plan_; }
  // The statement being run or shown (nullptr when unprepared).
  TQueryStatement* Statement() const { return statement_.get(); }
  // Preparing ahead of the runs holds the database (hold reason 1), so the
  // statement outlives Close: each later Open or ExecSQL runs it again with
  // the parameters' new values instead of preparing it anew.  Unpreparing
  // frees it and lets the database go.  Both need a closed dataset; nothing
  // happens when the query is already in the asked state.
  bool Prepared() const { return statement_ != nullptr; }
  void SetPrepared(bool value);

  TAbortProgressEvent OnQueryProgress;
  TQueryNotifyEvent OnGetParams;
  TQueryNotifyEvent BeforeExecute;
  TQueryNotifyEvent AfterExecute;
  TAbortErrorEvent OnQueryError;

 protected:
  TCursorBase* CreateCursor() override;
  bool IsSqlResultCursor() const override { return true; }
  bool GetCanModify() override { return TTarnDBDataSet::GetCanModify() && !read_only_; }
  void BeforeBindingChange() override;
  void DatabaseReleasing() override { Unprepare(); }
  void DatabaseDisconnecting() override;

 private:
  TStatementEvents statement_events_;
  void QueryChanged();
  // Scans the statement at the scan position; rebuilds Params when asked.
  void ScanStatement(bool rebuild);
  bool Rebuilding() const { return param_check_ || HasState(rtl::csDesigning); }
  void Prepare();
  void Unprepare();
  void Disconnect() override;
  TCursorBase* ExecuteStatements();
  void BindHandlers(bool& transaction_started);
  void UnbindHandlers();
  void RollbackScriptTransaction(bool transaction_started);
  void SetParamsFromMaster();
  // Runs work with BLOB operations on the result cursor (the query's cursor
  // has none of its own).
  template <typename Work>
  void WithResultBlobs(Work&& work);

  rtl::TStringList sql_;
  TTarnParams params_;
  bool param_check_ = true;
  bool request_live_ = false;
  int32_t max_row_count_ = -1;
  bool read_only_ = false;
  std::unique_ptr<TQueryStatement> statement_;
  // Where the prepared statement begins in the SQL text (a run starts over
  // from the first statement).
  int32_t statement_position_ = 0;
  std::string statement_text_;
  TScriptScanState scan_;
  TScriptScanState saved_scan_;
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;
  std::string plan_;
  bool handing_over_ = false;
  TCursorBase* handed_cursor_ = nullptr;
  std::unique_ptr<TTarnQueryDataLink> link_;
  std::unique_ptr<data::TParams> provider_params_;
};

}  // namespace tarn
