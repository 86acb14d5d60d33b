/*
 * Finds the running program's own path, keeps one application title for the whole process, and
 * derives other names from a path by text alone, without touching the file system.
 */
#include "ui/program_info.h"

#include <unistd.h>

#include <climits>

namespace ui {
namespace {
std::string& TitleSlot() {
  static std::string title;
  return title;
}
}  // namespace

std::string ProgramFileName() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ApplicationTitle() { return TitleSlot(); }
void SetApplicationTitle(std::string title) { TitleSlot() = std::move(title); }

std::string ChangeFileExt(const std::string& file_name, const std::string& ext) {
  std::size_t slash = file_name.rfind('/');
  std::size_t dot = file_name.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/prog" with ".ini" gives "a.b/prog.ini".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return file_name + ext;
  return file_name.substr(0, dot) + ext;
}

std::string BaseNameWithoutExt(const std::string& file_name) {
  std::size_t slash = file_name.rfind('/');
  std::string name = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace ui
