// Small text helpers of the header verification steps.
//
// TrimBlanks removes leading and trailing characters up to and including the
// blank (control characters too).  A raw short-string field may claim more
// characters than its width; RawShortString reads what the length byte claims
// (the caller keeps the claimed bytes inside its image).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

inline std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

inline std::string RawShortString(const uint8_t* field) {
  return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

inline std::string Cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n < s.size() ? n : s.size()));
}

}  // namespace tarn
