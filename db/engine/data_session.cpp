/*
 * Keeps a session's passwords and its open databases, and routes questions about paths and rights
 * to callbacks set by the host. Databases are shared and counted: opening one that is already
 * listed raises its count, and the last close deletes it. When remote_ is set, password changes
 * and opens go to the server instead of the local path. Removed passwords are parked, not freed,
 * so pointers handed out earlier stay valid until the session has closed its databases.
 */
#include "db/engine/data_session.h"

#include <algorithm>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/os/system_info.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

// Strips spaces and control characters from both ends. The unsigned cast keeps bytes above 127
// from looking negative and being stripped as well.
std::string TrimmedPath(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Turns "C:\db" into "C:/db/". An empty string stays empty, since adding a slash would make it the
// root folder.
std::string WithTrailingSlash(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

// ---- TDataPassword -------------------------------------------------------------

void TDataPassword::SetPassword(const std::string& text) {
  // The order matters: the cipher is keyed with the digest of the text, not with the text itself.
  Password = text;
  Digest = DigestString(text);
  Cipher = std::make_shared<TCryptoContext>(GetEngine().CryptoInit(Digest.data(), Digest.size()));
}

// Both objects then share one cipher context; no new one is set up.
void TDataPassword::Assign(const TDataPassword& other) {
  Password = other.Password;
  Digest = other.Digest;
  Cipher = other.Cipher;
}

// ---- TDataSession ----------------------------------------------------------------

TDataSession::TDataSession(TDataEngine& engine)
    : Engine(engine), handle_(engine.Handles(), this, this) {
  // Stored as the system returns it; GetPrivateDir trims it and adds the slash on each read.
  PrivateDir = os::GetTempDirectory();
}

TDataSession::~TDataSession() {
  // What a higher layer keeps for this session goes while the session and its
  // databases still stand.
  attachment_.Clear();
  // Passwords are parked first and freed only after CloseAllDatabases, so a database being closed
  // never meets a freed password.
  for (auto it = Passwords.rbegin(); it != Passwords.rend(); ++it)
    RemovedPasswords.push_back(std::move(*it));
  Passwords.clear();
  CloseAllDatabases();
  RemovedPasswords.clear();
  handle_.Reset();
  Engine.Handles().UnregisterSession(this);
}

// An empty setting means the current directory, looked up at each call, so the answer can change
// with it.
std::string TDataSession::GetPrivateDir() const {
  std::string dir = TrimmedPath(PrivateDir);
  if (dir.empty()) dir = TrimmedPath(os::GetCurrentDirectory());
  return WithTrailingSlash(dir);
}

void TDataSession::SetPrivateDir(const std::string& dir) {
  std::string value = TrimmedPath(dir);
  if (value.empty()) {
    PrivateDir.clear();
    return;
  }
  value = WithTrailingSlash(value);
  if (value != PrivateDir) PrivateDir = value;
}

TDataPassword* TDataSession::FindPassword(const std::string& text) const {
  for (const auto& p : Passwords)
    if (p->SamePassword(text)) return p.get();
  return nullptr;
}

// Adding a removed password again revives the parked object, so older pointers to it become
// current again. Empty and duplicate texts are ignored.
void TDataSession::AddPassword(const std::string& text) {
  if (remote_) {
    remote_->AddPassword(text);
    return;
  }
  if (text.empty() || HasPassword(text)) return;
  for (auto it = RemovedPasswords.begin(); it != RemovedPasswords.end(); ++it) {
    if ((*it)->SamePassword(text)) {
      Passwords.push_back(std::move(*it));
      RemovedPasswords.erase(it);
      return;
    }
  }
  auto password = std::make_unique<TDataPassword>();
  password->SetPassword(text);  // a failure frees the half-made password
  Passwords.push_back(std::move(password));
}

// Moves the password to RemovedPasswords without destroying it; an unknown text changes nothing.
void TDataSession::RemovePassword(const std::string& text) {
  if (remote_) {
    remote_->RemovePassword(text);
    return;
  }
  for (auto it = Passwords.begin(); it != Passwords.end(); ++it) {
    if ((*it)->SamePassword(text)) {
      RemovedPasswords.push_back(std::move(*it));
      Passwords.erase(it);
      return;
    }
  }
}

void TDataSession::RemoveAllPasswords() {
  if (remote_) {
    remote_->RemoveAllPasswords();
    return;
  }
  while (!Passwords.empty()) {
    RemovedPasswords.push_back(std::move(Passwords.back()));
    Passwords.pop_back();
  }
}

// check_value must have 16 readable bytes. A password matches when its own cipher decrypts them to
// its own digest.
TDataPassword* TDataSession::FindPasswordByDigest(const uint8_t* check_value) const {
  for (const auto& p : Passwords) {
    if (!p->Cipher) continue;
    uint8_t plain[16];
    // Decryption overwrites its buffer, so each password works on a fresh copy and check_value
    // stays intact for the next one.
    std::memcpy(plain, check_value, 16);
    Engine.DecryptBuffer(*p->Cipher, plain, 16);
    if (SameDigest(plain, p->Digest.data())) return p.get();
  }
  return nullptr;
}

// With no handler the answer is false, the same as a refusal.
bool TDataSession::RequestPassword() {
  return OnPassword.Code ? OnPassword.Code(OnPassword.Data) : false;
}

// A local database is recognised by its normalised folder, ignoring case, so "C:\Data" and
// "c:/data/" give the same object. If it is already open, only its count rises and the
// KeepTablesOpen option has no effect.
TDataDirectory* TDataSession::OpenDataDir(const std::string& name, const std::string& directory,
                                          const TOpenDatabaseOptions& options) {
  const bool keep_tables_open = options.KeepTablesOpen;
  const std::string trimmed_name = TrimmedPath(name);
  if (remote_) return OpenRemoteDataDir(trimmed_name, options.NoServerRequest, keep_tables_open);
  // Databases open only on an active engine: before activation the lock
  // regions are not laid out, and no lock of the lock file could ever be taken.
  if (!Engine.Active())
    RaiseDatabaseError(TARN_LOCKREADLOCK, trimmed_name.empty() ? TrimmedPath(directory) : trimmed_name);
  std::string path;
  // For the name "Memory" an empty directory stays empty; for other names it becomes the current
  // one.
  if (!rtl::SameText(trimmed_name, "Memory")) {
    path = TrimmedPath(directory);
    if (path.empty()) path = TrimmedPath(os::GetCurrentDirectory());
    path = WithTrailingSlash(path);
  } else {
    path = WithTrailingSlash(TrimmedPath(directory));
  }
  for (TDataDirectory* db : Databases) {
    if (!rtl::SameText(db->Directory, path)) continue;
    // With MatchByName, one folder can be open as several databases under different names.
    if (options.MatchByName && !rtl::SameText(db->DatabaseName, trimmed_name)) continue;
    db->IncOpenCount();
    return db;
  }
  return AddDatabase(std::make_unique<TDataDirectory>(this, path, trimmed_name), keep_tables_open);
}

// A remote database is found by name; the server's reply (when a request was
// made) gives a new one its handle and read-only flag.
TDataDirectory* TDataSession::OpenRemoteDataDir(const std::string& name, bool no_server_request,
                                                bool keep_tables_open) {
  TRemoteSession::TOpenedDatabase opened;
  if (!no_server_request) opened = remote_->OpenDataDir(name, keep_tables_open);
  for (TDataDirectory* db : Databases) {
    if (!rtl::SameText(TrimmedPath(db->DatabaseName), name)) continue;
    db->IncOpenCount();
    return db;
  }
  auto db = std::make_unique<TDataDirectory>(this, std::string(), name);
  db->RemoteHandle = opened.Handle;
  db->ReadOnly = opened.ReadOnly;
  return AddDatabase(std::move(db), keep_tables_open);
}

TDataDirectory* TDataSession::AddDatabase(std::unique_ptr<TDataDirectory> database,
                                          bool keep_tables_open) {
  // The pointer is listed while the unique_ptr still owns it, so a failed push_back frees the
  // database. After release, the session owns it through the raw pointer in the list.
  Databases.push_back(database.get());
  TDataDirectory* result = database.release();
  result->IncOpenCount();
  result->KeepTablesOpen = keep_tables_open;
  return result;
}

// The list is searched by address before the pointer is used, so one that is no longer listed is
// ignored. A database opened three times goes at the third close.
void TDataSession::CloseDataDir(TDataDirectory* database, bool no_server_request) {
  auto it = std::find(Databases.begin(), Databases.end(), database);
  if (it == Databases.end() || database->OpenCount() <= 0) return;
  database->DecOpenCount();
  if (database->OpenCount() > 0) return;
  if (remote_ && !no_server_request) {
    try {
      remote_->CloseDataDir(*database);
    } catch (...) {
      // Closing never fails: the database goes whatever the server says.
    }
  }
  Databases.erase(it);
  delete database;
}

void TDataSession::CloseAllDatabases() {
  // A statement's result table and source cursors may live in other
  // databases of the session (the private folder's): every statement goes
  // while all of them are still there.  Each is taken off its list first, so
  // the loop ends whatever its destructor does.
  for (;;) {
    auto with_statement = std::find_if(Databases.begin(), Databases.end(),
                                       [](const TDataDirectory* db) { return !db->Statements.empty(); });
    if (with_statement == Databases.end()) break;
    TDatabaseStatement* statement = (*with_statement)->Statements.back();
    (*with_statement)->Statements.pop_back();
    delete statement;
  }
  // Open counts are disregarded here, and the server is not told of each database.
  while (!Databases.empty()) {
    TDataDirectory* db = Databases.back();
    Databases.pop_back();
    delete db;
  }
}

// Without a handler, path keeps the value the caller put in it.
void TDataSession::ResolveDatabasePath(const std::string& name, std::string& path) {
  if (OnDatabasePath.Code) OnDatabasePath.Code(OnDatabasePath.Data, name, path);
}

void TDataSession::GetDatabaseRights(const std::string& name, uint32_t& rights) {
  if (OnDatabaseRights.Code) OnDatabaseRights.Code(OnDatabaseRights.Data, name, rights);
}

// No result is read from the handler, and without one the call simply returns.
void TDataSession::CheckDatabaseRight(TDataDirectory* database, TDatabaseRight right) {
  if (OnAuthorize.Code) OnAuthorize.Code(OnAuthorize.Data, database, right);
}

// Names are mapped only for a remote client and only with a handler set. The path starts empty, so
// a handler that leaves it alone yields an empty path, not the original name.
std::string TDataSession::ResolveFilePath(TDataDirectory* database, const std::string& name) {
  if (!ServesRemoteClient() || !OnFilePath.Code) return name;
  std::string path;
  OnFilePath.Code(OnFilePath.Data, database, name, path);
  return path;
}

void TDataSession::SetLocalMode(bool local) {
  // Without this early return, a second switch to local mode would overwrite the saved handler
  // with the temporary one.
  if (local == LocalMode) return;
  LocalMode = local;
  if (local) {
    SavedOnPassword = OnPassword;
  } else {
    // A handler assigned during local mode is dropped here in favour of the one saved on entry.
    OnPassword = SavedOnPassword;
    SavedOnPassword = {};
  }
}

bool TDataSession::ServesRemoteClient() const { return Engine.IsServer && !LocalMode; }

// Gives the engine the means to create and free sessions without knowing their class; Free deletes
// what Create allocated with new.
void InstallLocalSessions(TDataEngine& engine) {
  TSessionHandlers handlers;
  handlers.Create = [](TDataEngine& e) { return new TDataSession(e); };
  handlers.Free = [](TDataSession* s) { delete s; };
  handlers.GetLocalMode = [](TDataSession* s) { return s->LocalMode; };
  handlers.SetLocalMode = [](TDataSession* s, bool local) { s->SetLocalMode(local); };
  engine.SetSessionHandlers(handlers);
}

}  // namespace tarn
