// TEngineHooks: the points at which the engine component replaces or extends
// the engine's own work.
//
// A hooks object says which events it handles (Handles) and overrides their
// methods.  Several may be installed on the engine (TDataEngine::InstallHooks):
// for each event the one installed last that handles it serves, so a test or a
// host can take over a few events from the component's object without
// repeating the rest.  An event no installed object handles gets the engine's
// built-in work: Blowfish for the cipher, zlib for compression, acceptance for
// the full-text filters, no custom functions, nothing for triggers, record
// errors and server events.  An object that changes which events it handles
// tells the engine (TDataEngine::HooksChanged).  Hooks run on the thread of the
// operation that calls them; the engine takes no lock around them.  The engine
// routines that call the hooks are TDataEngine members (data_engine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/core/field_descriptor.h"

namespace tarn {

class TDataSession;
class TDataDirectory;
class TDataCursor;


// A block of bytes handed out by the engine (compressed data, hook results).
using TEngineBuffer = std::vector<uint8_t>;

// One entry of the database server's log, as the server's log hooks pass it.
// Texts are short strings of the given capacity: a length byte, then the text.
// The layout is part of the hooks' interface: packed, 416 bytes.
#pragma pack(push, 1)
struct TLogRecord {
  double DateTime = 0;   // local time of the event
  uint8_t Kind = 0;      // 0 information, 1 warning, 2 error
  uint8_t Category = 0;  // the server's log severity
  uint8_t Message[256] = {};
  int64_t ServerVersion = 0;
  int64_t ClientVersion = 0;
  uint8_t RemoteAddress[61] = {};
  uint8_t Encrypted = 0;
  uint8_t UserName[31] = {};
  uint16_t RequestCode = 0;
  uint8_t RequestName[31] = {};
  uint32_t ThreadId = 0;
  uint32_t SessionId = 0;
};
#pragma pack(pop)
static_assert(sizeof(TLogRecord) == 416);

// The parameters of a server procedure in engine form: one field descriptor
// per parameter, the values in one buffer laid out as a record buffer, and
// the BLOB values carried beside it.
struct TProcedureParams {
  std::vector<TFieldDescriptor> Descriptors;
  TEngineBuffer Values;
  std::vector<TEngineBuffer> BlobCopies;
};

// One parameter and one definition of the custom-function table.
struct TCustomFunctionParam {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};
struct TCustomFunctionDefinition {
  std::string Name;  // short string
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  std::vector<TCustomFunctionParam> Params;
};
inline constexpr std::size_t kMaxCustomFunctions = 1024;

// One call of a custom function: the name in upper case, the arguments in the
// expression evaluator's form, the declared result type.
struct TCustomFunctionCall {
  std::string_view Name;
  uint16_t ParamCount = 0;
  uint8_t ResultType = 0;
  const void* ParamRecord = nullptr;
  const void* ParamDescriptors = nullptr;
};

// Trigger kinds and record-error kinds.
enum TTriggerKind : int {
  tkBeforeInsert = 0,
  tkAfterInsert = 1,
  tkBeforeUpdate = 2,
  tkAfterUpdate = 3,
  tkBeforeDelete = 4,
  tkAfterDelete = 5,
};
enum TRecordErrorKind : int { rekInsert = 0, rekUpdate = 1, rekDelete = 3 };
// What a record-error handler asks for.
enum class TRecordErrorAction : uint8_t { Fail, Abort, Retry };

// The details of a record operation handed to triggers and record-error hooks.
struct TRecordEventDetails {
  // The record being written (or as stored, for the after kinds).
  void* RecordBuffer = nullptr;
  // The record before the operation (cleared for an insert); nullptr for a
  // record-error report.
  void* OldRecordBuffer = nullptr;
  int32_t RecordNumber = 0;
  TDataCursor* Cursor = nullptr;
  TDataDirectory* Database = nullptr;
};

// The events a hooks object may handle.
enum class TEngineEvent : uint8_t {
  CryptoInit, EncryptBlock, DecryptBlock, CryptoReset,
  Compress, Decompress,
  TextIndexFilter, TextIndexTokenFilter,
  CustomFunction, LoadCustomFunctions,
  Trigger, RecordError,
  ServerStart, ServerStop, ServerLogEvent, ServerLogCount, ServerLogRecord,
  ServerConnect, ServerReconnect, ServerLogin, ServerLogout, ServerDisconnect,
  ServerScheduledEvent, ServerProcedure,
};
inline constexpr std::size_t kEngineEventCount =
    static_cast<std::size_t>(TEngineEvent::ServerProcedure) + 1;

class TEngineHooks {
 public:
  virtual ~TEngineHooks() = default;
  virtual bool Handles(TEngineEvent event) const = 0;

  // Cipher: build a context from a key; encipher or decipher one 8-byte block
  // in place; reset the chaining state after a buffer.
  virtual void CryptoInit(const uint8_t* /*key*/, std::size_t /*key_length*/, TCryptoContext& /*cipher*/) {}
  virtual void EncryptBlock(TCryptoContext& /*cipher*/, uint8_t* /*block*/) {}
  virtual void DecryptBlock(TCryptoContext& /*cipher*/, uint8_t* /*block*/) {}
  virtual void CryptoReset(TCryptoContext& /*cipher*/) {}

  // Compression: fill output with the (de)compressed form of the input.
  virtual void Compress(const uint8_t* /*input*/, std::size_t /*length*/, uint8_t /*level*/,
                        TEngineBuffer& /*output*/) {}
  virtual void Decompress(const uint8_t* /*input*/, std::size_t /*length*/, TEngineBuffer& /*output*/) {}

  // Full-text index: change a field's text before it is split; keep a word out
  // of the index by clearing include.
  virtual void TextIndexFilter(std::string_view /*table_name*/, std::string_view /*field_name*/,
                               std::string& /*text*/) {}
  virtual void TextIndexTokenFilter(std::string_view /*table_name*/, std::string_view /*field_name*/,
                                    std::string_view /*word*/, bool& /*include*/) {}

  // Custom functions: one call, leaving result empty for no value (NULL); the
  // table filled (the engine keeps at most kMaxCustomFunctions entries).
  virtual void CustomFunction(const TCustomFunctionCall& /*call*/, TEngineBuffer& /*result*/) {}
  virtual void LoadCustomFunctions(std::vector<TCustomFunctionDefinition>& /*table*/) {}

  virtual void Trigger(TTriggerKind /*kind*/, TDataSession* /*session*/,
                       const TRecordEventDetails& /*details*/) {}
  virtual void RecordError(TRecordErrorKind /*kind*/, TDataSession* /*session*/,
                           const std::exception& /*error*/, const TRecordEventDetails& /*details*/,
                           TRecordErrorAction& /*action*/) {}

  // Server events (only a server engine calls them).
  virtual void ServerStart() {}
  virtual void ServerStop() {}
  virtual void ServerLogEvent(const TLogRecord& /*record*/) {}
  virtual void ServerLogCount(int32_t& /*count*/) {}
  virtual void ServerLogRecord(int32_t /*number*/, TLogRecord& /*record*/) {}
  virtual void ServerConnect(bool /*encrypted*/, std::string_view /*address*/, void*& /*user_data*/) {}
  virtual void ServerReconnect(bool /*encrypted*/, std::string_view /*address*/, void* /*user_data*/) {}
  virtual void ServerLogin(std::string_view /*user_name*/, void* /*user_data*/) {}
  virtual void ServerLogout(void*& /*user_data*/) {}
  virtual void ServerDisconnect(void* /*user_data*/, std::string_view /*last_address*/) {}
  virtual void ServerScheduledEvent(std::string_view /*event_name*/, bool& /*completed*/) {}
  // Reads the request's parameters and fills the reply's (which arrive empty).
  virtual void ServerProcedure(TDataSession* /*session*/, std::string_view /*procedure_name*/,
                               const TProcedureParams& /*params*/, TProcedureParams& /*results*/) {}
};

}  // namespace tarn
