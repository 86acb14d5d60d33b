/*
 * Turns a message type number into its display name by direct index into a constant table, with an
 * empty string for numbers outside it.
 */
#include "logging/message.h"

namespace beacon {

std::string MessageTypeName(std::int32_t type) {
  // The position is the type number, so an entry inserted or moved in the middle renames the types
  // after it; kMsgError = 2 must stay on "Error".
  static const char* const kNames[] = {
      "Info",         "Warning",           "Error",           "CheckPoint",
      "Object",       "ComponentAsText",   "StringList",      "Property",
      "Note",         "EnterMethod",       "ExitMethod",      "Separator",
      "InactiveSeparator", "Clear",        "ScratchPad",      "SaveLogFile",
      "Bitmap",       "TextFile",          "Window",          "Memory",
      "MemoryStatus", "CustomText",        "CustomProperties", "Reminder",
      "Level1",       "Level2",            "Level3",          "Level4",
      "Level5",       "Level6",            "Level7",          "Color",
      "Registry",     "SystemInfo",        "VersionInfo",     "XmlData",
      "StackTrace",   "Exception",         "CustomTable",     "ResetSeparator",
      "AppStartSeparator", "Collection",   "CollapsedMethod", "ExitMethodCollapse",
      "CustomHierarchy"};
  constexpr std::int32_t count = static_cast<std::int32_t>(sizeof kNames / sizeof kNames[0]);
  // Stops the build when an entry is added or lost.
  static_assert(count == 45);
  // Negative numbers and the registration types 91 and 92 fall outside the table.
  return type >= 0 && type < count ? kNames[type] : "";
}

}  // namespace beacon
