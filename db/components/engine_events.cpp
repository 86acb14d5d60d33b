/*
 * Connects the core engine's hook interface to the event handlers assigned on the engine
 * component. The hooks object that MakeComponentHooks returns keeps a reference to the component,
 * looks the handler up when the core engine calls and passes the component as sender. Handles is
 * the core engine's way to learn whether an event is taken over at the moment. A custom function
 * call goes further: its parameter record is loaded into a parameter collection, the handler sets
 * a variant, and the variant is stored in engine form and converted to the declared result type.
 * Triggers, record errors and server procedures go on to their adapter functions.
 */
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

// ---- Custom functions ------------------------------------------------------------------

constexpr std::size_t kResultBufferSize = 513;

// The variant stored in the engine form of its own type; false for a variant
// type that has none.
bool StoreVariant(const rtl::Variant& v, uint8_t* buffer, uint8_t& type, std::size_t& size) {
  // The buffer must have room for kResultBufferSize bytes, because the text case can fill it to
  // the end. The type and size are set only when the result is true.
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
      // A varDate holds date and time together, so it is stored as a TimeStamp, a count of
      // milliseconds in a double, even when the function is declared with another result type; the
      // conversion in CallCustomFunction deals with that.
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
      // One byte is kept for the terminator. A text of 600 gives n = 512, the zero lands in
      // buffer[512], the last byte, and the size counts it: 513.
      const std::size_t n = std::min(text.size(), kResultBufferSize - 1);
      std::memcpy(buffer, text.data(), n);
      buffer[n] = 0;
      type = TEngineDataType::String;
      size = n + 1;
      return true;
    }
    // The type and size stay unset here, so the caller must not go on to convert.
    default:
      return false;
  }
}

// The bytes that the parameter record of a call spans.
std::size_t RecordSize(const TFieldDescriptor* descriptors, uint16_t count) {
  // Takes the furthest end of all fields, not the end of the last one, so the descriptors need not
  // be in offset order. Fields of 4 bytes at offset 0 and 2 bytes at offset 5 end at 5 and 8, so
  // the record spans 8. Without parameters the size is 0 and the span made from it is empty.
  std::size_t size = 0;
  for (uint16_t i = 0; i < count; ++i)
    size = std::max<std::size_t>(size, descriptors[i].Offset() + 1u + descriptors[i].PhysicalSize());
  return size;
}

// A custom function call answered by the engine's OnCustomFunction handler:
// the result in the engine form of the call's result type, or empty.
void CallCustomFunction(TTarnEngine& engine, const TCustomFunctionCall& call, TEngineBuffer& result) {
  // Cleared before anything else, so that each early return below leaves an empty result, which
  // means NULL.
  result.clear();
  if (!engine.OnCustomFunction()) return;
  TTarnParams params(&engine);
  const auto* descriptors = static_cast<const TFieldDescriptor*>(call.ParamDescriptors);
  const auto* record = static_cast<const uint8_t*>(call.ParamRecord);
  // For a blob parameter the content comes through the lookup function, which is why it is passed
  // along with the record.
  params.LoadFromEngine(std::span<const TFieldDescriptor>(descriptors, call.ParamCount),
                        std::span<const uint8_t>(record, RecordSize(descriptors, call.ParamCount)),
                        &LookupCustomFunctionBlob);
  rtl::Variant value = rtl::Variant::Null();
  engine.OnCustomFunction()(&engine, std::string(call.Name), params, value);
  if (value.IsClear()) return;

  // A blob result skips the fixed buffer and the conversion, so its text is not cut at 512. Only a
  // varString is accepted, and any other variant type gives NULL. The added zero makes an empty
  // text one byte long, which keeps it apart from NULL.
  if (call.ResultType == TEngineDataType::Blob) {
    if (value.VarType() != rtl::varString) return;
    const std::string text = value.AsString();
    result.assign(text.begin(), text.end());
    result.push_back(0);
    return;
  }
  // The conversion below works in place, so the buffer is given its full size first: the target
  // can be longer than the source, as when a 2-byte SmallInt becomes an 8-byte Float.
  result.assign(kResultBufferSize, 0);
  uint8_t type = 0;
  std::size_t size = 0;
  // Without the clear, the zero-filled buffer would be taken for a value instead of NULL.
  if (!StoreVariant(value, result.data(), type, size)) {
    result.clear();
    return;
  }
  // The call carries the result type but the sub type is read from the function's definition; a
  // function that is not found counts as sub type 0.
  const TCustomFunctionDefinition* def = engine.Engine().FindCustomFunction(call.Name);
  const uint8_t sub_type = def ? def->ResultSubType : 0;
  const uint16_t target_size = GetDataTypeValueSize(call.ResultType, sub_type);
  if (!ConvertFieldValue(type, static_cast<uint16_t>(size), 4, result.data(), 4, target_size,
                         call.ResultType)) {
    result.clear();
    return;
  }
  // Cuts the work buffer down to the value. A text keeps its characters and terminator, so "abc"
  // gives 4 bytes, while other types have the fixed size of the declared type.
  if (call.ResultType == TEngineDataType::String)
    result.resize(std::strlen(reinterpret_cast<const char*>(result.data())) + 1);
  else
    result.resize(target_size);
}

// The component's hooks: each event goes to the handler the user assigned on
// the engine component, if any.
class TComponentHooks final : public TEngineHooks {
 public:
  // Only a reference is kept, so the engine component must outlive the hooks object.
  explicit TComponentHooks(TTarnEngine& engine) : engine_(engine) {}

  // False leaves the work to the core engine's built-in code. An event added later that has such a
  // fallback needs its own case here, since the default claims it even when no handler is set.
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

  // Like the other forwarders below, this tests the handler first, because calling an empty
  // std::function throws. Without a handler the arguments stay as the core engine passed them.
  void CryptoInit(const uint8_t* key, std::size_t key_length, TCryptoContext& cipher) override {
    if (engine_.OnCryptoInit()) engine_.OnCryptoInit()(&engine_, key, key_length, cipher);
  }
  void EncryptBlock(TCryptoContext& cipher, uint8_t* block) override {
    if (engine_.OnEncryptBlock()) engine_.OnEncryptBlock()(&engine_, cipher, block);
  }
  void DecryptBlock(TCryptoContext& cipher, uint8_t* block) override {
    if (engine_.OnDecryptBlock()) engine_.OnDecryptBlock()(&engine_, cipher, block);
  }
  void CryptoReset(TCryptoContext& cipher) override {
    if (engine_.OnCryptoReset()) engine_.OnCryptoReset()(&engine_, cipher);
  }
  void Compress(const uint8_t* input, std::size_t length, uint8_t level,
                TEngineBuffer& output) override {
    if (engine_.OnCompress()) engine_.OnCompress()(&engine_, input, length, level, output);
  }
  void Decompress(const uint8_t* input, std::size_t length, TEngineBuffer& output) override {
    if (engine_.OnDecompress()) engine_.OnDecompress()(&engine_, input, length, output);
  }
  // The names come as views but the handler takes strings, hence the copies. The text is passed by
  // reference and the handler edits it in place.
  void TextIndexFilter(std::string_view table_name, std::string_view field_name,
                       std::string& text) override {
    if (engine_.OnTextIndexFilter())
      engine_.OnTextIndexFilter()(&engine_, std::string(table_name), std::string(field_name), text);
  }
  // The flag keeps the value the core engine gave it unless the handler changes it.
  void TextIndexTokenFilter(std::string_view table_name, std::string_view field_name,
                            std::string_view word, bool& include) override {
    if (engine_.OnTextIndexTokenFilter())
      engine_.OnTextIndexTokenFilter()(&engine_, std::string(table_name), std::string(field_name),
                                       std::string(word), include);
  }
  void CustomFunction(const TCustomFunctionCall& call, TEngineBuffer& result) override {
    CallCustomFunction(engine_, call, result);
  }
  void LoadCustomFunctions(std::vector<TCustomFunctionDefinition>& table) override {
    engine_.Functions().BuildEngineList(table);
  }
  void Trigger(TTriggerKind kind, TDataSession* session,
               const TRecordEventDetails& details) override {
    TriggerAdapter(engine_, kind, session, details);
  }
  void RecordError(TRecordErrorKind kind, TDataSession* session, const std::exception& error,
                   const TRecordEventDetails& details, TRecordErrorAction& action) override {
    RecordErrorAdapter(engine_, kind, session, error, details, action);
  }

  // Server events: the handlers of the engine's ServerEvents.
  void ServerStart() override {
    if (events().OnServerStart) events().OnServerStart(&engine_);
  }
  void ServerStop() override {
    if (events().OnServerStop) events().OnServerStop(&engine_);
  }
  // The handler receives its own copy of the record. In ServerLogRecord below it gets a reference
  // instead, because there the handler supplies the content.
  void ServerLogEvent(const TLogRecord& record) override {
    if (events().OnServerLogEvent) events().OnServerLogEvent(&engine_, record);
  }
  void ServerLogCount(int32_t& count) override {
    if (events().OnServerLogCount) events().OnServerLogCount(&engine_, count);
  }
  void ServerLogRecord(int32_t number, TLogRecord& record) override {
    if (events().OnServerLogRecord) events().OnServerLogRecord(&engine_, number, record);
  }
  // The pointer is passed by reference so that the handler can attach its own data to the
  // connection. Logout also passes a reference, while reconnect, login and disconnect hand over
  // just the value.
  void ServerConnect(bool encrypted, std::string_view address, void*& user_data) override {
    if (events().OnServerConnect)
      events().OnServerConnect(&engine_, encrypted, std::string(address), user_data);
  }
  void ServerReconnect(bool encrypted, std::string_view address, void* user_data) override {
    if (events().OnServerReconnect)
      events().OnServerReconnect(&engine_, encrypted, std::string(address), user_data);
  }
  void ServerLogin(std::string_view user_name, void* user_data) override {
    if (events().OnServerLogin) events().OnServerLogin(&engine_, std::string(user_name), user_data);
  }
  void ServerLogout(void*& user_data) override {
    if (events().OnServerLogout) events().OnServerLogout(&engine_, user_data);
  }
  void ServerDisconnect(void* user_data, std::string_view last_address) override {
    if (events().OnServerDisconnect)
      events().OnServerDisconnect(&engine_, user_data, std::string(last_address));
  }
  // Without a handler the completed flag goes back as it came in.
  void ServerScheduledEvent(std::string_view event_name, bool& completed) override {
    if (events().OnServerScheduledEvent)
      events().OnServerScheduledEvent(&engine_, std::string(event_name), completed);
  }
  void ServerProcedure(TDataSession* session, std::string_view procedure_name,
                       const TProcedureParams& params, TProcedureParams& results) override {
    ServerProcedureAdapter(engine_, session, procedure_name, params, results);
  }

 private:
  // Read through the engine at each use and not copied, so handlers assigned after the hooks were
  // made take effect at once.
  TServerEvents& events() { return engine_.ServerEvents; }
  TTarnEngine& engine_;
};

}  // namespace

std::unique_ptr<TEngineHooks> MakeComponentHooks(TTarnEngine& engine) {
  return std::make_unique<TComponentHooks>(engine);
}

}  // namespace tarn
