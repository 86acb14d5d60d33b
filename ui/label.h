// TVnLabel: a caption with 3D text effects (raised, recessed, shadow), a frame of
// two styled borders, rotation by an angle (roFlat) or along an arc (roCurve),
// blinking in a second colour, a fly-by colour while the mouse is over it and
// shortening with an ellipsis.  TVnURLLabel is a hyperlink: underlined in a link
// colour with a hand cursor; a click opens URL (or, without one, the caption)
// through ShellOpen and marks it visited.
//
// Angles are stored as 0..359 for any value; fly-by puts back only a colour it
// saved when the mouse entered.
#pragma once

#include <string>

#include "platform/gui/custom_control.h"
#include "ui/frame_controller.h"
#include "ui/frame_style.h"
#include "ui/page_drawing.h"
#include "ui/transparent_control.h"
#include "ui/blink_list.h"

namespace ui {

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TRotation { roNone, roFlat, roCurve };
enum TCenterPoint {
  cpUpperLeft,
  cpUpperCenter,
  cpUpperRight,
  cpLeftCenter,
  cpCenter,
  cpRightCenter,
  cpLowerLeft,
  cpLowerCenter,
  cpLowerRight
};
enum TVnCondenseCaption { ccNone, ccAtEnd, ccWithinPath };

inline constexpr int crVnHandCursor = 26000;

class TVnLabel : public gui::TGraphicControl,
                 public IVnTransparentControl,
                 public IVnFramedControl,
                 public IVnFrameControllerClient,
                 public TFrameStyleProperties<TVnLabel, kSidedBorderFields, TFrameGeometryChange::Resize> {
 public:
  // The border: every setting at the value's own default.
  static constexpr TFrameStyleValue kDefaultFrameStyle{};
  explicit TVnLabel(rtl::TComponent* owner);
  ~TVnLabel() override;
  std::string ClassName() const override { return "TVnLabel"; }

  // The platform label's own settings.
  int Alignment() const { return alignment_; }
  void SetAlignment(int v);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v);
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool v);
  bool Transparent() const { return (ControlStyle() & gui::csOpaque) == 0; }
  bool TransparentProperty() const override { return Transparent(); }
  void SetTransparent(bool v);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout v) { Set(layout_, v); }

  int Angle() const { return angle_; }
  void SetAngle(int v);
  TRotation Rotation() const { return rotation_; }
  void SetRotation(TRotation v);
  TCenterPoint CenterPoint() const { return center_point_; }
  void SetCenterPoint(TCenterPoint v) { Set(center_point_, v); }
  TTextStyle TextStyle() const { return text_style_; }
  void SetTextStyle(TTextStyle v) { Set(text_style_, v); }
  bool LightTextStyle() const { return light_text_style_; }
  void SetLightTextStyle(bool v) { Set(light_text_style_, v); }
  gui::TColor HighlightColor() const { return highlight_color_; }
  void SetHighlightColor(gui::TColor v) { Set(highlight_color_, v); }
  gui::TColor ShadowColor() const { return shadow_color_; }
  void SetShadowColor(gui::TColor v) { Set(shadow_color_, v); }
  int ShadowDepth() const { return shadow_depth_; }
  void SetShadowDepth(int v) { Set(shadow_depth_, v); }
  int TextMargin() const { return text_margin_; }
  void SetTextMargin(int v) { Set(text_margin_, v); }
  bool Blinking() const { return blinking_; }
  void SetBlinking(bool v);
  gui::TColor BlinkColor() const { return blink_color_; }
  void SetBlinkColor(gui::TColor v) { Set(blink_color_, v); }
  // The two intervals of the shared blink timer (every blinking control's).
  unsigned BlinkIntervalOff() const { return BlinkingControls()->IntervalOff(); }
  void SetBlinkIntervalOff(unsigned ms) { BlinkingControls()->SetIntervalOff(ms); }
  unsigned BlinkIntervalOn() const { return BlinkingControls()->IntervalOn(); }
  void SetBlinkIntervalOn(unsigned ms) { BlinkingControls()->SetIntervalOn(ms); }
  TVnCondenseCaption CondenseCaption() const { return condense_caption_; }
  void SetCondenseCaption(TVnCondenseCaption v);
  bool FlyByEnabled() const { return fly_by_enabled_; }
  void SetFlyByEnabled(bool v);
  gui::TColor FlyByColor() const { return fly_by_color_; }
  void SetFlyByColor(gui::TColor v) { Set(fly_by_color_, v); }
  // The colour the caption is drawn in (the font colour, or the blink colour).
  gui::TColor TextColor() const { return text_color_; }

  TVnFrameController* FrameController() const { return frame_.Controller(); }
  void SetFrameController(TVnFrameController* c) { frame_.Set(c); }
  TVnFrameControllerNotifications FrameControllerNotifications() const override {
    return frame_.Notifications();
  }
  void SetFrameControllerNotifications(TVnFrameControllerNotifications n) { frame_.SetNotifications(n); }
  void FrameControllerChanged() override;

  void SetText(const std::string& s) override;
  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;
  // Resizes to the caption when AutoSize is on.
  void AdjustBounds();
  unsigned TextFlags() const;

 protected:
  void Paint() override;
  void FontChanged() override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  void ShowBlinkState(bool on);
  gui::TRect ShrinkForFrame(gui::TRect r, bool with_border_width) const;
  void GrowForFrame(gui::TRect& r) const;
  void PaintFlatText(gui::TCanvas* c);
  void PaintCurvedText(gui::TCanvas* c);
  gui::TPoint CenterPointPosition() const;

  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Invalidate();
  }

 private:
  void ApplyLayout(const std::string& text, unsigned flags, gui::TRect& r, gui::TCanvas* c) const;
  void DrawCopy(gui::TCanvas* c, const std::string& text, gui::TRect r, unsigned flags, gui::TColor color);

  int alignment_ = taLeftJustify;
  bool auto_size_ = true;
  bool word_wrap_ = false;
  bool show_accel_char_ = true;
  TTextLayout layout_ = tlTop;
  int angle_ = 0;
  TRotation rotation_ = roNone;
  TCenterPoint center_point_ = cpCenter;
  TTextStyle text_style_ = tsNormal;
  bool light_text_style_ = false;
  gui::TColor highlight_color_ = gui::clBtnHighlight;
  gui::TColor shadow_color_ = gui::clBtnShadow;
  int shadow_depth_ = 2;
  int text_margin_ = 0;
  bool blinking_ = false;
  gui::TColor blink_color_ = gui::clHighlight;
  TVnCondenseCaption condense_caption_ = ccNone;
  bool fly_by_enabled_ = false;
  gui::TColor fly_by_color_ = gui::clHighlight;
  gui::TColor normal_text_color_ = 0;
  gui::TColor text_color_ = 0;
  bool has_saved_font_color_ = false;
  gui::TColor saved_font_color_ = 0;
  bool in_constructor_ = false;
  TFrameControllerLink frame_{this};
};

class TVnURLLabel : public TVnLabel {
 public:
  explicit TVnURLLabel(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnURLLabel"; }

  const std::string& URL() const { return url_; }
  void SetURL(const std::string& v) { url_ = v; }
  bool Visited() const { return visited_; }
  void SetVisited(bool v);
  gui::TColor UnvisitedColor() const { return unvisited_color_; }
  void SetUnvisitedColor(gui::TColor v);
  gui::TColor VisitedColor() const { return visited_color_; }
  void SetVisitedColor(gui::TColor v);

  void Click() override;

 private:
  void ApplyLinkColor();

  std::string url_;
  bool visited_ = false;
  gui::TColor unvisited_color_ = gui::clHighlight;
  gui::TColor visited_color_ = gui::clPurple;
};

}  // namespace ui
