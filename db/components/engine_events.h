// The published events of the engine component and the adapters that connect
// them to the core engine's hooks.
//
// Each event has the engine component as sender.  The cipher, compression and
// full-text events and OnCustomFunction are handled on the core engine while
// they have a handler (an empty handler hands the work back to the engine's
// own); the custom-function loader and the server events are handled from
// when the engine component is first made and look at their events each time
// they run.
//
// A custom function's result is stored in the engine type its variant has and
// converted to the declared result type; a text result longer than 512
// characters is cut to 512, a variant of another type or a failed conversion
// gives NULL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/core/engine_hooks.h"
#include "platform/data/data_types.h"
#include "platform/rtl/variant.h"

namespace tarn {

class TTarnEngine;
class TTarnParams;
class TTarnSession;
class TTarnDatabase;
class TTarnRecord;

using TEngineNotifyEvent = std::function<void(TTarnEngine* sender)>;
using TCryptoInitEvent = std::function<void(TTarnEngine* sender, const uint8_t* key,
                                            std::size_t key_length, TCryptoContext& context)>;
using TCryptoBlockEvent =
    std::function<void(TTarnEngine* sender, TCryptoContext& context, uint8_t* block)>;
using TCryptoResetEvent = std::function<void(TTarnEngine* sender, TCryptoContext& context)>;
using TCompressEvent = std::function<void(TTarnEngine* sender, const uint8_t* input,
                                          std::size_t length, uint8_t level, TEngineBuffer& output)>;
using TDecompressEvent = std::function<void(TTarnEngine* sender, const uint8_t* input,
                                            std::size_t length, TEngineBuffer& output)>;
using TTextIndexFilterEvent =
    std::function<void(TTarnEngine* sender, const std::string& table_name,
                       const std::string& field_name, std::string& text_to_index)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TTarnEngine* sender, const std::string& table_name,
                       const std::string& field_name, const std::string& token, bool& include)>;

using TServerLogEventEvent = std::function<void(TTarnEngine* sender, TLogRecord record)>;
using TServerLogCountEvent = std::function<void(TTarnEngine* sender, int32_t& count)>;
using TServerLogRecordEvent =
    std::function<void(TTarnEngine* sender, int32_t number, TLogRecord& record)>;
using TServerConnectEvent = std::function<void(TTarnEngine* sender, bool encrypted,
                                               const std::string& address, void*& user_data)>;
using TServerReconnectEvent = std::function<void(TTarnEngine* sender, bool encrypted,
                                                 const std::string& address, void* user_data)>;
using TServerLoginEvent =
    std::function<void(TTarnEngine* sender, const std::string& user_name, void* user_data)>;
using TServerLogoutEvent = std::function<void(TTarnEngine* sender, void*& user_data)>;
using TServerDisconnectEvent = std::function<void(TTarnEngine* sender, void* user_data,
                                                  const std::string& last_address)>;
using TServerScheduledEventEvent =
    std::function<void(TTarnEngine* sender, const std::string& event_name, bool& completed)>;
using TServerProcedureEvent = std::function<void(TTarnEngine* sender, TTarnSession* session,
                                                 const std::string& procedure_name)>;

// Result starts Null; Null or Unassigned on return means no value.
using TCustomFunctionEvent =
    std::function<void(TTarnEngine* sender, const std::string& function_name,
                       TTarnParams& params, rtl::Variant& result)>;

// A trigger: the record being written is editable through CurrentRecord in
// the before events (its changes are stored), read-only in the after events.
using TTriggerEvent = std::function<void(TTarnEngine* sender, TTarnSession* session, TTarnDatabase* database,
                                         const std::string& table_name, TTarnRecord& current_record)>;
// A failed record write: Action (daFail to start with) fails it, aborts it
// silently or retries it with the record as the event left it.
using TErrorEvent = std::function<void(TTarnEngine* sender, TTarnSession* session, TTarnDatabase* database,
                                       const std::string& table_name, TTarnRecord& current_record,
                                       const std::exception& error, data::TDataAction& action)>;

struct TRecordEvents {
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger;
  TErrorEvent OnInsertError;
  TTriggerEvent BeforeUpdateTrigger, AfterUpdateTrigger;
  TErrorEvent OnUpdateError;
  TTriggerEvent BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnDeleteError;
};

// The server events: only a server engine fires them.
struct TServerEvents {
  TEngineNotifyEvent OnServerStart;
  TEngineNotifyEvent OnServerStop;
  TServerLogEventEvent OnServerLogEvent;
  TServerLogCountEvent OnServerLogCount;
  TServerLogRecordEvent OnServerLogRecord;
  TServerConnectEvent OnServerConnect;
  TServerReconnectEvent OnServerReconnect;
  TServerLoginEvent OnServerLogin;
  TServerLogoutEvent OnServerLogout;
  TServerDisconnectEvent OnServerDisconnect;
  TServerScheduledEventEvent OnServerScheduledEvent;
  TServerProcedureEvent OnServerProcedure;
};

// The component's hooks on the core engine.  The cipher, compression and
// full-text events and OnCustomFunction are handled while the component's event
// has a handler (the engine does its built-in work otherwise; a setter tells the
// engine when that changes); the custom-function loader, the record events and
// the server events are always handled and look at their events each time.
std::unique_ptr<TEngineHooks> MakeComponentHooks(TTarnEngine& engine);

// The record-event and server-procedure adapters (record_event_adapters.cpp).
void TriggerAdapter(TTarnEngine& engine, TTriggerKind kind, TDataSession* session,
                    const TRecordEventDetails& details);
void RecordErrorAdapter(TTarnEngine& engine, TRecordErrorKind kind, TDataSession* session,
                        const std::exception& error, const TRecordEventDetails& details,
                        TRecordErrorAction& action);
void ServerProcedureAdapter(TTarnEngine& engine, TDataSession* session,
                            std::string_view procedure_name, const TProcedureParams& params,
                            TProcedureParams& results);

}  // namespace tarn
