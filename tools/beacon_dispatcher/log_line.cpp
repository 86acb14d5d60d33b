/*
 * Formats a message for the viewer and the log files: the stamp and the fields joined by tabs,
 * then the details line by line. Escaping the text and the details keeps their control characters
 * from adding columns or lines.
 */
#include "tools/beacon_dispatcher/log_line.h"

#include <cstdio>

#include "logging/logger.h"
#include "platform/rtl/datetime.h"

namespace beacon {

std::string FormatStamp(std::uint32_t date, std::uint32_t time) {
  std::uint16_t y = 0, m = 0, d = 0;
  // Dates outside this range are not decoded and print as "0000-00-00".
  if (date >= 1 && date <= 3652059) {
    rtl::TTimeStamp stamp{0, static_cast<std::int32_t>(date)};
    rtl::DecodeDate(rtl::TimeStampToDateTime(stamp), y, m, d);
  }
  // Wraps times of a day or more, so the hour stays at 23 or below.
  const std::uint32_t t = time % rtl::MSecsPerDay;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, m, d,
                t / 3600000u, t / 60000u % 60u, t / 1000u % 60u, t % 1000u);
  return buffer;
}

std::string FormatLogLine(const TBeaconMessage& msg) {
  const std::string kind = msg.TypeName.empty() ? MessageTypeName(msg.MsgType) : msg.TypeName;
  std::string line = FormatStamp(msg.Date, msg.Time) + "\t" + msg.AppName + "\t" +
                     msg.ThreadName + "\t" + msg.Category + "\t" + kind + "\t" +
                     EscapeControlChars(msg.Text) + "\n";
  if (!msg.Details.empty()) {
    std::size_t start = 0;
    // Empty lines inside the details are kept but a final break adds none: "a\n\nb\n" gives "a",
    // an empty line and "b".
    while (start <= msg.Details.size()) {
      std::size_t end = msg.Details.find_first_of("\r\n", start);
      if (end == std::string::npos) end = msg.Details.size();
      line += "\t" + EscapeControlChars(msg.Details.substr(start, end - start)) + "\n";
      if (end == msg.Details.size()) break;
      start = end + (msg.Details.compare(end, 2, "\r\n") == 0 ? 2 : 1);
      if (start == msg.Details.size()) break;
    }
  }
  return line;
}

}  // namespace beacon
