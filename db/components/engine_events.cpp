#include "db/components/engine_events.h"

#include <algorithm>
#include <cstring>

#include "db/components/custom_functions.h"
#include "db/components/query_params.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_session.h"
#include "db/engine/data_engine.h"
#include "db/engine/field_values.h"
#include "db/engine/le_bytes.h"
#include "db/expr/custom_function_blobs.h"
#include "db/expr/exp_convert.h"
#include "platform/rtl/datetime.h"

namespace tarn {

namespace {

TTarnEngine& Sender(void* context) { return *static_cast<TTarnEngine*>(context); }

void CryptoInit(void* context, const uint8_t* key, std::size_t key_length, TCryptoContext& cipher) {
  TTarnEngine& e = Sender(context);
  if (e.OnCryptoInit()) e.OnCryptoInit()(&e, key, key_length, cipher);
}
void EncryptBlock(void* context, TCryptoContext& cipher, uint8_t* block) {
  TTarnEngine& e = Sender(context);
  if (e.OnEncryptBlock()) e.OnEncryptBlock()(&e, cipher, block);
}
void DecryptBlock(void* context, TCryptoContext& cipher, uint8_t* block) {
  TTarnEngine& e = Sender(context);
  if (e.OnDecryptBlock()) e.OnDecryptBlock()(&e, cipher, block);
}
void CryptoReset(void* context, TCryptoContext& cipher) {
  TTarnEngine& e = Sender(context);
  if (e.OnCryptoReset()) e.OnCryptoReset()(&e, cipher);
}
void Compress(void* context, const uint8_t* input, std::size_t length, uint8_t level,
              TEngineBuffer& output) {
  TTarnEngine& e = Sender(context);
  if (e.OnCompress()) e.OnCompress()(&e, input, length, level, output);
}
void Decompress(void* context, const uint8_t* input, std::size_t length, TEngineBuffer& output) {
  TTarnEngine& e = Sender(context);
  if (e.OnDecompress()) e.OnDecompress()(&e, input, length, output);
}
void TextIndexFilter(void* context, std::string_view table_name, std::string_view field_name,
                     std::string& text) {
  TTarnEngine& e = Sender(context);
  if (e.OnTextIndexFilter())
    e.OnTextIndexFilter()(&e, std::string(table_name), std::string(field_name), text);
}
void TextIndexTokenFilter(void* context, std::string_view table_name, std::string_view field_name,
                          std::string_view word, bool& include) {
  TTarnEngine& e = Sender(context);
  if (e.OnTextIndexTokenFilter())
    e.OnTextIndexTokenFilter()(&e, std::string(table_name), std::string(field_name),
                               std::string(word), include);
}

// ---- Custom functions ------------------------------------------------------------------

void LoadCustomFunctions(void* context, std::vector<TCustomFunctionDefinition>& table) {
  Sender(context).Functions().BuildEngineList(table);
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

void CustomFunction(void* context, const TCustomFunctionCall& call, TEngineBuffer& result) {
  TTarnEngine& engine = Sender(context);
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

TServerEvents& Events(void* context) { return Sender(context).ServerEvents; }

void ServerStart(void* context) {
  if (Events(context).OnServerStart) Events(context).OnServerStart(&Sender(context));
}
void ServerStop(void* context) {
  if (Events(context).OnServerStop) Events(context).OnServerStop(&Sender(context));
}
void ServerLogEvent(void* context, const TLogRecord& record) {
  if (Events(context).OnServerLogEvent) Events(context).OnServerLogEvent(&Sender(context), record);
}
void ServerLogCount(void* context, int32_t& count) {
  if (Events(context).OnServerLogCount) Events(context).OnServerLogCount(&Sender(context), count);
}
void ServerLogRecord(void* context, int32_t number, TLogRecord& record) {
  if (Events(context).OnServerLogRecord)
    Events(context).OnServerLogRecord(&Sender(context), number, record);
}
void ServerConnect(void* context, bool encrypted, std::string_view address, void*& user_data) {
  if (Events(context).OnServerConnect)
    Events(context).OnServerConnect(&Sender(context), encrypted, std::string(address), user_data);
}
void ServerReconnect(void* context, bool encrypted, std::string_view address, void* user_data) {
  if (Events(context).OnServerReconnect)
    Events(context).OnServerReconnect(&Sender(context), encrypted, std::string(address), user_data);
}
void ServerLogin(void* context, std::string_view user_name, void* user_data) {
  if (Events(context).OnServerLogin)
    Events(context).OnServerLogin(&Sender(context), std::string(user_name), user_data);
}
void ServerLogout(void* context, void*& user_data) {
  if (Events(context).OnServerLogout) Events(context).OnServerLogout(&Sender(context), user_data);
}
void ServerDisconnect(void* context, void* user_data, std::string_view last_address) {
  if (Events(context).OnServerDisconnect)
    Events(context).OnServerDisconnect(&Sender(context), user_data, std::string(last_address));
}
void ServerScheduledEvent(void* context, std::string_view event_name, bool& completed) {
  if (Events(context).OnServerScheduledEvent)
    Events(context).OnServerScheduledEvent(&Sender(context), std::string(event_name), completed);
}

}  // namespace

// Each setter's adapter goes on when its event has a handler and off when not.
#define TARN_INSTALL_ADAPTER(Name, Event, Setter, Adapter)             \
  void Name(TTarnEngine& engine) {                                     \
    if (engine.Event())                                                \
      engine.Engine().Setter(&engine, &Adapter);                       \
    else                                                               \
      engine.Engine().Setter(nullptr, nullptr);                        \
  }
TARN_INSTALL_ADAPTER(InstallCryptoInitAdapter, OnCryptoInit, SetOnCryptoInit, CryptoInit)
TARN_INSTALL_ADAPTER(InstallEncryptBlockAdapter, OnEncryptBlock, SetOnEncryptBlock, EncryptBlock)
TARN_INSTALL_ADAPTER(InstallDecryptBlockAdapter, OnDecryptBlock, SetOnDecryptBlock, DecryptBlock)
TARN_INSTALL_ADAPTER(InstallCryptoResetAdapter, OnCryptoReset, SetOnCryptoReset, CryptoReset)
TARN_INSTALL_ADAPTER(InstallCompressAdapter, OnCompress, SetOnCompress, Compress)
TARN_INSTALL_ADAPTER(InstallDecompressAdapter, OnDecompress, SetOnDecompress, Decompress)
TARN_INSTALL_ADAPTER(InstallTextIndexFilterAdapter, OnTextIndexFilter, SetOnTextIndexFilter,
                     TextIndexFilter)
TARN_INSTALL_ADAPTER(InstallTextIndexTokenFilterAdapter, OnTextIndexTokenFilter,
                     SetOnTextIndexTokenFilter, TextIndexTokenFilter)
TARN_INSTALL_ADAPTER(InstallCustomFunctionAdapter, OnCustomFunction, SetOnCustomFunction,
                     CustomFunction)
#undef TARN_INSTALL_ADAPTER

void InstallSettableAdapters(TTarnEngine& engine) {
  InstallCryptoInitAdapter(engine);
  InstallEncryptBlockAdapter(engine);
  InstallDecryptBlockAdapter(engine);
  InstallCryptoResetAdapter(engine);
  InstallCompressAdapter(engine);
  InstallDecompressAdapter(engine);
  InstallTextIndexFilterAdapter(engine);
  InstallTextIndexTokenFilterAdapter(engine);
  InstallCustomFunctionAdapter(engine);
}

void InstallPermanentAdapters(TTarnEngine& engine) {
  TDataEngine& core = engine.Engine();
  core.SetOnLoadCustomFunctions(&engine, &LoadCustomFunctions);
  InstallRecordEventAdapters(engine);
  core.SetOnServerStart(&engine, &ServerStart);
  core.SetOnServerStop(&engine, &ServerStop);
  core.SetOnServerLogEvent(&engine, &ServerLogEvent);
  core.SetOnServerLogCount(&engine, &ServerLogCount);
  core.SetOnServerLogRecord(&engine, &ServerLogRecord);
  core.SetOnServerConnect(&engine, &ServerConnect);
  core.SetOnServerReconnect(&engine, &ServerReconnect);
  core.SetOnServerLogin(&engine, &ServerLogin);
  core.SetOnServerLogout(&engine, &ServerLogout);
  core.SetOnServerDisconnect(&engine, &ServerDisconnect);
  core.SetOnServerScheduledEvent(&engine, &ServerScheduledEvent);
}

void RemoveAllAdapters(TTarnEngine& engine) {
  TDataEngine& core = engine.Engine();
  engine.ApplyDefaults();  // clears every event, which takes the settable hooks off
  core.SetOnLoadCustomFunctions(nullptr, nullptr);
  core.SetOnTrigger(nullptr, nullptr);
  core.SetOnRecordError(nullptr, nullptr);
  core.SetOnServerStart(nullptr, nullptr);
  core.SetOnServerStop(nullptr, nullptr);
  core.SetOnServerLogEvent(nullptr, nullptr);
  core.SetOnServerLogCount(nullptr, nullptr);
  core.SetOnServerLogRecord(nullptr, nullptr);
  core.SetOnServerConnect(nullptr, nullptr);
  core.SetOnServerReconnect(nullptr, nullptr);
  core.SetOnServerLogin(nullptr, nullptr);
  core.SetOnServerLogout(nullptr, nullptr);
  core.SetOnServerDisconnect(nullptr, nullptr);
  core.SetOnServerScheduledEvent(nullptr, nullptr);
  core.SetOnServerProcedure(nullptr, nullptr);
}

}  // namespace tarn
