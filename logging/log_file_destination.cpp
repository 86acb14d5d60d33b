/*
 * Holds the settings of a log file destination and converts between option text and fields. The
 * single option "Path" is stored as folder and file name and joined again when rendered, with the
 * folder's macro expanded at that point, so the fields keep the macro itself. The two option
 * readers at the top turn unusable text into 0 or false instead of raising.
 */
#include "logging/log_file_destination.h"

#include "logging/destination_error.h"
#include "logging/expand_path.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/number_text.h"

namespace beacon {

int OptionToInt(std::string_view text) { return rtl::StrToIntDef(text, 0); }

bool OptionToBool(std::string_view text) {
  if (rtl::SameText(text, "true")) return true;
  if (rtl::SameText(text, "false")) return false;
  std::int32_t number = 0;
  // Any nonzero number counts as true, so "-1" and "2" both do.
  return rtl::TryStrToInt(text, number) && number != 0;
}

void TLogFileDestination::Assign(const rtl::TPersistent* source) {
  TBaseDestination::Assign(source);
  if (const auto* other = dynamic_cast<const TLogFileDestination*>(source)) {
    SetFilePath(other->FilePath());
    SetFileName(other->FileName());
    SetMaxSize(other->MaxSize());
    SetMaxParts(other->MaxParts());
    SetLogByDate(other->LogByDate());
    SetLogByDateFormat(other->LogByDateFormat());
  }
}

void TLogFileDestination::Validate() {
  // An empty folder is accepted; just the file name is required, and only while the destination is
  // active.
  if (active_ && file_name_.empty()) RaiseMissingParameter(DestName(), "FileName");
}

void TLogFileDestination::Reset() {
  TBaseDestination::Reset();
  file_path_.clear();
  file_name_.clear();
  max_size_ = 0;
  max_parts_ = 0;
  log_by_date_ = false;
  // Must stay the same format, apart from case, as the one GetDestinationString compares with, or
  // the default would be rendered as a departure from it.
  log_by_date_format_ = "yyyymmdd";
}

void TLogFileDestination::SetOption(std::string_view name, std::string_view value) {
  if (rtl::SameText(name, "Path")) {
    // "/var/log/app.log" is stored as "/var/log/" and "app.log". A value ending in a delimiter
    // leaves the name empty, which Validate refuses when active.
    file_path_ = ExtractFileDir(value);
    file_name_ = ExtractFileNamePart(value);
  } else if (rtl::SameText(name, "MaxSize")) {
    max_size_ = OptionToInt(value);
  } else if (rtl::SameText(name, "MaxParts")) {
    max_parts_ = OptionToInt(value);
  } else if (rtl::SameText(name, "LogByDate")) {
    log_by_date_ = OptionToBool(value);
  } else if (rtl::SameText(name, "LogByDateFormat")) {
    log_by_date_format_ = std::string(value);
  } else {
    RaiseUnknownOption(DestName(), name);
  }
}

std::string TLogFileDestination::GetDestinationString() const {
  if (!active_) return std::string();
  // ExpandPath raises for a "$(" without ")", so rendering can fail even after Validate has
  // passed.
  std::string out = DestName() + "[Path=" + ExpandPath(file_path_) + file_name_;
  if (max_size_ > 0) {
    out += ";MaxSize=" + rtl::IntToStr(max_size_);
    // A part count without a size limit is not rendered.
    if (max_parts_ > 0) out += ";MaxParts=" + rtl::IntToStr(max_parts_);
  }
  if (log_by_date_) {
    out += ";LogByDate=true";
    // Compared in upper case, so "yyyymmdd" and "YYYYMMDD" both count as the default and are left
    // out.
    if (rtl::AnsiUpperCase(log_by_date_format_) != "YYYYMMDD")
      out += ";LogByDateFormat=" + log_by_date_format_;
  }
  return out + "]";
}

}  // namespace beacon
