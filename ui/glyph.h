// TPnGlyph: shows one bitmap.  A 32-bit bitmap is drawn with its alpha channel,
// over the control's Color or (Transparent) over what the parent painted; other
// bitmaps are drawn as they are.  With AutoSize the control takes the bitmap's
// size whenever a non-empty bitmap is assigned.
#pragma once

#include "platform/gui/bitmap.h"
#include "platform/gui/custom_control.h"

namespace ui {

class TPnGlyph : public gui::TGraphicControl {
 public:
  explicit TPnGlyph(rtl::TComponent* owner);
  ~TPnGlyph() override;
  std::string ClassName() const override { return "TPnGlyph"; }

  gui::TBitmap* Glyph() { return &glyph_; }
  void SetGlyph(const gui::TBitmap* bitmap);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  void SizeToGlyph();

 protected:
  void Paint() override;

 private:
  gui::TBitmap glyph_;
  bool auto_size_ = true;
  bool transparent_ = false;
};

}  // namespace ui
