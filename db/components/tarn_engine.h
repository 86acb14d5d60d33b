// TTarnEngine: the component face of the process's one database engine.
//
// There is one instance per process.  The component layer's start-up makes it
// (component_globals.h); an engine component placed on a form or data module
// takes a second reference to the same instance (AcquireInstance), and a third
// raises "An engine component already exists".  The last ReleaseInstance
// deactivates the engine, frees every session component still registered and
// takes the component's hooks off the core engine.
//
// Every engine-wide setting is a property with a fixed default.  A setter does
// nothing for an unchanged value; otherwise, unless its rule says so, it first
// requires the engine to be inactive ("Cannot perform this operation when the
// engine is active") and then stores the value and either pushes it to the core
// engine at once or hands it over at activation.  The session registry and the
// automatic session numbers are guarded by one critical section and may be
// used from any thread; everything else belongs to the owning thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/engine_events.h"
#include "db/engine/core/engine_settings.h"
#include "platform/os/critical_section.h"
#include "platform/rtl/component.h"

namespace tarn {

class TDataDirectory;
class TDataEngine;
class TEngineHooks;
class TDataSession;
class TTarnDatabase;
class TTarnFunctions;
class TTarnSession;

inline constexpr const char* kTarnEngineVersion = "4.25 Build 1";

enum class TEngineType : uint8_t { etClient, etServer };

// The stored settings with their defaults: the core engine's own (shared with
// it, engine_settings.h) and those the component keeps for activation.
struct TTarnEngineSettings : TEngineSettings {
  TEngineType EngineType = TEngineType::etClient;
  std::string EngineSignature = "MCSCDV_MJP";
  bool FilterRecordCounts = true;
  std::string LockFileName = "tarn.lck";
  std::string ServerName = "DBSRVR";
  std::string ServerDescription = "Tarn Database Server";
  std::string ServerMainAddress;
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  std::string ServerAdminAddress;
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword = "quarrystone";
  std::string ServerConfigFileName = "dbsrvr.scf";
  std::string ServerConfigPassword = "quarrystone";
};

class TTarnEngine : public rtl::TComponent {
 public:
  // The shared instance with one more reference: made (with its core engine
  // settings at their defaults) on the first call.  With two references out
  // already: "An engine component already exists".  When the shared instance
  // is in design state, a new reference deactivates it and restores defaults.
  static TTarnEngine* AcquireInstance();
  // Gives one reference back; the last one tears the instance down.
  static void ReleaseInstance();
  // The shared instance, or nullptr outside its lifetime.
  static TTarnEngine* Instance();
  static int ReferenceCount();

  std::string ClassName() const override { return "TTarnEngine"; }
  TDataEngine& Engine() const { return engine_; }
  const TTarnEngineSettings& Settings() const { return settings_; }
  std::string EngineVersion() const { return kTarnEngineVersion; }
  void SetEngineVersion(const std::string&) {}

  // ---- Activity -----------------------------------------------------------------
  bool Active() const;
  void SetActive(bool value);
  void Loaded() override;
  // Raises unless the component is loading or the core engine is inactive.
  void CheckInactive() const;
  // Every default, an empty Functions collection, every event cleared.
  void ApplyDefaults();

  // ---- Settings -----------------------------------------------------------------
  void SetEngineType(TEngineType value);
  void SetEngineSignature(const std::string& value);
  void SetLargeFileSupport(bool value);
  void SetFilterRecordCounts(bool value) { settings_.FilterRecordCounts = value; }
  void SetLockFileName(const std::string& value);
  void SetMaxTableDataBufferSize(int32_t value);
  void SetMaxTableDataBufferCount(int32_t value);
  void SetMaxTableIndexBufferSize(int32_t value);
  void SetMaxTableIndexBufferCount(int32_t value);
  void SetMaxTableBlobBufferSize(int32_t value);
  void SetMaxTableBlobBufferCount(int32_t value);
  // Below 0 counts as 0 (no bound).
  void SetMaxTransactionBufferFactor(int32_t value);
  // A "." is put before a text that does not start with one; an empty text
  // keeps the old value.
  void SetTableExtension(TTableExtension which, const std::string& value);
  const std::string& TableExtension(TTableExtension which) const;
  void SetCreateTempTablesInDatabase(bool value);
  // Above 100 the old value stays; the stored value is pushed either way.
  void SetTableFilterIndexThreshhold(uint8_t value);
  void SetTableReadLockWaitTime(uint16_t value);
  void SetTableReadLockRetryCount(uint16_t value);
  void SetTableWriteLockWaitTime(uint16_t value);
  void SetTableWriteLockRetryCount(uint16_t value);
  void SetTableTransLockWaitTime(uint16_t value);
  void SetTableTransLockRetryCount(uint16_t value);
  // 0 is ignored.
  void SetTableMaxReadLockCount(uint16_t value);
  void SetServerName(const std::string& value);
  void SetServerDescription(const std::string& value);
  void SetServerMainAddress(const std::string& value);
  void SetServerMainPort(int32_t value);
  void SetServerMainThreadCacheSize(int32_t value);
  void SetServerAdminAddress(const std::string& value);
  void SetServerAdminPort(int32_t value);
  void SetServerAdminThreadCacheSize(int32_t value);
  void SetServerEncryptedOnly(bool value);
  void SetServerEncryptionPassword(const std::string& value);
  void SetServerConfigFileName(const std::string& value);
  void SetServerConfigPassword(const std::string& value);

  // ---- Custom functions ---------------------------------------------------------
  TTarnFunctions& Functions() const { return *functions_; }
  // Copies the items of source into the owned collection.
  void SetFunctions(const TTarnFunctions& source);

  // ---- Events with setters (they install or remove the core engine's hook) -------
  const TCryptoInitEvent& OnCryptoInit() const { return on_crypto_init_; }
  const TCryptoBlockEvent& OnEncryptBlock() const { return on_encrypt_block_; }
  const TCryptoBlockEvent& OnDecryptBlock() const { return on_decrypt_block_; }
  const TCryptoResetEvent& OnCryptoReset() const { return on_crypto_reset_; }
  const TCompressEvent& OnCompress() const { return on_compress_; }
  const TDecompressEvent& OnDecompress() const { return on_decompress_; }
  const TTextIndexFilterEvent& OnTextIndexFilter() const { return on_text_index_filter_; }
  const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const {
    return on_text_index_token_filter_;
  }
  const TCustomFunctionEvent& OnCustomFunction() const { return on_custom_function_; }
  void SetOnCryptoInit(TCryptoInitEvent handler);
  void SetOnEncryptBlock(TCryptoBlockEvent handler);
  void SetOnDecryptBlock(TCryptoBlockEvent handler);
  void SetOnCryptoReset(TCryptoResetEvent handler);
  void SetOnCompress(TCompressEvent handler);
  void SetOnDecompress(TDecompressEvent handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);
  void SetOnCustomFunction(TCustomFunctionEvent handler);

  // ---- Plain events -------------------------------------------------------------
  TRecordEvents RecordEvents;
  TServerEvents ServerEvents;
  TEngineNotifyEvent OnStartup;
  TEngineNotifyEvent OnShutdown;

  // ---- Session registry (any thread) --------------------------------------------
  void AddSession(TTarnSession* session);
  void RemoveSession(TTarnSession* session);
  // Last registered first.
  void DeactivateAllSessions();
  void FreeAllSessions();
  // Empty name: the default session; else the first session of that name
  // (case ignored), or nullptr.
  TTarnSession* FindSession(std::string_view name);
  // As FindSession, raising "Session name '%s' is not valid".
  TTarnSession* GetSession(std::string_view name);
  std::vector<TTarnSession*> SessionList();
  // The lowest free automatic session number (0 first), now taken.
  int AllocSessionNumber();
  // Frees the number; a negative one is ignored.
  void ReleaseSessionNumber(int number);
  // ---- Components that stand for engine objects in record events -----------------
  // The session component of an engine session (one made and attached when
  // there is none) and the database component of one of its open databases
  // (likewise).  A cursor's record wrapper is held by the cursor itself until
  // it closes.
  TTarnSession* SessionComponentFor(TDataSession* session);
  TTarnDatabase* DatabaseComponentFor(TTarnSession* session, TDataDirectory* directory);

  // Held while a session's name is checked and changed, so that two threads
  // never give two sessions one name.
  os::TCriticalSection& RegistryLock() { return registry_lock_; }

 private:
  TTarnEngine();
  ~TTarnEngine() override;
  void PushSettings();
  void ClearEvents();
  template <typename T>
  void SetGuarded(T TTarnEngineSettings::*field, const T& value);
  // SetGuarded for a setting the core engine shares, then pushed to it.
  template <typename T>
  void SetShared(T TEngineSettings::*field, const T& value);

  TDataEngine& engine_;
  TTarnEngineSettings settings_;
  bool streamed_active_ = false;
  std::vector<TTarnSession*> sessions_;
  os::TCriticalSection registry_lock_;
  std::vector<bool> session_numbers_;

  TCryptoInitEvent on_crypto_init_;
  TCryptoBlockEvent on_encrypt_block_;
  TCryptoBlockEvent on_decrypt_block_;
  TCryptoResetEvent on_crypto_reset_;
  TCompressEvent on_compress_;
  TDecompressEvent on_decompress_;
  TTextIndexFilterEvent on_text_index_filter_;
  TTextIndexTokenFilterEvent on_text_index_token_filter_;
  TCustomFunctionEvent on_custom_function_;
  std::unique_ptr<TTarnFunctions> functions_;
  std::unique_ptr<TEngineHooks> core_hooks_;
};

}  // namespace tarn
