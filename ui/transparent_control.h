// IVnTransparentControl: the controls of the library that publish a
// Transparent property answer it here, so a container can find the children
// that show it through them (RepaintTransparentChildren).
#pragma once

namespace ui {

class IVnTransparentControl {
 public:
  virtual ~IVnTransparentControl() = default;
  virtual bool TransparentProperty() const = 0;
};

}  // namespace ui
