// TGraphic: the abstract picture a canvas can Draw (bitmaps, icons and the loaded
// image formats).  Draw paints it into a rectangle of a canvas, honouring
// Transparent where the format has a transparent colour or mask.
#pragma once

#include <string>

#include "platform/gui/events.h"
#include "platform/gui/types.h"
#include "platform/rtl/exception.h"

namespace gui {

class TCanvas;

// A picture file or resource could not be read.
class EInvalidGraphic : public rtl::Exception {
 public:
  using Exception::Exception;
};

class TGraphic : public rtl::TPersistent {
 public:
  std::string ClassName() const override { return "TGraphic"; }
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int w) = 0;
  virtual void SetHeight(int h) = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool t) {
    if (t == transparent_) return;
    transparent_ = t;
    Changed();
  }
  // Paints the whole graphic stretched into rect.
  virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
  virtual void LoadFromFile(const std::string& file_name) = 0;
  virtual void LoadFromBytes(const std::string& bytes) = 0;

  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }

 private:
  bool transparent_ = false;
};

}  // namespace gui
