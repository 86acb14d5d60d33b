// TFileSink: a log file of the dispatcher, written by the rules of a "File"
// destination.
//
// Path is the folder and file name as registered ("\" read as "/"; missing
// folders are created).  With LogByDate the message's date, in
// LogByDateFormat (tokens yyyy, yy, mm, dd in any case, anything else literal),
// is put before the extension after "_": "app.log" -> "app_20261212.log".  With
// MaxSize > 0 (kilobytes) a line that would take a non-empty file past the size
// first moves the file aside: it becomes "<file>.1", older parts move up one
// number and parts beyond MaxParts are deleted; with MaxParts 0 the file simply
// starts anew.  Every line is appended and flushed before the answer.
#pragma once

#include <cstdint>
#include <string>

#include "logging/log_file_destination.h"
#include "logging/message.h"

namespace beacon {

struct TFileRules {
  std::string path;
  std::int64_t max_size_bytes = 0;
  int max_parts = 0;
  bool by_date = false;
  std::string date_format = "yyyymmdd";
};

TFileRules FileRulesOf(const TLogFileDestination& destination);
// The file that a message of that date goes to.
std::string DatedFileName(const TFileRules& rules, std::uint32_t date);
std::string FormatDateText(const std::string& format, std::uint32_t date);

class TFileSink {
 public:
  explicit TFileSink(TFileRules rules) : rules_(std::move(rules)) {}
  // False when the file cannot be written.
  bool Write(const TBeaconMessage& msg, const std::string& line);
  const TFileRules& Rules() const { return rules_; }

 private:
  void Rotate(const std::string& file);
  TFileRules rules_;
};

}  // namespace beacon
