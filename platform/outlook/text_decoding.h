// Decoding of the text of contact export files into UTF-16.
//
// DecodeText: bytes in the named character set.  Without a name, or with a
// name no converter knows, the bytes are UTF-8 when they form valid UTF-8 and
// Windows-1252 otherwise.  UTF-8, Windows-1252 and ISO-8859-1 (read as its
// Windows superset) are decoded here; any other set through ICU.
// DecodeFileText: a whole file, whose byte-order mark (UTF-8, UTF-16 LE or BE)
// decides the encoding; without one, DecodeText's default rule.
// DecodeQuotedPrintable: "=XX" becomes the byte XX, a "=" at the end of a line
// (soft break) disappears with its line break; a malformed "=" stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace outlook_app {

std::u16string DecodeText(std::string_view bytes, std::string_view charset = {});
std::u16string DecodeFileText(std::string_view bytes);
std::string DecodeQuotedPrintable(std::string_view text);

}  // namespace outlook_app
