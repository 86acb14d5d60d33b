// The library's assertion hook: a failed check is reported as EAssertionFailed
// with the given text, which unwinds to the caller like any other exception.
#pragma once

#include "platform/rtl/exception.h"

namespace ui {

using rtl::EAssertionFailed;

[[noreturn]] inline void AssertionFailure(const char* text = "Assertion failure") {
  throw EAssertionFailed(text);
}

// A number did not fit the range of its destination.
class ERangeError : public rtl::Exception {
 public:
  ERangeError() : rtl::Exception("Range check error") {}
};

}  // namespace ui
