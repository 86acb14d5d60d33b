// Character classes of the expression and SQL tokenizers and of the full-text
// word splitter, on single Windows-1252 bytes.
//
// Identifier starts are A-Z, a-z, "_" and every code from 128 to 254; digits
// 0-9; "!", "$" and "@" may continue an identifier as special characters.
// Word separators are the codes 42-47, 58-62, 92 and 96.
#pragma once

namespace tarn {

constexpr bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr bool IsIdentStartChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

constexpr bool IsIdentChar(unsigned char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

constexpr bool IsIdentSpecialChar(unsigned char c) { return c == '!' || c == '$' || c == '@'; }

constexpr bool IsWordSeparatorChar(unsigned char c) {
  return (c >= 42 && c <= 47) || (c >= 58 && c <= 62) || c == 92 || c == 96;
}

}  // namespace tarn
