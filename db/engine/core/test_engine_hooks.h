// Test helper: engine hooks made of functions.  Each event whose function is
// set is handled; the object is installed on its engine while it lives, and
// Refresh tells the engine after functions were set or cleared.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_hooks.h"

namespace tarn::testing_support {

// The engine reaches this object through the TEngineHooks interface: Handles says which events
// have a function, and the override of an event passes its arguments on to that function. A test
// constructs it on an engine, assigns the functions it needs, calls Refresh and then runs the
// engine.
class TFunctionHooks final : public TEngineHooks {
 public:
  // The function members are still empty while this body runs, so Handles answers false to any
  // question asked during installation. Functions assigned afterwards therefore need Refresh to be
  // noticed.
  explicit TFunctionHooks(TDataEngine& engine) : engine_(engine) { engine_.InstallHooks(*this); }
  // The body runs before the function members are destroyed, so they are still whole during the
  // removal. After it they are gone, so the engine has to let go of this object here.
  ~TFunctionHooks() override { engine_.RemoveHooks(*this); }
  // The engine was given this very address. A copy would not have been installed, yet its
  // destructor would call RemoveHooks for itself.
  TFunctionHooks(const TFunctionHooks&) = delete;
  TFunctionHooks& operator=(const TFunctionHooks&) = delete;

  // Call after setting or clearing functions.
  void Refresh() { engine_.HooksChanged(); }

  // A function has the same parameters as the override of its event. Non-const references are the
  // way back to the engine: what a function writes there lands in the caller's variable, and a
  // value it leaves alone stays as it came in.
  std::function<void(const uint8_t*, std::size_t, TCryptoContext&)> OnCryptoInit;
  std::function<void(TCryptoContext&, uint8_t*)> OnEncryptBlock;
  std::function<void(TCryptoContext&, uint8_t*)> OnDecryptBlock;
  std::function<void(TCryptoContext&)> OnCryptoReset;
  std::function<void(const uint8_t*, std::size_t, uint8_t, TEngineBuffer&)> OnCompress;
  std::function<void(const uint8_t*, std::size_t, TEngineBuffer&)> OnDecompress;
  // The text is edited in place, while the token filter below answers for a single word through
  // include.
  std::function<void(std::string_view, std::string_view, std::string&)> OnTextIndexFilter;
  std::function<void(std::string_view, std::string_view, std::string_view, bool&)> OnTextIndexTokenFilter;
  std::function<void(const TCustomFunctionCall&, TEngineBuffer&)> OnCustomFunction;
  std::function<void(std::vector<TCustomFunctionDefinition>&)> OnLoadCustomFunctions;
  std::function<void(TTriggerKind, TDataSession*, const TRecordEventDetails&)> OnTrigger;
  std::function<void(TRecordErrorKind, TDataSession*, const std::exception&, const TRecordEventDetails&, TRecordErrorAction&)> OnRecordError;
  std::function<void()> OnServerStart;
  std::function<void()> OnServerStop;
  std::function<void(const TLogRecord&)> OnServerLogEvent;
  std::function<void(int32_t&)> OnServerLogCount;
  std::function<void(int32_t, TLogRecord&)> OnServerLogRecord;
  // The user_data pointer is a reference here and in OnServerLogout, so these two can replace it.
  // Reconnect, login and disconnect get a copy of the pointer: they can use what it points to, but
  // assigning to it changes nothing for the caller.
  std::function<void(bool, std::string_view, void*&)> OnServerConnect;
  std::function<void(bool, std::string_view, void*)> OnServerReconnect;
  std::function<void(std::string_view, void*)> OnServerLogin;
  std::function<void(void*&)> OnServerLogout;
  std::function<void(void*, std::string_view)> OnServerDisconnect;
  std::function<void(std::string_view, bool&)> OnServerScheduledEvent;
  std::function<void(TDataSession*, std::string_view, const TProcedureParams&, TProcedureParams&)> OnServerProcedure;

  // Reads the functions at the moment of the question and stores no answer, so the result follows
  // an assignment at once; an engine that remembers answers learns of it through Refresh. The cast
  // is needed because the bool conversion of std::function is explicit. A new event needs a field,
  // a case here and an override; without the case it counts as not handled.
  bool Handles(TEngineEvent event) const override {
    switch (event) {
      case TEngineEvent::CryptoInit: return static_cast<bool>(OnCryptoInit);
      case TEngineEvent::EncryptBlock: return static_cast<bool>(OnEncryptBlock);
      case TEngineEvent::DecryptBlock: return static_cast<bool>(OnDecryptBlock);
      case TEngineEvent::CryptoReset: return static_cast<bool>(OnCryptoReset);
      case TEngineEvent::Compress: return static_cast<bool>(OnCompress);
      case TEngineEvent::Decompress: return static_cast<bool>(OnDecompress);
      case TEngineEvent::TextIndexFilter: return static_cast<bool>(OnTextIndexFilter);
      case TEngineEvent::TextIndexTokenFilter: return static_cast<bool>(OnTextIndexTokenFilter);
      case TEngineEvent::CustomFunction: return static_cast<bool>(OnCustomFunction);
      case TEngineEvent::LoadCustomFunctions: return static_cast<bool>(OnLoadCustomFunctions);
      case TEngineEvent::Trigger: return static_cast<bool>(OnTrigger);
      case TEngineEvent::RecordError: return static_cast<bool>(OnRecordError);
      case TEngineEvent::ServerStart: return static_cast<bool>(OnServerStart);
      case TEngineEvent::ServerStop: return static_cast<bool>(OnServerStop);
      case TEngineEvent::ServerLogEvent: return static_cast<bool>(OnServerLogEvent);
      case TEngineEvent::ServerLogCount: return static_cast<bool>(OnServerLogCount);
      case TEngineEvent::ServerLogRecord: return static_cast<bool>(OnServerLogRecord);
      case TEngineEvent::ServerConnect: return static_cast<bool>(OnServerConnect);
      case TEngineEvent::ServerReconnect: return static_cast<bool>(OnServerReconnect);
      case TEngineEvent::ServerLogin: return static_cast<bool>(OnServerLogin);
      case TEngineEvent::ServerLogout: return static_cast<bool>(OnServerLogout);
      case TEngineEvent::ServerDisconnect: return static_cast<bool>(OnServerDisconnect);
      case TEngineEvent::ServerScheduledEvent: return static_cast<bool>(OnServerScheduledEvent);
      case TEngineEvent::ServerProcedure: return static_cast<bool>(OnServerProcedure);
    }
    // Reached only for a value that no case names.
    return false;
  }

  // The overrides call their function without testing it, and calling an empty std::function
  // throws std::bad_function_call. A caller therefore asks Handles first, and a function must not
  // be cleared while its event can still be raised.
  void CryptoInit(const uint8_t* key, std::size_t key_length, TCryptoContext& cipher) override { OnCryptoInit(key, key_length, cipher); }
  void EncryptBlock(TCryptoContext& cipher, uint8_t* block) override { OnEncryptBlock(cipher, block); }
  void DecryptBlock(TCryptoContext& cipher, uint8_t* block) override { OnDecryptBlock(cipher, block); }
  void CryptoReset(TCryptoContext& cipher) override { OnCryptoReset(cipher); }
  void Compress(const uint8_t* input, std::size_t length, uint8_t level, TEngineBuffer& output) override { OnCompress(input, length, level, output); }
  void Decompress(const uint8_t* input, std::size_t length, TEngineBuffer& output) override { OnDecompress(input, length, output); }
  void TextIndexFilter(std::string_view table_name, std::string_view field_name, std::string& text) override { OnTextIndexFilter(table_name, field_name, text); }
  void TextIndexTokenFilter(std::string_view table_name, std::string_view field_name, std::string_view word, bool& include) override { OnTextIndexTokenFilter(table_name, field_name, word, include); }
  void CustomFunction(const TCustomFunctionCall& call, TEngineBuffer& result) override { OnCustomFunction(call, result); }
  void LoadCustomFunctions(std::vector<TCustomFunctionDefinition>& table) override { OnLoadCustomFunctions(table); }
  void Trigger(TTriggerKind kind, TDataSession* session, const TRecordEventDetails& details) override { OnTrigger(kind, session, details); }
  void RecordError(TRecordErrorKind kind, TDataSession* session, const std::exception& error, const TRecordEventDetails& details, TRecordErrorAction& action) override { OnRecordError(kind, session, error, details, action); }
  void ServerStart() override { OnServerStart(); }
  void ServerStop() override { OnServerStop(); }
  void ServerLogEvent(const TLogRecord& record) override { OnServerLogEvent(record); }
  void ServerLogCount(int32_t& count) override { OnServerLogCount(count); }
  void ServerLogRecord(int32_t number, TLogRecord& record) override { OnServerLogRecord(number, record); }
  void ServerConnect(bool encrypted, std::string_view address, void*& user_data) override { OnServerConnect(encrypted, address, user_data); }
  void ServerReconnect(bool encrypted, std::string_view address, void* user_data) override { OnServerReconnect(encrypted, address, user_data); }
  void ServerLogin(std::string_view user_name, void* user_data) override { OnServerLogin(user_name, user_data); }
  void ServerLogout(void*& user_data) override { OnServerLogout(user_data); }
  void ServerDisconnect(void* user_data, std::string_view last_address) override { OnServerDisconnect(user_data, last_address); }
  void ServerScheduledEvent(std::string_view event_name, bool& completed) override { OnServerScheduledEvent(event_name, completed); }
  void ServerProcedure(TDataSession* session, std::string_view procedure_name, const TProcedureParams& params, TProcedureParams& results) override { OnServerProcedure(session, procedure_name, params, results); }

 private:
  // Held by reference and used again in the destructor, so the engine must outlive this object.
  TDataEngine& engine_;
};

// A function of the old context-and-function form bound to its context.
template <typename Fn>
auto Bind(void* context, Fn fn) {
  // Context and function are captured by value, but the context is only a pointer: what it points
  // to must outlive the returned callable. Forwarding keeps references intact. For example, with
  // OnServerLogCount set to Bind(&state, fn), a call with count runs fn(&state, count), and if fn
  // takes an int32_t& its write reaches the engine's count.
  return [context, fn](auto&&... args) { return fn(context, std::forward<decltype(args)>(args)...); };
}

}  // namespace tarn::testing_support
