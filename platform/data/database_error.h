// The one way the dataset framework and the database components raise their
// own errors: an EDatabaseError whose text is prefixed with "Name: " when the
// component concerned has a name.
#pragma once

#include <string>

#include "platform/rtl/component.h"
#include "platform/rtl/exception.h"

namespace data {

// The message as DatabaseError shows it for component (nullptr: no prefix).
std::string DatabaseErrorText(const std::string& message, const rtl::TComponent* component);

[[noreturn]] void DatabaseError(const std::string& message, const rtl::TComponent* component = nullptr);

}  // namespace data
