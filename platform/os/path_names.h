// File names as the engine gives them and as the operating system takes them.
//
// The engine builds paths with "\" as its delimiter (its texts and messages keep
// that form); OSPathName turns every "\" into "/" before a name reaches the
// system.  Names are found without regard to case: ResolveFileName returns the
// name as it is stored on disk when the given spelling does not exist but one
// differing only in case does, component by component (Windows-1252 case folding,
// the exact spelling first; among several case variants the smallest in byte
// order).  A name with no match keeps the given spelling for the parts not found,
// so a file created under it lands in the resolved folder.
#pragma once

#include <string>
#include <string_view>

namespace os {

// Path delimiter texts of the engine.
inline constexpr std::string_view BackslashString = "\\";
inline constexpr std::string_view SlashString = "/";
inline constexpr std::string_view ColonString = ":";
inline constexpr std::string_view DotString = ".";

// The name with every "\" replaced by "/".
std::string OSPathName(std::string_view name);

// OSPathName, then the case-insensitive look-up described above.
std::string ResolveFileName(std::string_view name);

// Folder part of a "/" path including its trailing "/" ("" when there is none),
// and the part after the last "/".
std::string ExtractFolder(std::string_view path);
std::string ExtractName(std::string_view path);

}  // namespace os
