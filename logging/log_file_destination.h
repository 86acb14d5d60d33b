// TLogFileDestination: the "File" kind of a destination description, a log file
// that the dispatcher writes: FilePath (macros allowed, see ExpandPath) and
// FileName, a size limit in kilobytes with a count of parts kept, and naming
// by date.  Renders "File[Path=...;MaxSize=..;MaxParts=..;LogByDate=true;
// LogByDateFormat=..]" with each optional part only when it departs from its
// default.
#pragma once

#include <string>

#include "logging/destination_kind.h"

namespace beacon {

class TLogFileDestination : public TBaseDestination {
 public:
  explicit TLogFileDestination(TBeaconDestination* owner) : TBaseDestination(owner, "File") {
    Reset();
  }
  std::string ClassName() const override { return "TLogFileDestination"; }

  const std::string& FilePath() const { return file_path_; }
  void SetFilePath(const std::string& value) { Store(file_path_, value); }
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& value) { Store(file_name_, value); }
  int MaxSize() const { return max_size_; }
  void SetMaxSize(int value) { Store(max_size_, value); }
  int MaxParts() const { return max_parts_; }
  void SetMaxParts(int value) { Store(max_parts_, value); }
  bool LogByDate() const { return log_by_date_; }
  void SetLogByDate(bool value) { Store(log_by_date_, value); }
  const std::string& LogByDateFormat() const { return log_by_date_format_; }
  void SetLogByDateFormat(const std::string& value) { Store(log_by_date_format_, value); }

  void Assign(const rtl::TPersistent* source) override;
  void Validate() override;
  void Reset() override;
  void SetOption(std::string_view name, std::string_view value) override;
  std::string GetDestinationString() const override;

 private:
  std::string file_path_;
  std::string file_name_;
  int max_size_ = 0;
  int max_parts_ = 0;
  bool log_by_date_ = false;
  std::string log_by_date_format_;
};

// The platform's reading of option values: a number (0 when the text is none),
// a Boolean ("true", "false" or a number; False when the text is none of them).
int OptionToInt(std::string_view text);
bool OptionToBool(std::string_view text);

}  // namespace beacon
