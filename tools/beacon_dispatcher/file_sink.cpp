/*
 * Turns a file destination into rules and appends lines to the file that those rules name. Write
 * derives the name from each message's date, creates folders, rotates when the line would not fit,
 * then opens, appends and closes. No descriptor or size is kept between calls, so each decision
 * rests on the file as it is on disk.
 */
#include "tools/beacon_dispatcher/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/datetime.h"

namespace beacon {
namespace {

// Starts at 1 to skip a leading slash: "/a/b/c.log" makes "/a" and "/a/b". Results are ignored
// because a folder may already exist; a real failure shows when Write opens the file.
void MakeFolders(const std::string& file) {
  for (std::size_t i = 1; i < file.size(); ++i)
    if (file[i] == '/') ::mkdir(file.substr(0, i).c_str(), 0755);
}

std::string PartName(const std::string& file, int part) { return file + "." + std::to_string(part); }

bool Exists(const std::string& file) {
  struct stat info;
  return ::stat(file.c_str(), &info) == 0;
}

}  // namespace

TFileRules FileRulesOf(const TLogFileDestination& destination) {
  TFileRules rules;
  std::string path = destination.FilePath() + destination.FileName();
  for (char& c : path)
    if (c == '\\') c = '/';
  rules.path = path;
  // Widened to 64 bits before multiplying, so large sizes do not overflow. 2 gives 2048; zero or
  // less means no limit.
  rules.max_size_bytes = destination.MaxSize() > 0 ? std::int64_t{destination.MaxSize()} * 1024 : 0;
  rules.max_parts = destination.MaxParts() > 0 ? destination.MaxParts() : 0;
  rules.by_date = destination.LogByDate();
  rules.date_format = destination.LogByDateFormat();
  return rules;
}

// A date outside the accepted range leaves the parts at zero, so "yyyymmdd" gives "00000000".
std::string FormatDateText(const std::string& format, std::uint32_t date) {
  std::uint16_t y = 0, m = 0, d = 0;
  if (date >= 1 && date <= 3652059)
    rtl::DecodeDate(rtl::TimeStampToDateTime(rtl::TTimeStamp{0, static_cast<std::int32_t>(date)}),
                    y, m, d);
  auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) +
                                static_cast<char>('0' + v % 10); };
  std::string out;
  const std::string upper = rtl::UpperCase(format);
  std::size_t i = 0;
  while (i < format.size()) {
    // Must be tested before YY, or "yyyy" would match twice and 2026 would come out as "2626".
    if (upper.compare(i, 4, "YYYY") == 0) {
      out += two(y / 100) + two(y % 100);
      i += 4;
    } else if (upper.compare(i, 2, "YY") == 0) {
      out += two(y % 100);
      i += 2;
    } else if (upper.compare(i, 2, "MM") == 0) {
      out += two(m);
      i += 2;
    } else if (upper.compare(i, 2, "DD") == 0) {
      out += two(d);
      i += 2;
    } else {
      // Taken from format, not upper, so literal letters keep their case.
      out += format[i++];
    }
  }
  return out;
}

std::string DatedFileName(const TFileRules& rules, std::uint32_t date) {
  if (!rules.by_date) return rules.path;
  const std::size_t slash = rules.path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = rules.path.rfind('.');
  // A dot in a folder name or at the start of the file name is no extension; the date then goes at
  // the end, as in "/l.d/app_12.12".
  if (dot == std::string::npos || dot <= name_start) dot = rules.path.size();
  return rules.path.substr(0, dot) + "_" + FormatDateText(rules.date_format, date) +
         rules.path.substr(dot);
}

void TFileSink::Rotate(const std::string& file) {
  if (rules_.max_parts <= 0) {
    ::truncate(file.c_str(), 0);
    return;
  }
  ::unlink(PartName(file, rules_.max_parts).c_str());
  // Works from the highest number down so that no part overwrites the next. With max_parts 3, ".3"
  // is deleted, ".2" becomes ".3", ".1" becomes ".2", and the file becomes ".1".
  for (int part = rules_.max_parts - 1; part >= 1; --part)
    if (Exists(PartName(file, part)))
      ::rename(PartName(file, part).c_str(), PartName(file, part + 1).c_str());
  ::rename(file.c_str(), PartName(file, 1).c_str());
}

bool TFileSink::Write(const TBeaconMessage& msg, const std::string& line) {
  if (rules_.path.empty()) return false;
  const std::string file = DatedFileName(rules_, msg.Date);
  MakeFolders(file);
  if (rules_.max_size_bytes > 0) {
    struct stat info;
    // A line that exactly reaches the limit still fits. An empty file is never rotated, so an
    // oversized line is written whole.
    if (::stat(file.c_str(), &info) == 0 && info.st_size > 0 &&
        info.st_size + static_cast<std::int64_t>(line.size()) > rules_.max_size_bytes)
      Rotate(file);
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take only part of the line, so the rest is retried; on an error the part already
  // written stays and the answer is false.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == line.size();
}

}  // namespace beacon
