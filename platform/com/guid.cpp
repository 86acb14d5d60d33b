/*
 * Converts GUIDs to and from their braced text form and hashes them for use as container keys.
 * Parsing checks the length and punctuation first, then reads each hex group at a fixed offset.
 * StringToGuid is the same parser with an exception in place of the false answer.
 */
#include "platform/com/guid.h"

#include "platform/com/ole_error.h"
#include "platform/rtl/format.h"

namespace com {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on a non-hex character.
bool ReadHex(std::string_view text, std::size_t pos, int digits, std::uint64_t* value) {
  std::uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexValue(text[pos + i]);
    if (d < 0) return false;
    // Each digit shifts the earlier ones up four bits: "4G" stops at G, while "46" gives 0x4, then
    // 0x46.
    v = (v << 4) | static_cast<unsigned>(d);
  }
  *value = v;
  return true;
}

}  // namespace

std::string GuidToString(const GUID& g) {
  return rtl::Format("{%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X}", g.Data1, g.Data2,
                     g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                     g.Data4[5], g.Data4[6], g.Data4[7]);
}

bool TryStringToGuid(std::string_view text, GUID* guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-')
    return false;
  // Filled locally, so the caller's GUID stays untouched when a later group turns out not to be
  // hex.
  GUID g;
  std::uint64_t v;
  if (!ReadHex(text, 1, 8, &v)) return false;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(text, 10, 4, &v)) return false;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return false;
  g.Data3 = static_cast<std::uint16_t>(v);
  // Offsets of the byte pairs: two between the dashes at 19 and 24, six after the second dash.
  static constexpr std::size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kByteAt[i], 2, &v)) return false;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  *guid = g;
  return true;
}

GUID StringToGuid(std::string_view text) {
  GUID g;
  if (!TryStringToGuid(text, &g)) throw EOleSysError(CO_E_CLASSSTRING);
  return g;
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept {
  // The three fields land in separate bits (0-31, 32-47, 48-63), so nothing is lost before the
  // Data4 bytes are mixed in, in order.
  std::uint64_t h = g.Data1 ^ (static_cast<std::uint64_t>(g.Data2) << 32) ^
                    (static_cast<std::uint64_t>(g.Data3) << 48);
  for (auto b : g.Data4) h = h * 1099511628211ull ^ b;
  return static_cast<std::size_t>(h);
}

}  // namespace com
