// Text conversions: numbers and dates from text, and the contact files' text
// decodings (charsets, quoted-printable).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/outlook/text_decoding.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double d = 0;
  rtl::TDateTime when = 0;
  // No handler surrounds these calls, so an exception escaping any of them ends the run as a
  // finding; the converted values themselves are not checked.
  rtl::TryStrToInt(text, i32);
  rtl::TryStrToInt64(text, i64);
  if (rtl::TryStrToFloat(text, d)) rtl::FloatToStr(d);
  rtl::TryStrToDate(text, when);
  rtl::TryStrToDateTime(text, when);
  outlook_app::DecodeText(text);
  outlook_app::DecodeFileText(text);
  outlook_app::DecodeQuotedPrintable(text);
  // One input supplies both arguments: with 5 bytes cut is 2, so bytes 2 to 4 go first and bytes 0
  // to 1 second.
  const std::size_t cut = size / 2;
  outlook_app::DecodeText(text.substr(cut), text.substr(0, cut));
  return 0;
}
