// TVnCheckBox: a two- or three-state check box on the glyph button.
//
// A click (mouse release inside, Space on release, or the caption's
// accelerator) moves the state unchecked -> checked -> unchecked, or with
// AllowGrayed unchecked -> grayed -> checked -> unchecked.  A read-only box
// ignores the user but can still be set in code; setting State (or Checked) to
// a new value fires OnClick.  The glyph is hot-tracked (PaintCheckMarkBox),
// custom (a nine-cell strip) or the classic frame control; with a frame
// controller whose FrameVisible is on it turns hot-tracked and takes the
// controller's colours.
#pragma once

#include "platform/gui/bitmap.h"
#include "ui/button.h"
#include "ui/frame_controller.h"
#include "ui/frame_style.h"
#include "ui/glyph_paint.h"

namespace ui {

// The button-check query: 0 unchecked, 1 checked, 2 grayed.
inline constexpr gui::UINT BM_GETCHECK = 0x00F0;

class TVnCustomGlyphButton : public TVnCustomButton,
                             public IVnFramedControl,
                             public IVnFrameControllerClient,
                             public TFrameStyleProperties<TVnCustomGlyphButton, sfFrameColor,
                                                          TFrameGeometryChange::Repaint> {
 public:
  // The glyph's frame colour at the value's default.
  static constexpr TFrameStyleValue kDefaultFrameStyle{};
  explicit TVnCustomGlyphButton(rtl::TComponent* owner);
  ~TVnCustomGlyphButton() override;

  int Alignment() const { return alignment_; }
  void SetAlignment(int v) { Set(alignment_, v); }
  // The glyph's frame colour stands in for the button's.
  using TFrameStyleProperties::FrameColor;
  using TFrameStyleProperties::SetFrameColor;
  gui::TColor FillColor() const { return fill_color_; }
  void SetFillColor(gui::TColor v) { Set(fill_color_, v); }
  gui::TColor FocusColor() const { return focus_color_; }
  void SetFocusColor(gui::TColor v) { Set(focus_color_, v); }
  gui::TColor DisabledColor() const { return disabled_color_; }
  void SetDisabledColor(gui::TColor v) { Set(disabled_color_, v); }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v) { Set(read_only_, v); }
  gui::TColor ReadOnlyColor() const { return read_only_color_; }
  void SetReadOnlyColor(gui::TColor v) { Set(read_only_color_, v); }
  bool ReadOnlyColorOnFocus() const { return read_only_color_on_focus_; }
  void SetReadOnlyColorOnFocus(bool v) { read_only_color_on_focus_ = v; }
  gui::TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(gui::TColor v) { Set(transparent_color_, v); }
  gui::TColor WinMaskColor() const { return win_mask_color_; }
  void SetWinMaskColor(gui::TColor v) { Set(win_mask_color_, v); }
  TVnButtonHotTrackStyle HotTrackStyle() const { return hot_track_style_; }
  void SetHotTrackStyle(TVnButtonHotTrackStyle v) { hot_track_style_ = v; }
  bool TabOnEnter() const { return tab_on_enter_; }
  void SetTabOnEnter(bool v) { tab_on_enter_ = v; }
  gui::TBitmap* CustomGlyphs() { return &custom_glyphs_; }
  void SetCustomGlyphs(const gui::TBitmap* bitmap) { custom_glyphs_.Assign(bitmap); }
  bool UseCustomGlyphs() const { return use_custom_glyphs_; }
  void SetUseCustomGlyphs(bool v);
  gui::TSize GlyphSize() const { return {glyph_width_, glyph_height_}; }
  // Transparent: the parent shows through the background and the glyph's
  // TransparentColor.
  void SetTransparent(bool v) {
    if (v == Transparent()) return;
    SetTransparentFlag(v);
    Invalidate();
  }

  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override {
    return frame_.Notifications();
  }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }
  void FrameControllerChanged() override;

  void Dispatch(gui::TMessage& m) override;

 protected:
  virtual void GetGlyph(gui::TBitmap* glyph) = 0;
  void DrawGlyph(gui::TCanvas* canvas);
  bool GlyphOnLeft() const { return alignment_ == taRightJustify; }
  void Paint() override;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, gui::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, gui::TShiftState shift) override;
  void KeyPress(char& key) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  bool UsingMouse() const { return using_mouse_; }
  int glyph_cells_ = 2;
  int glyph_width_ = 13, glyph_height_ = 13;

 private:
  void CustomGlyphsChanged();

  int alignment_ = taRightJustify;
  gui::TBitmap custom_glyphs_;
  bool use_custom_glyphs_ = false;
  gui::TColor transparent_color_ = gui::clOlive;
  gui::TColor win_mask_color_ = gui::clLime;
  gui::TColor fill_color_ = gui::clWindow;
  gui::TColor focus_color_ = gui::clWindow;
  gui::TColor disabled_color_ = gui::clBtnFace;
  bool read_only_ = false;
  bool read_only_color_on_focus_ = false;
  gui::TColor read_only_color_ = gui::clInfoBk;
  bool tab_on_enter_ = false;
  TVnButtonHotTrackStyle hot_track_style_ = htsInterior;
  bool using_mouse_ = false;
  bool key_toggle_ = false;
  TFrameControllerLink frame_{this};
};

class TVnCheckBox : public TVnCustomGlyphButton {
 public:
  explicit TVnCheckBox(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnCheckBox"; }

  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState v);
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allow_grayed_; }
  void SetAllowGrayed(bool v) { allow_grayed_ = v; }
  void PerformClick() override;
  void Dispatch(gui::TMessage& m) override;
  // A linked action's Checked sets the box without firing OnClick.
  void ActionChange(gui::TBasicAction* sender, bool check_defaults) override;

 protected:
  void GetGlyph(gui::TBitmap* glyph) override;

 private:
  bool clicks_disabled_ = false;
  TCheckBoxState state_ = cbUnchecked;
  bool allow_grayed_ = false;
};

}  // namespace ui
