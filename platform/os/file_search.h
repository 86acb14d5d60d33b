// Searching a folder with a wildcard pattern.
//
// FindFirst takes "folder/pattern" (engine names: "\" is taken as "/", the folder
// is found without regard to case) and an attribute mask.  The pattern's "*"
// matches any run of characters, "?" exactly one, other characters compare
// without regard to case (Windows-1252 folding); "*.*" matches every name.
// Regular files are always reported; folders only when faDirectory is in the
// mask, hidden entries (names starting with ".") only with faHidden, and entries
// with the read-only attribute only with faReadOnly.  "." and ".." never appear.
// Matches come in case-insensitive name order (byte order among equals), so a
// listing is the same on every run.
//
// FindFirst and FindNext answer 0 with the record filled, or an errno (ENOENT
// when nothing more matches).  The record owns its search; FindClose (or the
// record's destructor) ends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TStrings;
}

namespace os {

inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

struct TSearchRec {
  int32_t Time = 0;  // DOS date and time of the last write, 0 when not representable
  int64_t Size = 0;
  int Attr = 0;
  std::string Name;

 private:
  friend int FindFirst(std::string_view, int, TSearchRec&);
  friend int FindNext(TSearchRec&);
  friend void FindClose(TSearchRec&);
  struct Match {
    std::string name;
    int64_t size;
    int attr;
    int32_t time;
  };
  std::vector<Match> matches_;
  std::size_t next_ = 0;
};

int FindFirst(std::string_view path, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// True when name matches the wildcard pattern as described above.
bool MatchFileWildcard(std::string_view name, std::string_view pattern);

// Clears list, then adds the name of every file (read-only and hidden ones
// included, folders not) that matches path, in search order; without
// with_extension each name loses its extension (from its last ".").
void ListFiles(std::vector<std::string>& list, std::string_view path, bool with_extension);
void ListFiles(rtl::TStrings& list, std::string_view path, bool with_extension);

}  // namespace os
