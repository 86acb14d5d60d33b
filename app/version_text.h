// The About box's short version text: "1.0.0.0" -> "1.00", "2.15.3.1" -> "2.15",
// "3.123.0.0" -> "3.123".  The major number, a dot and the minor number padded on
// the left with "0" to two digits; the third and fourth numbers never appear.
// A text without a dot (no version resource) is returned as it is.
#pragma once

#include <string>

namespace app {

// text with fill characters put in front until it is width characters long.
std::string PadLeft(const std::string& text, int width, char fill);
std::string FormatVersion(const std::string& version);

}  // namespace app
