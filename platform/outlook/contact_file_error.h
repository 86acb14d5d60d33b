// The error of a contact file that the stand-in cannot read as contacts: its
// message says what is wrong with the file (the caller adds the file's name).
#pragma once

#include "platform/rtl/exception.h"

namespace outlook_app {

class EContactFileError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

inline constexpr const char* kNotAnOutlookExport =
    "not an Outlook contacts export (its first line names none of Outlook's CSV columns)";

}  // namespace outlook_app
