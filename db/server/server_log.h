// The server log: the kinds and categories of its entries and how one entry
// becomes a TLogRecord (engine_hooks.h), the record the host's log hooks
// receive.  The server keeps no log of its own; TDataServer::Log hands each
// record to the engine's server-log hook.
#pragma once

#include <cstdint>
#include <string>

#include "db/engine/core/engine_hooks.h"

namespace tarn {

enum class TLogRecordKind : uint8_t { Information, Warning, Error };

enum class TLogSeverity : uint8_t {
  Request,
  ServerStart,
  ServerStop,
  Connect,
  Reconnect,
  Disconnect,
  Login,
  Logout,
  DeadSession,
  SessionNotFound,
  AddressBlocked,
  ConnectionRejected,
  InvalidLogin,
  LoginDenied,
  Configuration,
  ScheduledEvent,
};

// What a log entry says about the connection and request it concerns.
struct TLogDetails {
  int64_t ClientVersion = 0;
  std::string RemoteAddress;
  bool Encrypted = false;
  std::string UserName;
  uint16_t RequestCode = 0;
  uint32_t ThreadId = 0;
  uint32_t SessionId = 0;
};

inline constexpr int64_t kServerVersion = 42500;

// Fills a record; texts are cut to their short-string capacities.
TLogRecord MakeLogRecord(double date_time, TLogRecordKind kind, TLogSeverity category,
                         const std::string& message, const TLogDetails& details,
                         const std::string& request_name);

// A record's short string as text.
std::string LogText(const uint8_t* short_string);

}  // namespace tarn
