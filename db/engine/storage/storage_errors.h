// Raising the storage layer's engine errors with their usual context values.
//
// File errors carry the file name as the table name; table errors carry the
// table's and the database's display names; database errors the database's.
// A failed system call raises the engine's code for this thread's last
// operating-system error (the fallback when it maps to none).  Each never
// returns.
#pragma once

#include <string_view>

#include "db/engine/core/raise_error.h"
#include "platform/os/os_error.h"

namespace tarn {

[[noreturn]] inline void RaiseTableError(TEngineErrorCode code, std::string_view table,
                                         std::string_view database = {}) {
  TErrorValues values{};
  values.TableName = table;
  values.DatabaseName = database;
  RaiseEngineError(code, values);
}

[[noreturn]] inline void RaiseLastOSError(TEngineErrorCode fallback, std::string_view table,
                                          std::string_view database = {}) {
  const int mapped = os::MapLastOSError();
  RaiseTableError(mapped != 0 ? static_cast<TEngineErrorCode>(mapped) : fallback, table, database);
}

[[noreturn]] inline void RaiseDatabaseError(TEngineErrorCode code, std::string_view database) {
  TErrorValues values{};
  values.DatabaseName = database;
  RaiseEngineError(code, values);
}

}  // namespace tarn
