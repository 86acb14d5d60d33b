/*
 * Finds a free component name by asking the owner about each candidate in turn; nothing is
 * reserved, so repeated calls give the same name until a component takes it.
 */
#include "logging/unique_name.h"

namespace beacon {

std::string UniqueComponentName(const rtl::TComponent* owner, std::string_view base_name,
                                bool try_plain) {
  const std::string base(base_name);
  auto is_free = [&](const std::string& name) {
    return owner == nullptr || owner->FindComponent(name) == nullptr;
  };
  if (try_plain && is_free(base)) return base;
  for (int i = 1;; ++i) {
    const std::string name = base + std::to_string(i);
    if (is_free(name)) return name;
  }
}

}  // namespace beacon
