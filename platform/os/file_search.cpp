/*
 * Lists the entries of a folder that match a wildcard. FindFirst reads the whole folder at once,
 * filters and sorts the matches and keeps them in the record; FindNext then only steps through
 * that list. Files made or deleted after FindFirst therefore do not change a running search.
 * ListFiles drives the same loop to collect names.
 */
#include "platform/os/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/os/clock.h"
#include "platform/os/os_error.h"
#include "platform/os/path_names.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/strings.h"

namespace os {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool MatchFrom(std::string_view name, std::size_t n, std::string_view pattern, std::size_t p) {
  // Iterative matcher with one backtrack point for the last "*".
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                rtl::AnsiUpperChar(static_cast<unsigned char>(pattern[p])) ==
                    rtl::AnsiUpperChar(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and tries again behind it. For "abcbc" and
      // "a*bc" the first "bc" uses up the pattern with two characters left; the star then grows to
      // "bc" and the final "bc" matches.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int FillRecord(TSearchRec& rec, const std::string& name, int64_t size, int attr, int32_t time) {
  rec.Name = name;
  rec.Size = size;
  rec.Attr = attr;
  rec.Time = time;
  return 0;
}

}  // namespace

bool MatchFileWildcard(std::string_view name, std::string_view pattern) {
  // The matcher would want a real dot for "*.*" and refuse "noext", so this pattern is answered
  // here.
  if (pattern == "*.*" || pattern == "*") return true;
  return MatchFrom(name, 0, pattern, 0);
}

int FindFirst(std::string_view path, int attr, TSearchRec& rec) {
  // Drops what an earlier search left, so a record can be used again and its position starts at 0.
  FindClose(rec);
  const std::string full = OSPathName(path);
  const std::string pattern = ExtractName(full);
  std::string folder = ExtractFolder(full);
  if (!folder.empty()) folder = ResolveFileName(folder);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) {
    SetLastOSError(errno);
    return GetLastOSError();
  }
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!MatchFileWildcard(name, pattern)) continue;
    struct stat st;
    // stat follows symbolic links, so a link is listed with the type, size and time of its target.
    if (::stat((folder + name).c_str(), &st) != 0) continue;  // vanished or dangling
    int entry_attr = 0;
    if (S_ISDIR(st.st_mode)) entry_attr |= faDirectory;
    if ((st.st_mode & 0222) == 0) entry_attr |= faReadOnly;
    if (name[0] == '.') entry_attr |= faHidden;
    if (!S_ISDIR(st.st_mode)) entry_attr |= faArchive;
    // Skips an entry with one of these three attributes that the mask lacks. faArchive is not
    // tested, so plain files pass even with a mask of 0.
    if ((entry_attr & (faDirectory | faHidden | faReadOnly)) & ~attr) continue;
    rec.matches_.push_back({name, S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size),
                            entry_attr, std::max<int32_t>(0, UnixTimeToDosTime(st.st_mtim.tv_sec))});
  }
  std::sort(rec.matches_.begin(), rec.matches_.end(),
            [](const TSearchRec::Match& a, const TSearchRec::Match& b) {
              const int c = rtl::AnsiCompareText(a.name, b.name);
              // Names that differ only in case are ordered by their bytes, which keeps the order
              // independent of readdir.
              return c != 0 ? c < 0 : a.name < b.name;
            });
  return FindNext(rec);
}

int FindNext(TSearchRec& rec) {
  if (rec.next_ >= rec.matches_.size()) {
    SetLastOSError(ENOENT);
    return ENOENT;
  }
  const TSearchRec::Match& m = rec.matches_[rec.next_++];
  return FillRecord(rec, m.name, m.size, m.attr, m.time);
}

void FindClose(TSearchRec& rec) {
  rec.matches_.clear();
  rec.next_ = 0;
}

void ListFiles(std::vector<std::string>& list, std::string_view path, bool with_extension) {
  list.clear();
  TSearchRec rec;
  for (int found = FindFirst(path, faReadOnly | faHidden, rec); found == 0; found = FindNext(rec)) {
    std::string name = rec.Name;
    if (!with_extension) {
      const std::size_t dot = name.rfind('.');
      // A dot in first place starts a hidden name and no extension: ".hidden" stays whole, while
      // ".hidden.dat" becomes ".hidden".
      if (dot != std::string::npos && dot > 0) name.erase(dot);
    }
    list.push_back(std::move(name));
  }
  FindClose(rec);
}

void ListFiles(rtl::TStrings& list, std::string_view path, bool with_extension) {
  std::vector<std::string> names;
  ListFiles(names, path, with_extension);
  list.Clear();
  for (const std::string& name : names) list.Add(name);
}

}  // namespace os
