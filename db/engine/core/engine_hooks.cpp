// The engine routines around its hooks: cipher buffers, compression entry points,
// custom functions, triggers and server events.
#include <algorithm>
#include <cstring>

#include "db/engine/codec/blowfish.h"
#include "db/engine/core/cipher_chain.h"
#include "db/engine/codec/compression.h"
#include "db/engine/core/data_engine.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/short_string.h"

namespace tarn {

// ---- Installed hooks ---------------------------------------------------------

void TDataEngine::InstallHooks(TEngineHooks& hooks) {
  // Erasing first keeps each hooks object in the list at most once. Installing one that is already
  // there moves it to the front instead of adding it again.
  std::erase(installed_hooks_, &hooks);
  // The front of the list has precedence, so the latest installed object wins. Only the address is
  // stored: the object must stay alive until RemoveHooks has been called for it.
  installed_hooks_.insert(installed_hooks_.begin(), &hooks);
  HooksChanged();
}

void TDataEngine::RemoveHooks(TEngineHooks& hooks) {
  // Nothing is erased if the object was not installed. Events it was serving pass to the next
  // object in the list that handles them, or to none.
  std::erase(installed_hooks_, &hooks);
  HooksChanged();
}

// Rebuilds the table that gives each event its one serving object, the first in the list whose
// Handles says yes. With B installed after A, an event both handle goes to B, and one only A
// handles still goes to A. Handles is asked only here, so a changed answer takes effect at the
// next install or removal.
void TDataEngine::HooksChanged() {
  for (std::size_t i = 0; i < kEngineEventCount; ++i) {
    const auto event = static_cast<TEngineEvent>(i);
    TEngineHooks* serving = nullptr;
    for (TEngineHooks* hooks : installed_hooks_) {
      if (hooks->Handles(event)) {
        serving = hooks;
        break;
      }
    }
    // The release store makes what was written before it visible to a thread that loads this
    // pointer with acquire ordering. An event without a handler gets null.
    handlers_[i].store(serving, std::memory_order_release);
  }
}

// ---- Cipher ------------------------------------------------------------------

TCryptoContext TDataEngine::CryptoInit(const void* key, std::size_t key_length) {
  // A hook replaces the built-in cipher setup entirely and fills a default-constructed context
  // itself. Only without one is a context sized for Blowfish and keyed here.
  if (TEngineHooks* hooks = HookFor(TEngineEvent::CryptoInit)) {
    TCryptoContext context;
    hooks->CryptoInit(static_cast<const uint8_t*>(key), key_length, context);
    return context;
  }
  TCryptoContext context(sizeof(TBlowfishContext));
  BlowfishInit(context.Blowfish(), key, key_length, nullptr);
  return context;
}

// One chain over the whole buffer, reset when it ends (also when a step raised).
void TDataEngine::EncryptBuffer(TCryptoContext& context, void* buffer, std::size_t length) {
  TCipherChain(*this, context, TCipherDirection::Encipher).Run(buffer, length);
}

void TDataEngine::DecryptBuffer(TCryptoContext& context, void* buffer, std::size_t length) {
  // Differs from EncryptBuffer only in the direction. The context should come from CryptoInit with
  // the same key that was used to encrypt.
  TCipherChain(*this, context, TCipherDirection::Decipher).Run(buffer, length);
}

// ---- Compression -------------------------------------------------------------

TEngineBuffer TDataEngine::Compress(const void* input, std::size_t length, int level) {
  // Both ways out on success return from inside the try block. The raise stands after it because
  // the catch-all would otherwise swallow the engine error as well.
  try {
    if (TEngineHooks* hooks = HookFor(TEngineEvent::Compress)) {
      TEngineBuffer output;
      hooks->Compress(static_cast<const uint8_t*>(input), length, static_cast<uint8_t>(level),
                      output);
      return output;
    }
    return CompressBuffer(input, length, level);
  } catch (...) {
    // Any failure to compress is reported as the compression error below.
  }
  RaiseError(TARN_COMPRESS);
}

std::size_t TDataEngine::CompressInto(const void* input, std::size_t length, int level,
                                      TEngineBuffer& output) {
  // The hook path stays outside the try block since Compress already turns failures into
  // TARN_COMPRESS. The hook's result replaces the caller's buffer, while the built-in path writes
  // into that buffer directly.
  if (HookFor(TEngineEvent::Compress) != nullptr) {
    output = Compress(input, length, level);
    return output.size();
  }
  try {
    return CompressBufferInto(input, length, level, output);
  } catch (...) {
    // Any failure to compress is reported as the compression error below.
  }
  RaiseError(TARN_COMPRESS);
}

TEngineBuffer TDataEngine::Decompress(const void* input, std::size_t length,
                                      std::size_t max_output, std::size_t expected_size) {
  try {
    if (TEngineHooks* hooks = HookFor(TEngineEvent::Decompress)) {
      TEngineBuffer output;
      hooks->Decompress(static_cast<const uint8_t*>(input), length, output);
      // The hook is not told the limit, so its output is measured afterwards. With a limit of
      // 1000, 1000 bytes are returned, while 1001 fall through to the decompression error without
      // an exception having been thrown.
      if (output.size() <= max_output) return output;
    } else {
      // The expected size is capped by the limit: 5000 expected with a limit of 4096 is passed on
      // as 4096.
      return DecompressBuffer(input, length, max_output, std::min(expected_size, max_output));
    }
  } catch (...) {
    // Any failure to decompress is reported as the decompression error below.
  }
  RaiseError(TARN_UNCOMPRESS);
}

std::size_t TDataEngine::DecompressInto(const void* input, std::size_t length,
                                        std::size_t max_output, TEngineBuffer& output,
                                        TAssistThread* assist) {
  if (HookFor(TEngineEvent::Decompress) != nullptr) {
    // The assist thread plays no part when a hook decompresses; only the built-in path below
    // receives it.
    output = Decompress(input, length, max_output);
    return output.size();
  }
  try {
    return DecompressBufferInto(input, length, max_output, output, assist);
  } catch (...) {
    // Any failure to decompress is reported as the decompression error below.
  }
  RaiseError(TARN_UNCOMPRESS);
}

// ---- Custom functions ----------------------------------------------------------

void TDataEngine::LoadCustomFunctions() {
  // Cleared before looking for a hook, so a reload without one leaves no functions from an earlier
  // load.
  custom_functions_.clear();
  TEngineHooks* hooks = HookFor(TEngineEvent::LoadCustomFunctions);
  if (hooks == nullptr) return;
  hooks->LoadCustomFunctions(custom_functions_);
  // Definitions past the limit are dropped from the end, so the order in which the hook adds them
  // decides which ones stay.
  if (custom_functions_.size() > kMaxCustomFunctions) custom_functions_.resize(kMaxCustomFunctions);
  for (TCustomFunctionDefinition& def : custom_functions_) def.Name = rtl::ShortString(def.Name);
}

void TDataEngine::FreeCustomFunctions() { custom_functions_.clear(); }

// Compares without regard to case, and the first match wins among duplicates. The pointer refers
// to an element of custom_functions_ and is valid only until the list is loaded again or freed.
const TCustomFunctionDefinition* TDataEngine::FindCustomFunction(std::string_view name) const {
  for (const TCustomFunctionDefinition& def : custom_functions_) {
    if (rtl::SameText(def.Name, name)) return &def;
  }
  return nullptr;
}

TEngineBuffer TDataEngine::CallCustomFunction(const TCustomFunctionCall& call) {
  TEngineBuffer result;
  // Without a hook the result is an empty buffer, which a caller cannot tell from a hook that
  // wrote nothing.
  if (TEngineHooks* hooks = HookFor(TEngineEvent::CustomFunction)) hooks->CustomFunction(call, result);
  return result;
}

// ---- Triggers and record errors ------------------------------------------------

namespace {

// Puts a session into local mode for a hook call and restores the mode after it,
// also when the hook raises.
class LocalModeScope {
 public:
  LocalModeScope(const TSessionHandlers& handlers, TDataSession* session)
      : handlers_(handlers), session_(session) {
    // Both handlers are needed, since without the getter the mode to restore would be unknown.
    // Clearing session_ turns the destructor into a no-op too.
    if (session_ == nullptr || handlers_.GetLocalMode == nullptr ||
        handlers_.SetLocalMode == nullptr) {
      session_ = nullptr;
      return;
    }
    was_local_ = handlers_.GetLocalMode(session_);
    handlers_.SetLocalMode(session_, true);
  }
  ~LocalModeScope() {
    // A session that was already local stays local. When a trigger fires inside another trigger's
    // hook, the inner scope leaves the mode on and the outer one switches it off.
    if (session_ != nullptr && !was_local_) handlers_.SetLocalMode(session_, false);
  }

 private:
  const TSessionHandlers& handlers_;
  TDataSession* session_;
  bool was_local_ = false;
};

}  // namespace

void TDataEngine::FireTrigger(TTriggerKind kind, TDataSession* session,
                              const TRecordEventDetails& details) {
  TEngineHooks* hooks = HookFor(TEngineEvent::Trigger);
  // Returns before the scope is created, so the session's mode is not touched when there is no
  // hook to call.
  if (hooks == nullptr) return;
  LocalModeScope scope(session_handlers_, session);
  hooks->Trigger(kind, session, details);
}

// The action is passed through for the hook to change and stays as it was without a hook, so the
// caller must set its default beforehand.
void TDataEngine::FireRecordError(TRecordErrorKind kind, TDataSession* session,
                                  const std::exception& error, const TRecordEventDetails& details,
                                  TRecordErrorAction& action) {
  TEngineHooks* hooks = HookFor(TEngineEvent::RecordError);
  if (hooks == nullptr) return;
  LocalModeScope scope(session_handlers_, session);
  hooks->RecordError(kind, session, error, details, action);
}

// ---- Server events -------------------------------------------------------------

void TDataEngine::DoServerStart() {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerStart)) {
    hooks->ServerStart();
  }
}

void TDataEngine::DoServerStop() {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerStop)) {
    hooks->ServerStop();
  }
}

void TDataEngine::DoServerLogEvent(const TLogRecord& record) {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerLogEvent)) {
    hooks->ServerLogEvent(record);
  }
}

int32_t TDataEngine::DoServerLogCount() {
  int32_t count = 0;
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerLogCount)) {
    hooks->ServerLogCount(count);
  }
  return count;
}

void TDataEngine::DoServerLogRecord(int32_t number, TLogRecord& record) {
  // Reset before the lookup, so without a hook the caller gets an empty record and not the
  // contents of a previous one.
  record = TLogRecord{};
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerLogRecord)) {
    hooks->ServerLogRecord(number, record);
  }
}

// The pointer the hook sets is returned to the caller, who passes it back in the later connection
// events. It is null when no hook is installed.
void* TDataEngine::DoServerConnect(bool encrypted, std::string_view address) {
  void* user_data = nullptr;
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerConnect)) {
    hooks->ServerConnect(encrypted, address, user_data);
  }
  return user_data;
}

void TDataEngine::DoServerReconnect(bool encrypted, std::string_view address, void* user_data) {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerReconnect)) {
    hooks->ServerReconnect(encrypted, address, user_data);
  }
}

void TDataEngine::DoServerLogin(std::string_view user_name, void* user_data) {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerLogin)) {
    hooks->ServerLogin(user_name, user_data);
  }
}

// Taken by reference, unlike in the other connection events, so the hook can replace or clear the
// caller's pointer at logout.
void TDataEngine::DoServerLogout(void*& user_data) {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerLogout)) {
    hooks->ServerLogout(user_data);
  }
}

void TDataEngine::DoServerDisconnect(void* user_data, std::string_view last_address) {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerDisconnect)) {
    hooks->ServerDisconnect(user_data, last_address);
  }
}

// Without a hook the completed flag keeps the value the caller gave it.
void TDataEngine::DoServerScheduledEvent(std::string_view event_name, bool& completed) {
  if (TEngineHooks* hooks = ServerHook(TEngineEvent::ServerScheduledEvent)) {
    hooks->ServerScheduledEvent(event_name, completed);
  }
}

void TDataEngine::DoServerProcedure(TDataSession* session, std::string_view procedure_name,
                                    const TProcedureParams& params, TProcedureParams& results) {
  results = TProcedureParams{};
  TEngineHooks* hooks = ServerHook(TEngineEvent::ServerProcedure);
  if (hooks == nullptr) return;
  // Local mode on for the call, off afterwards (also when the hook raises).
  struct Off {
    const TSessionHandlers& handlers;
    TDataSession* session;
    // Unlike LocalModeScope, this does not ask for the earlier mode: the session leaves the call
    // with local mode off even if it was on before.
    ~Off() {
      if (session != nullptr && handlers.SetLocalMode != nullptr) {
        handlers.SetLocalMode(session, false);
      }
    }
  } off{session_handlers_, session};
  // The guard above already exists at this point, so the mode is also switched off if the setter
  // itself raises. A null session skips the switching, but the hook is still called.
  if (session != nullptr && session_handlers_.SetLocalMode != nullptr) {
    session_handlers_.SetLocalMode(session, true);
  }
  hooks->ServerProcedure(session, procedure_name, params, results);
}

}  // namespace tarn
