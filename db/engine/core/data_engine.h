// TDataEngine: the engine core's one object per process, reached through GetEngine.
//
// It holds the engine settings (written by the engine component while the engine
// is inactive), the limits and byte-range lock bases that Activate works out from
// them, the error context of the last raise, the hooks (engine_hooks.h) and the
// custom-function table, and the list of engine sessions.  Other parts of the
// engine attach what they own: the locale list, the shared file tables, the
// session kind and the database server.  The locale questions and the
// whole-file copies are offered here as members that forward to their units
// (data_locale.h, locale_format_settings.h, file_copy.h).
//
// Errors: RaiseError stores the context under the error lock, builds the
// ETarnEngineError from it and throws it; it never returns.  Code that only
// raises uses RaiseEngineError of raise_error.h, which forwards here.
// The last operating-system and socket errors are kept per thread: a failure in
// one thread never shows in another thread's message.
//
// Settings, limits and bases are read without a lock; they change only while the
// engine is inactive.  Five re-entrant critical sections guard the format
// settings, the error context, the two file tables and the session list.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/codec/digest.h"
#include "db/engine/core/engine_errors.h"
#include "db/engine/core/engine_hooks.h"
#include "db/engine/core/engine_settings.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/core/handle_registry.h"
#include "db/engine/core/raise_error.h"
#include "platform/os/critical_section.h"

namespace rtl {
struct TFormatSettings;
}

namespace tarn {

class TAssistThread;
class TDataEngine;
class TLocaleList;  // the engine's locale list, attached by the locale unit
class TLocaleStringList;
class TBaseFile;
class TTableFileFactory;

// Progress of a whole-file copy: its data, the file name and a percentage 0..100.
using TFileProgressFn = void (*)(void* data, const std::string& file_name, int percent);

// The server settings that Activate hands to a server engine's server object.
struct TServerSettings {
  std::string ServerName;
  std::string ServerDescription;
  std::string MainAddress;
  int32_t MainPort = 12005;
  int32_t MainThreadCacheSize = 10;
  std::string AdminAddress;
  int32_t AdminPort = 12006;
  int32_t AdminThreadCacheSize = 1;
  bool EncryptedOnly = false;
  std::string EncryptionPassword;
  std::string ConfigFileName;
  std::string ConfigPassword;
  // Seconds a new connection has to complete its handshake and login; then
  // the server closes it.
  int32_t LoginTimeout = 10;
  // Seconds a dead session that holds locks or a transaction is kept for its
  // client's reconnect; then it is rolled back and removed.
  int32_t DeadSessionGrace = 60;
};

// The database server of a server engine, made by the server layer's factory.
class TEngineServer {
 public:
  virtual ~TEngineServer() = default;
  virtual void StartAdminServer() = 0;
  virtual void StartServer() = 0;
  virtual void StopAdminServer() = 0;
  virtual void StopServer() = 0;
};
using TServerFactory = std::unique_ptr<TEngineServer> (*)(TDataEngine& engine,
                                                          const TServerSettings& settings);

// How the engine makes, frees and switches sessions; installed by the session unit.
struct TSessionHandlers {
  TDataSession* (*Create)(TDataEngine& engine) = nullptr;
  void (*Free)(TDataSession* session) = nullptr;
  bool (*GetLocalMode)(TDataSession* session) = nullptr;
  void (*SetLocalMode)(TDataSession* session, bool local) = nullptr;
};

// The shared tables of open operating-system files and of in-memory files,
// attached by the file layer.  The engine empties them at deactivation, each
// under its own lock.
class TEngineFileTables {
 public:
  virtual ~TEngineFileTables() = default;
  virtual void ClearPhysicalFiles() = 0;
  virtual void ClearMemoryFiles() = 0;
};

// A 256-bit set of character codes (bit n for character n).
struct TCharSet {
  uint8_t Bits[32] = {};
  bool Contains(uint8_t c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
  void Include(uint8_t c) { Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] | (1u << (c & 7))); }
};

// One distinct word of a text and how often it occurs (at most 65,535).
struct TTextIndexWord {
  std::string Word;
  uint16_t Count = 0;
};

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // ---- Settings (written while inactive) -------------------------------------
  bool IsServer = false;
  TEngineSettings Settings;

  // Stores the signature (cut to 255 characters) and its MD5 digest.
  void SetEngineSignature(std::string_view signature);
  const std::string& EngineSignature() const { return engine_signature_; }
  const TDigest& EngineSignatureDigest() const { return engine_signature_digest_; }

  // Set by Activate; default "tarn.lck".
  const std::string& LockFileName() const { return lock_file_name_; }

  // ---- Activation --------------------------------------------------------------
  // Seeds the random generator, takes the lock file name (cut to 255), works out
  // the limits and lock bases from LargeFileSupport, loads the custom functions
  // and, for a server engine, creates the server.
  void Activate(std::string_view lock_file_name = "tarn.lck",
                const TServerSettings& server_settings = {});
  // Frees the custom functions and the server, empties both file tables.
  void Deactivate();
  bool Active() const { return active_; }
  bool IsWindows95() const { return false; }
  void StartAdminServer();
  void StartServer();
  void StopAdminServer();
  void StopServer();
  void SetServerFactory(TServerFactory factory) { server_factory_ = factory; }
  TEngineServer* Server() const { return server_.get(); }

  // Limits and lock bases (valid after Activate).
  int64_t MaxTableFileSize() const { return max_table_file_size_; }
  int32_t MaxTableRecords() const { return max_table_records_; }
  int64_t LockFileTop() const { return lock_file_top_; }
  int64_t TableLockTop() const { return table_lock_top_; }
  int64_t LockListSize() const { return lock_list_size_; }
  int64_t LockSlotCount() const { return lock_slot_count_; }
  int64_t TableReadRegionSize() const { return table_read_region_size_; }
  int64_t TableWriteRegionSize() const { return table_write_region_size_; }
  int64_t AllTablesRegionSize() const { return all_tables_region_size_; }
  int64_t RecordRangeSize() const { return record_range_size_; }
  int64_t LockListBase() const { return lock_list_base_; }
  int64_t TableReadBase() const { return table_read_base_; }
  int64_t TableWriteBase() const { return table_write_base_; }
  int64_t AllTablesBase() const { return all_tables_base_; }
  int64_t RecordRangeBase() const { return record_range_base_; }
  int64_t SemaphoreCount() const { return semaphore_count_; }

  // ---- Errors ------------------------------------------------------------------
  [[noreturn]] void RaiseError(TEngineErrorCode code, const TErrorValues& values = {});
  // The code's text filled from the context of the last raise (at most 254).
  std::string GetErrorMessage(TEngineErrorCode code);
  // A copy of the context of the last raise.
  TEngineErrorContext ErrorContext();
  std::string GetErrorName(TEngineErrorCode code) const { return GetErrorNameText(code); }
  // The code of an ETarnEngineError, 11047 for any other exception.
  TEngineErrorCode GetExceptionErrorCode(const std::exception& error) const;
  // Maps the calling thread's last operating-system error to an engine code,
  // stores it as this thread's LastOSError and returns it.
  TEngineErrorCode RecordOSError();
  int32_t LastOSError() const;
  void SetLastOSError(int32_t code);
  int32_t LastSocketError() const;
  void SetLastSocketError(int32_t code);
  bool IsKnownTableVersion(uint8_t version) const { return IsKnownTableVersionByte(version); }
  std::string GetTableVersionText(uint8_t version) const { return TableVersionText(version); }

  // ---- Remote request names ------------------------------------------------------
  std::string GetRequestName(uint16_t code) const;

  // ---- Locks ---------------------------------------------------------------------
  void LockFormatSettings() { format_settings_lock_.Enter(); }
  void UnlockFormatSettings() { format_settings_lock_.Leave(); }
  void LockErrorContext() { error_lock_.Enter(); }
  void UnlockErrorContext() { error_lock_.Leave(); }
  void LockPhysicalFiles() { physical_files_lock_.Enter(); }
  void UnlockPhysicalFiles() { physical_files_lock_.Leave(); }
  void LockMemoryFiles() { memory_files_lock_.Enter(); }
  void UnlockMemoryFiles() { memory_files_lock_.Leave(); }
  void LockSessions() { sessions_lock_.Enter(); }
  void UnlockSessions() { sessions_lock_.Leave(); }
  os::TCriticalSection& FormatSettingsSection() { return format_settings_lock_; }
  os::TCriticalSection& PhysicalFilesSection() { return physical_files_lock_; }
  os::TCriticalSection& MemoryFilesSection() { return memory_files_lock_; }
  os::TCriticalSection& SessionsSection() { return sessions_lock_; }

  // ---- Locales (data_engine_locales.cpp) ------------------------------------------
  // Builds the locale list (entry 0 "ANSI Standard") and attaches it; called once
  // after the engine object is made.  FreeLocales empties the list.
  void LoadLocales();
  void FreeLocales();
  // True for 0, else whether the identifier is an installed locale.
  bool IsValidLocaleID(int32_t locale_id) const;
  // Whether a listed locale is named name, case ignored.
  bool LocaleExists(std::string_view name) const;
  // LocaleId of the first locale named name (case ignored); 0 when none.
  int32_t GetLocaleID(std::string_view name) const;
  // The built-in locale's 256-byte table, then the listed locale's over it.
  void GetCollationTable(int32_t locale_id, uint8_t* dest) const;
  // The formats of a locale (locale_format_settings.h); the process-wide
  // settings saved and restored around a conversion under LockFormatSettings.
  void GetLocaleFormatSettings(int32_t locale_id, rtl::TFormatSettings& settings) const;
  void SaveFormatSettings(rtl::TFormatSettings& settings) const;
  void RestoreFormatSettings(const rtl::TFormatSettings& settings);

  // ---- Whole-file copies (data_engine_copies.cpp, file_copy.h) ---------------------
  // Results are 0 or minus the engine code of a failed create or open; read,
  // write and compression failures raise.
  int32_t CopyToNewFile(TBaseFile* source, int32_t source_handle, int progress_step,
                        TFileProgressFn progress, void* progress_data, int level,
                        const std::string& destination_name, bool in_memory);
  int32_t CopyFromNamedFile(TBaseFile* destination, int32_t destination_handle,
                            int progress_step, TFileProgressFn progress, void* progress_data,
                            const std::string& source_name, bool in_memory);
  int32_t CopyIntoFile(TBaseFile* source, int32_t source_handle, int progress_step,
                       TFileProgressFn progress, void* progress_data, int level,
                       TBaseFile* destination, int32_t destination_handle);
  int32_t CopyFromFile(TBaseFile* destination, int32_t destination_handle, int progress_step,
                       TFileProgressFn progress, void* progress_data, int64_t size,
                       TBaseFile* source, int32_t source_handle);
  int32_t SkipStoredCopy(TBaseFile* file, int32_t handle, int64_t size);

  // ---- Attached parts ------------------------------------------------------------
  void SetLocales(std::shared_ptr<TLocaleList> locales) { locales_ = std::move(locales); }
  TLocaleList* Locales() const { return locales_.get(); }
  void SetFileTables(std::unique_ptr<TEngineFileTables> tables);
  TEngineFileTables* FileTables() const { return file_tables_.get(); }
  // Free every file object of the table (callers hold the table's lock).
  void ClearPhysicalFiles() {
    if (file_tables_) file_tables_->ClearPhysicalFiles();
  }
  void ClearMemoryFiles() {
    if (file_tables_) file_tables_->ClearMemoryFiles();
  }

  // ---- Table files ---------------------------------------------------------------
  // The factory of the data, index and BLOB file objects of every table,
  // installed once by the table layer.  TableFiles raises TARN_OSENODEV when
  // none is installed.
  void InstallTableFiles(TTableFileFactory& factory) { table_files_ = &factory; }
  TTableFileFactory& TableFiles();

  // ---- Handles -------------------------------------------------------------------
  THandleRegistry& Handles() { return handles_; }

  // ---- Sessions ------------------------------------------------------------------
  void SetSessionHandlers(const TSessionHandlers& handlers) { session_handlers_ = handlers; }
  // Creates a session through the installed handlers and lists it.
  TDataSession* CreateSession();
  // Frees a listed session and removes it; an unknown session is ignored.
  void FreeSession(TDataSession* session);
  // Frees every session, last first.
  void FreeAllSessions();
  std::size_t SessionCount();
  std::vector<TDataSession*> Sessions();

  // ---- Hooks (engine_hooks.cpp) ---------------------------------------------------
  // Installs hooks (kept by the caller until removed); for each event the
  // object installed last that handles it serves.  Installing one already
  // installed moves it to the front.
  void InstallHooks(TEngineHooks& hooks);
  void RemoveHooks(TEngineHooks& hooks);
  // Installed hooks call this when the events they handle change.
  void HooksChanged();
  // The hooks that serve an event, or nullptr for the engine's own work.
  TEngineHooks* HookFor(TEngineEvent event) const {
    return handlers_[static_cast<std::size_t>(event)].load(std::memory_order_acquire);
  }
  bool HasRecordEventHooks() const {
    return HookFor(TEngineEvent::Trigger) != nullptr ||
           HookFor(TEngineEvent::RecordError) != nullptr;
  }

  // Cipher: a new context for the key (the hook's, or a keyed Blowfish context
  // with a zero initialisation vector); whole 8-byte blocks of a buffer
  // enciphered in place as one CBC chain, a tail under 8 bytes left as it is, the
  // chaining value reset afterwards (also when a block step raised).
  TCryptoContext CryptoInit(const void* key, std::size_t key_length);
  void EncryptBuffer(TCryptoContext& context, void* buffer, std::size_t length);
  void DecryptBuffer(TCryptoContext& context, void* buffer, std::size_t length);

  // Compression through the hook or zlib; every failure raises 15001 or 15002.
  // max_output caps the decompressed size (beyond it the data counts as damaged).
  TEngineBuffer Compress(const void* input, std::size_t length, int level);
  // The same into a buffer the caller keeps between calls (reused, not
  // cleared); answers the compressed size, the first bytes of output.
  std::size_t CompressInto(const void* input, std::size_t length, int level, TEngineBuffer& output);
  // expected_size: the inflated size when the caller knows it (a stored
  // length), 0 when not; it only sizes the output.
  TEngineBuffer Decompress(const void* input, std::size_t length,
                           std::size_t max_output = kDefaultMaxDecompressedSize,
                           std::size_t expected_size = 0);
  // The same into a buffer the caller keeps between calls (reused, not
  // cleared); answers the inflated size, the first bytes of output.  Without
  // a decompress hook, assist (when given) may take a share of a long stream
  // (see DecompressBufferInto).
  std::size_t DecompressInto(const void* input, std::size_t length, std::size_t max_output,
                             TEngineBuffer& output, TAssistThread* assist = nullptr);
  static constexpr std::size_t kDefaultMaxDecompressedSize = std::size_t{1} << 30;

  // Full-text index support.
  // The text to index: the input itself without the hook (returns false), else
  // the hook's text in filtered (returns true); a raising hook counts as absent.
  bool FilterTextIndexText(std::string_view table_name, std::string_view field_name,
                           std::string_view text, std::string& filtered);
  // True unless the token hook rejects the word (a raising hook accepts it).
  bool FilterTextIndexToken(std::string_view table_name, std::string_view field_name,
                            std::string_view word);
  // The distinct words of text with their counts; words compare without regard
  // to case through compare_text (a three-way comparison of the table's locale).
  using TWordCompare = int (*)(void* context, std::string_view a, std::string_view b);
  void SplitTextIndexWords(std::string_view table_name, std::string_view field_name,
                           std::string_view text, const TCharSet& include, const TCharSet& space,
                           bool wildcards, std::vector<TTextIndexWord>& words,
                           TWordCompare compare_text = nullptr, void* compare_context = nullptr);
  // The same into a locale string list, which the routine makes sorted and
  // duplicate-ignoring; each entry's object is its count (as an integer).
  void SplitTextIndexWords(std::string_view table_name, std::string_view field_name,
                           std::string_view text, const TCharSet& include, const TCharSet& space,
                           bool wildcards, TLocaleStringList& words);
  void GetDefaultTextIndexParams(std::vector<std::string>& stop_words, TCharSet& space,
                                 TCharSet& include) const;

  // Custom functions.
  void LoadCustomFunctions();
  void FreeCustomFunctions();
  std::size_t CustomFunctionCount() const { return custom_functions_.size(); }
  const TCustomFunctionDefinition* FindCustomFunction(std::string_view name) const;
  // Result empty: no value.
  TEngineBuffer CallCustomFunction(const TCustomFunctionCall& call);

  // Triggers and record errors run with the session in local mode.
  void FireTrigger(TTriggerKind kind, TDataSession* session, const TRecordEventDetails& details);
  void FireRecordError(TRecordErrorKind kind, TDataSession* session, const std::exception& error,
                       const TRecordEventDetails& details, TRecordErrorAction& action);

  // Server events: nothing unless this is a server engine and the hook is set.
  void DoServerStart();
  void DoServerStop();
  void DoServerLogEvent(const TLogRecord& record);
  int32_t DoServerLogCount();
  // Zero-fills the record, then lets the hook fill record number.
  void DoServerLogRecord(int32_t number, TLogRecord& record);
  void* DoServerConnect(bool encrypted, std::string_view address);
  void DoServerReconnect(bool encrypted, std::string_view address, void* user_data);
  void DoServerLogin(std::string_view user_name, void* user_data);
  void DoServerLogout(void*& user_data);
  void DoServerDisconnect(void* user_data, std::string_view last_address);
  void DoServerScheduledEvent(std::string_view event_name, bool& completed);
  // Empties the results, then lets the hook answer the call in local mode.
  void DoServerProcedure(TDataSession* session, std::string_view procedure_name,
                         const TProcedureParams& params, TProcedureParams& results);

 private:
  void ComputeLimits();

  bool active_ = false;
  os::TCriticalSection format_settings_lock_;
  os::TCriticalSection error_lock_;
  os::TCriticalSection physical_files_lock_;
  os::TCriticalSection memory_files_lock_;
  os::TCriticalSection sessions_lock_;
  TEngineErrorContext error_context_;

  std::string engine_signature_;
  TDigest engine_signature_digest_{};
  std::string lock_file_name_ = "tarn.lck";

  int64_t max_table_file_size_ = 0;
  int32_t max_table_records_ = 0;
  int64_t lock_file_top_ = 0;
  int64_t table_lock_top_ = 0;
  int64_t lock_list_size_ = 0;
  int64_t lock_slot_count_ = 0;
  int64_t table_read_region_size_ = 0;
  int64_t table_write_region_size_ = 0;
  int64_t all_tables_region_size_ = 0;
  int64_t record_range_size_ = 0;
  int64_t lock_list_base_ = 0;
  int64_t table_read_base_ = 0;
  int64_t table_write_base_ = 0;
  int64_t all_tables_base_ = 0;
  int64_t record_range_base_ = 0;
  int64_t semaphore_count_ = 0;

  // The hooks of a server event: none unless this is a server engine.
  TEngineHooks* ServerHook(TEngineEvent event) const { return IsServer ? HookFor(event) : nullptr; }

  std::vector<TEngineHooks*> installed_hooks_;  // latest first
  // Read by any thread (a server's threads log while a host changes its
  // hooks); written by the thread that installs hooks.
  std::array<std::atomic<TEngineHooks*>, kEngineEventCount> handlers_{};
  std::vector<TCustomFunctionDefinition> custom_functions_;

  std::shared_ptr<TLocaleList> locales_;
  std::unique_ptr<TEngineFileTables> file_tables_;
  TServerFactory server_factory_ = nullptr;
  TServerSettings server_settings_;
  std::unique_ptr<TEngineServer> server_;
  TTableFileFactory* table_files_ = nullptr;
  THandleRegistry handles_;
  TSessionHandlers session_handlers_;
  std::vector<TDataSession*> sessions_;
};

// The one engine object of the process, created on first use.
TDataEngine& GetEngine();

}  // namespace tarn
