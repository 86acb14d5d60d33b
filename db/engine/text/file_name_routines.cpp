/*
 * Takes apart and rebuilds file names purely as text, without touching the disk. Only the
 * backslash and the colon count as delimiters, so a path with forward slashes has to go through
 * ForwardSlashesToBackslashes first. Extensions include their dot and are compared without regard
 * to case. The routines that add or remove backslashes at the ends also trim blanks there.
 */
#include "db/engine/text/file_name_routines.h"

#include "platform/rtl/ansi_case.h"

namespace tarn {
namespace {

// Control characters count as blanks too. The cast to unsigned char keeps bytes from 128 up, which
// may be negative as char, from being trimmed.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Position of the extension's "." or npos.
std::size_t ExtensionPos(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  // A dot before the last delimiter belongs to a directory: "C:\data.v1\orders" has no extension.
  std::size_t delim = name.find_last_of("\\:");
  if (delim != std::string_view::npos && delim > dot) return std::string_view::npos;
  return dot;
}

// The result is a view into name, so the string behind it must outlive it.
std::string_view ExtensionOf(std::string_view name) {
  std::size_t p = ExtensionPos(name);
  return p == std::string_view::npos ? std::string_view{} : name.substr(p);
}

}  // namespace

std::string ForwardSlashesToBackslashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string RemoveFileExtension(std::string_view name, std::string_view extension) {
  std::size_t p = ExtensionPos(name);
  if (p == std::string_view::npos) return std::string(name);
  // An empty extension removes whatever is there; otherwise only a matching one goes. "Orders.DAT"
  // with ".dat" gives "Orders", but with ".idx" it stays whole.
  if (!extension.empty() && !rtl::SameText(name.substr(p), extension)) return std::string(name);
  return std::string(name.substr(0, p));
}

std::string ForceFileExtension(std::string_view name, std::string_view extension,
                               std::string_view new_extension) {
  std::string trimmed = Trim(name);
  std::string_view ext = ExtensionOf(trimmed);
  // Only the expected extension is replaced; another one stays and the new one is appended. From
  // ".dat" to ".idx", "a.DAT" becomes "a.idx" and "a.b" becomes "a.b.idx".
  if (!ext.empty() && rtl::SameText(ext, extension))
    return trimmed.substr(0, trimmed.size() - ext.size()) + std::string(new_extension);
  return trimmed + std::string(new_extension);
}

std::string ExtractBareFileName(std::string_view path, std::string_view extension) {
  std::size_t delim = path.find_last_of("\\:");
  std::string_view file = delim == std::string_view::npos ? path : path.substr(delim + 1);
  return RemoveFileExtension(file, extension);
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string s = Trim(path);
  // An empty path stays empty, since a lone backslash would name the root.
  if (!s.empty() && s.back() != '\\') s.push_back('\\');
  return s;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  std::string s = Trim(path);
  // Takes off one backslash at most, whereas StripTrailingBackslashes removes the whole run.
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

std::string RemoveLeadingBackslash(std::string_view path) {
  std::string s = Trim(path);
  if (!s.empty() && s.front() == '\\') s.erase(0, 1);
  return s;
}

std::string StripTrailingBackslashes(std::string_view path) {
  std::string s = Trim(path);
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

std::string StripLeadingBackslashes(std::string_view path) {
  std::string s = Trim(path);
  std::size_t n = s.find_first_not_of('\\');
  // Text that is empty or nothing but backslashes gives npos, and substr would throw on that.
  return n == std::string::npos ? std::string{} : s.substr(n);
}

std::string StripBackslashes(std::string_view path) { return StripTrailingBackslashes(StripLeadingBackslashes(path)); }

bool IsPathSpecified(std::string_view name) {
  if (name.find_first_of(":\\") != std::string_view::npos) return true;
  std::size_t dot = name.find('.');
  return dot != std::string_view::npos && dot + 1 < name.size() && name[dot + 1] == '\\';
}

// Backslashes around the name are ignored but blanks are not, so "\\MEMORY\" matches and " Memory"
// does not.
bool IsMemoryDatabaseName(std::string_view name) {
  std::size_t b = 0, e = name.size();
  while (b < e && name[b] == '\\') ++b;
  while (e > b && name[e - 1] == '\\') --e;
  return rtl::SameText(name.substr(b, e - b), "Memory");
}

}  // namespace tarn
