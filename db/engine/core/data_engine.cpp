/*
 * Runs the engine's life cycle and holds the state its other parts share: lock-region offsets, the
 * server object, the last error's context and the list of sessions. Activate fixes the limits and
 * makes the server, the Start and Stop calls then act on that server, and Deactivate takes down
 * both it and the open file tables. Errors pass through RaiseError, which gathers what the failing
 * thread recorded into one shared context and throws a copy. The error context, the session list
 * and the two file tables each have a lock of their own.
 */
#include "db/engine/core/data_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "db/engine/core/engine_error_exception.h"
#include "platform/os/os_error.h"
#include "platform/rtl/short_string.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {
namespace {

constexpr const char* kDefaultSignature = "MCSCDV_MJP";

}  // namespace

TDataEngine::TDataEngine() { SetEngineSignature(kDefaultSignature); }

// Deactivate comes first because it still needs file_tables_ to clear the files; the tables
// themselves go last, after the sessions have been freed.
TDataEngine::~TDataEngine() {
  Deactivate();
  FreeAllSessions();
  locales_.reset();
  file_tables_.reset();
}

void TDataEngine::SetEngineSignature(std::string_view signature) {
  engine_signature_ = rtl::ShortString(signature);
  // The digest is taken from the stored short string, not from the argument, so the two agree even
  // when the conversion cuts the text.
  engine_signature_digest_ = DigestString(engine_signature_);
}

// ---- Activation --------------------------------------------------------------

void TDataEngine::ComputeLimits() {
  if (Settings.LargeFileSupport) {
    max_table_file_size_ = 128000000000LL;
    max_table_records_ = 1000000000;
    lock_file_top_ = 0x7FFFFFFFFFFFFFFFLL;
    table_lock_top_ = 0x7FFFFFFFFFFFFFFFLL;
  } else {
    max_table_file_size_ = 4000000000LL;
    max_table_records_ = 200000000;
    lock_file_top_ = 0xFFFFFFFFLL;
    table_lock_top_ = 0xFFFFFFFFLL;
  }
  lock_list_size_ = 0xFFFF;
  lock_slot_count_ = 4096;
  table_read_region_size_ = 0xFFFF;
  table_write_region_size_ = 0xFFFF;
  all_tables_region_size_ = lock_slot_count_ * 0xFFFF;
  record_range_size_ = max_table_records_;
  // The lock regions are laid out downwards from the top of the offset range. Without large files
  // the list base is 4294967295 - 65535 = 4294901760, and the table read base lies 4096 lower, at
  // 4294897664.
  lock_list_base_ = lock_file_top_ - lock_list_size_;
  table_read_base_ = lock_list_base_ - lock_slot_count_;
  table_write_base_ = table_read_base_;
  all_tables_base_ = table_read_base_;
  // Record locks lie above any table data: without large files they start at 4294967295 -
  // 200000000 = 4094967295, past the 4000000000-byte file limit. Raising either limit must keep
  // that gap.
  record_range_base_ = table_lock_top_ - max_table_records_;
  semaphore_count_ = 1024;
}

void TDataEngine::Activate(std::string_view lock_file_name, const TServerSettings& server_settings) {
  // The random read-lock bytes of the lock file use the C generator.
  std::srand(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  lock_file_name_ = rtl::ShortString(lock_file_name);
  ComputeLimits();
  LoadCustomFunctions();
  server_settings_ = server_settings;
  // An existing server is kept when Activate runs again without a Deactivate between. The server
  // is made here but not started.
  if (IsServer && !server_ && server_factory_ != nullptr) {
    server_ = server_factory_(*this, server_settings_);
  }
  active_ = true;
}

void TDataEngine::Deactivate() {
  FreeCustomFunctions();
  // The server goes before the file tables are cleared. The two file locks are taken one after the
  // other, never nested, and file_tables_ itself stays for a later Activate.
  if (IsServer && server_) server_.reset();
  if (file_tables_) {
    {
      os::TCriticalSectionGuard guard(physical_files_lock_);
      ClearPhysicalFiles();
    }
    {
      os::TCriticalSectionGuard guard(memory_files_lock_);
      ClearMemoryFiles();
    }
  }
  active_ = false;
}

// This and the next three calls do nothing unless Activate has made a server.
void TDataEngine::StartAdminServer() {
  if (IsServer && server_) server_->StartAdminServer();
}

void TDataEngine::StartServer() {
  if (IsServer && server_) server_->StartServer();
}

void TDataEngine::StopAdminServer() {
  if (IsServer && server_) server_->StopAdminServer();
}

void TDataEngine::StopServer() {
  if (IsServer && server_) server_->StopServer();
}

void TDataEngine::SetFileTables(std::unique_ptr<TEngineFileTables> tables) {
  file_tables_ = std::move(tables);
}

// ---- Errors ------------------------------------------------------------------

void TDataEngine::RaiseError(TEngineErrorCode code, const TErrorValues& values) {
  // Built under the lock but thrown after it is released, so that handlers and unwinding never run
  // with error_lock_ held.
  std::optional<ETarnEngineError> error;
  {
    os::TCriticalSectionGuard guard(error_lock_);
    error_context_ = TEngineErrorContext{};
    error_context_.ErrorCode = code;
    // The failing operation recorded these on this thread; the raise reports
    // and clears them.
    os::TReportedErrors& reported = os::ReportedErrors();
    error_context_.OSErrorCode = reported.OSError;
    error_context_.SocketErrorCode = reported.SocketError;
    error_context_.RemoteName = rtl::ShortString(values.RemoteName);
    error_context_.UserName = rtl::ShortString(values.UserName);
    error_context_.DatabaseName = rtl::ShortString(values.DatabaseName);
    error_context_.TableName = rtl::ShortString(values.TableName);
    error_context_.FieldName = rtl::ShortString(values.FieldName);
    error_context_.IndexName = rtl::ShortString(values.IndexName);
    error_context_.Detail = rtl::ShortString(values.Detail);
    error_context_.ProcedureName = rtl::ShortString(values.ProcedureName);
    error_context_.EventName = rtl::ShortString(values.EventName);
    error_context_.Line = values.Line;
    error_context_.Column = values.Column;
    reported = {};
    // The exception copies the context while the lock still holds it.
    error.emplace(error_context_);
  }
  throw *error;
}

// The code is the caller's, but the names filled into the text come from the latest raise on any
// thread, which may belong to another error.
std::string TDataEngine::GetErrorMessage(TEngineErrorCode code) {
  os::TCriticalSectionGuard guard(error_lock_);
  return GetErrorMessageText(code, error_context_);
}

TEngineErrorContext TDataEngine::ErrorContext() {
  os::TCriticalSectionGuard guard(error_lock_);
  return error_context_;
}

TEngineErrorCode TDataEngine::GetExceptionErrorCode(const std::exception& error) const {
  if (const auto* engine_error = dynamic_cast<const ETarnEngineError*>(&error)) {
    return engine_error->ErrorCode();
  }
  return TARN_OSUNKNOWN;
}

// The code stays in the thread's record until the next RaiseError on that thread copies it into
// the context and clears it.
TEngineErrorCode TDataEngine::RecordOSError() {
  auto code = static_cast<TEngineErrorCode>(os::MapLastOSError());
  os::ReportedErrors().OSError = code;
  return code;
}

int32_t TDataEngine::LastOSError() const { return os::ReportedErrors().OSError; }
void TDataEngine::SetLastOSError(int32_t code) { os::ReportedErrors().OSError = code; }
int32_t TDataEngine::LastSocketError() const { return os::ReportedErrors().SocketError; }
void TDataEngine::SetLastSocketError(int32_t code) { os::ReportedErrors().SocketError = code; }

void RaiseEngineError(TEngineErrorCode code, const TErrorValues& values) {
  GetEngine().RaiseError(code, values);
}

// ---- Table files ---------------------------------------------------------------

TTableFileFactory& TDataEngine::TableFiles() {
  if (table_files_ == nullptr) {
    TErrorValues values{};
    values.Detail = "no table file support installed";
    // RaiseError always throws, so the null pointer is never dereferenced below.
    RaiseError(TARN_OSENODEV, values);
  }
  return *table_files_;
}

// ---- Sessions ----------------------------------------------------------------

TDataSession* TDataEngine::CreateSession() {
  if (session_handlers_.Create == nullptr) {
    throw rtl::Exception("The engine has no session support installed");
  }
  os::TCriticalSectionGuard guard(sessions_lock_);
  TDataSession* session = session_handlers_.Create(*this);
  // Covers a push_back that throws: the new session would otherwise be on no list and leak. The
  // guard was declared earlier, so this Free still runs under sessions_lock_.
  rtl::TScopeFail free([this, session] {
    if (session_handlers_.Free != nullptr) session_handlers_.Free(session);
  });
  sessions_.push_back(session);
  return session;
}

// A session leaves the list under the lock and is freed after it: freeing
// runs the session's attachments (components that take their own locks), and
// once off the list no other thread can reach the session.
void TDataEngine::FreeSession(TDataSession* session) {
  {
    os::TCriticalSectionGuard guard(sessions_lock_);
    auto it = std::find(sessions_.begin(), sessions_.end(), session);
    // Of two threads freeing the same session, just the one that finds it listed goes on to Free;
    // the other returns here.
    if (it == sessions_.end()) return;
    sessions_.erase(it);
  }
  if (session_handlers_.Free != nullptr) session_handlers_.Free(session);
}

// Looks at the list afresh each round and holds no lock during Free, so sessions added or removed
// meanwhile are accounted for.
void TDataEngine::FreeAllSessions() {
  for (;;) {
    TDataSession* session = nullptr;
    {
      os::TCriticalSectionGuard guard(sessions_lock_);
      if (sessions_.empty()) return;
      session = sessions_.back();
      sessions_.pop_back();
    }
    if (session_handlers_.Free != nullptr) session_handlers_.Free(session);
  }
}

std::size_t TDataEngine::SessionCount() {
  os::TCriticalSectionGuard guard(sessions_lock_);
  return sessions_.size();
}

// Returns a copy of the list, but the pointers in it are not kept alive: another thread may free a
// session once the lock is released.
std::vector<TDataSession*> TDataEngine::Sessions() {
  os::TCriticalSectionGuard guard(sessions_lock_);
  return sessions_;
}

TDataEngine& GetEngine() {
  // Made at the first call, which the language makes thread-safe, and destroyed at program exit,
  // when the destructor deactivates it.
  static TDataEngine engine;
  return engine;
}

}  // namespace tarn
