// TBeaconMessage: one log message on its way to the dispatcher, and the names of
// the message types.
//
// Types 0..44 are the system's message kinds (MessageTypeName); 91 registers a
// dispatch id with a destination string (the message's Text) and 92 withdraws
// it.  The size limits of the character fields are applied by whoever fills the
// message; the packet relies on them.
#pragma once

#include <cstdint>
#include <string>

namespace beacon {

inline constexpr std::int32_t kMsgInfo = 0;
inline constexpr std::int32_t kMsgError = 2;
inline constexpr std::int32_t kMsgEnterMethod = 9;
inline constexpr std::int32_t kMsgExitMethod = 10;
inline constexpr std::int32_t kMsgExitMethodCollapse = 43;
inline constexpr std::int32_t kMsgRegister = 91;
inline constexpr std::int32_t kMsgUnregister = 92;

// Field limits in characters.
inline constexpr std::size_t kThreadNameLimit = 25;
inline constexpr std::size_t kDispatchIdLimit = 41;
inline constexpr std::size_t kComputerNameLimit = 15;
inline constexpr std::size_t kAppNameLimit = 40;
inline constexpr std::size_t kCategoryLimit = 40;
inline constexpr std::size_t kTypeNameLimit = 40;

struct TBeaconMessage {
  std::int32_t MsgType = 0;
  std::string DispatchId;
  std::string Text;
  std::string Details;
  std::uint32_t Time = 0;  // milliseconds since local midnight
  std::uint32_t Date = 0;  // days since 1 January of year 1, plus one
  std::int32_t TimeZoneBias = 0;  // minutes
  std::uint32_t ProcessId = 0;
  std::string ThreadName;
  std::string AppName;
  std::string ComputerName;
  std::string TypeName;
  std::string Category;
  std::uint32_t CategoryColor = 0;
  std::uint32_t CategoryFontColor = 0;
};

// "Info", "Warning", ... for 0..44; empty for any other type.
std::string MessageTypeName(std::int32_t type);

// The text cut to at most limit characters.
inline std::string CutText(const std::string& text, std::size_t limit) {
  return text.size() <= limit ? text : text.substr(0, limit);
}

}  // namespace beacon
