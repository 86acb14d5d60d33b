// Delimited text import and export of a table cursor.
//
// Lines end with CR LF (the last line of an import may end at the end of the
// file); values are separated by the one-byte delimiter, in the order of the
// field list.  Export writes strings between double quotes with inner double
// quotes doubled; dates, times and timestamps in the caller's formats; floats
// and BCDs with the caller's decimal separator; other types as their text (at
// most 512 characters); NULLs and BLOBs as nothing.  Import reads values
// quoted either way or unquoted (blanks before a value skipped), leaves empty
// values at the new record's defaults, sets BLOBs to NULL, uses at most 512
// characters of a value and converts it back by the same rules.  Both work in
// 64 KB buffers; a line must fit in one.
//
// ExportTable writes the records visible through the cursor, in its order;
// ImportTable appends one record per line as soon as the line is complete
// (records appended before an error stay).  Errors: 11309 with the import
// data's line and column, 11310 for the export, the file layer's for files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/table/cursor_base.h"

namespace tarn {

class TCursorBase;
class TDataCursor;

struct TDelimitedTextOptions {
  std::string FileName;
  char Delimiter = ',';
  // Definitions of the cursor's fields (FieldNo names the field); a slot
  // whose FieldNo is not one of the cursor's is skipped on import, its column
  // still counted.  Import with Header passes none: the first line names them.
  std::vector<TFieldDescriptor> Fields;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:nn:ss";
  char DecimalSeparator = '.';
  // Import: the first line holds field names; export: write such a line.
  bool Header = false;
  // Progress in percent, stepped by the session's progress steps.
  std::function<void(int percent)> OnProgress;
};

// Number of records appended.
std::int32_t ImportTable(TCursorBase& cursor, const TDelimitedTextOptions& options);
// Number of records written.
std::int32_t ExportTable(TCursorBase& cursor, const TDelimitedTextOptions& options);

// What a remote cursor sends of the options (the server reads or writes the file).
TCursorBase::TTextTransfer RemoteTextTransfer(const TDelimitedTextOptions& options);

// Definitions of all the cursor's fields, in order (the list a caller passes
// when it names no fields).
std::vector<TFieldDescriptor> AllFieldDefs(const TCursorBase& cursor);

}  // namespace tarn
