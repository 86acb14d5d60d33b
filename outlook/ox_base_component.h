// TOxBaseComponent: the root of the automation client's components.  Its only
// property, Version, reads "1.64"; setting it (as a stored form does) changes
// nothing.
#pragma once

#include <string>

#include "platform/rtl/component.h"

namespace ox {

class TOxBaseComponent : public rtl::TComponent {
 public:
  explicit TOxBaseComponent(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  std::string ClassName() const override { return "TOxBaseComponent"; }
  std::string Version() const { return "1.64"; }
  void SetVersion(const std::string&) {}
};

}  // namespace ox
