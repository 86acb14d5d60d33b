// UniqueComponentName: a component name that the owner does not use yet:
// BaseName itself when TryPlain is set and it is free, else BaseName followed by
// the first of 1, 2, 3 ... that is free.  Without an owner every name is free.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/component.h"

namespace beacon {

std::string UniqueComponentName(const rtl::TComponent* owner, std::string_view base_name,
                                bool try_plain);

}  // namespace beacon
