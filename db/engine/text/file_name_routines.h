// Name and path helpers of the engine, on short strings.
//
// The engine writes paths with "\" as the delimiter, ":" before a drive and "."
// before an extension (platform/os turns "\" into "/" at the system boundary).
// An extension is the text from the last "." that follows the last "\" or ":",
// dot included; extensions compare without regard to case.  "Trims" removes
// leading and trailing characters up to the blank.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

std::string ForwardSlashesToBackslashes(std::string_view path);
// Removes the extension; when one is given, only when the name's extension
// equals it.
std::string RemoveFileExtension(std::string_view name, std::string_view extension = {});
// Trims; replaces an extension equal to extension by new_extension, otherwise
// appends new_extension.
std::string ForceFileExtension(std::string_view name, std::string_view extension,
                               std::string_view new_extension);
// The file-name part of the path with RemoveFileExtension applied.
std::string ExtractBareFileName(std::string_view path, std::string_view extension = {});
std::string AddTrailingBackslash(std::string_view path);
std::string RemoveTrailingBackslash(std::string_view path);
std::string RemoveLeadingBackslash(std::string_view path);
std::string StripTrailingBackslashes(std::string_view path);
std::string StripLeadingBackslashes(std::string_view path);
std::string StripBackslashes(std::string_view path);
// True when the name holds ":" or "\", or its first "." is followed by "\".
bool IsPathSpecified(std::string_view name);
// The name without leading and trailing "\" is "Memory" (case ignored).
bool IsMemoryDatabaseName(std::string_view name);

}  // namespace tarn
