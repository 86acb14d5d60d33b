// TIniFile: named settings in a Windows-style INI file.
//
// Every call reads or rewrites the file itself (no caching).  Section and key
// names match without regard to case (Windows-1252 table); values are trimmed of
// blanks and of one pair of enclosing quotes, and a read returns at most 2,047
// characters.  Writes create the file and the section when missing, keep every
// other line as it is and end every line with CR LF.  A write that the file
// system refuses (or that would go into a read-only file or folder) raises
// EIniFileException "Unable to write to <file name>".
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/exception.h"

namespace os {

class EIniFileException : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// The longest value text that a read hands back.
inline constexpr std::size_t kIniMaxValueLength = 2047;

class TIniFile {
 public:
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& FileName() const { return file_name_; }

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view default_value) const;
  // Decimal text, or hexadecimal after "0x"/"0X"; the default when the key is
  // missing or its text is not a whole number.
  int ReadInteger(std::string_view section, std::string_view ident, int default_value) const;
  // ReadInteger with 1 or 0 as default; true for any value other than 0.
  bool ReadBool(std::string_view section, std::string_view ident, bool default_value) const;

  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);

 private:
  std::string file_name_;
};

// The integer reading rule shared by the INI and registry stores.
int IniTextToInteger(std::string_view text, int default_value);

}  // namespace os
