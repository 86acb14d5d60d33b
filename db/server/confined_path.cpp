#include "db/server/confined_path.h"

#include <filesystem>
#include <system_error>

#include "platform/os/path_names.h"

namespace tarn {

namespace fs = std::filesystem;

namespace {

// The lexical rules: relative, no drive or stream, no way up.
bool LexicallyInside(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find(':') != std::string::npos) return false;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool Within(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the trailing separator of a folder
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Whether some prefix of path is a symbolic link whose target does not exist.
bool HasDanglingLink(const fs::path& path) {
  fs::path prefix;
  for (const fs::path& part : path) {
    prefix /= part;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(prefix, error))) continue;
    if (!fs::exists(fs::status(prefix, error))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& name) {
  const std::string relative = os::OSPathName(name);
  if (!LexicallyInside(relative)) return std::nullopt;
  std::error_code error;
  const fs::path root = fs::canonical(os::OSPathName(folder), error);
  if (error || !fs::is_directory(root, error)) return std::nullopt;
  // The spelling on disk, as the file's open will find it.
  const fs::path given = os::ResolveFileName((root / relative).string());
  if (HasDanglingLink(given)) return std::nullopt;
  const fs::path real = fs::weakly_canonical(given, error);
  if (error || !Within(root, real) || real == root) return std::nullopt;
  return real.string();
}

}  // namespace tarn
