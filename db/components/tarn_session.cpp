/*
 * Implements the session component, which stands between the application's database components and
 * an engine session. Activating it creates an engine session, copies the stored settings into it
 * and, for a remote session, connects and logs in; deactivating closes or frees the databases
 * first and then lets the engine session go. Settings live in settings_ and outlast activations;
 * some can be changed on a running session and others only while it is inactive. An engine session
 * may also be attached from outside, and then it is used but never freed here. The session keeps a
 * list of its databases, which OpenDatabase and CloseDatabase manage by use counts.
 */
#include "db/components/tarn_session.h"

#include "db/components/query_params.h"

#include <algorithm>
#include <atomic>

#include "db/components/component_globals.h"
#include "db/components/component_hold.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_engine.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/remote/remote_client.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"
#include "platform/rtl/short_string.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

// Numbers that tell session components apart in engine session names.
std::atomic<uint64_t> g_next_instance_number{1};

constexpr const char* kActiveSession = "Cannot perform this operation on an active session";
constexpr const char* kInactiveSession = "Cannot perform this operation on an inactive session";

// The engine keeps a plain function and an untyped pointer, so the pointer given to SetOnPassword
// along with this function must be a TTarnSession.
bool PasswordHookThunk(void* data) { return static_cast<TTarnSession*>(data)->PasswordHook(); }

// Any value other than lpOptimistic becomes pessimistic.
TLockProtocol EngineLockProtocol(TTarnLockProtocol protocol) {
  return protocol == TTarnLockProtocol::lpOptimistic ? TLockProtocol::Optimistic
                                                     : TLockProtocol::Pessimistic;
}

// Whether a database name is really a path (and not the in-memory database).
bool IsPathName(const std::string& name) {
  return IsPathSpecified(name) && !IsMemoryDatabaseName(name);
}

}  // namespace

// The owner, after checking that it holds no auto-named session.
static rtl::TComponent* CheckAutoSessions(rtl::TComponent* owner) {
  // Runs while the base class is being constructed, so the new session is not yet among the
  // owner's components and a throw leaves the owner as it was. A session without an owner has
  // nothing to clash with.
  if (!owner) return owner;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TTarnSession*>(owner->Components(i));
    if (other && other->AutoSessionName()) data::DatabaseError("This auto-session already exists");
  }
  return owner;
}

// The atomic counter gives each session object its own number for the life of the process, and
// numbers are not reused after destruction.
TTarnSession::TTarnSession(rtl::TComponent* owner)
    : rtl::TComponent(CheckAutoSessions(owner)), instance_number_(g_next_instance_number++) {
  GetEngineComponent()->AddSession(this);
}

// Order matters: the engine session is shut down while the databases still exist, and the session
// leaves the engine's registry before its own databases are destroyed.
TTarnSession::~TTarnSession() {
  SetActive(false);
  if (auto_session_name_) GetEngineComponent()->ReleaseSessionNumber(auto_session_number_);
  // Asks for an existing engine component instead of fetching one, as it may already be gone when
  // sessions are destroyed late.
  if (TTarnEngine* engine = TTarnEngine::Instance()) engine->RemoveSession(this);
  tarn::SessionDestroyed(this);
  // Owned databases go now, while the list they leave still exists; databases
  // of other owners fall back to the default session.
  DestroyComponents();
  // Walks a copy, since a database that is told of the loss may take itself out of databases_
  // during the loop.
  const std::vector<TTarnDatabase*> rest = databases_;
  for (TTarnDatabase* database : rest) database->SessionDestroyed(this);
}

std::string TTarnSession::EngineVersion() const { return kTarnEngineVersion; }

// Appends the instance number to the name, so a session called Main with number 3 is known to the
// engine as Main_3.
std::string TTarnSession::EngineSessionName() const {
  return rtl::ShortString(session_name_ + "_" + std::to_string(instance_number_));
}

// ---- Activity --------------------------------------------------------------------------

void TTarnSession::CheckActive() const {
  if (!Active()) data::DatabaseError(kInactiveSession);
}

void TTarnSession::CheckInactive() const {
  if (Active()) data::DatabaseError(kActiveSession);
}

// While the component is being loaded the wish is only remembered, because other properties may
// not have arrived yet; Loaded acts on it. Setting the present state again does nothing, so
// callers such as OpenDatabase can ask for activity without checking first.
void TTarnSession::SetActive(bool value) {
  if (HasState(rtl::csLoading)) {
    streamed_active_ = value;
    return;
  }
  if (value == Active()) return;
  if (value)
    Activate();
  else
    Deactivate();
}

void TTarnSession::Activate() {
  TTarnEngine* engine = GetEngineComponent();
  // Checked before anything is started, so a refusal leaves neither the engine nor the session
  // changed by this call.
  if (engine->Settings().EngineType == TEngineType::etServer &&
      settings_.SessionType == TSessionType::stRemote)
    data::DatabaseError("Cannot activate a remote session with the server engine");
  engine->SetActive(true);
  // The startup handler runs before the name is checked and before an engine session exists.
  if (OnStartup) OnStartup(this);
  if (session_name_.empty()) data::DatabaseError("Session name is missing");
  TTarnSession* default_session = GetDefaultSession();
  // The default session is brought up first. The comparison with this ends the chain, since the
  // default session would otherwise activate itself over and over.
  if (default_session && default_session != this) default_session->SetActive(true);

  engine_session_ = engine->Engine().CreateSession();
  // Has to be cleared before the failure guard is set, as Deactivate frees the engine session only
  // when it is not attached.
  attached_ = false;
  // From here on an exception, for instance from a failed login, runs Deactivate, which frees the
  // engine session just made and also fires OnShutdown.
  rtl::TScopeFail deactivate([this] { Deactivate(); });
  TDataSession& s = *engine_session_;
  s.SessionName = EngineSessionName();
  s.SetPrivateDir(rtl::ShortString(settings_.PrivateDir));
  s.SetStrictChangeDetection(settings_.StrictChangeDetection);
  s.SetForceBufferFlush(settings_.ForceBufferFlush);
  s.SetLockRetryCount(settings_.LockRetryCount);
  s.SetLockWaitTime(static_cast<int16_t>(settings_.LockWaitTime));
  s.SetLockProtocol(EngineLockProtocol(settings_.LockProtocol));
  s.SetProgressSteps(settings_.ProgressSteps);
  // From now on the engine can ask this component for a password; PasswordHook answers.
  s.SetOnPassword(this, &PasswordHookThunk);
  s.SetLocalMode(true);
  // Comes last, so the local settings are in place before the remote login and SendSessionParams.
  if (settings_.SessionType == TSessionType::stRemote) ConnectRemote(s);
}

// Gives null without an engine session and also for a purely local one. The remote setters rely on
// this to tell whether there is a connection to update.
TRemoteClient* TTarnSession::RemoteClient() const {
  return engine_session_ ? dynamic_cast<TRemoteClient*>(engine_session_->Remote()) : nullptr;
}

// The steps depend on each other: address, encryption and timeouts must be set before Connect, the
// hooks before Login, and the session parameters follow only after a successful login.
void TTarnSession::ConnectRemote(TDataSession& session) {
  TRemoteClient& client = MakeRemoteClient(session);
  TRemoteSettings& r = client.Settings;
  r.Encryption = settings_.RemoteEncryption;
  r.EncryptionPassword = rtl::ShortString(settings_.RemoteEncryptionPassword);
  r.Compression = settings_.RemoteCompression;
  r.Host = rtl::ShortString(settings_.RemoteHost);
  r.Address = rtl::ShortString(settings_.RemoteAddress);
  r.Port = settings_.RemotePort;
  r.Service = settings_.RemoteService;
  r.Trace = settings_.RemoteTrace;
  r.User = rtl::ShortString(settings_.RemoteUser);
  r.Password = rtl::ShortString(settings_.RemotePassword);
  r.Timeout = settings_.RemoteTimeout;
  r.HandshakeTimeout = settings_.RemoteHandshakeTimeout;
  client.SetRemotePing(settings_.RemotePing);
  client.SetRemotePingInterval(settings_.RemotePingInterval);
  client.Connect();
  TRemoteHooks& hooks = client.Hooks;
  // The hooks capture this, so they must not outlive the component; Deactivate replaces them with
  // empty ones. Where no event handler is assigned, the flags keep the values the client passed
  // in.
  hooks.OnTimeout = [this](bool& stay) {
    if (OnRemoteTimeout) OnRemoteTimeout(this, stay);
  };
  hooks.OnReconnect = [this](bool& go_on, bool& stop_asking) {
    if (OnRemoteReconnect) OnRemoteReconnect(this, go_on, stop_asking);
  };
  hooks.OnSendProgress = [this](int64_t bytes, int percent) {
    if (OnRemoteSendProgress)
      OnRemoteSendProgress(this, static_cast<int32_t>(bytes), static_cast<uint16_t>(percent));
  };
  hooks.OnReceiveProgress = [this](int64_t bytes, int percent) {
    if (OnRemoteReceiveProgress)
      OnRemoteReceiveProgress(this, static_cast<int32_t>(bytes), static_cast<uint16_t>(percent));
  };
  hooks.OnPassword = [this] { return PasswordHook(); };
  // The login question is answered only while logging in.
  hooks.OnLogin = [this](std::string& user, std::string& password) {
    return RemoteLoginHook(user, password);
  };
  // Clears the login hook on the way out even when Login throws, so a later question does not
  // reach the handler.
  rtl::TScopeEnd unhook([&client] { client.Hooks.OnLogin = nullptr; });
  client.Login();
  client.SendSessionParams();
}

void TTarnSession::Deactivate() {
  // Closing or freeing a database can change databases_, so the loop runs over a copy. It goes
  // backwards, from the database added last to the first.
  const std::vector<TTarnDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TTarnDatabase* database = *it;
    // Temporary databases were made by OpenDatabase for a name and have no further use; the others
    // belong to someone and are only closed.
    if (database->Temporary())
      rtl::TComponent::Free(database);
    else
      database->Close();
  }
  TDataSession* session = engine_session_;
  if (attached_) {
    // The engine session is not ours: leave it standing, without this
    // component's hold or password hook.
    TComponentHold::Drop(session->Attachment(), this);
    // The hook is removed only if it is still this component's, as someone else may have set
    // another one since.
    if (session->OnPassword.Data == this) session->SetOnPassword(nullptr, nullptr);
  } else if (TRemoteClient* client = RemoteClient()) {
    // The logout needs the connection, so it comes before the engine session is freed. The hooks
    // are cleared after it because they point back to this component.
    client->Logout();
    client->Hooks = TRemoteHooks{};
  }
  // Cleared before the engine session is freed, so code called back during the freeing does not
  // find a pointer to it here; the local copy is used instead.
  engine_session_ = nullptr;
  if (session && !attached_) GetEngineComponent()->Engine().FreeSession(session);
  attached_ = false;
  // Fires last, when the engine session is already gone.
  if (OnShutdown) OnShutdown(this);
}

// Carries out what had to wait during loading. Databases get the automatic session name before
// activation, so they are bound by the time the session starts.
void TTarnSession::Loaded() {
  rtl::TComponent::Loaded();
  try {
    if (auto_session_name_) BindOwnerComponents();
    if (streamed_active_) SetActive(true);
  } catch (...) {
    // In the designer a failed activation must not stop the form from loading, so the error is
    // dropped there; at run time it is passed on.
    if (!HasState(rtl::csDesigning)) throw;
  }
}

// ---- Naming ----------------------------------------------------------------------------

void TTarnSession::SetSessionName(const std::string& value) {
  if (value == session_name_) return;
  // An automatic name can be changed only by MakeAutoSessionName, which raises the flag around its
  // call.
  if (auto_session_name_ && !making_auto_name_)
    data::DatabaseError("Cannot perform this operation on the active auto-session");
  CheckInactive();
  TTarnEngine* engine = GetEngineComponent();
  // Held from the search to the assignment, so two threads can't both find a name free and both
  // take it.
  os::TCriticalSectionGuard guard(engine->RegistryLock());
  // An empty name is accepted here without a search; it is Activate that refuses to run without
  // one.
  if (!value.empty()) {
    TTarnSession* other = engine->FindSession(value);
    if (other && other != this)
      data::DatabaseError(rtl::Format("Session name '%s' already exists", value.c_str()));
  }
  session_name_ = value;
}

void TTarnSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  if (!value) {
    // Switching off returns the number for reuse but leaves the generated name in place as an
    // ordinary name.
    GetEngineComponent()->ReleaseSessionNumber(auto_session_number_);
    auto_session_number_ = -1;
    auto_session_name_ = false;
    return;
  }
  CheckInactive();
  // Stricter than the check in the constructor: any other session of the same owner is a reason to
  // refuse, whether its name is automatic or not.
  if (rtl::TComponent* owner = Owner()) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TTarnSession*>(owner->Components(i));
      if (other && other != this)
        data::DatabaseError("The active auto-session can be the only active session");
    }
  }
  // Taken only after the checks, so a refused call uses up no number.
  auto_session_number_ = GetEngineComponent()->AllocSessionNumber();
  auto_session_name_ = true;
  MakeAutoSessionName();
}

// The automatic name is built from the component name, so it has to be rebuilt when that changes.
void TTarnSession::SetName(const std::string& name) {
  rtl::TComponent::SetName(name);
  if (auto_session_name_) MakeAutoSessionName();
}

void TTarnSession::MakeAutoSessionName() {
  {
    making_auto_name_ = true;
    // The flag falls again even if the name is refused, so the protection against changes by hand
    // comes back.
    rtl::TScopeEnd done([this] { making_auto_name_ = false; });
    // Numbers count from 0 but are shown from 1: a component Session1 with number 0 becomes
    // Session1_1.
    SetSessionName(rtl::Format("%s_%d", Name().c_str(), auto_session_number_ + 1));
  }
  BindOwnerComponents();
}

void TTarnSession::BindOwnerComponents() {
  rtl::TComponent* owner = Owner();
  if (!owner) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TTarnDatabase*>(owner->Components(i));
    // Databases that already carry the name, apart from case, are left alone, so they are not
    // asked for a change they don't need.
    if (database && rtl::AnsiCompareText(database->SessionName(), session_name_) != 0)
      database->SetSessionName(session_name_);
  }
}

void TTarnSession::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  rtl::TComponent::Notification(component, operation);
  // Covers databases added to the owner after the automatic name was made, which
  // BindOwnerComponents could not see. Removals, and components that belong to another owner, are
  // ignored.
  if (operation != rtl::opInsert || !auto_session_name_ || component->Owner() != Owner()) return;
  if (auto* database = dynamic_cast<TTarnDatabase*>(component)) database->BindSessionObject(this);
}

// ---- Settings --------------------------------------------------------------------------

template <typename T>
bool TTarnSession::ChangeInactiveOnly(T TTarnSessionSettings::*field, const T& value) {
  // An equal value is accepted even on an active session, so assigning a setting unchanged raises
  // no error; only a real change needs the session to be inactive. The result tells whether
  // anything changed.
  if (settings_.*field == value) return false;
  CheckInactive();
  settings_.*field = value;
  return true;
}

// Stores the value for the next activation and passes it on at once if an engine session exists.
// The setters for locking, private directory, progress steps and change detection work the same
// way.
void TTarnSession::SetForceBufferFlush(bool value) {
  settings_.ForceBufferFlush = value;
  if (engine_session_) engine_session_->SetForceBufferFlush(value);
}

void TTarnSession::SetLockRetryCount(uint8_t value) {
  settings_.LockRetryCount = value;
  if (engine_session_) engine_session_->SetLockRetryCount(value);
}

void TTarnSession::SetLockWaitTime(uint16_t value) {
  settings_.LockWaitTime = value;
  if (engine_session_) engine_session_->SetLockWaitTime(static_cast<int16_t>(value));
}

void TTarnSession::SetLockProtocol(TTarnLockProtocol value) {
  settings_.LockProtocol = value;
  if (engine_session_) engine_session_->SetLockProtocol(EngineLockProtocol(value));
}

void TTarnSession::SetPrivateDir(const std::string& value) {
  settings_.PrivateDir = value;
  if (engine_session_) engine_session_->SetPrivateDir(rtl::ShortString(value));
}

void TTarnSession::SetProgressSteps(uint16_t value) {
  // A value above 100 is ignored without an error and the old one stays; 100 itself is accepted.
  if (value > 100) return;
  settings_.ProgressSteps = value;
  if (engine_session_) engine_session_->SetProgressSteps(value);
}

void TTarnSession::SetStrictChangeDetection(bool value) {
  settings_.StrictChangeDetection = value;
  if (engine_session_) engine_session_->SetStrictChangeDetection(value);
}

// Fixed while active, because Activate decides by it whether to connect at all.
void TTarnSession::SetSessionType(TSessionType v) {
  ChangeInactiveOnly(&TTarnSessionSettings::SessionType, v);
}
void TTarnSession::SetRemoteEncryption(bool v) {
  ChangeInactiveOnly(&TTarnSessionSettings::RemoteEncryption, v);
}
void TTarnSession::SetRemoteEncryptionPassword(const std::string& v) {
  ChangeInactiveOnly(&TTarnSessionSettings::RemoteEncryptionPassword, v);
}
// Unlike host, port or user, this can change during a connection, so it goes straight to the
// client if there is one.
void TTarnSession::SetRemoteCompression(uint8_t v) {
  settings_.RemoteCompression = v;
  if (TRemoteClient* client = RemoteClient()) client->Settings.Compression = v;
}
void TTarnSession::SetRemoteHost(const std::string& v) {
  ChangeInactiveOnly(&TTarnSessionSettings::RemoteHost, v);
}
void TTarnSession::SetRemoteAddress(const std::string& v) {
  ChangeInactiveOnly(&TTarnSessionSettings::RemoteAddress, v);
}
void TTarnSession::SetRemotePort(int32_t v) { ChangeInactiveOnly(&TTarnSessionSettings::RemotePort, v); }
void TTarnSession::SetRemoteService(const std::string& v) {
  ChangeInactiveOnly(&TTarnSessionSettings::RemoteService, v);
}
void TTarnSession::SetRemoteTrace(bool v) {
  settings_.RemoteTrace = v;
  if (TRemoteClient* client = RemoteClient()) client->Settings.Trace = v;
}
void TTarnSession::SetRemoteUser(const std::string& v) {
  ChangeInactiveOnly(&TTarnSessionSettings::RemoteUser, v);
}
void TTarnSession::SetRemotePassword(const std::string& v) {
  ChangeInactiveOnly(&TTarnSessionSettings::RemotePassword, v);
}
void TTarnSession::SetRemoteTimeout(uint16_t v) {
  // Short values are raised, not refused: 10 becomes 60, while 300 stays. The client gets the
  // stored value, not the one passed in.
  settings_.RemoteTimeout = std::max<uint16_t>(v, 60);
  if (TRemoteClient* client = RemoteClient()) client->Settings.Timeout = settings_.RemoteTimeout;
}
void TTarnSession::SetRemoteHandshakeTimeout(uint16_t v) {
  // Keeps the timeout above zero, so 0 is stored as 1.
  settings_.RemoteHandshakeTimeout = std::max<uint16_t>(v, 1);
  if (TRemoteClient* client = RemoteClient()) client->Settings.HandshakeTimeout = settings_.RemoteHandshakeTimeout;
}
void TTarnSession::SetRemotePing(bool v) {
  settings_.RemotePing = v;
  if (TRemoteClient* client = RemoteClient()) client->SetRemotePing(v);
}
void TTarnSession::SetRemotePingInterval(uint16_t v) {
  // At least 30, so 10 is stored as 30 and the client is given that figure.
  settings_.RemotePingInterval = std::max<uint16_t>(v, 30);
  if (TRemoteClient* client = RemoteClient()) client->SetRemotePingInterval(settings_.RemotePingInterval);
}

// ---- Passwords -------------------------------------------------------------------------

void TTarnSession::AddPassword(const std::string& password) {
  // The check also protects the pointer used next, which is null on an inactive session. Passwords
  // go to the engine session and are not stored here, so Activate does not add them again later.
  CheckActive();
  engine_session_->AddPassword(rtl::ShortString(password));
}

void TTarnSession::RemovePassword(const std::string& password) {
  CheckActive();
  engine_session_->RemovePassword(rtl::ShortString(password));
}

void TTarnSession::RemoveAllPasswords() {
  CheckActive();
  engine_session_->RemoveAllPasswords();
}

// Answers no unless a handler is assigned and sets the flag, so without a handler a password
// request ends there.
bool TTarnSession::PasswordHook() {
  bool continue_ = false;
  if (OnPassword) {
    OnPassword(this, continue_);
    return continue_;
  }
  return false;
}

bool TTarnSession::RemoteLoginHook(std::string& user_name, std::string& password) {
  // Starts from yes, the opposite of PasswordHook: a login handler only fills in user and
  // password, and clears the flag to give up. With no handler the answer is no.
  bool continue_ = true;
  if (OnRemoteLogin)
    OnRemoteLogin(this, user_name, password, continue_);
  else
    continue_ = false;
  return continue_;
}

// ---- Databases -------------------------------------------------------------------------

TTarnDatabase* TTarnSession::OpenDatabase(const std::string& given_name) {
  const std::string name = ForwardSlashesToBackslashes(given_name);
  SetActive(true);
  TTarnDatabase* database = FindDatabase(name);
  bool made = false;
  if (!database) {
    // Owned by the session, so one that is never closed is still destroyed with it.
    database = new TTarnDatabase(this);
    made = true;
    database->SetTemporary(true);
    database->SetDatabaseName(name);
    // A remote session passes the name on as a remote database; a local one uses it as a directory
    // only if it is a path.
    if (settings_.SessionType == TSessionType::stRemote)
      database->SetRemoteDatabase(name);
    else if (IsPathName(name))
      database->SetDirectory(name);
    database->SetKeepConnection(settings_.KeepConnections);
  }
  {
    // If opening fails, a database made here is freed again, while one that was found is left to
    // its owner.
    rtl::TScopeFail drop([&] { if (made) rtl::TComponent::Free(database); });
    database->Open();
  }
  // Counted only after Open has succeeded, so a failed call leaves no use behind.
  database->AddUse();
  return database;
}

void TTarnSession::CloseDatabase(TTarnDatabase* database) {
  if (!database) return;
  // The use is given back even when the database then stays open, because others use it, its
  // connection is to be kept, or it is already closing.
  database->ReleaseUse();
  // A database closing its datasets goes on closing by itself.
  if (database->UseCount() > 0 || database->KeepConnection() || database->Disconnecting()) return;
  if (database->Temporary()) {
    // A database that is already being destroyed may arrive here on its way out; freeing it again
    // would destroy it twice.
    if (!database->HasState(rtl::csDestroying)) rtl::TComponent::Free(database);
  } else {
    database->Close();
  }
}

// Names are compared without regard to case, and the first match wins. The name is normalised as
// in OpenDatabase, and a path also goes through ShortString before the comparison.
TTarnDatabase* TTarnSession::FindDatabase(const std::string& given_name) const {
  const std::string name = ForwardSlashesToBackslashes(given_name);
  const std::string key = IsPathName(name) ? rtl::ShortString(name) : name;
  for (TTarnDatabase* database : databases_)
    if (rtl::AnsiCompareText(database->DatabaseName(), key) == 0) return database;
  return nullptr;
}

void TTarnSession::AddDatabase(TTarnDatabase* database) {
  // Adding a database twice has no effect. The order of insertion is kept, and Deactivate relies
  // on it.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TTarnSession::RemoveDatabase(TTarnDatabase* database) {
  // Does nothing for a database that is not in the list.
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TTarnParams& TTarnSession::ProcedureParams() {
  // Made at the first request and then kept for the life of the session, so callers share one set
  // of parameters.
  if (!procedure_params_) procedure_params_ = std::make_unique<TTarnParams>(this);
  return *procedure_params_;
}

// Takes over an engine session that someone else created. Settings flow the other way than in
// Activate: they are read from the engine session into this component, so the properties show what
// is really in force.
void TTarnSession::AttachEngineSession(TDataSession* session) {
  engine_session_ = session;
  // Tells Deactivate to leave the engine session standing.
  attached_ = true;
  session_name_ = session->SessionName;
  settings_.PrivateDir = session->PrivateDir;
  settings_.StrictChangeDetection = session->StrictChangeDetection;
  settings_.ForceBufferFlush = session->ForceBufferFlush;
  settings_.LockRetryCount = session->LockRetryCount;
  settings_.LockWaitTime = static_cast<uint16_t>(session->LockWaitTime);
  settings_.LockProtocol = session->LockProtocol == TLockProtocol::Optimistic
                               ? TTarnLockProtocol::lpOptimistic
                               : TTarnLockProtocol::lpPessimistic;
  settings_.ProgressSteps = session->ProgressSteps;
  session->SetOnPassword(this, &PasswordHookThunk);
  // Records this component on the engine session; Deactivate drops that record again.
  session->Attachment().Set(std::make_unique<TComponentHold>(this));
}

}  // namespace tarn
