// Tab painting: background, the rows of tabs from the far row to the card,
// each tab's fill and content clipped to its polygon, the outlines and the
// card frames with the opening under the selected tab.
#include <algorithm>
#include <memory>

#include "platform/gui/bitmap.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi_blit.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/text_out.h"
#include "ui/color_math.h"
#include "ui/font_helpers.h"
#include "ui/glyph_paint.h"
#include "ui/gradient.h"
#include "ui/parent_image.h"
#include "ui/tab_control.h"

namespace ui {

namespace {

// PlayPath walks a flat list of ints by these values: the two lowest commands take one int, the
// others three, the command and two operands. A new command must be placed on the right side of
// pcNothing.
enum TPathCommand { pcPenColor = 0, pcNothing = 1, pcLineColor = 2, pcMoveTo = 3, pcLineTo = 4, pcShadow30 = 5, pcShadow15 = 6 };

void Push(std::vector<int>& commands, TPathCommand command, gui::TPoint p) {
  commands.push_back(command);
  commands.push_back(p.X);
  commands.push_back(p.Y);
}

// Restores the device context state saved on entry.
class TSavedDC {
 public:
  // SaveDC returns 0 on failure. A throw here leaves no object behind, so the destructor never
  // restores a state that was not saved.
  explicit TSavedDC(gui::HDC dc) : dc_(dc), saved_(gui::SaveDC(dc)) {
    if (saved_ == 0) throw EVnTabControlError("Error saving device context");
  }
  ~TSavedDC() { gui::RestoreDC(dc_, saved_); }
  TSavedDC(const TSavedDC&) = delete;
  TSavedDC& operator=(const TSavedDC&) = delete;

 private:
  gui::HDC dc_;
  int saved_;
};

}  // namespace

// Everything is drawn into the off-screen bitmap, which then reaches the
// control in one copy; the bitmap's clip follows the paint's, so tabs outside
// it are skipped as before.
void TVnCustomTabControl::Paint() {
  has_painted_ = true;
  UpdateLayout();
  if (offscreen_.Width() != Width() || offscreen_.Height() != Height()) offscreen_.SetSize(Width(), Height());
  gui::TCanvas* c = offscreen_.Canvas();
  c->Brush()->SetStyle(gui::bsSolid);
  c->Brush()->SetColor(gui::clBlack);
  // The clip is set as a region (not through a saved state, which would take
  // back the pen and brush the canvas believes selected).
  const gui::TRect paint = Canvas()->ClipRect();
  gui::HRGN clip = gui::CreateRectRgnIndirect(paint);
  gui::SelectClipRgn(c->Handle(), clip);
  // SelectClipRgn works on a copy, so the handle can go at once.
  gui::DeleteObject(clip);
  PaintInto(c);
  gui::SelectClipRgn(c->Handle(), nullptr);
  gui::BitBlt(Canvas()->Handle(), 0, 0, ClientWidth(), ClientHeight(), c->Handle(), 0, 0, gui::SRCCOPY);
}

void TVnCustomTabControl::PaintInto(gui::TCanvas* c) {
  gui::TRect r = ClientBounds();
  ++r.Right, ++r.Bottom;
  bool handled = false;
  DoPaintBackground(c, r, handled);
  if (!handled) {
    if (transparent_) {
      PaintParentImage(this, c, false);
    } else {
      c->Brush()->SetStyle(gui::bsSolid);
      c->Brush()->SetColor(background_color_);
      c->FillRect(r);
    }
  }
  PlaceButtons();
  DrawTabs(c);
}

void TVnCustomTabControl::DrawTabs(gui::TCanvas* c) {
  const int count = TabCount();
  if (count > 0) {
    // Painting goes from the farthest row to row 0. The search finds row 0's first tab, and the
    // walk starts just before it and runs backwards in a circle. RotateRows leaves rows such as 2,
    // 2, 0, 0, 1, 1: the start is index 1, and the order 1, 0, 5, 4, 3, 2 meets rows 2, 1 and 0 in
    // turn. Within a row a lower index thus covers a higher one.
    int b = -1;
    for (int i = 0; i < count; ++i)
      if (Tab(i).Visible && Tab(i).Row == 0) {
        b = i;
        break;
      }
    b = b <= 0 ? count - 1 : b - 1;
    int card = row_count_ - 1;
    int i = b;
    do {
      const TVnTabData& tab = Tab(i);
      if (tab.Visible && i >= first_tab_ && i != tab_index_ && FullyShown(i)) {
        // The card of a row is painted after that row's tabs and before those of the next nearer
        // row, which must lie over it.
        if (tab.Row < card && card > 0) {
          DrawCard(c, card);
          card = tab.Row;
        }
        DrawTab(c, i);
      }
      i = i == 0 ? count - 1 : i - 1;
    } while (i != b);
    // The walk skips the selected tab, so row 0 may have offered no tab that would have brought
    // out card 1; it is painted here.
    if (card == 1) DrawCard(c, 1);
    // The selected tab goes over its neighbours and the farther cards. The front card follows it,
    // so that its frame can open under the tab.
    if (tab_index_ >= 0 && tab_index_ >= first_tab_ && FullyShown(tab_index_)) DrawTab(c, tab_index_);
  }
  DrawCard(c, 0);
}

void TVnCustomTabControl::DrawTab(gui::TCanvas* c, int index) {
  const gui::TRect rect = TabClientRect(index);
  gui::TRect clip = c->ClipRect(), common;
  if (!gui::IntersectRect(common, rect, clip)) return;
  // Fill and content are held to the tab's polygon. The saved context ends with this block, which
  // brings back the paint's clip before the outline is drawn. A region does not include the pixels
  // of its right and lower edges, so under it parts of the outline would be lost.
  if (gui::HRGN region = RegionOfTab(index, rect)) {
    TSavedDC saved(c->Handle());
    gui::SelectClipRgn(c->Handle(), region);
    FillTabBackground(c, index, rect);
    DrawTabContent(c, index, rect);
  }
  // pcLineColor carries no point: its operands here are 0 and the tab index, while
  // CardFrameCommands puts 1 and the row there.
  std::vector<int> commands{pcLineColor, 0, index};
  const std::vector<gui::TPoint> points = TabOutline(index);
  commands.push_back(pcPenColor);
  const auto add_stroke = [&](std::initializer_list<int> order) {
    bool first = true;
    for (int k : order) {
      Push(commands, first ? pcMoveTo : pcLineTo, points[static_cast<size_t>(k)]);
      first = false;
    }
  };
  // LineTo leaves out its end pixel. Drawing both strokes from a shoulder down to the base leaves
  // the two base pixels unpainted, where one stroke from base to base would paint the first.
  if (tab_style_ == tsRoundCorners && points.size() == 6) {
    if (tab_orientation_ == toLeft) {
      add_stroke({1, 0});
      add_stroke({1, 2, 3, 4, 5});
    } else {
      add_stroke({4, 5});
      add_stroke({4, 3, 2, 1, 0});
    }
  } else {
    for (size_t k = 0; k < points.size(); ++k) Push(commands, k == 0 ? pcMoveTo : pcLineTo, points[k]);
  }
  PlayPath(c, commands);
}

// Counts the points before use, because DrawTab addresses them by fixed positions and
// CardFrameCommands takes the first and last as the base. A shape given another number of points
// in TabShapePoints needs the new number here as well, or this throws.
std::vector<gui::TPoint> TVnCustomTabControl::TabOutline(int index) const {
  std::vector<gui::TPoint> points = TabShapePoints(index);
  size_t expected = 5;
  switch (tab_style_) {
    case tsDoubleSlant: expected = soft_corners_ ? 6 : 4; break;
    case tsCutCorner: expected = 5; break;
    case tsRoundCorners: expected = 6; break;
    default: expected = soft_corners_ ? 6 : 5; break;
  }
  if (points.size() != expected) throw EVnTabControlError("Incorrect number of points in tab shape");
  for (gui::TPoint& p : points) p = TabToClient(p);
  return points;
}

// The soft shadow right of and below the front card: two pixels, darker inside.
void TVnCustomTabControl::PushShadow(std::vector<int>& k, const gui::TRect& card) const {
  if (hot_track_repaint_) return;
  const int l = card.Left, t = card.Top, r = card.Right, b = card.Bottom;
  Push(k, pcMoveTo, {r - 1, t + 1});
  Push(k, pcShadow30, {r - 1, b - 1});
  Push(k, pcShadow30, {l, b - 1});
  Push(k, pcMoveTo, {r - 1, t});
  Push(k, pcShadow15, {r, t});
  Push(k, pcShadow15, {r, b});
  Push(k, pcShadow15, {l, b});
  Push(k, pcShadow15, {l, b - 1});
}

void TVnCustomTabControl::PlayPath(gui::TCanvas* c, const std::vector<int>& commands) {
  // A shadow darkens what the parent shows there: its image is taken once.
  std::unique_ptr<gui::TBitmap> parent;
  for (size_t i = 0; i < commands.size(); i += commands[i] <= pcNothing ? 1 : 3) {
    if (commands[i] != pcShadow30 && commands[i] != pcShadow15) continue;
    parent = std::make_unique<gui::TBitmap>(Width(), Height(), gui::pf24bit);
    PaintParentImage(this, parent->Canvas(), false);
    break;
  }
  gui::TColor line = LineColor();
  for (size_t i = 0; i < commands.size();) {
    const int command = commands[i++];
    if (command == pcPenColor) {
      c->Pen()->SetColor(line);
      continue;
    }
    if (command == pcNothing) continue;
    if (i + 1 >= commands.size() + 1) break;
    const int x = commands[i], y = commands[i + 1];
    i += 2;
    switch (command) {
      case pcLineColor: line = LineColor(); break;
      case pcMoveTo: c->MoveTo(x, y); break;
      case pcLineTo: c->LineTo(x, y); break;
      case pcShadow30:
      case pcShadow15: {
        // Unlike LineTo, a shadow stroke paints both its ends. It starts at the pen position, and
        // the pen has to be moved on by hand afterwards, since SetPixel leaves it where it was.
        const gui::TPoint from = c->PenPos();
        const int strength = command == pcShadow30 ? 30 : 15;
        const int x1 = std::min(from.X, x), x2 = std::max(from.X, x);
        const int y1 = std::min(from.Y, y), y2 = std::max(from.Y, y);
        // Each pixel is mixed from the parent's image and not from the canvas, so a pixel crossed
        // by two strokes is not darkened twice.
        for (int py = y1; py <= y2; ++py)
          for (int px = x1; px <= x2; ++px)
            if (px >= 0 && py >= 0 && px < parent->Width() && py < parent->Height())
              c->SetPixel(px, py, MixColors(gui::clBlack, parent->Canvas()->Pixel(px, py), strength));
        c->MoveTo(x, y);
        break;
      }
      default: break;
    }
  }
}

void TVnCustomTabControl::DrawCard(gui::TCanvas* c, int row) {
  gui::TRect rect = CardRect(row);
  if (rect == gui::Rect(0, 0, 0, 0)) return;
  if (show_card_) ++rect.Right, ++rect.Bottom;
  bool handled = false;
  DoPaintCardBackground(c, row, rect, handled);
  if (!handled) {
    c->Brush()->SetStyle(gui::bsSolid);
    // Each card takes the selected tab's colour, the same face FillTabBackground gives that tab,
    // so tab and front card join without a seam.
    c->Brush()->SetColor(use_colored_tabs_ && tab_index_ >= 0 ? Tab(tab_index_).Color : Color());
    c->FillRect(rect);
  }
  if (show_card_frame_) PlayPath(c, CardFrameCommands(row));
}

std::vector<int> TVnCustomTabControl::CardFrameCommands(int row) {
  const gui::TRect card = CardRect(row);
  const gui::TPoint p0{card.Left, card.Top}, p1{card.Right, card.Top}, p2{card.Right, card.Bottom},
      p3{card.Left, card.Bottom};
  std::vector<int> k{pcLineColor, 1, row, pcPenColor};
  // Only the front card opens, and only under a selected tab that is fully shown; otherwise the
  // edge is closed.
  const bool open = tab_index_ >= 0 && row == 0 && FullyShown(tab_index_);
  const bool top_shadow = tab_orientation_ == toTop && tab_sequence_ == tsStandard && show_shadow_;
  if (!open) {
    Push(k, pcMoveTo, p0);
    if (top_shadow) {
      Push(k, pcLineTo, {card.Right - 2, card.Top});
      Push(k, pcLineTo, {card.Right - 2, card.Bottom - 2});
      Push(k, pcLineTo, {card.Left, card.Bottom - 2});
      Push(k, pcLineTo, p0);
      PushShadow(k, card);
    } else {
      Push(k, pcLineTo, p1);
      if (show_full_frame_) {
        Push(k, pcLineTo, p2);
        Push(k, pcLineTo, p3);
        Push(k, pcLineTo, p0);
      }
    }
    return k;
  }
  const std::vector<gui::TPoint> shape = TabOutline(tab_index_);
  // The base start moves one pixel below because LineTo leaves out its end: in the standard
  // sequence the edge drawn to g1 then still paints the pixel where the tab's outline begins.
  gui::TPoint g1 = shape.front(), g2 = shape.back();
  // One pixel along the row from the start of the base.
  switch (tab_orientation_) {
    case toTop: case toBottom: g1.X += tab_sequence_ == tsStandard ? 1 : -1; break;
    case toLeft: g1.Y += tab_sequence_ == tsStandard ? -1 : 1; break;
    case toRight: g1.Y += tab_sequence_ == tsStandard ? 1 : -1; break;
  }
  if (tab_orientation_ == toTop && tab_sequence_ == tsStandard) {
    const int right = top_shadow && tab_style_ != tsRoundCorners ? card.Right - 2 : card.Right;
    const int bottom = top_shadow && tab_style_ != tsRoundCorners ? card.Bottom - 2 : card.Bottom;
    if (!show_full_frame_) {
      Push(k, pcMoveTo, p0);
      Push(k, pcLineTo, g1);
      Push(k, pcMoveTo, g2);
      // One past Right, so that the last pixel is painted too.
      Push(k, pcLineTo, {card.Right + 1, card.Top});
    } else if (tab_style_ == tsRoundCorners) {
      Push(k, pcMoveTo, {card.Left, bottom});
      Push(k, pcLineTo, p0);
      Push(k, pcLineTo, g1);
      Push(k, pcMoveTo, g2);
      Push(k, pcLineTo, {right, card.Top});
      Push(k, pcLineTo, {right, bottom});
      Push(k, pcLineTo, {card.Left - 1, bottom});
      Push(k, pcMoveTo, g2);
      Push(k, pcLineTo, {g2.X + 1, g2.Y});
    } else {
      Push(k, pcMoveTo, p0);
      Push(k, pcLineTo, g1);
      Push(k, pcMoveTo, g2);
      Push(k, pcLineTo, {right, card.Top});
      Push(k, pcLineTo, {right, bottom});
      Push(k, pcLineTo, {card.Left, bottom});
      Push(k, pcLineTo, p0);
    }
    if (top_shadow) PushShadow(k, card);
    return k;
  }
  // The other orientations and sequences: the tab-side edge with a gap from
  // the base start to the pixel before the base end, the other edges in full.
  const gui::TPoint from = g1, to = g2;
  gui::TPoint a, b;  // the tab-side edge, drawn from a to b
  switch (tab_orientation_) {
    case toTop: a = p0, b = {card.Right + 1, card.Top}; break;
    // Without a full frame the edge lies one pixel outside the card, where DisplayRect leaves room
    // for it. b is one past the end in each case.
    case toBottom: a = show_full_frame_ ? p3 : gui::TPoint{card.Left, card.Bottom + 1}, b = {card.Right + 1, a.Y}; break;
    case toLeft: a = show_full_frame_ ? p0 : gui::TPoint{card.Left - 1, card.Top}, b = {a.X, card.Bottom + 1}; break;
    case toRight: a = show_full_frame_ ? p1 : gui::TPoint{card.Right + 1, card.Top}, b = {a.X, card.Bottom + 1}; break;
  }
  const bool along_x = HorizontalTabs();
  // The base start is not always the lesser end: left tabs run upwards, so there from has the
  // greater Y. Sorting lets one pair of strokes serve the orientations.
  const int lo = along_x ? std::min(from.X, to.X) : std::min(from.Y, to.Y);
  const int hi = along_x ? std::max(from.X, to.X) : std::max(from.Y, to.Y);
  const auto at = [&](int v) { return along_x ? gui::TPoint{v, a.Y} : gui::TPoint{a.X, v}; };
  Push(k, pcMoveTo, a);
  Push(k, pcLineTo, at(lo));
  Push(k, pcMoveTo, at(hi));
  Push(k, pcLineTo, b);
  if (show_full_frame_) {
    Push(k, pcMoveTo, p0);
    // Goes round the corners p0 to p3 and lifts the pen along the tab side, which has been drawn
    // above with its gap. A line there would close the opening.
    if (tab_orientation_ != toTop) Push(k, pcLineTo, p1); else Push(k, pcMoveTo, p1);
    if (tab_orientation_ != toRight) Push(k, pcLineTo, p2); else Push(k, pcMoveTo, p2);
    if (tab_orientation_ != toBottom) Push(k, pcLineTo, p3); else Push(k, pcMoveTo, p3);
    if (tab_orientation_ != toLeft) Push(k, pcLineTo, p0);
    Push(k, pcMoveTo, p2);
    Push(k, pcLineTo, {p2.X + 1, p2.Y});
  }
  return k;
}

void TVnCustomTabControl::FillTabBackground(gui::TCanvas* c, int index, const gui::TRect& rect) {
  bool handled = false;
  DoPaintTabBackground(c, index, rect, handled);
  if (handled) return;
  const TVnTabData& tab = Tab(index);
  gui::TColor face = Color(), outer = tab_colors_.Unselected, inner = tab_colors_.Shadow;
  if (use_colored_tabs_) {
    face = outer = tab.Color;
    // ColorToRGB turns a system colour into its actual value before the comparison. White is not
    // shaded; its gradient ends in the button face colour.
    inner = gui::ColorToRGB(tab.Color) == gui::RGB(255, 255, 255) ? gui::clBtnFace : ShadeColor(tab.Color, 30);
  }
  c->Brush()->SetStyle(gui::bsSolid);
  if (index == tab_index_) {
    c->Brush()->SetColor(face);
    c->FillRect(rect);
  } else if (use_gradients_ && ScreenHasFullColor()) {
    // The outer colour belongs to the far edge and the inner one to the card side. For bottom and
    // right tabs the card side is the rectangle's top or left, so the colours change places.
    switch (tab_orientation_) {
      case toTop: GradientFill(c, rect, gdHorizontalEnd, outer, inner, 1); break;
      case toBottom: GradientFill(c, rect, gdHorizontalEnd, inner, outer, 1); break;
      case toLeft: GradientFill(c, rect, gdVerticalEnd, outer, inner, 1); break;
      case toRight: GradientFill(c, rect, gdVerticalEnd, inner, outer, 1); break;
    }
  } else {
    c->Brush()->SetColor(outer);
    c->FillRect(rect);
  }
}

void TVnCustomTabControl::DrawBar(gui::TCanvas* c, const gui::TRect& rect, gui::TColor color) {
  gui::TRect bar = rect;
  gui::InflateRect(bar, 1, 1);
  switch (tab_orientation_) {
    case toTop: bar.Bottom = bar.Top + 6; break;
    case toLeft: bar.Right = bar.Left + 6; break;
    case toBottom: bar.Top = bar.Bottom - 4; break;
    case toRight: bar.Left = bar.Right - 4; break;
  }
  const gui::TColor saved = c->Brush()->Color();
  c->Brush()->SetColor(color);
  c->FillRect(bar);
  c->Brush()->SetColor(saved);
}

void TVnCustomTabControl::DrawTabContent(gui::TCanvas* c, int index, const gui::TRect& rect) {
  const TVnTabData& tab = Tab(index);
  const bool horizontal = HorizontalTabs();
  const bool first_side = tab_orientation_ == toTop || tab_orientation_ == toLeft;
  const int h = rect.Height(), w = rect.Width(), cut = cut_corner_size_;
  // r is cut back to the part of the rectangle where the shape leaves room for image and text. The
  // shrink distances count inwards, so shrink(-1, 1) widens r along x.
  gui::TRect r = rect;
  auto shrink = [&r](int dx, int dy) { gui::InflateRect(r, -dx, -dy); };
  auto move = [&r](int dx, int dy) { gui::OffsetRect(r, dx, dy); };
  switch (tab_style_) {
    case tsSingleSlant:
    case tsBackSlant: {
      const bool single = tab_style_ == tsSingleSlant;
      shrink(1, 1);
      if (horizontal) {
        // The allowance comes off the sloping end alone, right for the single slant and left for
        // the back slant. With h = 20, TabOverlapOf gives 10 and o is 22.
        const int o = 2 * TabOverlapOf(h) + 2;
        if (single) r.Right -= o, move(3, 0); else r.Left += o, move(-3, 0);
        if (first_side) r.Top += 2; else r.Bottom -= 2, move(0, single ? 1 : -1);
      } else {
        const int o = 2 * TabOverlapOf(w) + 2;
        const bool left = tab_orientation_ == toLeft;
        if (single == left) r.Top += o, move(0, -2); else r.Bottom -= o, move(0, 2);
        move(0, single ? 1 : -1);
        if (left) r.Left += 2; else r.Right -= 2, move(1, 0);
      }
      break;
    }
    case tsDoubleSlant:
      if (horizontal) {
        shrink(-1, 1);
        shrink(TabOverlapOf(h), 0);
        move(1, 0);
        if (first_side) r.Top += 2; else r.Bottom -= 2, move(0, 1);
      } else {
        shrink(1, -1);
        shrink(0, TabOverlapOf(w));
        r.Bottom += 2;
        move(0, 1);
        if (first_side) r.Left += 2; else r.Right -= 2, move(1, 0);
      }
      break;
    case tsCutCorner: {
      const bool text_horizontal = text_orientation_ == orHorizontal;
      if (horizontal) {
        // For horizontal tabs these insets repeat TabSizeOf: with horizontal text it adds 2 * cut
        // + 6 to the width, here cut + 3 on each side, and 5 to the height, here 1 + 1 + 3. A
        // change to one calls for the other.
        shrink(text_horizontal ? cut + 3 : 4, 1);
        const int d = text_horizontal ? 3 : cut + 3;
        if (first_side) r.Top += d; else r.Bottom -= d, move(0, 1);
      } else {
        shrink(1, text_horizontal ? 4 : cut + 3);
        const int d = text_horizontal ? cut + 5 : 5;
        if (first_side) r.Left += d; else r.Right -= d, move(1, 0);
      }
      break;
    }
    case tsRoundCorners:
      if (text_orientation_ == orHorizontal) shrink(4, 2); else shrink(2, 4);
      break;
  }
  shrink(1, 1);
  const gui::TRect content = r;

  const gui::TSize img = ImageSize(tab);
  const int m = tab.ImageIndex != -1 ? image_margin_ : 0;
  gui::TRect text_rect = content, image_rect = content;
  switch (image_position_) {
    // Image first, then the margin, then the text: content 60 wide with an image of 16 and a
    // margin of 4 leaves 40 for the text. The back and stretch positions let both use the whole
    // content.
    case ipLeft: text_rect.Left += img.cx + m, image_rect.Right = image_rect.Left + img.cx; break;
    case ipTop: text_rect.Top += img.cy + m, image_rect.Bottom = image_rect.Top + img.cy; break;
    case ipRight: text_rect.Right -= img.cx + m, image_rect.Left = image_rect.Right - img.cx; break;
    case ipBottom: text_rect.Bottom -= img.cy + m, image_rect.Top = image_rect.Bottom - img.cy; break;
    default: break;
  }
  if (images_ != nullptr && tab.ImageIndex != -1) {
    int x = image_rect.Left, y = image_rect.Top;
    if (image_position_ != ipStretch) {
      if (image_alignment_ == haCenter) x += (image_rect.Width() - img.cx) / 2;
      if (image_alignment_ == haRight) x = image_rect.Right - img.cx;
      if (image_alignment_vertical_ == vaCenter) y += (image_rect.Height() - img.cy) / 2;
      if (image_alignment_vertical_ == vaBottom) y = image_rect.Bottom - img.cy;
    }
    // Without an image of its own for the disabled state, the list is told that the tab is
    // disabled; with one, that image is drawn as an enabled one.
    if (tab.DisabledIndex == -1)
      images_->Draw(c, x, y, tab.ImageIndex, tab.Enabled);
    else
      images_->Draw(c, x, y, tab.Enabled ? tab.ImageIndex : tab.DisabledIndex, true);
  }

  const auto color_of = [&](TVnTextStyle style, gui::TColor fallback) {
    bool handled = false;
    gui::TColor color = fallback;
    // The fallback goes in as the starting colour. The handled flag is not looked at afterwards;
    // color is used as the call leaves it.
    DoGetTextColor(index, style, color, handled);
    return color;
  };
  gui::TRect aligned = text_rect;
  if (!tab.Enabled) {
    // Disabled text is drawn twice: the highlight one pixel right and down, then the shadow colour
    // over it, which gives the embossed look. The order must stay.
    DrawCaption(c, index, text_rect, color_of(tsDisabledHighlight, text_colors_.DisabledHighlight), 1);
    aligned = DrawCaption(c, index, text_rect, color_of(tsDisabledShadow, text_colors_.DisabledShadow), 0);
  } else {
    gui::TColor color;
    // Hot comes before selected, so a tab that is both takes the hot colours. A bar is drawn
    // before the caption, so the text stays on top where they meet.
    if (index == hot_tab_ && hot_track_) {
      color = color_of(tsHotTrack, hot_track_style_ == htsText ? hot_track_color_ : text_colors_.Selected);
      if (hot_track_style_ == htsTab)
        DrawBar(c, rect,
                hot_track_color_type_ == htctActual ? hot_track_color_ : OppositeHueColor(hot_track_color_, 140));
    } else if (index == tab_index_) {
      color = color_of(tsSelected, text_colors_.Selected);
      if (hot_track_ && hot_track_style_ == htsTab) DrawBar(c, rect, tab_colors_.HighlightBar);
    } else {
      color = color_of(tsUnselected, text_colors_.Unselected);
    }
    aligned = DrawCaption(c, index, text_rect, color, 0);
  }
  if (show_focus_rect_ && index == tab_index_ && gui::TCustomControl::Focused()) {
    gui::TRect f = aligned;
    if (horizontal) {
      f.Left -= 1, f.Right += 1, f.Bottom += 1;
    } else {
      f.Top -= 1, f.Bottom += 1;
    }
    if (tab_style_ == tsRoundCorners) {
      switch (tab_orientation_) {
        case toTop: f.Top += 1; break;
        case toLeft: f.Left += 2; break;
        case toBottom: f.Bottom -= 1; break;
        case toRight: f.Right -= 2; break;
      }
    }
    // DrawFocusRect inverts pixels, so a second call on the same rectangle would wipe it out. The
    // tab has been painted afresh by the time this runs.
    gui::DrawFocusRect(c->Handle(), f);
  }
}

// Returns the text rectangle narrowed along the direction in which lines stack, which
// DrawTabContent uses for the focus rectangle; alignment along the text does not affect it. The
// offset shifts only the drawn text, not the result.
gui::TRect TVnCustomTabControl::DrawCaption(gui::TCanvas* c, int index, const gui::TRect& text_rect,
                                            gui::TColor color, int offset) {
  const TVnTabData& tab = Tab(index);
  const gui::TFontStyles saved_style = work_font_.Style();
  // Set before TextExtent and the rotated fonts below, which take the current style of work_font_.
  // The saved style must come back at the end, because the layout measures with the same font.
  if (index == tab_index_ && bold_current_tab_) work_font_.SetStyle(saved_style | gui::fsBold);
  const bool horizontal_text = text_orientation_ == orHorizontal;
  const gui::TSize e = TextExtent(tab.Caption, horizontal_text);
  gui::TRect r = text_rect;
  if (horizontal_text) {
    if (text_alignment_vertical_ == vaCenter) {
      const int d = (r.Height() - e.cy) / 2;
      r.Top += d, r.Bottom -= d;
    } else if (text_alignment_vertical_ == vaBottom) {
      r.Top = r.Bottom - e.cy;
    }
  } else if (tab_orientation_ == toRight) {
    if (text_alignment_ == haLeft) r.Right = r.Left + e.cx;
    if (text_alignment_ == haCenter) {
      const int d = (r.Width() - e.cx) / 2;
      r.Left += d, r.Right -= d;
    }
  } else {
    if (text_alignment_ == haRight) r.Left = r.Right - e.cx;
    if (text_alignment_ == haCenter) {
      const int d = (r.Width() - e.cx) / 2;
      r.Left += d, r.Right -= d;
    }
  }
  if (!tab.Caption.empty()) {
    // Angles are in tenths of a degree: 900 reads upwards, 2700 downwards.
    const int angle = !horizontal_text ? (tab_orientation_ == toRight ? 2700 : 900) : 0;
    gui::HFONT font = CreateRotatedFont(&work_font_, angle);
    gui::HFONT underlined = nullptr;
    {
      gui::TFont u;
      u.Assign(&work_font_);
      u.SetStyle(u.Style() | gui::fsUnderline);
      underlined = CreateRotatedFont(&u, angle);
    }
    gui::HDC dc = c->Handle();
    TSavedDC saved(dc);
    gui::SetBkMode(dc, gui::TRANSPARENT);
    gui::SetTextColor(dc, gui::ColorToRGB(color));
    int advance = 0;
    for (const std::string& line : CaptionLines(tab.Caption)) {
      gui::SelectObject(dc, font);
      gui::TSize le{};
      if (!line.empty()) {
        const size_t amp = line.find('&');
        std::string shown = amp == std::string::npos || amp + 1 == line.size() ? line
                                                                                 : line.substr(0, amp) + line.substr(amp + 1);
        gui::GetTextExtentPoint32(dc, shown, &le);
        // The extent is measured along the text whatever its angle, so for vertical text it is
        // turned to match the axes of r.
        if (!horizontal_text) std::swap(le.cx, le.cy);
      }
      int x = 0, y = 0;
      if (horizontal_text) {
        x = r.Left + (text_alignment_ == haCenter ? (r.Width() - le.cx) / 2 : text_alignment_ == haRight ? r.Width() - le.cx : 0);
        y = r.Top + advance;
        advance += le.cy;
      } else if (tab_orientation_ == toRight) {
        x = r.Right - advance;
        y = r.Top + (text_alignment_vertical_ == vaCenter ? (r.Height() - le.cy) / 2
                     : text_alignment_vertical_ == vaBottom ? r.Height() - le.cy : 0);
        advance += le.cx;
      } else {
        x = r.Left + advance;
        y = r.Bottom - (text_alignment_vertical_ == vaTop ? r.Height() - le.cy
                        : text_alignment_vertical_ == vaCenter ? (r.Height() - le.cy) / 2 : 0);
        advance += le.cx;
      }
      x += offset, y += offset;
      // The line in parts: before the mark, the marked character underlined, the rest.
      const size_t amp = line.find('&');
      std::vector<std::pair<std::string, bool>> parts;
      if (amp == std::string::npos) {
        parts.push_back({line, false});
      } else {
        // "Sa&ve" becomes "Sa", an underlined "v" and "e". In "A&&B" the second "&" is the middle
        // part and gets no underline.
        parts.push_back({line.substr(0, amp), false});
        if (amp + 1 < line.size()) {
          const bool doubled = line[amp + 1] == '&';
          parts.push_back({line.substr(amp + 1, 1), !doubled});
          parts.push_back({line.substr(amp + 2), false});
        }
      }
      for (const auto& [text, underline] : parts) {
        if (text.empty()) continue;
        gui::SelectObject(dc, underline ? underlined : font);
        gui::TextOut(dc, x, y, text);
        gui::TSize pe{};
        gui::GetTextExtentPoint32(dc, text, &pe);
        if (horizontal_text) x += pe.cx;
        else if (tab_orientation_ == toRight) y += pe.cx;
        else y -= pe.cx;
      }
    }
    // A font still selected into a context cannot be deleted, so a stock font takes its place
    // first. The saved context brings back the earlier font when the block ends.
    gui::SelectObject(dc, gui::GetStockObject(gui::SYSTEM_FONT));
    gui::DeleteObject(font);
    gui::DeleteObject(underlined);
  }
  work_font_.SetStyle(saved_style);
  return r;
}

}  // namespace ui
