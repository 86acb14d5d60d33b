/*
 * Reads and writes "key=value" entries under "[section]" headers in a text file. Nothing is kept
 * between calls: each read parses the file anew, and each write loads all lines, changes or adds
 * one and writes the whole file back. Lines that are not touched keep their text and order, but
 * all line ends become CR LF. The integer and bool methods convert and go through the string
 * methods. Section and key names compare without regard to case or outer blanks.
 */
#include "platform/os/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/format.h"

namespace os {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits the file into lines without their CR LF or LF ends.  A missing or
// unreadable file has no lines.
std::vector<std::string> ReadLines(const std::string& file_name) {
  std::vector<std::string> lines;
  std::ifstream in(file_name, std::ios::binary);
  if (!in) return lines;
  std::string line;
  while (std::getline(in, line)) {
    // The stream is binary, so the CR of a CR LF end is still there after getline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Section name of a "[name]" line, or false when the line is not a header.
bool SectionOf(std::string_view line, std::string_view* name) {
  std::string_view t = Trim(line);
  // Only the first "]" counts and text after it is ignored: " [ Main ] x" is the header "Main".
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// Key and raw value of a "key=value" line.
bool EntryOf(std::string_view line, std::string_view* key, std::string_view* value) {
  // Splits at the first "=", so "a=b=c" has the key "a" and the value "b=c".
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return true;
}

// Takes off one pair of equal quotes, single or double. A lone quote or two different ones stay
// part of the value; blanks inside the quotes are kept.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// A bare name lies in the current folder, and "/x.ini" lies in "/", where cutting at the slash
// would leave nothing.
std::string FolderOf(const std::string& file_name) {
  std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file_name.substr(0, slash);
}

// A path that cannot be read counts as not read-only; the open that follows then reports the
// failure.
bool ReadOnlyMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

[[noreturn]] void RaiseWriteError(const std::string& file_name) {
  throw EIniFileException(rtl::Format("Unable to write to %s", file_name.c_str()));
}

void WriteLines(const std::string& file_name, const std::vector<std::string>& lines) {
  // The read-only attribute is honoured explicitly: a privileged process would
  // otherwise write where the owner may not.
  struct stat st {};
  // An existing file is judged by its own mode, a new one by the mode of the folder it would be
  // made in.
  bool exists = ::stat(file_name.c_str(), &st) == 0;
  if (exists ? (st.st_mode & 0222) == 0 : ReadOnlyMode(FolderOf(file_name)))
    RaiseWriteError(file_name);
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  int fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseWriteError(file_name);
  std::size_t done = 0;
  // write may take only part of the text, so the loop goes on from what was written and tries
  // again after a signal.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      RaiseWriteError(file_name);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) RaiseWriteError(file_name);
}

}  // namespace

// The whole text must be a number, apart from outer blanks; "12ab" gives default_value. A sign is
// taken for decimals only, so "-0x10" gives the default as well.
int IniTextToInteger(std::string_view text, int default_value) {
  std::string_view t = Trim(text);
  bool hex = false;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    hex = true;
    t.remove_prefix(2);
  }
  bool negative = false;
  if (!hex && !t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return default_value;
  std::uint64_t value = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return default_value;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Tested after each digit, so value stays below 2^36 before the test and a long row of digits
    // cannot overflow the 64 bits.
    if (value > 0xFFFFFFFFull) return default_value;
  }
  // Hexadecimal covers all 32 bits and wraps to negative: "0xFFFFFFFF" gives -1.
  if (hex) return static_cast<int>(static_cast<std::uint32_t>(value));
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not. The
  // sign is applied in 64 bits, where this value fits.
  if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return default_value;
  return negative ? static_cast<int>(-static_cast<std::int64_t>(value)) : static_cast<int>(value);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view default_value) const {
  std::vector<std::string> lines = ReadLines(file_name_);
  bool in_section = false;
  for (const std::string& line : lines) {
    std::string_view name;
    if (SectionOf(line, &name)) {
      // The next header ends the search, so a second section of the same name is never looked at.
      if (in_section) break;
      in_section = rtl::SameText(name, Trim(section));
      continue;
    }
    std::string_view key, value;
    if (in_section && EntryOf(line, &key, &value) && rtl::SameText(key, Trim(ident))) {
      std::string_view v = Unquote(value);
      // The length limit applies after the quotes are off, so they do not count towards it.
      return std::string(v.substr(0, kIniMaxValueLength));
    }
  }
  return std::string(default_value.substr(0, kIniMaxValueLength));
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                          int default_value) const {
  return IniTextToInteger(ReadString(section, ident, ""), default_value);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident,
                        bool default_value) const {
  // Any number but 0 is true. A word such as "yes" is no number and gives the default.
  return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  std::vector<std::string> lines = ReadLines(file_name_);
  std::string entry = std::string(Trim(ident)) + "=" + std::string(value);
  // lines.size() stands for "section not found"; the section is then added at the end of the file.
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionOf(lines[i], &name) && rtl::SameText(name, Trim(section))) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    lines.push_back("[" + std::string(Trim(section)) + "]");
    lines.push_back(entry);
  } else {
    // A new entry goes behind this line, so blank lines before the next header stay there. For
    // "[A]", "x=1", "", "[B]" last is 1 and the entry is inserted at index 2.
    std::size_t last = header;  // last non-blank line of the section
    std::size_t i = header + 1;
    bool replaced = false;
    for (; i < lines.size(); ++i) {
      std::string_view name, key, v;
      if (SectionOf(lines[i], &name)) break;
      // Replaces the first entry with this key, the same one that ReadString finds.
      if (EntryOf(lines[i], &key, &v) && rtl::SameText(key, Trim(ident))) {
        lines[i] = entry;
        replaced = true;
        break;
      }
      if (!Trim(lines[i]).empty()) last = i;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
  }
  WriteLines(file_name_, lines);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  // Written as a number because ReadBool reads the entry through ReadInteger.
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace os
