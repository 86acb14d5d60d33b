/*
 * Keeps a database open for a dataset while a 16-bit mask has at least one bit set. Opening a
 * cursor, starting a provider transaction or running a statement sets a bit; the first one finds
 * the session and database by name, opens it and enters the dataset on its lists. The last bit
 * goes by an ordinary release, by the database closing or by destruction, and each way ends in
 * LetGoOfDatabase.
 */
#include "db/components/tarn_db_dataset.h"

#include <memory>

#include "db/components/component_globals.h"
#include "db/components/query_params.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "db/engine/text/file_name_routines.h"
#include "platform/data/database_error.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {
constexpr std::uint16_t Bit(THoldReason reason) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(reason));
}
}  // namespace

TTarnDBDataSet::~TTarnDBDataSet() {
  try {
    Close();
  } catch (...) {
    // Destruction goes on; every hold is let go below.
  }
  // Reasons other than the cursor, such as a prepared query, can outlast Close. The mask is
  // dropped whole, without a call to DatabaseReleasing.
  if (holds_ != 0) {
    holds_ = 0;
    LetGoOfDatabase(true);
  }
}

void TTarnDBDataSet::SetDatabaseName(const std::string& value) {
  if (HasState(rtl::csReading) || HasState(rtl::csLoading)) {
    database_name_ = value;
    return;
  }
  // Converted before the comparison, so a name that differs only in its slashes counts as
  // unchanged, even on an open dataset.
  const std::string name = ForwardSlashesToBackslashes(value.substr(0, 255));
  if (name == database_name_) return;
  CheckInactive();
  // An override may release its own hold here, so the test for a held database has to come after
  // it.
  BeforeBindingChange();
  if (database_ != nullptr) data::DatabaseError("Cannot perform this operation on an open database");
  database_name_ = name;
  DataEvent(data::dePropertyChange);
}

void TTarnDBDataSet::SetSessionName(const std::string& value) {
  if (HasState(rtl::csReading) || HasState(rtl::csLoading)) {
    session_name_ = value;
    return;
  }
  if (value == session_name_) return;
  CheckInactive();
  BeforeBindingChange();
  session_name_ = value;
  DataEvent(data::dePropertyChange);
}

bool TTarnDBDataSet::HoldsReason(THoldReason reason) const { return (holds_ & Bit(reason)) != 0; }

// Reasons are flags, not counts: taking one twice and releasing it once lets it go. A nested user
// must look at the answer, as THold does, and release only what it took.
bool TTarnDBDataSet::SetDatabaseHold(THoldReason reason, bool on) {
  if (static_cast<unsigned>(reason) > 15) return false;
  const bool was_held = HoldsReason(reason);
  if (on && !was_held) {
    if (holds_ == 0) {
      RebindDatabase();
      database_ = OpenDatabase();
      database_->RegisterClient(this, [this](bool connecting) {
        if (!connecting) DatabaseDisconnecting();
      });
      // Closing the database closes its open datasets first.
      database_->RegisterDataSet(this);
    }
    // Set last, so that a failed open leaves the mask as it was.
    holds_ = static_cast<std::uint16_t>(holds_ | Bit(reason));
  } else if (!on && was_held) {
    holds_ = static_cast<std::uint16_t>(holds_ & ~Bit(reason));
    if (holds_ == 0) {
      DatabaseReleasing();
      LetGoOfDatabase(true);
    }
  }
  return was_held;
}

void TTarnDBDataSet::ReleaseHoldOfClosingDatabase(THoldReason reason) {
  if (!HoldsReason(reason)) return;
  holds_ = static_cast<std::uint16_t>(holds_ & ~Bit(reason));
  if (holds_ != 0) return;
  DatabaseReleasing();
  LetGoOfDatabase(false);
}

void TTarnDBDataSet::LetGoOfDatabase(bool close_it) {
  TTarnDatabase* database = database_;
  // Cleared first, so a call that comes back in while the database is closing finds nothing to do.
  database_ = nullptr;
  if (database == nullptr) return;
  database->UnRegisterDataSet(this);
  database->UnRegisterClient(this);
  if (close_it && database->Session() != nullptr) database->Session()->CloseDatabase(database);
}

bool TTarnDBDataSet::LeadsBackTo(data::TDataSource* source, const data::TDataSet* dataset) {
  // With source on B, B's source on C and C's on A, the walk for A answers true at the third step.
  // A source still left after 1000 steps is taken as a circle that misses dataset, and answers
  // true as well.
  for (int steps = 0; source != nullptr && steps < 1000; ++steps) {
    data::TDataSet* next = source->DataSet();
    if (next == nullptr) return false;
    if (next == dataset) return true;
    source = next->GetDataSource();
  }
  return source != nullptr;
}

void TTarnDBDataSet::RebindDatabase() {
  if (session_name_.empty() || database_name_.empty()) return;
  TTarnEngine* engine = GetEngineComponent();
  TTarnSession* session = engine != nullptr ? engine->FindSession(session_name_) : nullptr;
  // Moving the component ahead of OpenDatabase lets the named session find it there; one that
  // session already has is left alone.
  if (session == nullptr || session->FindDatabase(database_name_) != nullptr) return;
  TTarnSession* fallback = GetDefaultSession();
  TTarnDatabase* database = fallback != nullptr ? fallback->FindDatabase(database_name_) : nullptr;
  if (database != nullptr) database->BindNamedSession();
}

TTarnDatabase* TTarnDBDataSet::OpenDatabase() {
  TTarnSession* session = GetEngineComponent()->GetSession(session_name_);
  return session->OpenDatabase(database_name_);
}

void TTarnDBDataSet::OpenCursor(bool info_query) {
  SetDatabaseHold(THoldReason::hrCursor, true);
  // A cursor that never opened is not closed by the framework.
  rtl::TScopeFail release([this] {
    // If the throw comes after the cursor opened, the hold stays for CloseCursor to release.
    if (!IsCursorOpen()) SetDatabaseHold(THoldReason::hrCursor, false);
  });
  TTarnDataSet::OpenCursor(info_query);
}

void TTarnDBDataSet::CloseCursor() {
  rtl::TScopeEnd release([this] { SetDatabaseHold(THoldReason::hrCursor, false); });
  TTarnDataSet::CloseCursor();
}

// ---- Provider support ------------------------------------------------------------------

bool TTarnDBDataSet::PSInTransaction() const {
  // Looks the database up by name instead of using database_, so it can answer while the dataset
  // holds nothing.
  TTarnSession* session = GetEngineComponent()->GetSession(session_name_);
  TTarnDatabase* database = session->FindDatabase(database_name_);
  return database != nullptr && database->InTransaction();
}

void TTarnDBDataSet::PSStartTransaction() {
  SetDatabaseHold(THoldReason::hrProvider, true);
  rtl::TScopeFail release([this] { SetDatabaseHold(THoldReason::hrProvider, false); });
  database_->StartTransaction();
}

void TTarnDBDataSet::PSEndTransaction(bool commit) {
  rtl::TScopeEnd release([this] { SetDatabaseHold(THoldReason::hrProvider, false); });
  if (database_ == nullptr) return;
  if (commit) database_->Commit();
  else database_->Rollback();
}

int TTarnDBDataSet::PSExecuteStatement(const std::string& sql, const TTarnParams* params,
                                       TTarnQuery** result_set) {
  // Inside a provider transaction the reason is already held, so the end of this scope leaves it
  // in place.
  THold hold(*this, THoldReason::hrProvider);
  TTarnQuery* query = nullptr;
  if (result_set != nullptr) {
    // Made without an owner and handed out before Execute runs, so the caller has the pointer even
    // when Execute raises.
    query = new TTarnQuery(nullptr);
    *result_set = query;
  }
  if (params == nullptr || params->Count() <= 0) return database_->Execute(sql, nullptr, query);
  TTarnParams copy(nullptr);
  copy.Assign(params);
  return database_->Execute(sql, &copy, query);
}

}  // namespace tarn
