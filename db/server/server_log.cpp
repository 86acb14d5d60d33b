/*
 * Packs a log entry into the fixed-size record the engine's log hook takes and turns such a
 * record's texts back into strings; both directions go by the length in byte 0, so no terminator
 * is needed.
 */
#include "db/server/server_log.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

template <std::size_t N>
void PutShort(uint8_t (&field)[N], const std::string& text) {
  // Byte 0 holds the length, which leaves N - 1 for text: with N = 21, a text of 25 characters is
  // cut to 20.
  const std::size_t n = std::min(text.size(), N - 1);
  std::memset(field, 0, N);
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
}

}  // namespace

TLogRecord MakeLogRecord(double date_time, TLogRecordKind kind, TLogSeverity category,
                         const std::string& message, const TLogDetails& details,
                         const std::string& request_name) {
  TLogRecord r;
  r.DateTime = date_time;
  r.Kind = static_cast<uint8_t>(kind);
  r.Category = static_cast<uint8_t>(category);
  PutShort(r.Message, message);
  r.ServerVersion = kServerVersion;
  r.ClientVersion = details.ClientVersion;
  PutShort(r.RemoteAddress, details.RemoteAddress);
  r.Encrypted = details.Encrypted ? 1 : 0;
  PutShort(r.UserName, details.UserName);
  r.RequestCode = details.RequestCode;
  PutShort(r.RequestName, request_name);
  r.ThreadId = details.ThreadId;
  r.SessionId = details.SessionId;
  return r;
}

std::string LogText(const uint8_t* short_string) {
  return std::string(reinterpret_cast<const char*>(short_string + 1), short_string[0]);
}

}  // namespace tarn
