// TVnCustomButton, TVnButton and TVnBitBtn: push buttons that paint themselves.
//
// The base handles mouse pressing (the pressed look follows the pointer while the
// left button is held; releasing inside clicks), hot state and the caption with
// 3D text effects and vertical alignment.  TVnButton adds the push-button
// conventions (Default answers Enter when no other button has the focus, Cancel
// answers Escape, ModalResult goes to the form, Space clicks on release, the
// caption's accelerator clicks) and toggle groups (GroupIndex, Down,
// AllowAllUp).  TVnBitBtn adds a picture laid out beside the caption, taken from
// an image list (Images, ImageIndex, DisabledIndex; the list's own greyed look
// when disabled without a DisabledIndex) or from a glyph strip of up to four
// states, and the predefined kinds, whose pictures (normal and disabled) are
// drawn once per process into a shared cache of eleven slots.
#pragma once

#include <string>

#include "platform/gui/bitmap.h"
#include "platform/gui/custom_control.h"
#include "platform/gui/image_list.h"
#include "ui/frame_types.h"
#include "ui/page_drawing.h"
#include "ui/transparent_control.h"

namespace ui {

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

inline constexpr gui::UINT CM_VNBUTTONPRESSED = 0x2421;

class TVnCustomButton : public gui::TCustomControl, public IVnTransparentControl {
 public:
  explicit TVnCustomButton(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnCustomButton"; }

  TAlignmentVertical AlignmentVertical() const { return alignment_vertical_; }
  void SetAlignmentVertical(TAlignmentVertical v) { Set(alignment_vertical_, v); }
  TTextStyle TextStyle() const { return text_style_; }
  void SetTextStyle(TTextStyle v) { Set(text_style_, v); }
  bool LightTextStyle() const { return light_text_style_; }
  void SetLightTextStyle(bool v) { Set(light_text_style_, v); }
  gui::TColor TextHighlightColor() const { return text_highlight_color_; }
  void SetTextHighlightColor(gui::TColor v) { Set(text_highlight_color_, v); }
  gui::TColor TextShadowColor() const { return text_shadow_color_; }
  void SetTextShadowColor(gui::TColor v) { Set(text_shadow_color_, v); }
  int TextShadowDepth() const { return text_shadow_depth_; }
  void SetTextShadowDepth(int v) { Set(text_shadow_depth_, v); }
  bool HotTrack() const { return hot_track_; }
  void SetHotTrack(bool v);
  gui::TColor HotTrackColor() const { return hot_track_color_; }
  void SetHotTrackColor(gui::TColor v) { hot_track_color_ = v; }
  TVnHotTrackColorType HotTrackColorType() const { return hot_track_color_type_; }
  void SetHotTrackColorType(TVnHotTrackColorType v) { hot_track_color_type_ = v; }
  gui::TColor HighlightColor() const { return highlight_color_; }
  void SetHighlightColor(gui::TColor v) { Set(highlight_color_, v); }
  bool Transparent() const { return transparent_; }
  bool TransparentProperty() const override { return transparent_; }

  bool PressedLook() const { return pressed_look_; }
  bool MouseOver() const { return mouse_over_; }
  virtual void PerformClick();
  // Draws the caption into rect with DrawText flags (effects, vertical alignment).
  void DrawCaption(gui::TCanvas* canvas, gui::TRect rect, unsigned flags);

  void Dispatch(gui::TMessage& m) override;

 protected:
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void MouseMove(gui::TShiftState shift, int x, int y) override;
  void MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void SetPressedLook(bool v);
  void SetTransparentFlag(bool v) { transparent_ = v; }

  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Invalidate();
  }

 private:
  bool dragging_ = false;
  bool pressed_look_ = false;
  bool mouse_over_ = false;
  bool transparent_ = false;
  TAlignmentVertical alignment_vertical_ = avCenter;
  TTextStyle text_style_ = tsNormal;
  bool light_text_style_ = false;
  gui::TColor text_highlight_color_ = gui::clBtnHighlight;
  gui::TColor text_shadow_color_ = gui::clBtnShadow;
  int text_shadow_depth_ = 2;
  bool hot_track_ = false;
  gui::TColor hot_track_color_ = 0x149BF0;
  TVnHotTrackColorType hot_track_color_type_ = htctActual;
  gui::TColor highlight_color_ = gui::clHighlight;
};

class TVnButton : public TVnCustomButton {
 public:
  explicit TVnButton(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnButton"; }

  int Alignment() const { return alignment_; }
  void SetAlignment(int v) { Set(alignment_, v); }
  bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Down() const { return down_; }
  void SetDown(bool v);
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int v);
  gui::TColor FrameColor() const { return frame_color_; }
  void SetFrameColor(gui::TColor v) { Set(frame_color_, v); }
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int v) { modal_result_ = v; }
  bool ShowDownPattern() const { return show_down_pattern_; }
  void SetShowDownPattern(bool v) { Set(show_down_pattern_, v); }
  bool ShowFocusRect() const { return show_focus_rect_; }
  void SetShowFocusRect(bool v) { Set(show_focus_rect_, v); }
  bool Active() const { return active_; }

  void PerformClick() override;
  void Click() override;
  void UpdateGroup();
  void Dispatch(gui::TMessage& m) override;

 protected:
  void Paint() override;
  void KeyDown(std::uint16_t& key, gui::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, gui::TShiftState shift) override;
  virtual gui::TRect CaptionRect();
  virtual void PaintContent(gui::TCanvas* canvas);
  bool LooksPressed() const { return down_ || PressedLook(); }

 private:
  int alignment_ = taCenter;
  bool allow_all_up_ = false;
  bool cancel_ = false;
  bool default_ = false;
  bool down_ = false;
  int group_index_ = 0;
  gui::TColor frame_color_ = gui::cl3DDkShadow;
  int modal_result_ = 0;
  bool show_down_pattern_ = true;
  bool show_focus_rect_ = true;
  bool active_ = false;
  bool key_toggle_ = false;
  bool clicking_ = false;
};

class TVnBitBtn : public TVnButton {
 public:
  explicit TVnBitBtn(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnBitBtn"; }

  gui::TBitmap* Glyph() { return &glyph_; }
  void SetGlyph(const gui::TBitmap* bitmap);
  int NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(int v);
  TBitBtnKind Kind();
  void SetKind(TBitBtnKind v);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout v) { Set(layout_, v); }
  int Margin() const { return margin_; }
  void SetMargin(int v);
  int Spacing() const { return spacing_; }
  void SetSpacing(int v) { Set(spacing_, v); }
  // The button follows the list's changes and forgets it when it is freed.
  gui::TImageList* Images() const { return images_; }
  void SetImages(gui::TImageList* list);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int v) { Set(image_index_, v); }
  int DisabledIndex() const { return disabled_index_; }
  void SetDisabledIndex(int v) { Set(disabled_index_, v); }
  gui::TSize GlyphSize() const;
  gui::TRect GlyphRect();
  // An image list with an ImageIndex, or a non-empty glyph.
  bool HasPicture() const;

  void ActionChange(gui::TBasicAction* sender, bool check_defaults) override;
  ~TVnBitBtn() override;

 protected:
  gui::TRect CaptionRect() override;
  void PaintContent(gui::TCanvas* canvas) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  void GlyphChanged();
  int CaptionHeight(gui::TRect r);
  bool UsesImageList() const { return images_ != nullptr && image_index_ != -1; }

  gui::TImageList* images_ = nullptr;
  gui::TChangeLink images_link_;
  int image_index_ = -1;
  int disabled_index_ = -1;

  gui::TBitmap glyph_;
  int num_glyphs_ = 1;
  TBitBtnKind kind_ = bkCustom;
  bool glyph_replaced_ = false;
  TButtonLayout layout_ = blGlyphLeft;
  int margin_ = 2;
  int spacing_ = 4;
};

// The picture of a kind: two cells side by side (normal, disabled), each
// KindPictureSize pixels square, on a transparent clOlive ground.  Drawn on
// first use and kept for the life of the process; bkCustom has none (nullptr).
inline constexpr int kKindPictureSize = 18;
const gui::TBitmap* KindPicture(TBitBtnKind kind);

}  // namespace ui
