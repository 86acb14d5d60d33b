/*
 * Finds a cursor's table-file services with a dynamic_cast, and passes log lines on cut to 255
 * characters, dropping them when the cast fails.
 */
#include "db/table/table_file_cursor.h"

#include "db/engine/storage/buffered_file.h"

namespace tarn {

TTableFileCursor* AsTableFileCursor(TCacheCursor* cursor) {
  return dynamic_cast<TTableFileCursor*>(cursor);
}

void LogTableMessage(TCacheCursor* cursor, const std::string& line) {
  if (TTableFileCursor* c = AsTableFileCursor(cursor))
    c->LogMessage(line.size() > 255 ? line.substr(0, 255) : line);
}

}  // namespace tarn
