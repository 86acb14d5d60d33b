/*
 * Resolves a leading macro in a folder path and splits file names into folder and name. ExpandPath
 * takes the text between "$(" and the first ")", picks a folder for it and appends the rest; when
 * no folder is picked, the input passes through with just its trailing delimiter ensured. Both "/"
 * and "\" count as delimiters throughout, but "/" is the one added.
 */
#include "logging/expand_path.h"

#include <cstdlib>

#include "logging/destination_error.h"
#include "platform/os/system_info.h"
#include "platform/rtl/ansi_case.h"

namespace beacon {
namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

std::string Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || !IsDelimiter(out.back())) out += '/';
  return out;
}

// Cuts after the last delimiter, at the same place as ExtractFileNamePart, so the two results
// joined give the input back. Without a delimiter the folder is empty.
std::string ExtractFileDir(std::string_view file_name) {
  std::size_t pos = file_name.size();
  while (pos > 0 && !IsDelimiter(file_name[pos - 1])) --pos;
  return std::string(file_name.substr(0, pos));
}

std::string ExtractFileNamePart(std::string_view file_name) {
  std::size_t pos = file_name.size();
  while (pos > 0 && !IsDelimiter(file_name[pos - 1])) --pos;
  return std::string(file_name.substr(pos));
}

std::string DocumentsFolder() {
  std::string folder = Environment("XDG_DOCUMENTS_DIR");
  if (!folder.empty()) return folder;
  const std::string home = Environment("HOME");
  return home.empty() ? std::string() : home + "/Documents";
}

std::string ExpandPath(std::string_view path) {
  std::string result(path);
  if (path.find("$(") != std::string_view::npos) {
    const std::size_t close = path.find(')');
    if (close == std::string_view::npos) RaiseMissingParameter("File", "FilePath");
    // A macro stands at the start: "$(" is two characters.  An unknown macro,
    // one elsewhere in the path or a documents folder that cannot be found
    // leaves the path as given, so rendering it again yields the same path.
    if (path.starts_with("$(") && close > 2) {
      const std::string macro(path.substr(2, close - 2));
      // Skips the ")" and the character after it. For "$(MyDocs)/logs" close is 8, macro is
      // "MyDocs" and rest starts at 10 with "logs"; with HOME=/home/u and no XDG_DOCUMENTS_DIR the
      // result is "/home/u/Documents/logs/".
      const std::string rest = close + 2 < path.size() ? std::string(path.substr(close + 2)) : "";
      std::string folder;
      bool known = true;
      if (rtl::SameText(macro, "MyDocs")) {
        folder = DocumentsFolder();
        known = !folder.empty();
      } else if (rtl::SameText(macro, "AppExeDir")) {
        folder = os::GetProgramDirectory();
      } else if (macro.size() >= 2 && macro.front() == '%' && macro.back() == '%') {
        // An undefined variable still counts as known and gives an empty folder, unlike a
        // documents folder that cannot be found.
        folder = Environment(macro.substr(1, macro.size() - 2));
      } else {
        known = false;
      }
      if (known) result = rest.empty() ? folder : IncludeTrailingDelimiter(folder) + rest;
    }
  }
  return IncludeTrailingDelimiter(result);
}

}  // namespace beacon
