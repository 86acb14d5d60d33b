/*
 * Shortens a dotted version text for display by keeping its first two numbers and zero-padding the
 * second.
 */
#include "app/version_text.h"

namespace app {

std::string PadLeft(const std::string& text, int width, char fill) {
  // Returning here also keeps the unsigned subtraction below from wrapping.
  if (static_cast<int>(text.size()) >= width) return text;
  return std::string(static_cast<std::size_t>(width) - text.size(), fill) + text;
}

std::string FormatVersion(const std::string& version) {
  std::size_t first = version.find('.');
  if (first == std::string::npos) return version;  // not a version number
  std::string major = version.substr(0, first);
  std::size_t second = version.find('.', first + 1);
  // "4.5" has no second dot, so minor runs to the end; "7." leaves it empty, which pads to "00".
  std::string minor = version.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                            : second - first - 1);
  if (minor.size() < 2) minor = PadLeft(minor, 2, '0');
  return major + "." + minor;
}

}  // namespace app
