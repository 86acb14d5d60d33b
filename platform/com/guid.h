// GUIDs: 128-bit identifiers of classes and interfaces.
//
// The text form is "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex
// digits.  StringToGuid accepts that form in either letter case (braces
// required) and raises EOleSysError CO_E_CLASSSTRING for anything else;
// TryStringToGuid answers false instead.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace com {

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};

std::string GuidToString(const GUID& guid);
bool TryStringToGuid(std::string_view text, GUID* guid);
GUID StringToGuid(std::string_view text);

struct GuidHash {
  std::size_t operator()(const GUID& g) const noexcept;
};

}  // namespace com
