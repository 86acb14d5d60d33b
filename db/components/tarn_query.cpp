/*
 * Runs the query's SQL text, one statement or a script, through a single statement object at a
 * time. An edit of the text closes the result, drops the prepared statement and scans the first
 * statement again. Open arrives at ExecuteStatements through CreateCursor, while ExecSQL calls it
 * directly and then hands a SELECT's cursor to Open. Two scan states steer the run: saved_scan_
 * marks where the current statement begins and scan_ where the next one does. The hrPreparedQuery
 * hold keeps the database open for as long as a statement has to live between runs.
 */
#include "db/components/tarn_query.h"

#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_session.h"
#include "db/sql/sql_statement.h"
#include "platform/data/database_error.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_utils.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

constexpr const char* kNoStatement = "No SQL statement available";

// A plain function, because the statement takes a handler and an untyped pointer. The pointer must
// be the query that BindHandlers passed; with no event set, `abort` keeps its value.
void QueryProgress(void* data, uint16_t percent, bool& abort) {
  auto* query = static_cast<TTarnQuery*>(data);
  if (query->OnQueryProgress) query->OnQueryProgress(query, percent, abort);
}

}  // namespace

TTarnQuery::TTarnQuery(rtl::TComponent* owner)
    : TTarnDBDataSet(owner),
      params_(this),
      link_(std::make_unique<TTarnQueryDataLink>(*this)),
      provider_params_(std::make_unique<data::TParams>(nullptr)) {}

// Closing can throw, and an exception that leaves a destructor ends the program, so it is
// swallowed here.
TTarnQuery::~TTarnQuery() {
  Destroying();
  try {
    Disconnect();
  } catch (...) {
    // Destruction goes on; the base lets the database go in any case.
  }
  link_->SetDataSource(nullptr);
}

std::string TTarnQuery::EngineVersion() const { return kTarnEngineVersion; }

// ---- Binding -----------------------------------------------------------------------------

void TTarnQuery::BeforeBindingChange() {
  // The statement goes before the hold, since it lives on the database that the hold keeps open.
  Unprepare();
  SetDatabaseHold(THoldReason::hrPreparedQuery, false);
}

// ---- SQL text ----------------------------------------------------------------------------

void TTarnQuery::SetSQL(const std::string& text) {
  // The new text passes through a string list too, so both sides are compared in the same line
  // form. Equal text returns early and keeps the open result, the prepared statement and the
  // parameters.
  rtl::TStringList next;
  next.SetText(text);
  if (next.Text() == sql_.Text() && next.Count() == sql_.Count()) return;
  Disconnect();
  sql_.SetText(text);
  QueryChanged();
}

void TTarnQuery::AddSQL(const std::string& line) {
  Disconnect();
  sql_.Add(line);
  QueryChanged();
}

void TTarnQuery::ClearSQL() {
  if (sql_.Count() == 0) return;
  Disconnect();
  sql_.Clear();
  QueryChanged();
}

void TTarnQuery::QueryChanged() {
  scan_ = TScriptScanState{};
  // While the component is loading, the text is only scanned: nothing is closed, Params are not
  // rebuilt and no event is sent.
  if (HasState(rtl::csLoading)) {
    ScanStatement(false);
    return;
  }
  Disconnect();
  ScanStatement(Rebuilding());
  DataEvent(data::dePropertyChange, 0);
}

void TTarnQuery::ScanStatement(bool rebuild) {
  // Must be copied before ParseSQL moves scan_ past the statement. Prepare takes the line and
  // column from the copy, and a retry returns to it.
  saved_scan_ = scan_;
  const std::string text = sql_.Text();
  if (!rebuild) {
    statement_text_ = params_.ParseSQL(text, scan_, false);
    return;
  }
  // The new set is built aside so that old values can be carried over by name. Going from :a and
  // :b to :b and :c keeps the value of b, drops a and adds c.
  TTarnParams fresh(this);
  statement_text_ = fresh.ParseSQL(text, scan_, true);
  fresh.AssignValues(params_);
  params_.Assign(&fresh);
}

void TTarnQuery::SetMaxRowCount(int32_t value) {
  if (value == max_row_count_) return;
  max_row_count_ = value;
  if (statement_) statement_->SetMaxRowCount(value);
}

void TTarnQuery::SetReadOnly(bool value) {
  if (value == read_only_) return;
  // Comes after the comparison, so setting the same value on an open query is no error.
  CheckInactive();
  read_only_ = value;
}

// ---- Preparing ---------------------------------------------------------------------------

void TTarnQuery::Prepare() {
  CheckInactive();
  if (statement_) return;
  if (rtl::Trim(statement_text_).empty()) data::DatabaseError(kNoStatement);
  // Kept in a local until it is prepared. If preparing throws, statement_ stays null and
  // Prepared() stays false.
  auto statement = std::make_unique<TQueryStatement>(Database()->OpenDirectory());
  statement->RequestLive = request_live_;
  statement->SetMaxRowCount(max_row_count_);
  statement->Prepare(statement_text_, saved_scan_.StatementLine, saved_scan_.StatementColumn);
  statement_ = std::move(statement);
  statement_position_ = saved_scan_.Position;
}

void TTarnQuery::Unprepare() { statement_.reset(); }

void TTarnQuery::SetPrepared(bool value) {
  CheckInactive();
  if (value) {
    // The hold is taken first because Prepare needs the open database. On failure only a hold
    // taken by this call is given back.
    const bool was_held = SetDatabaseHold(THoldReason::hrPreparedQuery, true);
    {
      rtl::TScopeFail release([this, was_held] { if (!was_held) SetDatabaseHold(THoldReason::hrPreparedQuery, false); });
      Prepare();
    }
  } else {
    Unprepare();
    SetDatabaseHold(THoldReason::hrPreparedQuery, false);
  }
}

void TTarnQuery::DatabaseDisconnecting() {
  // A statement kept between runs lives on the database being closed: the
  // query is unprepared, and the next run opens the database again.
  if (Active() || !HoldsReason(THoldReason::hrPreparedQuery)) return;
  Unprepare();
  ReleaseHoldOfClosingDatabase(THoldReason::hrPreparedQuery);
}

void TTarnQuery::Disconnect() {
  Close();
  Unprepare();
  SetDatabaseHold(THoldReason::hrPreparedQuery, false);
}

// ---- Running -----------------------------------------------------------------------------

void TTarnQuery::BindHandlers(bool& transaction_started) {
  using enum TSqlStatementType;
  const TSqlStatementType type = statement_->StatementType;
  if (IsRowStatement(type)) {
    statement_->SetQueryProgressHandler(this, &QueryProgress);
    if (params_.Count() > 0 && OnGetParams) OnGetParams(this);
    // Runs after OnGetParams, so parameters that the handler leaves bound keep their values and
    // only the others are filled from the master.
    if (DataSource() != nullptr) SetParamsFromMaster();
  } else if (type != StartTransaction && type != Rollback && type != Commit) {
    statement_events_.Bind(*statement_, *this, Events);
  } else if (type == StartTransaction) {
    transaction_started = true;
  } else if (type == Rollback || type == Commit) {
    transaction_started = false;
  }
}

// Clears every kind of handler, whichever branch set it, because a kept statement outlives the
// run. The statement is null when preparing failed.
void TTarnQuery::UnbindHandlers() {
  if (!statement_) return;
  statement_->SetQueryProgressHandler(nullptr, nullptr);
  statement_->SetProgressHandler(nullptr, nullptr);
  statement_->SetSteppedProgressHandler(nullptr, nullptr);
  statement_->SetDataLostHandler(nullptr, nullptr);
  statement_->SetLogHandler(nullptr, nullptr);
}

void TTarnQuery::RollbackScriptTransaction(bool transaction_started) {
  if (transaction_started && Database() && Database()->InTransaction()) Database()->Rollback();
}

TCursorBase* TTarnQuery::ExecuteStatements() {
  rows_affected_ = 0;
  execution_time_ = 0;
  const std::string text = sql_.Text();
  const int last = static_cast<int>(text.size());
  bool script = false;
  bool transaction_started = false;
  TCursorBase* result = nullptr;
  // A statement kept from the last run of a script is not the first one.
  if (statement_ && statement_position_ != saved_scan_.Position) Unprepare();
  // Runs on each way out, exceptions included, and brings the text and Params back to the first
  // statement. statement_ may still be a later one, which is why the next run compares positions
  // before it reuses it.
  rtl::TScopeEnd rescan([&] {
    if (script) {
      scan_ = TScriptScanState{};
      ScanStatement(Rebuilding());
    }
  });
  for (;;) {
    try {
      try {
        Prepare();
      } catch (...) {
        if (scan_.Position < last) script = true;
        throw;
      }
      if (scan_.Position < last) script = true;
      BindHandlers(transaction_started);
      if (BeforeExecute) BeforeExecute(this);
      plan_.clear();
      TStatementParams block;
      params_.BuildEngineParams(block);
      std::string plan;
      result = statement_->Execute(block, false, plan);
      // Execute throws on failure, so a failed statement adds nothing to either sum.
      rows_affected_ += statement_->RowsAffected;
      execution_time_ += statement_->ExecutionTime;
      plan_ = plan;
      UnbindHandlers();
    } catch (const std::exception& e) {
      UnbindHandlers();
      result = nullptr;
      // A handler that leaves the action alone thereby chooses to go on with the next statement.
      TAbortAction action = TAbortAction::aaContinue;
      if (!OnQueryError || HasState(rtl::csDesigning)) {
        RollbackScriptTransaction(transaction_started);
        throw;
      }
      OnQueryError(this, e, action);
      if (action == TAbortAction::aaAbort) {
        RollbackScriptTransaction(transaction_started);
        rtl::Abort();
      }
      // Puts the scan back to the start of the failed statement, so the steps below read and
      // prepare that one again instead of the next. AfterExecute is called on this path too.
      if (action == TAbortAction::aaRetry) scan_ = saved_scan_;
    }
    if (AfterExecute) AfterExecute(this);
    if (scan_.Position >= last) break;
    ScanStatement(Rebuilding());
    // Blank text after the last ";" is not a statement. Leaving before Unprepare keeps the last
    // real statement, whose type ExecSQL checks afterwards.
    if (rtl::Trim(statement_text_).empty()) break;
    Unprepare();
  }
  if (result && result->ReadOnly) read_only_ = true;
  return result;
}

void TTarnQuery::ExecSQL() {
  CheckInactive();
  const bool was_held = SetDatabaseHold(THoldReason::hrPreparedQuery, true);
  // An open result keeps the database through the cursor's own hold.
  rtl::TScopeEnd release([this, was_held] {
    if (!was_held) SetDatabaseHold(THoldReason::hrPreparedQuery, false);
  });
  if (sql_.Count() == 0) data::DatabaseError(kNoStatement);
  TCursorBase* result = ExecuteStatements();
  if (statement_ && statement_->StatementType == TSqlStatementType::Select && result) {
    // While this is set, CreateCursor returns the cursor just made; otherwise Open would run the
    // SQL a second time. The scope end clears it even if Open throws.
    handing_over_ = true;
    handed_cursor_ = result;
    rtl::TScopeEnd handed([this] { handing_over_ = false; });
    Open();
  }
}

TCursorBase* TTarnQuery::CreateCursor() {
  if (handing_over_) return handed_cursor_;
  if (sql_.Count() == 0) data::DatabaseError(kNoStatement);
  return ExecuteStatements();
}

}  // namespace tarn
