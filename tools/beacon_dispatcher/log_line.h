// The text line of one message in the viewer and in log files:
// "yyyy-mm-dd hh:nn:ss.zzz<TAB>app<TAB>thread<TAB>category<TAB>kind<TAB>text",
// where kind is the message's type name or, when it has none, the name of its
// message type; control characters of the text are shown as "[TAB]", "[CR]",
// "[LF]", "[#n]".  Each line of the details follows on a line of its own after
// a TAB.  Every line ends in "\n".
#pragma once

#include <string>

#include "logging/message.h"

namespace beacon {

std::string FormatLogLine(const TBeaconMessage& msg);
// "yyyy-mm-dd hh:nn:ss.zzz" of a packet's date and time.
std::string FormatStamp(std::uint32_t date, std::uint32_t time);

}  // namespace beacon
