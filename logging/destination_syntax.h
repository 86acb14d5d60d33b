// The grammar of destination strings: "Kind[Option=Value;...],Kind[...]".
//
// SplitNextDestination takes the next item off the front of a destination
// string; brackets nest, so a "," inside brackets belongs to the item.
// SplitOptions cuts an option text at the ";" that stand outside brackets; it
// always yields at least one entry, and an empty text or a trailing ";" yields an
// empty entry.  OptionValue is the value of the first entry whose name matches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace beacon {

struct TDestinationItem {
  std::string kind;     // trimmed, without its closing "]"
  std::string options;  // the text inside the outer brackets
};

// Removes the first item from text and returns it.
TDestinationItem SplitNextDestination(std::string& text);

std::vector<std::string> SplitOptions(std::string_view options);
// The text before the first "=" (empty when there is none).
std::string OptionName(std::string_view entry);
// The value after the first "=" of the first entry named name (ignoring case);
// empty when no entry has that name.
std::string OptionValue(const std::vector<std::string>& entries, std::string_view name);

// True when every "]" closes an earlier "[" and every "[" is closed.
bool BracketsBalanced(std::string_view text);

// Removes leading and trailing spaces and control characters.
std::string TrimText(std::string_view text);

}  // namespace beacon
