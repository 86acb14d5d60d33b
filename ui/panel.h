// TVnPanel: a container with a composite border (outer style, border width,
// inner style, chosen sides), a caption placed by horizontal and vertical
// alignment with word wrap, an optional dot or line grid, a plain or gradient
// client area and transparency over its parent.  Aligned children are kept
// inside the border.  Disabling the panel disables every child and remembers
// which were enabled; enabling restores exactly those.
#pragma once

#include <utility>
#include <vector>

#include "platform/gui/custom_control.h"
#include "ui/color_math.h"
#include "ui/frame_controller.h"
#include "ui/frame_style.h"
#include "ui/gradient.h"
#include "ui/page_drawing.h"
#include "ui/transparent_control.h"

namespace ui {

enum TVnGridStyle { gsDots, gsDottedLines, gsSolidLines };
enum TVnVisualStyle { vsClassic, vsWinXP, vsGradient };

class TVnPanel : public gui::TCustomControl,
                 public IVnTransparentControl,
                 public IVnFramedControl,
                 public IVnFrameControllerClient,
                 public TFrameStyleProperties<TVnPanel, kSidedBorderFields, TFrameGeometryChange::Realign> {
 public:
  // The border: raised, the other settings at the value's defaults.
  static constexpr TFrameStyleValue kDefaultFrameStyle{.BorderOuter = fsRaised};
  explicit TVnPanel(rtl::TComponent* owner);
  ~TVnPanel() override;
  std::string ClassName() const override { return "TVnPanel"; }

  int Alignment() const { return alignment_; }
  void SetAlignment(int v) { Set(alignment_, v); }
  TAlignmentVertical AlignmentVertical() const { return alignment_vertical_; }
  void SetAlignmentVertical(TAlignmentVertical v) { Set(alignment_vertical_, v); }
  bool FullRepaint() const { return full_repaint_; }
  void SetFullRepaint(bool v) { full_repaint_ = v; }
  TVnGradientColorStyle GradientColorStyle() const { return gradient_color_style_; }
  void SetGradientColorStyle(TVnGradientColorStyle v) { Set(gradient_color_style_, v); }
  gui::TColor GradientColorStart() const { return gradient_start_; }
  void SetGradientColorStart(gui::TColor v);
  gui::TColor GradientColorStop() const { return gradient_stop_; }
  void SetGradientColorStop(gui::TColor v);
  TGradientDirection GradientDirection() const { return gradient_direction_; }
  void SetGradientDirection(TGradientDirection v);
  gui::TColor GridColor() const { return grid_color_; }
  void SetGridColor(gui::TColor v) { Set(grid_color_, v); }
  TVnGridStyle GridStyle() const { return grid_style_; }
  void SetGridStyle(TVnGridStyle v) { Set(grid_style_, v); }
  int GridXSize() const { return grid_x_; }
  void SetGridXSize(int v) { Set(grid_x_, v); }
  int GridYSize() const { return grid_y_; }
  void SetGridYSize(int v) { Set(grid_y_, v); }
  bool PaintClientArea() const { return paint_client_area_; }
  void SetPaintClientArea(bool v) { Set(paint_client_area_, v); }
  bool ShowGrid() const { return show_grid_; }
  void SetShowGrid(bool v) { Set(show_grid_, v); }
  int TextMargin() const { return text_margin_; }
  void SetTextMargin(int v) { Set(text_margin_, v); }
  bool Transparent() const { return transparent_; }
  bool TransparentProperty() const override { return transparent_; }
  void SetTransparent(bool v);
  TVnVisualStyle VisualStyle() const { return visual_style_; }
  void SetVisualStyle(TVnVisualStyle v) { Set(visual_style_, v); }
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v) { Set(word_wrap_, v); }

  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override {
    return frame_.Notifications();
  }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }
  void FrameControllerChanged() override;

  // The border widths on each chosen side (outer, then inner).
  gui::TRect InnerBordersRect(gui::TRect rect) const;
  void SetBounds(int left, int top, int width, int height) override;
  void Dispatch(gui::TMessage& m) override;

  gui::TNotifyEvent OnPaint;

 protected:
  void Paint() override;
  void AdjustClientRect(gui::TRect& rect) const override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Invalidate();
  }
  void PaintCaption(gui::TRect r);
  void PaintGrid(const gui::TRect& r);
  void EnabledChanged();

  int alignment_ = taCenter;
  TAlignmentVertical alignment_vertical_ = avCenter;
  bool full_repaint_ = true;
  TVnGradientColorStyle gradient_color_style_ = gcsSystem;
  gui::TColor gradient_start_ = gui::clWhite;
  gui::TColor gradient_stop_ = gui::clBtnFace;
  TGradientDirection gradient_direction_ = gdHorizontalEnd;
  gui::TColor grid_color_ = gui::clBtnShadow;
  TVnGridStyle grid_style_ = gsDots;
  int grid_x_ = 8, grid_y_ = 8;
  bool paint_client_area_ = true;
  bool show_grid_ = false;
  int text_margin_ = 0;
  bool transparent_ = false;
  TVnVisualStyle visual_style_ = vsWinXP;
  bool word_wrap_ = true;
  TFrameControllerLink frame_{this};
  // Enabled state of each child when the panel was last disabled.
  std::vector<std::pair<gui::TControl*, bool>> remembered_;
};

void RepaintTransparentChildren(gui::TWinControl* container);

}  // namespace ui
