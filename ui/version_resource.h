// Version resources of program files, from a table compiled into the program.
//
// A file "has" a version resource when it exists and its name (without folder)
// is listed in the table; its string values are looked up by the names of the
// classic StringFileInfo block ("CompanyName", "FileVersion", ...) under
// "StringFileInfo\<language><code page>\", the translation given by
// "\VarFileInfo\Translation".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct TVersionResource {
  std::string_view FileName;  // the program file's name, without folder
  std::uint16_t Language;
  std::uint16_t CodePage;
  // Pairs of value name and value; absent names are simply not listed.
  struct Entry {
    std::string_view Name;
    std::string_view Value;
  };
  const Entry* Entries;
  int EntryCount;
};

// The resource of a file, or nullptr (GetFileVersionInfoSize would give 0).
const TVersionResource* FindVersionResource(const std::string& path);
// VerQueryValue of a string value, "StringFileInfo\llllcccc\Name"; nothing when
// the resource lacks it.  TranslationOf gives the "\VarFileInfo\Translation"
// entry: the code page in the high word, the language in the low word.
std::optional<std::string> QueryVersionValue(const TVersionResource& resource,
                                             std::string_view sub_block);
std::uint32_t TranslationOf(const TVersionResource& resource);

}  // namespace ui
