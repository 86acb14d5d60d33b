// The border settings of the framed graphic controls (label, panel, progress
// bar, status pane, glyph buttons), held as one value per control, and their
// Get/Set properties written once.
//
// A control derives from TFrameStyleProperties<Self, fields, on_geometry>: it
// gets the properties of the settings named in fields, with the control's own
// defaults passed to the constructor.  A setter stores a new value and
// repaints; a change of the border's geometry (outer and inner style, sides,
// border width, bevel width) first resizes the control to its contents
// (Resize, the control's AdjustBounds) or realigns its children (Realign)
// when on_geometry asks for it.  Setting the value a setting has changes
// nothing.
#pragma once

#include "platform/gui/color.h"
#include "ui/color_math.h"
#include "ui/frame_controller.h"
#include "ui/frame_paint.h"
#include "ui/frame_types.h"

namespace ui {

struct TFrameStyleValue {
  TFrameStyleEx BorderOuter = fsNone;
  TFrameStyleEx BorderInner = fsNone;
  TSides BorderSides = sdAllSides;
  int BorderWidth = 0;
  int BevelWidth = 1;
  gui::TColor BorderColor = gui::clBtnFace;
  gui::TColor BorderHighlight = gui::clBtnHighlight;
  gui::TColor BorderShadow = gui::clBtnShadow;
  gui::TColor FlatColor = gui::clBtnShadow;
  int FlatColorAdjustment = 30;
  // The single frame of the status pane.
  TFrameStyle FrameStyle = fsFlat;
  // The glyph's frame colour of the glyph buttons.
  gui::TColor FrameColor = gui::clBtnShadow;
};

// The settings a control has, one bit each.
enum TFrameStyleField : unsigned {
  sfBorderOuter = 1u << 0,
  sfBorderInner = 1u << 1,
  sfBorderSides = 1u << 2,
  sfBorderWidth = 1u << 3,
  sfBevelWidth = 1u << 4,
  sfBorderColor = 1u << 5,
  sfBorderHighlight = 1u << 6,
  sfBorderShadow = 1u << 7,
  sfFlatColor = 1u << 8,
  sfFlatColorAdjustment = 1u << 9,
  sfFrameStyle = 1u << 10,
  sfFrameColor = 1u << 11,
};
using TFrameStyleFields = unsigned;
// The settings whose change moves the border's inner edge.
inline constexpr TFrameStyleFields kFrameGeometryFields =
    sfBorderOuter | sfBorderInner | sfBorderSides | sfBorderWidth | sfBevelWidth;
// The composite border of the progress bar: two styled rings and a border between.
inline constexpr TFrameStyleFields kInnerOuterBorderFields = sfBorderOuter | sfBorderInner | sfBorderWidth |
                                                             sfBevelWidth | sfBorderColor | sfFlatColor |
                                                             sfFlatColorAdjustment;
// The composite border of labels and panels: also chosen sides and own bevel colours.
inline constexpr TFrameStyleFields kSidedBorderFields =
    kInnerOuterBorderFields | sfBorderSides | sfBorderHighlight | sfBorderShadow;

// What a change of the border's geometry needs besides the repaint.
enum class TFrameGeometryChange { Repaint, Resize, Realign };

template <class Derived, TFrameStyleFields Fields, TFrameGeometryChange OnGeometry>
class TFrameStyleProperties {
 public:
  TFrameStyleEx BorderOuter() const requires((Fields & sfBorderOuter) != 0) { return frame_style_.BorderOuter; }
  void SetBorderOuter(TFrameStyleEx v) requires((Fields & sfBorderOuter) != 0) {
    SetFrameStyleField(sfBorderOuter, &TFrameStyleValue::BorderOuter, v);
  }
  TFrameStyleEx BorderInner() const requires((Fields & sfBorderInner) != 0) { return frame_style_.BorderInner; }
  void SetBorderInner(TFrameStyleEx v) requires((Fields & sfBorderInner) != 0) {
    SetFrameStyleField(sfBorderInner, &TFrameStyleValue::BorderInner, v);
  }
  TSides BorderSides() const requires((Fields & sfBorderSides) != 0) { return frame_style_.BorderSides; }
  void SetBorderSides(TSides v) requires((Fields & sfBorderSides) != 0) {
    SetFrameStyleField(sfBorderSides, &TFrameStyleValue::BorderSides, v);
  }
  int BorderWidth() const requires((Fields & sfBorderWidth) != 0) { return frame_style_.BorderWidth; }
  void SetBorderWidth(int v) requires((Fields & sfBorderWidth) != 0) {
    SetFrameStyleField(sfBorderWidth, &TFrameStyleValue::BorderWidth, v);
  }
  int BevelWidth() const requires((Fields & sfBevelWidth) != 0) { return frame_style_.BevelWidth; }
  void SetBevelWidth(int v) requires((Fields & sfBevelWidth) != 0) {
    SetFrameStyleField(sfBevelWidth, &TFrameStyleValue::BevelWidth, v);
  }
  gui::TColor BorderColor() const requires((Fields & sfBorderColor) != 0) { return frame_style_.BorderColor; }
  void SetBorderColor(gui::TColor v) requires((Fields & sfBorderColor) != 0) {
    SetFrameStyleField(sfBorderColor, &TFrameStyleValue::BorderColor, v);
  }
  gui::TColor BorderHighlight() const requires((Fields & sfBorderHighlight) != 0) {
    return frame_style_.BorderHighlight;
  }
  void SetBorderHighlight(gui::TColor v) requires((Fields & sfBorderHighlight) != 0) {
    SetFrameStyleField(sfBorderHighlight, &TFrameStyleValue::BorderHighlight, v);
  }
  gui::TColor BorderShadow() const requires((Fields & sfBorderShadow) != 0) { return frame_style_.BorderShadow; }
  void SetBorderShadow(gui::TColor v) requires((Fields & sfBorderShadow) != 0) {
    SetFrameStyleField(sfBorderShadow, &TFrameStyleValue::BorderShadow, v);
  }
  gui::TColor FlatColor() const requires((Fields & sfFlatColor) != 0) { return frame_style_.FlatColor; }
  void SetFlatColor(gui::TColor v) requires((Fields & sfFlatColor) != 0) {
    SetFrameStyleField(sfFlatColor, &TFrameStyleValue::FlatColor, v);
  }
  int FlatColorAdjustment() const requires((Fields & sfFlatColorAdjustment) != 0) {
    return frame_style_.FlatColorAdjustment;
  }
  void SetFlatColorAdjustment(int v) requires((Fields & sfFlatColorAdjustment) != 0) {
    SetFrameStyleField(sfFlatColorAdjustment, &TFrameStyleValue::FlatColorAdjustment, v);
  }
  TFrameStyle FrameStyle() const requires((Fields & sfFrameStyle) != 0) { return frame_style_.FrameStyle; }
  void SetFrameStyle(TFrameStyle v) requires((Fields & sfFrameStyle) != 0) {
    SetFrameStyleField(sfFrameStyle, &TFrameStyleValue::FrameStyle, v);
  }
  gui::TColor FrameColor() const requires((Fields & sfFrameColor) != 0) { return frame_style_.FrameColor; }
  void SetFrameColor(gui::TColor v) requires((Fields & sfFrameColor) != 0) {
    SetFrameStyleField(sfFrameColor, &TFrameStyleValue::FrameColor, v);
  }

 protected:
  explicit TFrameStyleProperties(const TFrameStyleValue& initial) : frame_style_(initial) {}

  // The one setter: stores v and applies what the change needs.
  template <class T>
  void SetFrameStyleField(TFrameStyleField which, T TFrameStyleValue::*field, T v) {
    if (frame_style_.*field == v) return;
    frame_style_.*field = v;
    Derived& self = static_cast<Derived&>(*this);
    if ((which & kFrameGeometryFields) != 0) {
      if constexpr (OnGeometry == TFrameGeometryChange::Resize) self.AdjustBounds();
      if constexpr (OnGeometry == TFrameGeometryChange::Realign) self.Realign();
    }
    self.Invalidate();
  }

  // The composite border as the border painter takes it (the control adds
  // its colours and transparency).
  TInnerOuterBorder InnerOuterBorder() const {
    TInnerOuterBorder b;
    b.Outer = frame_style_.BorderOuter;
    b.Inner = frame_style_.BorderInner;
    b.BorderWidth = frame_style_.BorderWidth;
    b.Sides = frame_style_.BorderSides;
    b.BevelWidth = frame_style_.BevelWidth;
    b.BorderColor = frame_style_.BorderColor;
    b.Highlight = frame_style_.BorderHighlight;
    b.Shadow = frame_style_.BorderShadow;
    b.FlatColor = frame_style_.FlatColor;
    b.FlatAdjustment = frame_style_.FlatColorAdjustment;
    return b;
  }

  // r shrunk by the outer and inner styled rings on the chosen sides.
  gui::TRect InsideStyledRings(gui::TRect r) const {
    for (TFrameStyle s : {frame_style_.BorderOuter, frame_style_.BorderInner}) {
      const int w = FrameStyleWidth(s, frame_style_.BevelWidth);
      if (HasSide(frame_style_.BorderSides, sdLeft)) r.Left += w;
      if (HasSide(frame_style_.BorderSides, sdTop)) r.Top += w;
      if (HasSide(frame_style_.BorderSides, sdRight)) r.Right -= w;
      if (HasSide(frame_style_.BorderSides, sdBottom)) r.Bottom -= w;
    }
    return r;
  }

  // Takes the controller's frame settings that link wants, without a repaint:
  // its style becomes the outer style (or the frame style), its sides the
  // border's sides, and its frame colour the flat colour, unadjusted.
  void TakeControllerFrame(const TFrameControllerLink& link, const TVnFrameController& c) {
    if (link.Wants(fcpFrameStyle)) {
      if constexpr ((Fields & sfFrameStyle) != 0)
        frame_style_.FrameStyle = c.FrameStyle();
      else
        frame_style_.BorderOuter = c.FrameStyle();
    }
    if constexpr ((Fields & sfBorderSides) != 0)
      if (link.Wants(fcpFrameSides)) frame_style_.BorderSides = c.FrameSides();
    if (link.Wants(fcpFrameColor)) {
      frame_style_.FlatColor = c.FrameColor();
      frame_style_.FlatColorAdjustment = 0;
    }
  }

  // The bevel colours become shades of the face colour.
  void TakeShadesOf(gui::TColor face) {
    frame_style_.BorderHighlight = TintColor(face, 100);
    frame_style_.BorderShadow = ShadeColor(face, 50);
  }

  TFrameStyleValue frame_style_;
};

}  // namespace ui
