// TTableFileCursor: what the table files ask of the cursor on whose behalf they
// work, beyond the cache's read-lock check (TCacheCursor).
//
// The verification steps hand each finding to LogMessage (at most 255
// characters; the cursor passes it to its log handler when one is set).  The
// data file asks RecordReadAhead how many records are worth one transfer; the
// BLOB file asks BlobReadAhead for the count of the cursor's last BLOB block
// request.  The cursor class derives from both TCacheCursor and this class; a
// cursor that does not is treated as asking for nothing.
#pragma once

#include <cstdint>
#include <string>

#include "db/engine/storage/buffered_file.h"

namespace tarn {

class TTableFileCursor {
 public:
  virtual ~TTableFileCursor() = default;
  virtual void LogMessage(const std::string& line) = 0;
  // file_count: the most records the file reads in one run.
  virtual uint32_t RecordReadAhead(uint32_t file_count, TReadDirection direction) = 0;
  virtual uint32_t BlobReadAhead() = 0;
};

// The cursor's table-file services, nullptr when it offers none.
TTableFileCursor* AsTableFileCursor(TCacheCursor* cursor);
// Hands a line to the cursor's log (nothing without one).
void LogTableMessage(TCacheCursor* cursor, const std::string& line);

}  // namespace tarn
