// TBrush: the canvas's fill colour and style (solid, clear, hatches) or an 8 x 8
// pattern bitmap (not owned).  Changing it fires OnChange.
#pragma once

#include "platform/gui/events.h"
#include "platform/gui/gdi_handles.h"

namespace gui {

class TBitmap;

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal,
                   bsCross, bsDiagCross };

class TBrush : public rtl::TPersistent {
 public:
  TBrush() = default;
  ~TBrush() override;
  TBrush(const TBrush&) = delete;
  TBrush& operator=(const TBrush&) = delete;
  std::string ClassName() const override { return "TBrush"; }
  void Assign(const rtl::TPersistent* source) override;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s);
  TBitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(TBitmap* bitmap);
  HBRUSH Handle();

  TNotifyEvent OnChange;

 private:
  void Changed();
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
  TBitmap* bitmap_ = nullptr;
  HBRUSH handle_ = nullptr;
};

}  // namespace gui
