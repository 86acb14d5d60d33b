/*
 * Turns a path with either delimiter into one that names an existing entry where letter case is
 * the sole difference. ResolveFileName converts the delimiters, tries the spelling as given, then
 * rebuilds the path from the left, asking FindInFolder to search the folder resolved so far when a
 * component is not there. Nothing is cached, so each call looks at the file system anew.
 */
#include "platform/os/path_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/rtl/ansi_case.h"

namespace os {

namespace {

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow a final link, so a link whose target is missing still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry of folder whose name equals name ignoring case; empty when none.
std::string FindInFolder(const std::string& folder, const std::string& name) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return {};
  std::string best;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (!rtl::SameText(candidate, name)) continue;
    // readdir promises no order, so taking the smallest name makes the result repeatable:
    // AddressBook.dat beats addressbook.dat because 'A' is 65 and 'a' is 97.
    if (best.empty() || candidate < best) best = std::string(candidate);
  }
  return best;
}

}  // namespace

std::string OSPathName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

std::string ExtractFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string ExtractName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string ResolveFileName(std::string_view name) {
  std::string path = OSPathName(name);
  if (path.empty() || PathExists(path)) return path;
  // Walk the components from the left, keeping the resolved prefix.
  std::string resolved;
  std::size_t pos = 0;
  if (path[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  bool folder_found = true;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string component = path.substr(pos, next - pos);
    if (!component.empty() && component != "." && component != "..") {
      std::string candidate = resolved + component;
      // Once a component is missing nothing below it can be found, so the rest is copied without a
      // search: none/Sub/x.dat stays as given.
      if (folder_found && !PathExists(candidate)) {
        std::string found = FindInFolder(resolved, component);
        if (found.empty()) {
          folder_found = false;
        } else {
          candidate = resolved + found;
        }
      }
      resolved = std::move(candidate);
    } else {
      resolved += component;
    }
    if (next < path.size()) resolved += '/';
    pos = next + 1;
  }
  return resolved;
}

}  // namespace os
