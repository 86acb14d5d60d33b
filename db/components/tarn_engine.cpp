/*
 * Manages the process's one engine component and stands between its properties and the core
 * engine. Shared settings are pushed to the core engine as they are set, while server settings and
 * the lock file name wait in settings_ until SetActive(true) hands them over. Handlers take effect
 * through HooksChanged. Two locks are in play: the instance lock spans making and tearing down the
 * component, and registry_lock_ spans session work, including the sessions' own code run by
 * DeactivateAllSessions and FreeAllSessions.
 */
#include "db/components/tarn_engine.h"

#include "db/components/record_dataset.h"

#include <algorithm>
#include <mutex>

#include "db/components/component_globals.h"
#include "db/components/custom_functions.h"
#include "db/components/tarn_session.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/table/table_file_factory.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"
#include "platform/rtl/short_string.h"

namespace tarn {

namespace {

TTarnEngine* g_instance = nullptr;
// Stays between 0 and 2: a third acquire raises before counting, and a surplus release returns
// early.
int g_references = 0;

// Guards the shared instance and its reference count.
std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// ---- Instance ------------------------------------------------------------------------

TTarnEngine* TTarnEngine::AcquireInstance() {
  std::lock_guard<std::mutex> guard(InstanceLock());
  if (g_instance) {
    if (g_references == 2) data::DatabaseError("An engine component already exists");
    if (g_instance->HasState(rtl::csDesigning)) {
      // The order matters: ApplyDefaults has no check for an active engine, so the engine has to
      // be stopped first.
      g_instance->SetActive(false);
      g_instance->ApplyDefaults();
    }
  } else {
    g_instance = new TTarnEngine();
  }
  // Counted only once the constructor has returned, so a throw from it leaves no instance and no
  // reference.
  ++g_references;
  return g_instance;
}

void TTarnEngine::ReleaseInstance() {
  // A std::mutex must not be taken twice by one thread, so nothing run from here on, such as an
  // OnShutdown handler or a session being freed, may call AcquireInstance or ReleaseInstance.
  std::lock_guard<std::mutex> guard(InstanceLock());
  if (!g_instance || g_references <= 0) return;
  if (--g_references > 0) return;
  TTarnEngine* engine = g_instance;
  engine->SetActive(false);
  // g_instance is still set here, so Instance() keeps answering while the sessions go.
  engine->FreeAllSessions();
  engine->ApplyDefaults();
  g_instance = nullptr;
  delete engine;
}

TTarnEngine* TTarnEngine::Instance() { return g_instance; }
int TTarnEngine::ReferenceCount() { return g_references; }

TTarnEngine::TTarnEngine()
    : rtl::TComponent(nullptr), engine_(GetEngine()), functions_(std::make_unique<TTarnFunctions>(this)) {
  engine_.LoadLocales();
  InstallLocalSessions(engine_);
  InstallStandardTableFiles(engine_);
  // Clears functions_, which the initializer list has already made, and leaves every hooked
  // handler empty before the hooks go in.
  ApplyDefaults();
  core_hooks_ = MakeComponentHooks(*this);
  engine_.InstallHooks(*core_hooks_);
}

// Runs in the destructor body, before the members are destroyed, so the hooks come off the core
// engine while core_hooks_ still exists.
TTarnEngine::~TTarnEngine() { engine_.RemoveHooks(*core_hooks_); }

// ---- Activity ------------------------------------------------------------------------

bool TTarnEngine::Active() const { return engine_.Active(); }

void TTarnEngine::SetActive(bool value) {
  if (HasState(rtl::csLoading)) {
    streamed_active_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    // Runs before the settings are read and while the engine is inactive, so the handler can still
    // change a port or a file name for this activation.
    if (OnStartup) OnStartup(this);
    TServerSettings server;
    server.ServerName = rtl::ShortString(settings_.ServerName);
    server.ServerDescription = rtl::ShortString(settings_.ServerDescription);
    server.MainAddress = rtl::ShortString(settings_.ServerMainAddress);
    server.MainPort = settings_.ServerMainPort;
    server.MainThreadCacheSize = settings_.ServerMainThreadCacheSize;
    server.AdminAddress = rtl::ShortString(settings_.ServerAdminAddress);
    server.AdminPort = settings_.ServerAdminPort;
    server.AdminThreadCacheSize = settings_.ServerAdminThreadCacheSize;
    server.EncryptedOnly = settings_.ServerEncryptedOnly;
    server.EncryptionPassword = rtl::ShortString(settings_.ServerEncryptionPassword);
    server.ConfigFileName = rtl::ShortString(settings_.ServerConfigFileName);
    server.ConfigPassword = rtl::ShortString(settings_.ServerConfigPassword);
    engine_.Activate(rtl::ShortString(settings_.LockFileName), server);
    engine_.StartAdminServer();
    engine_.StartServer();
  } else {
    // Sessions go while the core engine still runs; OnShutdown comes after it has stopped and is
    // skipped if either step raises.
    DeactivateAllSessions();
    engine_.Deactivate();
    if (OnShutdown) OnShutdown(this);
  }
}

void TTarnEngine::Loaded() {
  rtl::TComponent::Loaded();
  try {
    // Comes after the inherited call because SetActive would only store the value again while
    // csLoading is set.
    SetActive(streamed_active_);
  } catch (...) {
    // At design time the designer shows the error and goes on; the designer
    // of this system is the test that set csDesigning, so it is dropped.
    if (!HasState(rtl::csDesigning)) throw;
  }
}

void TTarnEngine::CheckInactive() const {
  if (!HasState(rtl::csLoading) && engine_.Active())
    data::DatabaseError("Cannot perform this operation when the engine is active");
}

void TTarnEngine::ApplyDefaults() {
  // The one setting that survives the reset: true before, true after.
  const bool temp_in_database = settings_.CreateTempTablesInDatabase;
  settings_ = TTarnEngineSettings{};
  settings_.CreateTempTablesInDatabase = temp_in_database;
  PushSettings();
  functions_->Clear();
  ClearEvents();
}

// Server names, ports and passwords are not applied here; SetActive passes them to Activate.
void TTarnEngine::PushSettings() {
  engine_.IsServer = settings_.EngineType == TEngineType::etServer;
  engine_.SetEngineSignature(settings_.EngineSignature);
  engine_.Settings = settings_;
  for (TTableExtension which : kAllTableExtensions)
    engine_.Settings.Extension(which) = rtl::ShortString(settings_.Extension(which));
}

void TTarnEngine::ClearEvents() {
  // Cleared directly instead of through the setters, so HooksChanged runs once, with all nine
  // hooked handlers already empty.
  on_crypto_init_ = nullptr;
  on_encrypt_block_ = nullptr;
  on_decrypt_block_ = nullptr;
  on_crypto_reset_ = nullptr;
  on_compress_ = nullptr;
  on_decompress_ = nullptr;
  on_text_index_filter_ = nullptr;
  on_text_index_token_filter_ = nullptr;
  on_custom_function_ = nullptr;
  ServerEvents = TServerEvents{};
  OnStartup = nullptr;
  OnShutdown = nullptr;
  // A hook left installed for a cleared event would answer with nothing (an
  // empty compressed buffer, no cipher context): the engine gets its built-in
  // work back instead.
  engine_.HooksChanged();
}

// ---- Settings ------------------------------------------------------------------------

template <typename T>
void TTarnEngine::SetGuarded(T TTarnEngineSettings::*field, const T& value) {
  // The comparison comes first, so storing the value already set is allowed on an active engine:
  // for ServerMainPort, 12005 over 12005 passes and 12010 raises.
  if (settings_.*field == value) return;
  CheckInactive();
  settings_.*field = value;
}

template <typename T>
void TTarnEngine::SetShared(T TEngineSettings::*field, const T& value) {
  if (settings_.*field != value) {
    CheckInactive();
    settings_.*field = value;
  }
  // Pushed even when nothing changed, which brings a differing core copy back into line.
  engine_.Settings.*field = settings_.*field;
}

void TTarnEngine::SetEngineType(TEngineType value) {
  SetGuarded(&TTarnEngineSettings::EngineType, value);
  engine_.IsServer = settings_.EngineType == TEngineType::etServer;
}

void TTarnEngine::SetEngineSignature(const std::string& value) {
  if (settings_.EngineSignature == value) return;
  CheckInactive();
  settings_.EngineSignature = value;
  engine_.SetEngineSignature(rtl::ShortString(value));
}

void TTarnEngine::SetLargeFileSupport(bool value) {
  SetShared(&TEngineSettings::LargeFileSupport, value);
}

void TTarnEngine::SetLockFileName(const std::string& value) {
  SetGuarded(&TTarnEngineSettings::LockFileName, value);
}

// The minimum applies before the comparison: 4096 for MaxTableDataBufferSize becomes 8192, and if
// 8192 is already stored it passes as unchanged on an active engine.
#define TARN_BUFFER_SETTING(Name, Minimum)                           \
  void TTarnEngine::Set##Name(int32_t value) {                       \
    SetShared(&TEngineSettings::Name, std::max<int32_t>(value, Minimum)); \
  }
TARN_BUFFER_SETTING(MaxTableDataBufferSize, 8192)
TARN_BUFFER_SETTING(MaxTableDataBufferCount, 16)
TARN_BUFFER_SETTING(MaxTableIndexBufferSize, 32768)
TARN_BUFFER_SETTING(MaxTableIndexBufferCount, 8)
TARN_BUFFER_SETTING(MaxTableBlobBufferSize, 8192)
TARN_BUFFER_SETTING(MaxTableBlobBufferCount, 32)
TARN_BUFFER_SETTING(MaxTransactionBufferFactor, 0)
#undef TARN_BUFFER_SETTING

void TTarnEngine::SetTableExtension(TTableExtension which, const std::string& value) {
  std::string& stored = settings_.Extension(which);
  // Compared as given, before the dot is added: with ".dat" stored, "dat" is no match and still
  // needs an inactive engine, though the stored text ends up the same.
  if (value.empty() || value == stored) return;
  CheckInactive();
  stored = value[0] == '.' ? value : "." + value;
  engine_.Settings.Extension(which) = rtl::ShortString(stored);
}

const std::string& TTarnEngine::TableExtension(TTableExtension which) const {
  return settings_.Extension(which);
}

void TTarnEngine::SetCreateTempTablesInDatabase(bool value) {
  SetShared(&TEngineSettings::CreateTempTablesInDatabase, value);
}

void TTarnEngine::SetTableFilterIndexThreshhold(uint8_t value) {
  if (value != settings_.TableFilterIndexThreshhold) {
    // Checked before the range, so 150 raises on an active engine and is dropped without an error
    // on an inactive one.
    CheckInactive();
    if (value <= 100) settings_.TableFilterIndexThreshhold = value;
  }
  engine_.Settings.TableFilterIndexThreshhold = settings_.TableFilterIndexThreshhold;
}

#define TARN_LOCK_SETTING(Name)                     \
  void TTarnEngine::Set##Name(uint16_t value) {     \
    SetShared(&TEngineSettings::Name, value);       \
  }
TARN_LOCK_SETTING(TableReadLockWaitTime)
TARN_LOCK_SETTING(TableReadLockRetryCount)
TARN_LOCK_SETTING(TableWriteLockWaitTime)
TARN_LOCK_SETTING(TableWriteLockRetryCount)
TARN_LOCK_SETTING(TableTransLockWaitTime)
TARN_LOCK_SETTING(TableTransLockRetryCount)
#undef TARN_LOCK_SETTING

void TTarnEngine::SetTableMaxReadLockCount(uint16_t value) {
  if (value == 0) return;
  SetShared(&TEngineSettings::TableMaxReadLockCount, value);
}

// The server setters only store; a value set here reaches the core engine at the next activation.
void TTarnEngine::SetServerName(const std::string& v) { SetGuarded(&TTarnEngineSettings::ServerName, v); }
void TTarnEngine::SetServerDescription(const std::string& v) {
  SetGuarded(&TTarnEngineSettings::ServerDescription, v);
}
void TTarnEngine::SetServerMainAddress(const std::string& v) {
  SetGuarded(&TTarnEngineSettings::ServerMainAddress, v);
}
void TTarnEngine::SetServerMainPort(int32_t v) { SetGuarded(&TTarnEngineSettings::ServerMainPort, v); }
void TTarnEngine::SetServerMainThreadCacheSize(int32_t v) {
  SetGuarded(&TTarnEngineSettings::ServerMainThreadCacheSize, v);
}
void TTarnEngine::SetServerAdminAddress(const std::string& v) {
  SetGuarded(&TTarnEngineSettings::ServerAdminAddress, v);
}
void TTarnEngine::SetServerAdminPort(int32_t v) { SetGuarded(&TTarnEngineSettings::ServerAdminPort, v); }
void TTarnEngine::SetServerAdminThreadCacheSize(int32_t v) {
  SetGuarded(&TTarnEngineSettings::ServerAdminThreadCacheSize, v);
}
void TTarnEngine::SetServerEncryptedOnly(bool v) {
  SetGuarded(&TTarnEngineSettings::ServerEncryptedOnly, v);
}
void TTarnEngine::SetServerEncryptionPassword(const std::string& v) {
  SetGuarded(&TTarnEngineSettings::ServerEncryptionPassword, v);
}
void TTarnEngine::SetServerConfigFileName(const std::string& v) {
  SetGuarded(&TTarnEngineSettings::ServerConfigFileName, v);
}
void TTarnEngine::SetServerConfigPassword(const std::string& v) {
  SetGuarded(&TTarnEngineSettings::ServerConfigPassword, v);
}

// ---- Events --------------------------------------------------------------------------

#define TARN_HOOKED_EVENT(Setter, Type, member) \
  void TTarnEngine::Setter(Type handler) {     \
    member = std::move(handler);               \
    engine_.HooksChanged();                    \
  }
// These setters have no inactive check, so they can be called on a running engine. The member is
// replaced first, so that HooksChanged sees the new handler.
TARN_HOOKED_EVENT(SetOnCryptoInit, TCryptoInitEvent, on_crypto_init_)
TARN_HOOKED_EVENT(SetOnEncryptBlock, TCryptoBlockEvent, on_encrypt_block_)
TARN_HOOKED_EVENT(SetOnDecryptBlock, TCryptoBlockEvent, on_decrypt_block_)
TARN_HOOKED_EVENT(SetOnCryptoReset, TCryptoResetEvent, on_crypto_reset_)
TARN_HOOKED_EVENT(SetOnCompress, TCompressEvent, on_compress_)
TARN_HOOKED_EVENT(SetOnDecompress, TDecompressEvent, on_decompress_)
TARN_HOOKED_EVENT(SetOnTextIndexFilter, TTextIndexFilterEvent, on_text_index_filter_)
TARN_HOOKED_EVENT(SetOnTextIndexTokenFilter, TTextIndexTokenFilterEvent, on_text_index_token_filter_)
TARN_HOOKED_EVENT(SetOnCustomFunction, TCustomFunctionEvent, on_custom_function_)
#undef TARN_HOOKED_EVENT

void TTarnEngine::SetFunctions(const TTarnFunctions& source) { functions_->Assign(&source); }

// ---- Session registry ----------------------------------------------------------------

void TTarnEngine::AddSession(TTarnSession* session) {
  os::TCriticalSectionGuard guard(registry_lock_);
  // Registration order carries meaning: FindSession takes the earliest match, while deactivating
  // and freeing start from the newest.
  sessions_.push_back(session);
}

void TTarnEngine::RemoveSession(TTarnSession* session) {
  os::TCriticalSectionGuard guard(registry_lock_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

void TTarnEngine::DeactivateAllSessions() {
  os::TCriticalSectionGuard guard(registry_lock_);
  // A copy, so a session that leaves the registry while it is being deactivated does not disturb
  // the loop.
  const std::vector<TTarnSession*> sessions = sessions_;
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
}

void TTarnEngine::FreeAllSessions() {
  // RemoveSession takes this lock again on the same thread, so the lock has to be re-entrant. A
  // session that did not remove itself would keep the loop going on a freed pointer.
  os::TCriticalSectionGuard guard(registry_lock_);
  // Each session unregisters itself as it goes.
  while (!sessions_.empty()) rtl::TComponent::Free(sessions_.back());
}

TTarnSession* TTarnEngine::FindSession(std::string_view name) {
  if (name.empty()) return GetDefaultSession();
  os::TCriticalSectionGuard guard(registry_lock_);
  for (TTarnSession* session : sessions_)
    if (rtl::AnsiCompareText(session->SessionName(), name) == 0) return session;
  return nullptr;
}

TTarnSession* TTarnEngine::GetSession(std::string_view name) {
  TTarnSession* session = FindSession(name);
  // A string_view need not end in a zero, which %s relies on, hence the copy to a string.
  if (!session)
    data::DatabaseError(rtl::Format("Session name '%s' is not valid", std::string(name).c_str()));
  return session;
}

std::vector<TTarnSession*> TTarnEngine::SessionList() {
  os::TCriticalSectionGuard guard(registry_lock_);
  // A snapshot of plain pointers: once the lock is let go, a session in it can be removed and
  // freed.
  return sessions_;
}

int TTarnEngine::AllocSessionNumber() {
  os::TCriticalSectionGuard guard(registry_lock_);
  // With 0 and 2 taken the scan stops at 1; with 0 and 1 taken it runs off the end and the list
  // grows to hold 2.
  std::size_t n = 0;
  while (n < session_numbers_.size() && session_numbers_[n]) ++n;
  if (n == session_numbers_.size()) session_numbers_.push_back(false);
  session_numbers_[n] = true;
  return static_cast<int>(n);
}

void TTarnEngine::ReleaseSessionNumber(int number) {
  if (number < 0) return;
  os::TCriticalSectionGuard guard(registry_lock_);
  // A number past the end is ignored. The list does not shrink; a freed slot is found again by a
  // later scan from 0.
  if (static_cast<std::size_t>(number) < session_numbers_.size()) session_numbers_[number] = false;
}

}  // namespace tarn
