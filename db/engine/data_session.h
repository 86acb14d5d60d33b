// TDataSession: an engine session: the context in which databases are opened
// and tables used.  TDataPassword: one table password.
//
// A session is local until a remote client installs its remote branch
// (remote_session.h); from then on passwords, databases and their
// transactions go to the server through it.
//
// A session holds the lock and flush settings every table operation obeys, its
// table passwords (each with its MD5 digest and cipher context), the private
// directory, its open databases and the hooks through which the engine asks
// the application (passwords) or a server (database paths and rights).
// Passwords removed from the session stay alive in RemovedPasswords because
// open tables may still use their cipher contexts.  One thread uses a session.
// A session is registered in the engine's handle registry for its lifetime;
// the handles it owns go with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/attachment.h"
#include "db/engine/codec/crypto_context.h"
#include "db/engine/codec/digest.h"
#include "db/engine/core/handle_registry.h"
#include "db/engine/protocol/remote_session.h"

namespace tarn {

class TDataEngine;
class TDataDirectory;

// The rights a user may hold on a database (bits 0..10 of a rights set).
enum class TDatabaseRight : uint8_t {
  Read,
  Insert,
  Update,
  Delete,
  Create,
  Alter,
  Drop,
  Rename,
  Maintain,
  Backup,
  Restore,
};

// How record locks are taken: at edit (pessimistic) or at post (optimistic).
enum class TLockProtocol : uint8_t { Pessimistic, Optimistic };

// How OpenDataDir finds or opens a database: match the name too (local), do
// not ask the server (remote), keep its tables open when unused.
struct TOpenDatabaseOptions {
  bool MatchByName = false;
  bool NoServerRequest = false;
  bool KeepTablesOpen = false;
};

class TDataPassword {
 public:
  TDataPassword() = default;
  // Password := text; Digest := MD5 of its characters; a new cipher context.
  void SetPassword(const std::string& text);
  // Copies text, digest and the cipher context reference (never owns it).
  void Assign(const TDataPassword& other);
  bool SamePassword(const std::string& text) const { return Password == text; }
  bool Empty() const { return Password.empty() && !Cipher; }

  std::string Password;
  TDigest Digest{};
  std::shared_ptr<TCryptoContext> Cipher;
};

class TDataSession {
 public:
  explicit TDataSession(TDataEngine& engine);
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  // ---- Settings -----------------------------------------------------------------
  // Each stores a changed value; a remote session then tells its server.
  void SetProgressSteps(uint16_t v) { Change(ProgressSteps, v); }
  void SetForceBufferFlush(bool v) { Change(ForceBufferFlush, v); }
  void SetStrictChangeDetection(bool v) { Change(StrictChangeDetection, v); }
  void SetLockRetryCount(uint8_t v) { Change(LockRetryCount, v); }
  void SetLockWaitTime(int16_t v) { Change(LockWaitTime, v); }
  void SetLockProtocol(TLockProtocol v) { Change(LockProtocol, v); }
  // 100 div ProgressSteps (100 when 0).
  int GetProgressStep() const { return ProgressSteps == 0 ? 100 : 100 / ProgressSteps; }
  // PrivateDir, else the current directory; trimmed, with a trailing "/".
  std::string GetPrivateDir() const;
  void SetPrivateDir(const std::string& dir);

  // ---- Passwords -------------------------------------------------------------------
  void AddPassword(const std::string& text);
  void RemovePassword(const std::string& text);
  void RemoveAllPasswords();
  bool HasPassword(const std::string& text) const { return FindPassword(text) != nullptr; }
  TDataPassword* FindPassword(const std::string& text) const;
  // The password whose cipher turns the 16-byte check value into its digest.
  TDataPassword* FindPasswordByDigest(const uint8_t* check_value) const;
  // Asks OnPassword; false without a hook.
  bool RequestPassword();

  // ---- Databases ----------------------------------------------------------------------
  // One more user of the database.  Local: found by path (and name when asked).
  // Remote: the server is asked unless no_server_request, then the database is
  // found by name.  The last CloseDataDir frees it; a remote session tells the
  // server (unless no_server_request), and a failure there is ignored.
  TDataDirectory* OpenDataDir(const std::string& name, const std::string& directory,
                              const TOpenDatabaseOptions& options);
  void CloseDataDir(TDataDirectory* database, bool no_server_request = false);
  void CloseAllDatabases();

  // ---- Hooks and server support -----------------------------------------------------------
  using TPasswordHook = bool (*)(void* data);
  using TDatabasePathHook = void (*)(void* data, const std::string& name, std::string& path);
  using TDatabaseRightsHook = void (*)(void* data, const std::string& name, uint32_t& rights);
  using TAuthorizeHook = void (*)(void* data, TDataDirectory* database, TDatabaseRight right);
  void SetOnPassword(void* data, TPasswordHook hook) { OnPassword = {data, hook}; }
  void SetOnDatabasePath(void* data, TDatabasePathHook hook) { OnDatabasePath = {data, hook}; }
  void SetOnDatabaseRights(void* data, TDatabaseRightsHook hook) {
    OnDatabaseRights = {data, hook};
  }
  void SetOnAuthorize(void* data, TAuthorizeHook hook) { OnAuthorize = {data, hook}; }
  // A file a statement names for the database (export, import): the server
  // confines it to the database's folder and raises when it lies outside.
  using TFilePathHook = void (*)(void* data, TDataDirectory* database, const std::string& name,
                                 std::string& path);
  void SetOnFilePath(void* data, TFilePathHook hook) { OnFilePath = {data, hook}; }
  void ResolveDatabasePath(const std::string& name, std::string& path);
  void GetDatabaseRights(const std::string& name, uint32_t& rights);
  void CheckDatabaseRight(TDataDirectory* database, TDatabaseRight right);
  // The path to use for a file named in a statement on the database: the
  // name as given, unless the session serves a remote client, whose server
  // confines it (OnFilePath).
  std::string ResolveFilePath(TDataDirectory* database, const std::string& name);
  void SetLocalMode(bool local);
  bool ServesRemoteClient() const;
  // Makes the session remote (nullptr: local again).
  void InstallRemote(std::unique_ptr<TRemoteSession> remote) { remote_ = std::move(remote); }
  TRemoteSession* Remote() const { return remote_.get(); }
  bool IsRemote() const { return remote_ != nullptr; }
  THandle<TDataSession> Handle() const { return handle_.Handle(); }
  // What a higher layer keeps for this session while it lives (attachment.h).
  TAttachmentSlot& Attachment() { return attachment_; }

  TDataEngine& Engine;
  std::string SessionName;
  std::vector<TDataDirectory*> Databases;
  std::string PrivateDir;
  uint16_t ProgressSteps = 20;
  std::vector<std::unique_ptr<TDataPassword>> Passwords;
  std::vector<std::unique_ptr<TDataPassword>> RemovedPasswords;
  bool ForceBufferFlush = false;
  // Commits go through a rollback journal (rollback_journal.h).  Off only to
  // measure what the journal costs: a commit is then no longer atomic.
  bool JournalCommits = true;
  bool StrictChangeDetection = false;
  uint8_t LockRetryCount = 15;
  int16_t LockWaitTime = 100;
  TLockProtocol LockProtocol = TLockProtocol::Pessimistic;
  // The AUTOINC value the session's last record insert with an AUTOINC field
  // stored (SELECT @@IDENTITY); 0 before any.
  int32_t LastAssignedAutoInc = 0;
  bool LocalMode = false;

  template <typename Fn>
  struct THookPair {
    void* Data = nullptr;
    Fn Code = nullptr;
  };
  THookPair<TPasswordHook> OnPassword, SavedOnPassword;
  THookPair<TDatabasePathHook> OnDatabasePath;
  THookPair<TDatabaseRightsHook> OnDatabaseRights;
  THookPair<TAuthorizeHook> OnAuthorize;
  THookPair<TFilePathHook> OnFilePath;

 private:
  template <typename T>
  void Change(T& setting, T value) {
    if (setting == value) return;
    setting = value;
    if (remote_) remote_->SessionParamsChanged();
  }
  TDataDirectory* OpenRemoteDataDir(const std::string& name, bool no_server_request,
                                    bool keep_tables_open);
  TDataDirectory* AddDatabase(std::unique_ptr<TDataDirectory> database, bool keep_tables_open);

  std::unique_ptr<TRemoteSession> remote_;
  THandleRegistration<TDataSession> handle_;
  TAttachmentSlot attachment_;
};

// Installs the local session's create and free routines on the engine.
void InstallLocalSessions(TDataEngine& engine);

}  // namespace tarn
