// Upgrade of a table of an older format (0 to 5) to the current one.
//
// The data, index and BLOB files are converted into new files beside the old
// ones (header, field and index definitions, every record with its new
// RecordHash, BLOB references and blocks from byte offsets into block
// numbers), and only when all three are complete are they exchanged for the
// old ones, which stay under the upgrade names (".dup", ".iup", ".bup").  A
// repair with a forced index rebuild then builds every index and sets the
// record count.  A current table is left alone with a log line.  Older
// encrypted tables scrambled their data with a seed this engine does not
// have: they are refused (12035) with a log line before anything is written.
// The full-text parameter pages of a format 5 table are carried over into the
// new index file (pages 1, 2, ... relinked in chain order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {
struct TFormatSettings;
}

namespace tarn {

// The size of the header of a table file in the older format.
inline constexpr std::size_t kOldHeaderSize = 127;

class TDataCursor;

// On a closed exclusive cursor; findings and stages go to its handlers
// (TDataCursor::UpgradeTable, or the server's for a remote cursor).
void UpgradeTable(TDataCursor& cursor);

// A default, minimum or maximum text of an older table in its current form:
// the keywords of dates and times become their CURRENT_ names ("NOW" of a
// timestamp becomes "CURRENT_TIMESTAMP"); dates, times, timestamps, floats and
// currency amounts written in the table locale's formats (local) become their
// canonical texts.  A float or currency text that is no number raises
// rtl::EConvertError; other texts stay as they are.
std::string ConvertOldValueText(std::string_view text, uint8_t data_type, const rtl::TFormatSettings& local);

}  // namespace tarn
