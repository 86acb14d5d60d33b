#include "db/components/engine_events.h"

#include <algorithm>
#include <cstring>

#include "db/components/custom_functions.h"
#include "db/components/query_params.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_session.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/codec/le_bytes.h"
#include "db/expr/custom_function_blobs.h"
#include "db/expr/exp_convert.h"
#include "platform/rtl/datetime.h"

namespace tarn {

namespace {

void CryptoInit(TTarnEngine& sender, const uint8_t* key, std::size_t key_length, TCryptoContext& cipher) {
  TTarnEngine& e = sender;
  if (e.OnCryptoInit()) e.OnCryptoInit()(&e, key, key_length, cipher);
}
void EncryptBlock(TTarnEngine& sender, TCryptoContext& cipher, uint8_t* block) {
  TTarnEngine& e = sender;
  if (e.OnEncryptBlock()) e.OnEncryptBlock()(&e, cipher, block);
}
void DecryptBlock(TTarnEngine& sender, TCryptoContext& cipher, uint8_t* block) {
  TTarnEngine& e = sender;
  if (e.OnDecryptBlock()) e.OnDecryptBlock()(&e, cipher, block);
}
void CryptoReset(TTarnEngine& sender, TCryptoContext& cipher) {
  TTarnEngine& e = sender;
  if (e.OnCryptoReset()) e.OnCryptoReset()(&e, cipher);
}
void Compress(TTarnEngine& sender, const uint8_t* input, std::size_t length, uint8_t level,
              TEngineBuffer& output) {
  TTarnEngine& e = sender;
  if (e.OnCompress()) e.OnCompress()(&e, input, length, level, output);
}
void Decompress(TTarnEngine& sender, const uint8_t* input, std::size_t length, TEngineBuffer& output) {
  TTarnEngine& e = sender;
  if (e.OnDecompress()) e.OnDecompress()(&e, input, length, output);
}
void TextIndexFilter(TTarnEngine& sender, std::string_view table_name, std::string_view field_name,
                     std::string& text) {
  TTarnEngine& e = sender;
  if (e.OnTextIndexFilter())
    e.OnTextIndexFilter()(&e, std::string(table_name), std::string(field_name), text);
}
void TextIndexTokenFilter(TTarnEngine& sender, std::string_view table_name, std::string_view field_name,
                          std::string_view word, bool& include) {
  TTarnEngine& e = sender;
  if (e.OnTextIndexTokenFilter())
    e.OnTextIndexTokenFilter()(&e, std::string(table_name), std::string(field_name),
                               std::string(word), include);
}

// ---- Custom functions ------------------------------------------------------------------

void LoadCustomFunctions(TTarnEngine& sender, std::vector<TCustomFunctionDefinition>& table) {
  sender.Functions().BuildEngineList(table);
}

constexpr std::size_t kResultBufferSize = 513;

// The variant stored in the engine form of its own type; false for a variant
// type that has none.
bool StoreVariant(const rtl::Variant& v, uint8_t* buffer, uint8_t& type, std::size_t& size) {
  switch (v.VarType()) {
    case rtl::varSmallint: case rtl::varByte:
      PutLE16(buffer, static_cast<uint16_t>(v.AsInteger()));
      type = TEngineDataType::SmallInt;
      size = 2;
      return true;
    case rtl::varInteger:
      PutLE32(buffer, static_cast<uint32_t>(v.AsInteger()));
      type = TEngineDataType::Integer;
      size = 4;
      return true;
    case rtl::varSingle: case rtl::varDouble:
      PutLEDouble(buffer, v.AsDouble());
      type = TEngineDataType::Float;
      size = 8;
      return true;
    case rtl::varCurrency:
      StoreCurrencyAsBcd(buffer, v.AsCurrency(), 4);
      type = TEngineDataType::Bcd;
      size = 34;
      return true;
    case rtl::varDate:
      PutLEDouble(buffer, static_cast<double>(
                              rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(v.AsDateTime()))));
      type = TEngineDataType::TimeStamp;
      size = 8;
      return true;
    case rtl::varBoolean:
      PutLE16(buffer, v.AsBoolean() ? 1 : 0);
      type = TEngineDataType::Boolean;
      size = 2;
      return true;
    case rtl::varString: case rtl::varOleStr: {
      // A text longer than the buffer's 512 characters is cut.
      const std::string text = v.AsString();
      const std::size_t n = std::min(text.size(), kResultBufferSize - 1);
      std::memcpy(buffer, text.data(), n);
      buffer[n] = 0;
      type = TEngineDataType::String;
      size = n + 1;
      return true;
    }
    default:
      return false;
  }
}

// The bytes that the parameter record of a call spans.
std::size_t RecordSize(const TFieldDescriptor* descriptors, uint16_t count) {
  std::size_t size = 0;
  for (uint16_t i = 0; i < count; ++i)
    size = std::max<std::size_t>(size, descriptors[i].Offset() + 1u + descriptors[i].PhysicalSize());
  return size;
}

void CustomFunction(TTarnEngine& sender, const TCustomFunctionCall& call, TEngineBuffer& result) {
  TTarnEngine& engine = sender;
  result.clear();
  if (!engine.OnCustomFunction()) return;
  TTarnParams params(&engine);
  const auto* descriptors = static_cast<const TFieldDescriptor*>(call.ParamDescriptors);
  const auto* record = static_cast<const uint8_t*>(call.ParamRecord);
  params.LoadFromEngine(std::span<const TFieldDescriptor>(descriptors, call.ParamCount),
                        std::span<const uint8_t>(record, RecordSize(descriptors, call.ParamCount)),
                        &LookupCustomFunctionBlob);
  rtl::Variant value = rtl::Variant::Null();
  engine.OnCustomFunction()(&engine, std::string(call.Name), params, value);
  if (value.IsClear()) return;

  if (call.ResultType == TEngineDataType::Blob) {
    if (value.VarType() != rtl::varString) return;
    const std::string text = value.AsString();
    result.assign(text.begin(), text.end());
    result.push_back(0);
    return;
  }
  result.assign(kResultBufferSize, 0);
  uint8_t type = 0;
  std::size_t size = 0;
  if (!StoreVariant(value, result.data(), type, size)) {
    result.clear();
    return;
  }
  const TCustomFunctionDefinition* def = engine.Engine().FindCustomFunction(call.Name);
  const uint8_t sub_type = def ? def->ResultSubType : 0;
  const uint16_t target_size = GetDataTypeValueSize(call.ResultType, sub_type);
  if (!ConvertFieldValue(type, static_cast<uint16_t>(size), 4, result.data(), 4, target_size,
                         call.ResultType)) {
    result.clear();
    return;
  }
  if (call.ResultType == TEngineDataType::String)
    result.resize(std::strlen(reinterpret_cast<const char*>(result.data())) + 1);
  else
    result.resize(target_size);
}

// ---- Server events ---------------------------------------------------------------------

void ServerStart(TTarnEngine& sender) {
  if (sender.ServerEvents.OnServerStart) sender.ServerEvents.OnServerStart(&sender);
}
void ServerStop(TTarnEngine& sender) {
  if (sender.ServerEvents.OnServerStop) sender.ServerEvents.OnServerStop(&sender);
}
void ServerLogEvent(TTarnEngine& sender, const TLogRecord& record) {
  if (sender.ServerEvents.OnServerLogEvent) sender.ServerEvents.OnServerLogEvent(&sender, record);
}
void ServerLogCount(TTarnEngine& sender, int32_t& count) {
  if (sender.ServerEvents.OnServerLogCount) sender.ServerEvents.OnServerLogCount(&sender, count);
}
void ServerLogRecord(TTarnEngine& sender, int32_t number, TLogRecord& record) {
  if (sender.ServerEvents.OnServerLogRecord)
    sender.ServerEvents.OnServerLogRecord(&sender, number, record);
}
void ServerConnect(TTarnEngine& sender, bool encrypted, std::string_view address, void*& user_data) {
  if (sender.ServerEvents.OnServerConnect)
    sender.ServerEvents.OnServerConnect(&sender, encrypted, std::string(address), user_data);
}
void ServerReconnect(TTarnEngine& sender, bool encrypted, std::string_view address, void* user_data) {
  if (sender.ServerEvents.OnServerReconnect)
    sender.ServerEvents.OnServerReconnect(&sender, encrypted, std::string(address), user_data);
}
void ServerLogin(TTarnEngine& sender, std::string_view user_name, void* user_data) {
  if (sender.ServerEvents.OnServerLogin)
    sender.ServerEvents.OnServerLogin(&sender, std::string(user_name), user_data);
}
void ServerLogout(TTarnEngine& sender, void*& user_data) {
  if (sender.ServerEvents.OnServerLogout) sender.ServerEvents.OnServerLogout(&sender, user_data);
}
void ServerDisconnect(TTarnEngine& sender, void* user_data, std::string_view last_address) {
  if (sender.ServerEvents.OnServerDisconnect)
    sender.ServerEvents.OnServerDisconnect(&sender, user_data, std::string(last_address));
}
void ServerScheduledEvent(TTarnEngine& sender, std::string_view event_name, bool& completed) {
  if (sender.ServerEvents.OnServerScheduledEvent)
    sender.ServerEvents.OnServerScheduledEvent(&sender, std::string(event_name), completed);
}

// The component's hooks: each hands over to the adapter above.
class TComponentHooks final : public TEngineHooks {
 public:
  explicit TComponentHooks(TTarnEngine& engine) : engine_(engine) {}

  bool Handles(TEngineEvent event) const override {
    switch (event) {
      case TEngineEvent::CryptoInit: return static_cast<bool>(engine_.OnCryptoInit());
      case TEngineEvent::EncryptBlock: return static_cast<bool>(engine_.OnEncryptBlock());
      case TEngineEvent::DecryptBlock: return static_cast<bool>(engine_.OnDecryptBlock());
      case TEngineEvent::CryptoReset: return static_cast<bool>(engine_.OnCryptoReset());
      case TEngineEvent::Compress: return static_cast<bool>(engine_.OnCompress());
      case TEngineEvent::Decompress: return static_cast<bool>(engine_.OnDecompress());
      case TEngineEvent::TextIndexFilter: return static_cast<bool>(engine_.OnTextIndexFilter());
      case TEngineEvent::TextIndexTokenFilter:
        return static_cast<bool>(engine_.OnTextIndexTokenFilter());
      case TEngineEvent::CustomFunction: return static_cast<bool>(engine_.OnCustomFunction());
      default: return true;  // the loader, record events and server events look each time
    }
  }

  void CryptoInit(const uint8_t* key, std::size_t key_length, TCryptoContext& cipher) override {
    tarn::CryptoInit(engine_, key, key_length, cipher);
  }
  void EncryptBlock(TCryptoContext& cipher, uint8_t* block) override {
    tarn::EncryptBlock(engine_, cipher, block);
  }
  void DecryptBlock(TCryptoContext& cipher, uint8_t* block) override {
    tarn::DecryptBlock(engine_, cipher, block);
  }
  void CryptoReset(TCryptoContext& cipher) override { tarn::CryptoReset(engine_, cipher); }
  void Compress(const uint8_t* input, std::size_t length, uint8_t level,
                TEngineBuffer& output) override {
    tarn::Compress(engine_, input, length, level, output);
  }
  void Decompress(const uint8_t* input, std::size_t length, TEngineBuffer& output) override {
    tarn::Decompress(engine_, input, length, output);
  }
  void TextIndexFilter(std::string_view table_name, std::string_view field_name,
                       std::string& text) override {
    tarn::TextIndexFilter(engine_, table_name, field_name, text);
  }
  void TextIndexTokenFilter(std::string_view table_name, std::string_view field_name,
                            std::string_view word, bool& include) override {
    tarn::TextIndexTokenFilter(engine_, table_name, field_name, word, include);
  }
  void CustomFunction(const TCustomFunctionCall& call, TEngineBuffer& result) override {
    tarn::CustomFunction(engine_, call, result);
  }
  void LoadCustomFunctions(std::vector<TCustomFunctionDefinition>& table) override {
    tarn::LoadCustomFunctions(engine_, table);
  }
  void Trigger(TTriggerKind kind, TDataSession* session,
               const TRecordEventDetails& details) override {
    TriggerAdapter(engine_, kind, session, details);
  }
  void RecordError(TRecordErrorKind kind, TDataSession* session, const std::exception& error,
                   const TRecordEventDetails& details, TRecordErrorAction& action) override {
    RecordErrorAdapter(engine_, kind, session, error, details, action);
  }
  void ServerStart() override { tarn::ServerStart(engine_); }
  void ServerStop() override { tarn::ServerStop(engine_); }
  void ServerLogEvent(const TLogRecord& record) override { tarn::ServerLogEvent(engine_, record); }
  void ServerLogCount(int32_t& count) override { tarn::ServerLogCount(engine_, count); }
  void ServerLogRecord(int32_t number, TLogRecord& record) override {
    tarn::ServerLogRecord(engine_, number, record);
  }
  void ServerConnect(bool encrypted, std::string_view address, void*& user_data) override {
    tarn::ServerConnect(engine_, encrypted, address, user_data);
  }
  void ServerReconnect(bool encrypted, std::string_view address, void* user_data) override {
    tarn::ServerReconnect(engine_, encrypted, address, user_data);
  }
  void ServerLogin(std::string_view user_name, void* user_data) override {
    tarn::ServerLogin(engine_, user_name, user_data);
  }
  void ServerLogout(void*& user_data) override { tarn::ServerLogout(engine_, user_data); }
  void ServerDisconnect(void* user_data, std::string_view last_address) override {
    tarn::ServerDisconnect(engine_, user_data, last_address);
  }
  void ServerScheduledEvent(std::string_view event_name, bool& completed) override {
    tarn::ServerScheduledEvent(engine_, event_name, completed);
  }
  void ServerProcedure(TDataSession* session, std::string_view procedure_name,
                       const TProcedureParams& params, TProcedureParams& results) override {
    ServerProcedureAdapter(engine_, session, procedure_name, params, results);
  }

 private:
  TTarnEngine& engine_;
};

}  // namespace

std::unique_ptr<TEngineHooks> MakeComponentHooks(TTarnEngine& engine) {
  return std::make_unique<TComponentHooks>(engine);
}

}  // namespace tarn
