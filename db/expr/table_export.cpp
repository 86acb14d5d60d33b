// Delimited text export: the visible records of a cursor, one line each.
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/data_session.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/core/raise_error.h"
#include "db/engine/text/user_format_text.h"
#include "db/expr/exp_convert.h"
#include "db/expr/table_delimited_text.h"
#include "db/table/rounded_progress.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// Most bytes gathered before a write; only a single piece longer than this makes the buffer exceed
// it.
constexpr std::size_t kBufferLimit = 65527;
// Room for one value while it is converted to text in place, also given to the formatters as their
// capacity.
constexpr std::size_t kValueBuffer = 1024;

// Gathers the text in memory and writes it in large pieces. Destruction does not write what is
// still buffered, so Flush must follow the last Put.
class TExportWriter {
 public:
  explicit TExportWriter(const std::string& file_name) {
    file_.FileName = file_name;
    file_.Exclusive = true;
    file_.CreateFile();
    buffer_.reserve(kBufferLimit + 2);
  }
  // Appends text and its separator, writing the buffer out first when both
  // would not fit.
  void Put(std::string_view text, std::string_view separator) {
    // A value and its separator are never split between two flushes. With 65520 bytes held, a
    // 6-byte value and a comma just fit (65527), but with CR LF they make 65528 and the buffer is
    // written first.
    if (buffer_.size() + text.size() + separator.size() > kBufferLimit) Flush();
    buffer_.append(text);
    buffer_.append(separator);
  }
  void Flush() {
    std::size_t at = 0;
    while (at < buffer_.size()) {
      // WriteBytes takes a 32-bit length, so a huge buffer goes out in pieces of at most 2^30
      // bytes. An empty buffer writes nothing.
      const std::size_t n = std::min<std::size_t>(buffer_.size() - at, 1u << 30);
      file_.WriteBytes(buffer_.data() + at, static_cast<int32_t>(n));
      at += n;
    }
    buffer_.clear();
  }

 private:
  TEngineFile file_;
  std::string buffer_;
};

[[noreturn]] void RaiseExportError(const TDataCursor& cursor, std::string_view detail,
                                   std::string_view field = {}) {
  const std::string table = cursor.GetTableDisplayName();
  const std::string database = cursor.GetDatabaseDisplayName();
  RaiseEngineError(TARN_EXPORTERROR,
                   {.DatabaseName = database, .TableName = table, .FieldName = field, .Detail = detail});
}

// The text of one field of a record, as exported; false when it cannot be
// formatted.
bool ValueText(const TFieldDescriptor& f, const uint8_t* record, const TDelimitedTextOptions& o,
               std::string& text) {
  text.clear();
  const uint8_t* p = record + f.Offset();
  const uint8_t type = f.DataType();
  // The byte at the field's offset is zero for NULL, and the value starts one byte later. NULLs
  // and BLOBs succeed with empty text, so the caller still writes their separator and the columns
  // stay aligned.
  if (p[0] == 0 || type == TEngineDataType::Blob) return true;
  if (type == TEngineDataType::String) {
    const char* s = reinterpret_cast<const char*>(p + 1);
    // Bounded by the field's size, so a string that fills its field needs no terminating zero.
    const std::size_t len = strnlen(s, f.PhysicalSize());
    text.reserve(len + 2);
    text += '"';
    for (std::size_t i = 0; i < len; ++i) {
      // An inner quote is written twice, so a"b becomes "a""b".
      if (s[i] == '"') text += '"';
      text += s[i];
    }
    text += '"';
    return true;
  }
  // Only the value is copied in: the conversions write a terminated text.
  uint8_t buffer[kValueBuffer];
  const std::size_t size = std::min<std::size_t>(f.PhysicalSize(), sizeof buffer);
  std::memcpy(buffer, p + 1, size);
  // The buffer starts uninitialised, so up to 16 bytes after the value are cleared.
  std::memset(buffer + size, 0, std::min<std::size_t>(16, sizeof buffer - size));
  bool ok;
  switch (type) {
    case TEngineDataType::Date:
    case TEngineDataType::Time:
    case TEngineDataType::TimeStamp:
      ok = FormatDateTimeValue(buffer, type, o.DateFormat, o.TimeFormat, sizeof buffer);
      break;
    case TEngineDataType::Float:
    case TEngineDataType::Bcd:
      ok = FormatNumberValue(buffer, type, o.DecimalSeparator, sizeof buffer);
      break;
    default:
      // 513 allows 512 characters and the terminating zero.
      ok = ConvertFieldValue(type, f.PhysicalSize(), f.PhysicalDecimals(), buffer, 0, 513,
                             TEngineDataType::String);
      break;
  }
  if (!ok) return false;
  text.assign(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), 513));
  return true;
}

// The cursor's own definitions of the listed fields (FieldNo names them).
std::vector<const TFieldDescriptor*> ListedFields(const TDataCursor& cursor,
                                                  const std::vector<TFieldDescriptor>& list) {
  // Only the field number is taken from the caller's list; type, size and offset come from the
  // cursor, whose record layout they must match. The result keeps the list's order and points into
  // the cursor's definitions, so it must not outlive them.
  std::vector<const TFieldDescriptor*> fields;
  for (const TFieldDescriptor& d : list) {
    const int n = d.FieldNo();
    if (n < 1 || n > cursor.GetFieldCount()) cursor.RaiseError(TARN_OUTOFRANGE, d.Name());
    fields.push_back(&cursor.GetFieldDef(n));
  }
  return fields;
}

}  // namespace

TCursorBase::TTextTransfer RemoteTextTransfer(const TDelimitedTextOptions& options) {
  TCursorBase::TTextTransfer t;
  t.FileName = options.FileName;
  t.Delimiter = options.Delimiter;
  // A pointer, not a copy: the options must outlive the returned transfer.
  t.Fields = &options.Fields;
  t.DateFormat = options.DateFormat;
  t.TimeFormat = options.TimeFormat;
  t.DecimalSeparator = options.DecimalSeparator;
  t.Header = options.Header;
  t.OnProgress = options.OnProgress;
  return t;
}

std::vector<TFieldDescriptor> AllFieldDefs(const TCursorBase& cursor) {
  std::vector<TFieldDescriptor> fields;
  for (int n = 1; n <= cursor.GetFieldCount(); ++n) fields.push_back(cursor.GetFieldDef(n));
  return fields;
}

namespace {
// Declared ahead so that the lambda in ExportTable can call it.
std::int32_t ExportLocalTable(TDataCursor& cursor, const TDelimitedTextOptions& options);
}  // namespace

std::int32_t ExportTable(TCursorBase& cursor, const TDelimitedTextOptions& options) {
  // A remote table's server writes the file and says how many records.
  return cursor.ExportTable(RemoteTextTransfer(options),
                            [&options](TDataCursor& local) { return ExportLocalTable(local, options); });
}

namespace {

std::int32_t ExportLocalTable(TDataCursor& cursor, const TDelimitedTextOptions& options) {
  // Both field checks come before the writer creates the file, so a refused list leaves the disk
  // untouched.
  if (options.Fields.empty()) RaiseExportError(cursor, "No fields specified for export data");
  const std::vector<const TFieldDescriptor*> fields = ListedFields(cursor, options.Fields);
  TExportWriter out(options.FileName);
  const std::string delimiter(1, options.Delimiter);
  const std::string_view line_end = "\r\n";
  if (options.Header) {
    // Names are written without quotes, and the last one ends the line instead of taking a
    // delimiter.
    for (std::size_t i = 0; i < fields.size(); ++i)
      out.Put(fields[i]->Name(), i + 1 < fields.size() ? std::string_view(delimiter) : line_end);
  }
  TRoundedProgress progress(options.OnProgress, cursor.GetSession()->GetProgressStep());
  const std::int32_t total = cursor.GetRecordCount();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  std::string text;
  std::int32_t written = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == rrOk) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // A value that cannot be formatted ends the export; lines flushed before it remain in the
      // file.
      if (!ValueText(*fields[i], record.data(), options, text))
        RaiseExportError(cursor, "Error exporting data value", fields[i]->Name());
      out.Put(text, i + 1 < fields.size() ? std::string_view(delimiter) : line_end);
    }
    ++written;
    progress.Report(written, total);
  }
  // Comes before Finish, so the final progress report follows the last write.
  out.Flush();
  progress.Finish();
  return written;
}

}  // namespace

}  // namespace tarn
