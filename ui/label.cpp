/*
 * Draws a framed text label whose caption can be plain, turned by an angle or set character by
 * character along a curve, and whose colour can blink or change under the mouse. Setters store
 * their value, call AdjustBounds where the size may depend on it, and ask for a repaint; Paint
 * then draws frame, ground and text in that order. The painted colour, text_color_, is kept apart
 * from the font's colour so that blinking need not touch the font. Work skipped while properties
 * are being read is made up in Loaded. TVnURLLabel builds on this to open a target on a click and
 * show it as visited.
 */
#include "ui/label.h"

#include <cmath>

#include "platform/gui/bitmap.h"
#include "platform/gui/dc.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/screen.h"
#include "platform/gui/text_out.h"
#include "ui/blink_list.h"
#include "ui/color_math.h"
#include "ui/font_helpers.h"
#include "ui/frame_paint.h"
#include "ui/shell_open.h"

namespace ui {

using gui::TRect;

namespace {

// The remainder keeps the sign of v, so 360 is added and the remainder taken again: -90 gives 270,
// and 450 gives 90.
int NormaliseAngle(int v) { return ((v % 360) + 360) % 360; }

}  // namespace

TVnLabel::TVnLabel(rtl::TComponent* owner)
    : gui::TGraphicControl(owner), TFrameStyleProperties(kDefaultFrameStyle) {
  SetControlStyle(ControlStyle() | gui::csOpaque);
  gui::TGraphicControl::SetBounds(Left(), Top(), 65, 17);
  AttachBlinkingControl(this);
  // While this is set, Dispatch drops CM_PARENTCOLORCHANGED, so the two colour calls below cannot
  // set off its usual handling in a half-built label.
  in_constructor_ = true;
  SetColor(gui::clBtnFace);
  SetParentColor(true);
  in_constructor_ = false;
  // text_color_ is what gets painted; normal_text_color_ is what blinking goes back to.
  normal_text_color_ = text_color_ = Font()->Color();
}

TVnLabel::~TVnLabel() {
  // Undoes the ties to the frame controller and the blink list before the label goes away.
  frame_.Release();
  DetachBlinkingControl(this);
}

void TVnLabel::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TGraphicControl::Notification(component, operation);
  if (operation == rtl::opRemove) frame_.Forget(component);
}

void TVnLabel::SetAlignment(int v) {
  if (v == alignment_) return;
  alignment_ = v;
  // Right-justified labels keep their right edge when they resize, so alignment matters to the
  // bounds too.
  AdjustBounds();
  Invalidate();
}

void TVnLabel::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  AdjustBounds();
}

void TVnLabel::SetWordWrap(bool v) {
  if (v == word_wrap_) return;
  word_wrap_ = v;
  AdjustBounds();
  Invalidate();
}

void TVnLabel::SetShowAccelChar(bool v) {
  if (v == show_accel_char_) return;
  show_accel_char_ = v;
  AdjustBounds();
  Invalidate();
}

void TVnLabel::SetTransparent(bool v) {
  if (v == Transparent()) return;
  if (v) SetControlStyle(ControlStyle() & ~gui::csOpaque);
  else SetControlStyle(ControlStyle() | gui::csOpaque);
  Invalidate();
}

void TVnLabel::SetAngle(int v) {
  int a = NormaliseAngle(v);
  if (a == angle_) return;
  angle_ = a;
  // Only scalable fonts can be drawn turned, so another font gives way to Verdana. During reading
  // this waits for Loaded.
  if (!HasState(rtl::csReading) && a != 0 && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  // Without a rotation mode the angle would be ignored in painting. The field is set directly
  // because SetRotation(roFlat) would put the angle back to 0.
  if (angle_ != 0 && rotation_ == roNone) rotation_ = roFlat;
  AdjustBounds();
  Repaint();
}

void TVnLabel::SetRotation(TRotation v) {
  if (v == rotation_) return;
  if (!HasState(rtl::csReading) && v != roNone && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  rotation_ = v;
  if (v == roNone) angle_ = 0;
  // Choosing roFlat resets the angle, so code that wants flat text at an angle must set Rotation
  // first and Angle after it. roCurve keeps the angle as its starting point.
  if (v == roFlat) {
    angle_ = 0;
    center_point_ = cpCenter;
  }
  Invalidate();
}

void TVnLabel::SetBlinking(bool v) {
  if (v == blinking_) return;
  blinking_ = v;
  // The label may be stopped in its blink colour, so the normal one is put back at once.
  if (!v) {
    text_color_ = normal_text_color_;
    Repaint();
  }
}

void TVnLabel::SetCondenseCaption(TVnCondenseCaption v) {
  if (v == condense_caption_) return;
  condense_caption_ = v;
  // Shortening needs a width that does not follow the text, so auto-sizing goes off and the
  // present bounds stay.
  if (v != ccNone) auto_size_ = false;
  Invalidate();
}

void TVnLabel::SetFlyByEnabled(bool v) {
  if (v == fly_by_enabled_) return;
  fly_by_enabled_ = v;
  // Switched off with the mouse still over the label, the saved colour must return here, since the
  // mouse-leave branch acts only while fly-by is enabled.
  if (!v && has_saved_font_color_) {
    has_saved_font_color_ = false;
    Font()->SetColor(saved_font_color_);
  }
  Invalidate();
}

void TVnLabel::ShowBlinkState(bool on) {
  text_color_ = on ? blink_color_ : normal_text_color_;
  Repaint();
}

void TVnLabel::FontChanged() {
  gui::TGraphicControl::FontChanged();
  if (HasState(rtl::csReading)) return;
  // A font that cannot be turned makes the text level again.
  if (angle_ != 0 && !FontIsTrueType(Font())) angle_ = 0;
  // Skipped during blinking, when text_color_ may be holding the blink colour.
  if (!blinking_) normal_text_color_ = text_color_ = Font()->Color();
  AdjustBounds();
  Invalidate();
}

void TVnLabel::SetText(const std::string& s) {
  if (s == Text()) return;
  gui::TGraphicControl::SetText(s);
  AdjustBounds();
  Repaint();
}

void TVnLabel::Loaded() {
  gui::TGraphicControl::Loaded();
  if (rotation_ == roNone && angle_ != 0) rotation_ = roFlat;
  // The setters leave the font alone during reading, so the change to a TrueType one happens here.
  if (rotation_ != roNone && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  normal_text_color_ = text_color_ = Font()->Color();
  // Earlier calls returned early because of csReading; this one fits the label to its final font
  // and caption.
  AdjustBounds();
}

void TVnLabel::FrameControllerChanged() {
  TVnFrameController* c = frame_.Controller();
  if (c == nullptr || !c->FrameVisible()) return;
  TakeControllerFrame(frame_, *c);
  if (frame_.Wants(fcpColor)) SetColor(c->Color());
  if (frame_.Wants(fcpParentColor)) SetParentColor(c->ParentColor());
  // Comes last because the shades must be based on the colour that holds after both settings
  // above.
  if (frame_.Wants(fcpColor)) TakeShadesOf(Color());
  Invalidate();
}

void TVnLabel::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    // The blink list asks with CM_BLINKQUERY and then sends CM_BLINKSTATE, where the low byte of
    // WParam says on or off.
    case CM_BLINKQUERY:
      m.Result = blinking_ ? 1 : 0;
      return;
    case CM_BLINKSTATE:
      if (blinking_) ShowBlinkState((m.WParam & 0xFF) != 0);
      return;
    case gui::CM_MOUSEENTER:
      // At design time neither the colour change nor the event happens.
      if (HasState(rtl::csDesigning)) return;
      if (fly_by_enabled_) {
        saved_font_color_ = Font()->Color();
        has_saved_font_color_ = true;
        Font()->SetColor(fly_by_color_);
      }
      gui::TGraphicControl::Dispatch(m);
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case gui::CM_MOUSELEAVE:
      if (fly_by_enabled_ && has_saved_font_color_) {
        // Cleared so that a second leave message cannot restore an outdated colour.
        has_saved_font_color_ = false;
        Font()->SetColor(saved_font_color_);
      }
      gui::TGraphicControl::Dispatch(m);
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case gui::CM_PARENTCOLORCHANGED:
      if (in_constructor_) return;
      break;
    default:
      break;
  }
  gui::TGraphicControl::Dispatch(m);
}

unsigned TVnLabel::TextFlags() const {
  unsigned f = gui::DT_EXPANDTABS;
  f |= alignment_ == taRightJustify ? gui::DT_RIGHT : alignment_ == taCenter ? gui::DT_CENTER : gui::DT_LEFT;
  if (word_wrap_) f |= gui::DT_WORDBREAK;
  // Otherwise an ampersand would be taken as the mark of an accelerator key and not be shown.
  if (!show_accel_char_) f |= gui::DT_NOPREFIX;
  if (condense_caption_ == ccAtEnd) f |= gui::DT_END_ELLIPSIS;
  if (condense_caption_ == ccWithinPath) f |= gui::DT_PATH_ELLIPSIS;
  return f;
}

TRect TVnLabel::ShrinkForFrame(TRect r, bool with_border_width) const {
  if (with_border_width) gui::InflateRect(r, -frame_style_.BorderWidth, -frame_style_.BorderWidth);
  return InsideStyledRings(r);
}

// The counterpart of ShrinkForFrame for a measured size. Only Right and Bottom move, since the
// caller uses just width and height. With amounts 1, 2 and 0 and all four sides on, each dimension
// grows by 6.
void TVnLabel::GrowForFrame(TRect& r) const {
  const TFrameStyleValue& f = frame_style_;
  int amounts[] = {FrameStyleWidth(f.BorderOuter, f.BevelWidth), f.BorderWidth,
                   FrameStyleWidth(f.BorderInner, f.BevelWidth)};
  for (int a : amounts) {
    if (HasSide(f.BorderSides, sdLeft)) r.Right += a;
    if (HasSide(f.BorderSides, sdRight)) r.Right += a;
    if (HasSide(f.BorderSides, sdTop)) r.Bottom += a;
    if (HasSide(f.BorderSides, sdBottom)) r.Bottom += a;
  }
  // The shadow is drawn this far to the right and below, so it needs the extra room.
  if (rotation_ == roNone && text_style_ == tsShadow) {
    r.Right += shadow_depth_;
    r.Bottom += shadow_depth_;
  }
  if (rotation_ == roFlat && angle_ != 0 && angle_ != 180) {
    if (text_style_ == tsShadow) {
      r.Right += shadow_depth_ / 2;
      r.Bottom += shadow_depth_ / 2;
    }
    const double w = r.Width(), h = r.Height();
    // The new size is that of the box around the turned text: 100 by 20 at 30 degrees becomes 97
    // by 67. Width and height are saved above because the first assignment changes r.
    double d = (angle_ % 90) * M_PI / 180.0;
    // The remainder is 0 for these two angles, so a quarter turn is added, which swaps the sides:
    // 100 by 20 becomes 20 by 100.
    if (angle_ == 90 || angle_ == 270) d += M_PI / 2;
    r.Right = r.Left + static_cast<int>(std::nearbyint(std::cos(d) * w + std::sin(d) * h));
    r.Bottom = r.Top + static_cast<int>(std::nearbyint(std::sin(d) * w + std::cos(d) * h));
  }
}

void TVnLabel::AdjustBounds() {
  if (HasState(rtl::csReading) || !auto_size_) return;
  // The present text area is the starting rectangle, and its width is the one at which wrapped
  // text breaks.
  TRect r = ShrinkForFrame({0, 0, Width(), Height()}, true);
  gui::OffsetRect(r, -r.Left, -r.Top);
  // Measuring draws nothing, so a one-pixel bitmap with the label's font is canvas enough.
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(Font());
  unsigned flags = gui::DT_CALCRECT | gui::DT_EXPANDTABS | (TextFlags() & (gui::DT_END_ELLIPSIS | gui::DT_PATH_ELLIPSIS | gui::DT_NOPREFIX));
  if (word_wrap_) flags |= gui::DT_WORDBREAK;
  const std::string caption = Caption();
  // An empty caption is measured as a space to keep the height of a line. The view points into
  // caption, which must outlive it.
  const std::string_view text = caption.empty() ? std::string_view(" ") : std::string_view(caption);
  gui::DrawText(probe.Canvas()->Handle(), text, &r, flags);
  GrowForFrame(r);
  int left = Left();
  // Keeps the right edge in place: Left 100 and width 65 shrinking to 40 gives Left 125, and the
  // edge stays at 165.
  if (alignment_ == taRightJustify) left = Left() + Width() - r.Width();
  gui::TGraphicControl::SetBounds(left, Top(), r.Width(), r.Height());
}

// Moves r down by the free height, or half of it when centred: text 20 high in a 50 high area
// moves by 30 or 15. The measuring works on a copy because DT_CALCRECT overwrites its rectangle.
void TVnLabel::ApplyLayout(const std::string& text, unsigned flags, TRect& r, gui::TCanvas* c) const {
  if (layout_ != tlTop) {
    TRect calc = r;
    gui::DrawText(c->Handle(), text, &calc, flags | gui::DT_CALCRECT);
    int free_h = r.Height() - calc.Height();
    gui::OffsetRect(r, 0, layout_ == tlBottom ? free_h : free_h / 2);
  }
  if (text_style_ == tsShadow) {
    // Text set against the right or bottom edge backs off by the shadow's depth, so that the
    // shadow still fits.
    if (flags & gui::DT_RIGHT) gui::OffsetRect(r, -shadow_depth_, 0);
    if (layout_ == tlBottom) gui::OffsetRect(r, 0, -shadow_depth_);
  }
}

void TVnLabel::DrawCopy(gui::TCanvas* c, const std::string& text, TRect r, unsigned flags,
                        gui::TColor color) {
  c->Font()->SetColor(color);
  gui::DrawText(c->Handle(), text, &r, flags);
}

// The point that the text turns around. Points on an edge are moved in by the border width, and
// flat text uses the middle whatever center_point_ says.
gui::TPoint TVnLabel::CenterPointPosition() const {
  const int w = Width(), h = Height(), b = frame_style_.BorderWidth;
  if (rotation_ == roFlat) return {w / 2, h / 2};
  switch (center_point_) {
    case cpUpperLeft: return {b, b};
    case cpUpperCenter: return {w / 2, b};
    case cpUpperRight: return {w - b, b};
    case cpLeftCenter: return {b, h / 2};
    case cpRightCenter: return {w - b, h / 2};
    case cpLowerLeft: return {b, h - b};
    case cpLowerCenter: return {w / 2, h - b};
    case cpLowerRight: return {w - b, h - b};
    default: return {w / 2, h / 2};
  }
}

void TVnLabel::Paint() {
  gui::TCanvas* c = Canvas();
  TInnerOuterBorder b = InnerOuterBorder();
  b.Color = Color();
  b.ParentColor = Parent() ? Parent()->Color() : Color();
  b.Transparent = Transparent();
  TRect inner = PaintInnerOuterBorder(c, {0, 0, Width(), Height()}, b);
  if (!Transparent()) {
    c->Brush()->SetStyle(gui::bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(inner);
  }
  // Text is drawn without a ground of its own; otherwise each copy laid down for a shadow or
  // relief would wipe out part of the one before.
  c->Brush()->SetStyle(gui::bsClear);
  if (rotation_ == roCurve) PaintCurvedText(c);
  else PaintFlatText(c);
  c->Brush()->SetStyle(gui::bsSolid);
}

void TVnLabel::PaintFlatText(gui::TCanvas* c) {
  TRect r = ShrinkForFrame(ClientRect(), true);
  gui::InflateRect(r, -text_margin_, -text_margin_);
  const unsigned flags = TextFlags();
  c->Font()->Assign(Font());
  const std::string text = Caption();
  if (rotation_ == roNone) {
    TRect placed = r;
    ApplyLayout(text, flags, placed, c);
    auto copy = [&](int dx, int dy, gui::TColor color) {
      TRect cr = placed;
      gui::OffsetRect(cr, dx, dy);
      DrawCopy(c, text, cr, flags, color);
    };
    // Disabled text looks embossed, a light copy one pixel down and right under a dark one; text
    // style and text colour play no part.
    if (!Enabled()) {
      copy(1, 1, gui::clBtnHighlight);
      copy(0, 0, gui::clBtnShadow);
      return;
    }
    if (text_style_ == tsRaised || text_style_ == tsRecessed) {
      // c1 goes to the lower right and c2 to the upper left; raised and recessed swap the two
      // colours. With light_text_style_ only the highlight copy remains, at the upper left for
      // raised and the lower right for recessed text.
      gui::TColor c1 = text_style_ == tsRaised ? shadow_color_ : highlight_color_;
      gui::TColor c2 = text_style_ == tsRaised ? highlight_color_ : shadow_color_;
      if (text_style_ == tsRecessed || !light_text_style_) copy(1, 1, c1);
      if (text_style_ == tsRaised || !light_text_style_) copy(-1, -1, c2);
    } else if (text_style_ == tsShadow) {
      copy(shadow_depth_, shadow_depth_, shadow_color_);
    }
    // Drawn last so that the text covers its relief or shadow copies.
    copy(0, 0, text_color_);
    return;
  }
  // Flat rotation: text turned by Angle around the label's centre.
  gui::TPoint p = CenterPointPosition();
  // The direction at right angles to the baseline. Moving by q, a quarter of the text height,
  // along it brings the middle of the letters, not their baseline, near the centre.
  const double theta = angle_ * M_PI / 180.0 + M_PI / 2;
  const int q = c->TextHeight("Pp") / 4;
  const int w = c->TextWidth(text);
  // Half the depth, because turned text is drawn at -e and its shadow at +e, which keeps the pair
  // centred together.
  const int e = text_style_ == tsShadow ? shadow_depth_ / 2 : 0;
  const int h = c->TextHeight("Pp") + e;
  const int g = w + e;
  unsigned align = gui::TA_BASELINE;
  switch (angle_) {
    case 0:
      align = gui::TA_TOP;
      if (flags & gui::DT_CENTER) align |= gui::TA_CENTER;
      else if (flags & gui::DT_RIGHT) p.X = r.Right - w - 2 * e;
      else p.X = r.Left + e;
      p.Y -= h / 2;
      break;
    // Text runs upward from p.Y, so left alignment starts at the bottom. Centred, with Bottom 100
    // and g 40, it starts at 70 and ends at 30.
    case 90:
      p.X -= static_cast<int>(std::nearbyint(std::cos(theta) * q));
      p.Y = (flags & gui::DT_CENTER) ? r.Bottom - (r.Bottom - g) / 2 : (flags & gui::DT_RIGHT) ? r.Top + g + e : r.Bottom - e;
      break;
    // Upside down, the text runs leftward from p.X, so left alignment starts at the right edge.
    // Its letters hang below the baseline, which is therefore raised.
    case 180:
      p.X = (flags & gui::DT_CENTER) ? r.Right - (r.Right - g) / 2 : (flags & gui::DT_RIGHT) ? r.Left + g : r.Right - e;
      p.Y -= h / 4;
      break;
    // Text runs downward, so the ends are the reverse of those at 90: the same centred case starts
    // at 30 and ends at 70.
    case 270:
      p.X -= static_cast<int>(std::nearbyint(std::cos(theta) * q));
      p.Y = (flags & gui::DT_CENTER) ? (r.Bottom - g) / 2 : (flags & gui::DT_RIGHT) ? r.Bottom - g - e : r.Top + e;
      break;
    // Other angles are centred whatever the alignment. At 45 degrees with q 4 the point moves 3
    // right and 3 down.
    default:
      p.X -= static_cast<int>(std::nearbyint(std::cos(theta) * q));
      p.Y += static_cast<int>(std::nearbyint(std::sin(theta) * q));
      align = gui::TA_BASELINE | gui::TA_CENTER;
      break;
  }
  // Orientation counts tenths of a degree. It is set only now because the sizes above must be
  // those of level text.
  c->Font()->SetOrientation(angle_ * 10);
  gui::SetTextAlign(c->Handle(), align);
  auto out = [&](int dx, int dy, gui::TColor color) {
    c->Font()->SetColor(color);
    TRect clip = r;
    // The clipping rectangle moves along with the copy.
    gui::OffsetRect(clip, dx, dy);
    c->TextRect(clip, p.X + dx, p.Y + dy, text);
  };
  if (!Enabled()) {
    out(1, 1, gui::clBtnHighlight);
    out(0, 0, gui::clBtnShadow);
  } else {
    if (text_style_ == tsRaised || text_style_ == tsRecessed) {
      gui::TColor c1 = text_style_ == tsRaised ? shadow_color_ : highlight_color_;
      gui::TColor c2 = text_style_ == tsRaised ? highlight_color_ : shadow_color_;
      if (text_style_ == tsRecessed || !light_text_style_) out(1, 1, c1);
      if (text_style_ == tsRaised || !light_text_style_) out(-1, -1, c2);
    } else if (text_style_ == tsShadow) {
      out(e, e, shadow_color_);
    }
    out(text_style_ == tsShadow ? -e : 0, text_style_ == tsShadow ? -e : 0, text_color_);
  }
  // Alignment and orientation stay with the canvas, so they are reset for whatever is drawn next.
  gui::SetTextAlign(c->Handle(), gui::TA_LEFT | gui::TA_TOP);
  c->Font()->SetOrientation(0);
}

// Places each character on an ellipse around the centre point and turns it to match. Angle 0
// starts at the top; larger angles start further anticlockwise, and the text runs clockwise from
// there.
void TVnLabel::PaintCurvedText(gui::TCanvas* c) {
  const std::string text = Caption();
  if (text.empty()) return;
  c->Font()->Assign(Font());
  const gui::TPoint centre = CenterPointPosition();
  const int a = 2 * frame_style_.BorderWidth;
  int rx, ry;
  // The radii reach from the centre point to the far edges. For a 200 by 100 label without a
  // border, the middle gives 100 and 50, the top centre 100 and 100, a corner 200 and 100.
  switch (center_point_) {
    case cpUpperCenter:
    case cpLowerCenter: rx = Width() / 2 - a; ry = Height() - a; break;
    case cpLeftCenter:
    case cpRightCenter: rx = Width() - a; ry = Height() / 2 - a; break;
    case cpCenter: rx = Width() / 2 - a; ry = Height() / 2 - a; break;
    default: rx = Width() - a; ry = Height() - a; break;
  }
  // rx divides the step at the end of the loop.
  if (rx == 0) rx = 1;
  double phi = angle_ * M_PI / 180.0;
  gui::SetTextAlign(c->Handle(), gui::TA_BASELINE | gui::TA_CENTER);
  for (char ch : text) {
    const std::string s(1, ch);
    const int t = c->TextHeight("Yy");
    // The text height is taken off the radius so that the letters stand inside the ellipse: with
    // centre 50, ry 50 and t 16, the top character has its baseline at 16.
    const int x = centre.X - static_cast<int>(std::nearbyint(std::sin(phi) * (rx - t)));
    const int y = centre.Y - static_cast<int>(std::nearbyint(std::cos(phi) * (ry - t)));
    c->Font()->SetOrientation(static_cast<int>(std::nearbyint(phi * 1800 / M_PI)));
    auto out = [&](int dx, int dy, gui::TColor color) {
      c->Font()->SetColor(color);
      c->TextOut(x + dx, y + dy, s);
    };
    if (Enabled()) {
      if (text_style_ == tsRaised || text_style_ == tsRecessed) {
        gui::TColor c1 = text_style_ == tsRaised ? shadow_color_ : highlight_color_;
        gui::TColor c2 = text_style_ == tsRaised ? highlight_color_ : shadow_color_;
        if (text_style_ == tsRecessed || !light_text_style_) out(1, 1, c1);
        if (text_style_ == tsRaised || !light_text_style_) out(-1, -1, c2);
      } else if (text_style_ == tsShadow) {
        out(shadow_depth_, shadow_depth_, shadow_color_);
      }
      out(0, 0, text_color_);
    } else {
      out(1, 1, gui::clBtnHighlight);
      out(0, 0, gui::clBtnShadow);
    }
    // Every character takes the same step, the width of a "w" plus 2, turned into an angle: 12
    // pixels at rx 100 is 0.12 radians, about 7 degrees.
    phi -= (c->TextWidth("w") + 2) / static_cast<double>(rx);
  }
  c->Font()->SetOrientation(0);
  gui::SetTextAlign(c->Handle(), gui::TA_LEFT | gui::TA_TOP);
}

// ---- TVnURLLabel -------------------------------------------------------------

TVnURLLabel::TVnURLLabel(rtl::TComponent* owner) : TVnLabel(owner) {
  SetTextStyle(tsNormal);
  Font()->SetColor(gui::clHighlight);
  Font()->SetStyle(gui::fsUnderline);
  // The label's own hand cursor, registered under its number.
  gui::Screen()->SetCursors(crVnHandCursor, "VN_HAND_CURSOR");
  SetCursor(crVnHandCursor);
}

void TVnURLLabel::ApplyLinkColor() {
  Font()->SetColor(visited_ ? visited_color_ : unvisited_color_);
  Invalidate();
}

void TVnURLLabel::SetVisited(bool v) {
  visited_ = v;
  ApplyLinkColor();
}
void TVnURLLabel::SetUnvisitedColor(gui::TColor v) {
  unvisited_color_ = v;
  ApplyLinkColor();
}
void TVnURLLabel::SetVisitedColor(gui::TColor v) {
  visited_color_ = v;
  ApplyLinkColor();
}

void TVnURLLabel::Click() {
  // The inherited click comes first, so a URL or caption changed during it is the one opened.
  TVnLabel::Click();
  auto trimmed = [](const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
  };
  // A URL of nothing but blanks counts as none, and the caption serves as the target. Trimming is
  // only for the test; the string is passed on as it is.
  std::string target = trimmed(url_).empty() ? Caption() : url_;
  if (trimmed(target).empty()) return;
  // The link changes colour only when the opening succeeded.
  if (ShellOpen(target)) SetVisited(true);
}

}  // namespace ui
