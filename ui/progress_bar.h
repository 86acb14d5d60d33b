// TVnProgressBar: the progress of a long operation as a filled bar with an
// optional percentage text, in the solid, LED-segment or gradient style, inside
// the library's composite border.
//
// TotalParts and PartsComplete drive Percent = round(PartsComplete / TotalParts
// x 100) (ties to even); PartsComplete is limited to TotalParts, and a new
// TotalParts (outside loading) restarts at 0 %.  OnChange follows every change
// of Percent.  A bar taller than wide turns vertical.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/gui/custom_control.h"
#include "ui/frame_controller.h"
#include "ui/frame_style.h"
#include "ui/progress_paint.h"

namespace ui {

// Paint picks the painter by this value, and SetBarStyle derives ShowPercent and InteriorOffset
// from it.
enum TBarStyle { bsTraditional, bsLED, bsGradient };
using TProgressChangeEvent = std::function<void(gui::TObject*, int percent)>;

// Plain appearance settings go through Set, while setters with further effects (parts, percentage,
// style, bar colour) have bodies of their own. Border settings come from TFrameStyleProperties or
// from a linked frame controller.
class TVnProgressBar : public gui::TGraphicControl,
                       public IVnFramedControl,
                       public IVnFrameControllerClient,
                       public TFrameStyleProperties<TVnProgressBar, kInnerOuterBorderFields,
                                                    TFrameGeometryChange::Repaint> {
 public:
  // The border: lowered, the other settings at the value's defaults.
  static constexpr TFrameStyleValue kDefaultFrameStyle{.BorderOuter = fsLowered};
  explicit TVnProgressBar(rtl::TComponent* owner);
  ~TVnProgressBar() override;
  std::string ClassName() const override { return "TVnProgressBar"; }

  std::uint32_t TotalParts() const { return total_parts_; }
  void SetTotalParts(std::uint32_t value);
  std::uint32_t PartsComplete() const { return parts_complete_; }
  void SetPartsComplete(std::uint32_t value);
  int Percent() const { return percent_; }
  // Leaves the part counts alone, so the next effective change of PartsComplete replaces a
  // percentage set here. The value is not limited: 130 fills the bar and, where text is shown,
  // reads "130%".
  void SetPercent(int value);
  // The sum passes through the limit in SetPartsComplete: with 3 of 4 parts done, adding 5 stores
  // 4.
  void IncParts(std::uint32_t n) { SetPartsComplete(parts_complete_ + n); }
  void IncPartsByOne() { IncParts(1); }

  TBarStyle BarStyle() const { return bar_style_; }
  void SetBarStyle(TBarStyle value);
  gui::TColor BackColor() const { return back_color_; }
  void SetBackColor(gui::TColor v) { Set(back_color_, v); }
  gui::TColor BackColorStop() const { return back_color_stop_; }
  void SetBackColorStop(gui::TColor v) { Set(back_color_stop_, v); }
  gui::TColor BarColor() const { return bar_color_; }
  void SetBarColor(gui::TColor v);
  gui::TColor BarColorStop() const { return bar_color_stop_; }
  void SetBarColorStop(gui::TColor v) { Set(bar_color_stop_, v); }
  TGradientDirection GradientDirection() const { return gradient_direction_; }
  void SetGradientDirection(TGradientDirection v) { Set(gradient_direction_, v); }
  int InteriorOffset() const { return interior_offset_; }
  // Width in pixels of a band in the back colour between border and bar; 0 or less draws none.
  void SetInteriorOffset(int v) { Set(interior_offset_, v); }
  int NumSegments() const { return num_segments_; }
  // The count is a request: LedSegmentLayout treats values below 1 as 1 and may lower or raise the
  // number to suit the bar's length.
  void SetNumSegments(int v) { Set(num_segments_, v); }
  TOrientation Orientation() const { return orientation_; }
  // Lasts until the next SetBounds, which derives the orientation from the size again.
  void SetOrientation(TOrientation v) { Set(orientation_, v); }
  bool ShowPercent() const { return show_percent_; }
  // Has no effect in the LED style, whose painter takes no text.
  void SetShowPercent(bool v) { Set(show_percent_, v); }
  bool ThemeAware() const { return theme_aware_; }
  void SetThemeAware(bool v) { Set(theme_aware_, v); }

  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override {
    return frame_.Notifications();
  }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }
  void FrameControllerChanged() override;

  void SetBounds(int left, int top, int width, int height) override;

  // Runs inside SetPercent, after the new value is stored and before the repaint. It may be left
  // empty.
  TProgressChangeEvent OnChange;

 protected:
  void Paint() override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  // Skips the redraw when nothing changes. T is deduced from both arguments, so field and value
  // must have the same type.
  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Invalidate();
  }

  std::uint32_t total_parts_ = 0;
  // Limited against total_parts_ at the moment it is set, so the total has to be assigned first,
  // during loading as well.
  std::uint32_t parts_complete_ = 0;
  int percent_ = 0;
  TBarStyle bar_style_ = bsTraditional;
  gui::TColor back_color_ = gui::clWhite;
  gui::TColor back_color_stop_ = gui::clBtnFace;
  gui::TColor bar_color_ = gui::clHighlight;
  gui::TColor bar_color_stop_ = gui::clGradientActiveCaption;
  TGradientDirection gradient_direction_ = gdHorizontalCenter;
  // This and show_percent_ must agree with what SetBarStyle gives for bsTraditional, because
  // setting the style that is already active returns early and assigns neither.
  int interior_offset_ = 0;
  int num_segments_ = 20;
  TOrientation orientation_ = orHorizontal;
  bool show_percent_ = true;
  bool theme_aware_ = true;
  TFrameControllerLink frame_{this};
};

}  // namespace ui
