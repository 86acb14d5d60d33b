// The floating-point error of the runtime beside EOverflow: an invalid
// operation (a NaN result, such as the root of a negative number).
#pragma once

#include "platform/rtl/exception.h"

namespace rtl {

class EInvalidOp : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace rtl
