// TEngineEventHooks: the points at which the engine component replaces or extends
// the engine's own work.
//
// Each hook is a context pointer and a plain function; a hook without a function
// is not set, and the engine then does its built-in work: Blowfish for the
// cipher, zlib for compression, acceptance for the full-text filters, no custom
// functions, nothing for triggers, record errors and server events.  Hooks run on
// the thread of the operation that calls them; the engine takes no lock around
// them.  The engine routines that call the hooks are TDataEngine members
// (data_engine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/crypto_context.h"
#include "db/engine/field_descriptor.h"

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

template <typename Fn>
struct THook {
  void* Context = nullptr;
  Fn* Function = nullptr;
  bool IsSet() const { return Function != nullptr; }
};

// Cipher: build a context from a key; encipher or decipher one 8-byte block in
// place; reset the chaining state after a buffer.
using TCryptoInitFn = void(void* context, const uint8_t* key, std::size_t key_length,
                           TCryptoContext& cipher);
using TCryptoBlockFn = void(void* context, TCryptoContext& cipher, uint8_t* block);
using TCryptoResetFn = void(void* context, TCryptoContext& cipher);

// Compression: fill output with the (de)compressed form of the input.
using TCompressFn = void(void* context, const uint8_t* input, std::size_t length, uint8_t level,
                         TEngineBuffer& output);
using TDecompressFn = void(void* context, const uint8_t* input, std::size_t length,
                           TEngineBuffer& output);

// Full-text index: change a field's text before it is split; keep a word out of
// the index by clearing include.
using TTextIndexFilterFn = void(void* context, std::string_view table_name,
                                std::string_view field_name, std::string& text);
using TTextIndexTokenFilterFn = void(void* context, std::string_view table_name,
                                     std::string_view field_name, std::string_view word,
                                     bool& include);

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
// Leaves result empty for no value (NULL).
using TCustomFunctionFn = void(void* context, const TCustomFunctionCall& call,
                               TEngineBuffer& result);
// Fills the table (the engine keeps at most kMaxCustomFunctions entries).
using TLoadCustomFunctionsFn = void(void* context,
                                    std::vector<TCustomFunctionDefinition>& table);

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
using TTriggerFn = void(void* context, TTriggerKind kind, TDataSession* session,
                        const TRecordEventDetails& details);
using TRecordErrorFn = void(void* context, TRecordErrorKind kind, TDataSession* session,
                            const std::exception& error, const TRecordEventDetails& details,
                            TRecordErrorAction& action);

// Server events (only a server engine calls them).
using TServerNotifyFn = void(void* context);
using TServerLogEventFn = void(void* context, const TLogRecord& record);
using TServerLogCountFn = void(void* context, int32_t& count);
using TServerLogRecordFn = void(void* context, int32_t number, TLogRecord& record);
using TServerConnectFn = void(void* context, bool encrypted, std::string_view address,
                              void*& user_data);
using TServerReconnectFn = void(void* context, bool encrypted, std::string_view address,
                                void* user_data);
using TServerLoginFn = void(void* context, std::string_view user_name, void* user_data);
using TServerLogoutFn = void(void* context, void*& user_data);
using TServerDisconnectFn = void(void* context, void* user_data, std::string_view last_address);
using TServerScheduledEventFn = void(void* context, std::string_view event_name, bool& completed);
// Reads the request's parameters and fills the reply's (which arrive empty).
using TServerProcedureFn = void(void* context, TDataSession* session,
                                std::string_view procedure_name,
                                const TProcedureParams& params, TProcedureParams& results);

struct TEngineEventHooks {
  THook<TCryptoInitFn> OnCryptoInit;
  THook<TCryptoBlockFn> OnEncryptBlock;
  THook<TCryptoBlockFn> OnDecryptBlock;
  THook<TCryptoResetFn> OnCryptoReset;
  THook<TCompressFn> OnCompress;
  THook<TDecompressFn> OnDecompress;
  THook<TTextIndexFilterFn> OnTextIndexFilter;
  THook<TTextIndexTokenFilterFn> OnTextIndexTokenFilter;
  THook<TCustomFunctionFn> OnCustomFunction;
  THook<TLoadCustomFunctionsFn> OnLoadCustomFunctions;
  THook<TTriggerFn> OnTrigger;
  THook<TRecordErrorFn> OnRecordError;
  THook<TServerNotifyFn> OnServerStart;
  THook<TServerNotifyFn> OnServerStop;
  THook<TServerLogEventFn> OnServerLogEvent;
  THook<TServerLogCountFn> OnServerLogCount;
  THook<TServerLogRecordFn> OnServerLogRecord;
  THook<TServerConnectFn> OnServerConnect;
  THook<TServerReconnectFn> OnServerReconnect;
  THook<TServerLoginFn> OnServerLogin;
  THook<TServerLogoutFn> OnServerLogout;
  THook<TServerDisconnectFn> OnServerDisconnect;
  THook<TServerScheduledEventFn> OnServerScheduledEvent;
  THook<TServerProcedureFn> OnServerProcedure;
};

}  // namespace tarn
