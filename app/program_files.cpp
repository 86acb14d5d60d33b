/*
 * Finds files by name regardless of case and normalises folder settings. Names are joined to
 * folders by plain concatenation, so a folder passed in must already end in a separator, which
 * FolderPath ensures.
 */
#include "app/program_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/rtl/ansi_case.h"

namespace app {

std::string FindInFolder(const std::string& folder, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(folder + name, ec)) return folder + name;
  std::string found;
  // A folder that cannot be listed ends the loop through ec, and the name is returned as given.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // The smallest matching name, so the choice does not depend on the order
    // in which the folder lists its entries.
    if (rtl::SameText(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  return folder + (found.empty() ? name : found);
}

bool FileExistsIn(const std::string& folder, const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(FindInFolder(folder, name), ec);
}

std::string FolderPath(const std::string& setting, const std::string& base) {
  if (setting.empty()) return setting;
  std::string path = setting;
  std::replace(path.begin(), path.end(), '\\', '/');
  // With base "/opt/app/", the setting "data\in" becomes "/opt/app/data/in/".
  if (path.front() != '/') path = base + path;
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace app
