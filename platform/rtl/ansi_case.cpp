/*
 * Maps case and compares text byte by byte. One pair of 256-entry tables, built at first use,
 * serves the Ansi functions and the comparisons, so they agree on which bytes are equal. UpperCase
 * and LowerCase do not use the tables and change ASCII letters only, which leaves the bytes of
 * UTF-8 sequences intact.
 */
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/ansi_case_tables.h"

#include <array>

namespace rtl {
namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper;
  std::array<unsigned char, 256> lower;
  CaseTables() {
    // Each byte first maps to itself, so those without a partner below stay unchanged.
    for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<unsigned char>(c);
    auto pair = [this](int lo, int up) {
      upper[lo] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(lo);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
    // In this range the capital lies 32 lower: é 0xE9 becomes É 0xC9. Leaving out ÷ (0xF7) also
    // leaves × (0xD7) alone.
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 32);
    pair(0x9A, 0x8A);  // š Š
    pair(0x9C, 0x8C);  // œ Œ
    pair(0x9E, 0x8E);  // ž Ž
    pair(0xFF, 0x9F);  // ÿ Ÿ
  }
};

const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

}  // namespace

unsigned char AnsiUpperChar(unsigned char c) { return Tables().upper[c]; }
unsigned char AnsiLowerChar(unsigned char c) { return Tables().lower[c]; }
const std::array<unsigned char, 256>& AnsiUpperTable() { return Tables().upper; }
const std::array<unsigned char, 256>& AnsiLowerTable() { return Tables().lower; }

std::string AnsiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return out;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
  return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  const auto& up = Tables().upper;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // The casts to unsigned keep bytes from 0x80 up positive, both as index and in order. "abc"
    // against "ABD" gives 67 - 68 = -1 at the third byte.
    int d = up[static_cast<unsigned char>(a[i])] - up[static_cast<unsigned char>(b[i])];
    if (d != 0) return d;
  }
  // With equal beginnings the shorter text comes first.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace rtl
