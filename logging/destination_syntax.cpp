/*
 * Cuts destination text into items, items into options, and options into name and value. The
 * scanners count bracket depth, so separators inside nested brackets stay in the value. They
 * accept unbalanced text; BracketsBalanced is the separate check for that.
 */
#include "logging/destination_syntax.h"

#include "platform/rtl/ansi_case.h"

namespace beacon {

std::string TrimText(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

TDestinationItem SplitNextDestination(std::string& text) {
  std::string kind;
  std::string options;
  int depth = 0;
  std::size_t pos = 0;
  // A depth below 0, left by a stray "]", still lets a "," end the item.
  while (pos < text.size() && !(text[pos] == ',' && depth <= 0)) {
    const char c = text[pos];
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    (depth > 0 ? options : kind) += c;
    ++pos;
  }
  // The rest starts after the character that stopped the scan.
  text.erase(0, pos < text.size() ? pos + 1 : text.size());
  // For "File[Path=/a]" the scan leaves options "[Path=/a" and kind "File]", because the depth
  // changes before the character is stored. These two lines drop the outer brackets.
  if (!options.empty()) options.erase(0, 1);
  if (!kind.empty() && kind.back() == ']') kind.pop_back();
  return TDestinationItem{TrimText(kind), options};
}

std::vector<std::string> SplitOptions(std::string_view options) {
  std::string text(options);
  // The added ";" closes the last entry, so "" gives one empty entry and "a;" gives "a" and "".
  text += ';';
  std::vector<std::string> entries;
  while (!text.empty()) {
    // A bracket in the first character does not count towards the depth.
    int depth = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      if (pos > 0 && c == '[') ++depth;
      else if (pos > 0 && c == ']') --depth;
      else if (c == ';' && depth <= 0) break;
      ++pos;
    }
    entries.push_back(text.substr(0, pos));
    text.erase(0, pos < text.size() ? pos + 1 : text.size());
  }
  return entries;
}

// Going below 0 fails at once, so "]a[" is refused although its counts match.
bool BracketsBalanced(std::string_view text) {
  int depth = 0;
  for (const char c : text) {
    if (c == '[') ++depth;
    else if (c == ']' && --depth < 0) return false;
  }
  return depth == 0;
}

std::string OptionName(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string() : std::string(entry.substr(0, eq));
}

std::string OptionValue(const std::vector<std::string>& entries, std::string_view name) {
  for (const std::string& entry : entries) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // Only the first "=" splits: "Path=a=b" has the value "a=b".
    if (rtl::SameText(std::string_view(entry).substr(0, eq), name)) return entry.substr(eq + 1);
  }
  return std::string();
}

}  // namespace beacon
