// Tab geometry: measuring, tab sizes, rows, placement in tab space, the card
// and display rectangles, the mapping to client coordinates and hit testing.
#include <algorithm>
#include <cstdlib>

#include "platform/gui/dc.h"
#include "platform/gui/gdi_object.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "ui/tab_control.h"

namespace ui {

namespace {

// The line as drawn: the first "&" dropped ("&&" stands for one "&"; a final
// "&" is kept).
std::string WithoutAccelerator(const std::string& line) {
  const size_t amp = line.find('&');
  if (amp == std::string::npos || amp + 1 == line.size()) return line;
  return line.substr(0, amp) + line.substr(amp + 1);
}

gui::TSize Larger(gui::TSize a, gui::TSize b) { return {std::max(a.cx, b.cx), std::max(a.cy, b.cy)}; }

// Holds the work font selected into a screen context while measuring.
class TMeasureContext {
 public:
  explicit TMeasureContext(gui::TFont* font) : dc_(gui::GetDC(nullptr)) {
    old_ = gui::SelectObject(dc_, font->Handle());
  }
  ~TMeasureContext() {
    gui::SelectObject(dc_, old_);
    gui::ReleaseDC(nullptr, dc_);
  }
  gui::TSize Measure(const std::string& text) const {
    gui::TSize size{};
    if (!gui::GetTextExtentPoint32(dc_, text, &size)) return {0, 0};
    return size;
  }

 private:
  gui::HDC dc_;
  gui::HGDIOBJ old_;
};

// The work font bold for a while, as the tab measuring and drawing want it.
struct TBoldScope {
  TBoldScope(gui::TFont* font, bool bold) : font_(font), saved_(font->Style()) {
    if (bold) font_->SetStyle(saved_ | gui::fsBold);
  }
  ~TBoldScope() { font_->SetStyle(saved_); }
  gui::TFont* font_;
  gui::TFontStyles saved_;
};

}  // namespace

// Splits at "\r\n" alone; a single "\n" stays inside its line. Inner blank lines are kept as empty
// strings, but a final break adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b", and an empty
// caption gives no lines.
std::vector<std::string> TVnCustomTabControl::CaptionLines(const std::string& caption) const {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t crlf = caption.find("\r\n", start);
    if (crlf == std::string::npos) break;
    lines.push_back(caption.substr(start, crlf - start));
    start = crlf + 2;
  }
  if (start < caption.size()) lines.push_back(caption.substr(start));
  return lines;
}

// Measures with work_font_ as it is styled at the call, so callers set bold first. For vertical
// text each line's extent is turned and the lines stack along x: lines of 30 by 13 and 50 by 13
// give 50 by 26 horizontally and 26 by 50 vertically.
gui::TSize TVnCustomTabControl::TextExtent(const std::string& text, bool horizontal) {
  TMeasureContext context(&work_font_);
  gui::TSize result{0, 0};
  for (const std::string& line : CaptionLines(text)) {
    gui::TSize e = context.Measure(WithoutAccelerator(line));
    if (!horizontal) std::swap(e.cx, e.cy);
    if (horizontal) {
      result.cx = std::max(result.cx, e.cx);
      result.cy += e.cy;
    } else {
      result.cx += e.cx;
      result.cy = std::max(result.cy, e.cy);
    }
  }
  return result;
}

gui::TRect TVnCustomTabControl::ClientBounds() const {
  if (HandleAllocated()) return gui::Rect(0, 0, ClientWidth() - 1, ClientHeight() - 1);
  return gui::Rect(0, 0, Width() - 1, Height() - 1);
}

int TVnCustomTabControl::TabOverlapOf(int d) const {
  switch (tab_style_) {
    case tsSingleSlant: case tsBackSlant: return d / 2;
    case tsDoubleSlant: return d;
    default: return tab_overlap_;
  }
}

// With a card, each row after the first adds its depth less the row overlap: depth 20, overlap 2
// and three rows give 20 + 2 * 18 = 56. Round corners get three more, which leaves room for the
// selected tab that TabSpaceRect raises by two. Without a card the tabs have the whole control.
int TVnCustomTabControl::TabAreaDepth() const {
  const int f = fixed_dimension_;
  if (show_card_) return f + (row_count_ - 1) * (f - row_overlap_) + (tab_style_ == tsRoundCorners ? 3 : 0);
  int depth = HorizontalTabs() ? Height() - 1 : Width() - 1;
  if (tab_style_ == tsRoundCorners && (tab_orientation_ == toBottom || tab_orientation_ == toRight)) --depth;
  return depth;
}

gui::TRect TVnCustomTabControl::TabAreaRect() const {
  const gui::TRect b = ClientBounds();
  const int d = TabAreaDepth();
  gui::TRect a;
  a.Left = tab_orientation_ == toRight ? b.Right - d : 0;
  a.Top = tab_orientation_ == toBottom ? b.Bottom - d : 0;
  a.Right = tab_orientation_ == toLeft ? d : b.Right;
  a.Bottom = tab_orientation_ == toTop ? d : b.Bottom;
  if (tab_orientation_ == toTop && show_shadow_ && tab_sequence_ == tsStandard) a.Right -= 2;
  return a;
}

int TVnCustomTabControl::TabAreaLength() const {
  const gui::TRect a = TabAreaRect();
  return HorizontalTabs() ? a.Right - a.Left : a.Bottom - a.Top;
}

// The card behind a row: row 0 is the front one, and each farther row's card lies one step nearer
// the outer edge. With depth 56 and step 18, row 1 starts 56 - 18 = 38 in and ends 18 short of the
// opposite side. The indents i and j add up to row_indent_ * (row_count_ - 1) for each row, so the
// cards are shifted sideways but equally long.
gui::TRect TVnCustomTabControl::CardRect(int row) const {
  gui::TRect c = ClientBounds();
  if (tabs_.empty() && show_card_) return c;
  const int step = fixed_dimension_ - row_overlap_;
  const int a = TabAreaDepth() - row * step, o = row * step;
  const int i = row_indent_ * row, j = row_indent_ * (row_count_ - row - 1);
  const bool standard = tab_sequence_ == tsStandard;
  switch (tab_orientation_) {
    case toTop:
      c.Top += a, c.Bottom -= o;
      c.Left += standard ? i : j, c.Right -= standard ? j : i;
      break;
    case toLeft:
      c.Left += a, c.Right -= o;
      c.Top += standard ? j : i, c.Bottom -= standard ? i : j;
      break;
    case toBottom:
      c.Top += o, c.Bottom -= a;
      c.Left += standard ? i : j, c.Right -= standard ? j : i;
      break;
    case toRight:
      c.Left += o, c.Right -= a;
      c.Top += standard ? i : j, c.Bottom -= standard ? j : i;
      break;
  }
  // A control too small for its tabs leaves no card. The all-zero rectangle is the sign for that,
  // and DrawCard then paints nothing.
  if (c.Left > c.Right || c.Top > c.Bottom) return gui::Rect(0, 0, 0, 0);
  if (!show_card_) {
    switch (tab_orientation_) {
      case toTop: c.Left -= 3, c.Right += 3, c.Bottom += 3; break;
      case toLeft: c.Right += 3, c.Top -= 3, c.Bottom += 3; break;
      case toBottom: c.Left -= 3, c.Right += 3, c.Top -= 3; break;
      case toRight: c.Left -= 3, c.Top -= 3, c.Bottom += 3; break;
    }
  }
  return c;
}

gui::TRect TVnCustomTabControl::DisplayRect() const {
  if (!show_card_) return gui::Rect(-2, -2, -1, -1);
  gui::TRect c = CardRect(0);
  // CardRect names the pixels of the frame itself. Read as exclusive limits, Right and Bottom
  // already leave the frame out, so only Left and Top step inside. The shadow takes two more
  // pixels.
  if (show_card_frame_ && show_full_frame_) {
    c.Left += 1, c.Top += 1;
    if (tab_orientation_ == toTop && tab_sequence_ == tsStandard && show_shadow_) c.Right -= 2, c.Bottom -= 2;
  } else if (show_card_frame_) {
    if (tab_orientation_ == toTop) c.Top += 1;
    c.Right += 1, c.Bottom += 1;
  } else {
    // Without a full frame, CardFrameCommands puts the tab-side line one pixel outside the card
    // for left, bottom and right tabs. When no frame is drawn, that pixel goes to the contents
    // too.
    if (!show_full_frame_) {
      if (tab_orientation_ == toLeft) c.Left -= 1;
      if (tab_orientation_ == toBottom) c.Bottom += 1;
      if (tab_orientation_ == toRight) c.Right += 1;
    }
    c.Right += 1, c.Bottom += 1;
  }
  return c;
}

// The scroll that puts the first shown tab k pixels in from the starting edge of the area. Round
// corners add two, the amount by which TabSpaceRect widens a selected tab. In the reverse sequence
// the tabs run from the other end, so the tab's Right counts instead.
int TVnCustomTabControl::ScrollOffset() const {
  if (first_tab_ < 0 || first_tab_ >= TabCount()) return 0;
  const int k = margin_ + (tab_style_ == tsRoundCorners ? 2 : 0);
  const gui::TRect& r = Tab(first_tab_).Rect;
  return tab_sequence_ == tsStandard ? r.Left - k : k + r.Right;
}

TVnCustomTabControl::TTabMapping TVnCustomTabControl::Mapping() const {
  return {TabAreaRect(), ScrollOffset(), tab_orientation_, tab_sequence_ == tsStandard};
}

// In tab space X runs along the row and Y from the outer edge towards the card, so shapes are
// worked out once for the four orientations. Left tabs run upwards: with area Left 0, Bottom 199
// and scroll 0, the standard point {10, 5} maps to {5, 189}. In the reverse sequence X less the
// scroll counts from the opposite edge.
gui::TPoint TVnCustomTabControl::TTabMapping::Map(gui::TPoint p) const {
  const gui::TRect& a = area;
  const int s = scroll;
  switch (orientation) {
    case toTop: return standard ? gui::TPoint{p.X - s + a.Left, p.Y + a.Top} : gui::TPoint{a.Right + p.X - s, p.Y + a.Top};
    case toLeft:
      return standard ? gui::TPoint{p.Y + a.Left, a.Bottom - (p.X - s)} : gui::TPoint{p.Y + a.Left, a.Top + s - p.X};
    case toBottom:
      return standard ? gui::TPoint{p.X - s + a.Left, a.Bottom - p.Y} : gui::TPoint{a.Right + p.X - s, a.Bottom - p.Y};
    case toRight:
      return standard ? gui::TPoint{a.Right - p.Y, p.X - s + a.Top} : gui::TPoint{a.Right - p.Y, a.Bottom + p.X - s};
  }
  return p;
}

gui::TRect TVnCustomTabControl::TTabMapping::MapRect(const gui::TRect& r) const {
  const gui::TPoint a = Map({r.Left, r.Top}), b = Map({r.Right, r.Bottom});
  return gui::Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
}

gui::TPoint TVnCustomTabControl::TabToClient(gui::TPoint p) const { return Mapping().Map(p); }

gui::TRect TVnCustomTabControl::TabRectToClient(const gui::TRect& r) const { return Mapping().MapRect(r); }

// The stored Rect holds neither the row's indent nor the selected tab's growth. Both are added
// here, so the growth follows tab_index_ without a new layout, and PlaceTabs and JustifyRows can
// work on the bare Rect.
gui::TRect TVnCustomTabControl::TabSpaceRect(int index) const {
  const TVnTabData& tab = Tab(index);
  gui::TRect r = tab.Rect;
  if (tab.Row > 0) {
    const int shift = tab.Row * row_indent_ * (tab_sequence_ == tsStandard ? 1 : -1);
    r.Left += shift, r.Right += shift;
  }
  if (index == tab_index_ && tab_style_ == tsRoundCorners) r.Left -= 2, r.Right += 2, r.Top -= 2;
  return r;
}

gui::TRect TVnCustomTabControl::TabClientRect(int index) const { return TabRectToClient(TabSpaceRect(index)); }

// The points run from the base start {l, b} to the base end {r, b}, and the base itself is left
// open. CardFrameCommands takes the first and last points as the ends of the card's gap, and
// TabOutline checks the number of points, so a changed shape must suit both. A double slant in 0,
// 0, 60, 20 gives {0, 20}, {20, 0}, {40, 0}, {60, 20}.
std::vector<gui::TPoint> TVnCustomTabControl::TabShapePoints(int index) const {
  const gui::TRect s = TabSpaceRect(index);
  const int l = s.Left, t = s.Top, r = s.Right, b = s.Bottom, h = b - t;
  switch (tab_style_) {
    case tsSingleSlant:
      if (soft_corners_) return {{l, b}, {l, t + 2}, {l + 2, t}, {r - h - 4, t}, {r - h + 2, t + 2}, {r, b}};
      return {{l, b}, {l, t + 2}, {l + 2, t}, {r - h, t}, {r, b}};
    case tsDoubleSlant:
      if (soft_corners_) return {{l, b}, {l + h - 2, t + 2}, {l + h + 4, t}, {r - h - 4, t}, {r - h + 2, t + 2}, {r, b}};
      return {{l, b}, {l + h, t}, {r - h, t}, {r, b}};
    case tsCutCorner:
      return {{l, b}, {l, t}, {r - cut_corner_size_, t}, {r, t + cut_corner_size_}, {r, b}};
    case tsRoundCorners:
      return {{l, b}, {l, t + 2}, {l + 2, t}, {r - 2, t}, {r, t + 2}, {r, b}};
    case tsBackSlant:
      if (soft_corners_) return {{l, b}, {l + h - 2, t + 2}, {l + h + 4, t}, {r - 2, t}, {r, t + 2}, {r, b}};
      return {{l, b}, {l + h, t}, {r - 2, t}, {r, t + 2}, {r, b}};
  }
  return {};
}

// The cache is keyed by the client rectangle alone; index matters only on a miss. The returned
// handle is also the cached one, so a caller must not delete it.
gui::HRGN TVnCustomTabControl::RegionOfTab(int index, const gui::TRect& client_rect) {
  if (gui::HRGN cached = region_cache_.Lookup(client_rect)) return cached;
  std::vector<gui::TPoint> points = TabShapePoints(index);
  if (points.size() < 3) return nullptr;
  for (gui::TPoint& p : points) p = TabToClient(p);
  gui::HRGN region = gui::CreatePolygonRgn(points.data(), static_cast<int>(points.size()), gui::ALTERNATE);
  if (region == nullptr) throw EVnTabControlError("Error creating region");
  region_cache_.Add(client_rect, region);
  return region;
}

// ---- sizes ----

gui::TSize TVnCustomTabControl::ImageSize(const TVnTabData& tab) const {
  if (tab.ImageIndex == -1 || images_ == nullptr) return {0, 0};
  return {images_->Width(), images_->Height()};
}

gui::TSize TVnCustomTabControl::MinContentSize() {
  TBoldScope bold(&work_font_, bold_current_tab_);
  const bool horizontal = text_orientation_ == orHorizontal;
  const gui::TSize e = TextExtent(tab_style_ == tsRoundCorners ? "AAA" : "A", horizontal);
  const int font_height = std::abs(Font()->Height());
  return horizontal ? gui::TSize{e.cx, font_height} : gui::TSize{font_height, e.cy};
}

gui::TSize TVnCustomTabControl::ContentSize(const TVnTabData& tab) {
  // Each tab is measured bold when the current one is drawn bold, so a tab keeps its length when
  // the selection moves to it.
  TBoldScope bold(&work_font_, bold_current_tab_);
  const gui::TSize text = tab.Caption.empty() ? gui::TSize{0, 0} : TextExtent(tab.Caption, text_orientation_ == orHorizontal);
  const gui::TSize img = ImageSize(tab);
  const int m = image_margin_;
  gui::TSize size{};
  switch (image_position_) {
    case ipLeft: case ipRight: size = {m + img.cx + text.cx, std::max(img.cy, text.cy)}; break;
    case ipTop: case ipBottom: size = {std::max(img.cx, text.cx), m + img.cy + text.cy}; break;
    case ipBack: size = Larger(img, text); break;
    case ipStretch: size = text; break;
  }
  return size;
}

// Turns a content size into an outer size with room for the shape; for vertical tabs width and
// height change roles. A double slant with horizontal tabs, w = 40, h = 13 and tab_height_ 0 has
// w2 = 42 and h2 = 15, so it comes to 2 * 15 + 42 + 4 = 76 by 19.
gui::TSize TVnCustomTabControl::TabSizeOf(int w, int h) const {
  const int w2 = w + 2, h2 = h + 2;
  const bool horizontal = HorizontalTabs();
  const bool vertical_text = text_orientation_ == orVertical;
  const int cut = cut_corner_size_;
  switch (tab_style_) {
    case tsSingleSlant: case tsBackSlant:
      return horizontal ? gui::TSize{2 * TabOverlapOf(h2 + 4) + w2 + 4 + tab_height_ / 2, h2 + 4}
                        : gui::TSize{w2 + 4, 2 * TabOverlapOf(w2 + 4) + h2 + 4 + tab_height_ / 2};
    case tsDoubleSlant:
      return horizontal ? gui::TSize{2 * TabOverlapOf(h2) + w2 + 4 + tab_height_, h2 + 4}
                        : gui::TSize{w2 + 4, 2 * TabOverlapOf(w2) + h2 + 4 + tab_height_};
    case tsCutCorner:
      if (!vertical_text) return horizontal ? gui::TSize{2 * cut + w2 + 6, h2 + 5} : gui::TSize{w2 + cut + 5, h2 + 8};
      return horizontal ? gui::TSize{w2 + 8, h2 + cut + 5} : gui::TSize{w2 + 5, 2 * cut + h2 + 6};
    case tsRoundCorners:
      return vertical_text ? gui::TSize{w2 + 4, h2 + 14} : gui::TSize{w2 + 14, h2 + 4};
  }
  return {w2, h2};
}

int TVnCustomTabControl::ClampLength(int length, int limit) const {
  const int max = tab_style_ == tsRoundCorners ? limit - 4 : limit;
  return length > max ? max : length;
}

// Reads fixed_dimension_, so CalcTabLayout must have set that first. The button takes the smaller
// of the text's size and the tab depth, unless the depth is a set one and the text runs along the
// tabs. Letter height 13 and depth 40 give a = 17 and f = 38, hence 17 or 38.
int TVnCustomTabControl::ButtonSize() {
  const bool horizontal_text = text_orientation_ == orHorizontal;
  const int h = TextExtent("A", horizontal_text).cy;
  const int a = horizontal_text ? h + 4 : h + 2;
  const int f = fixed_dimension_ - 2;
  const bool larger = HorizontalTabs() ? horizontal_text && tab_height_ > 0 : !horizontal_text && tab_width_ > 0;
  return larger ? std::max(a, f) : std::min(a, f);
}

int TVnCustomTabControl::CloseButtonSize() { return show_close_button_ && TabCount() > 0 ? ButtonSize() : 0; }
int TVnCustomTabControl::MenuButtonSize() { return show_menu_button_ && TabCount() > 0 ? ButtonSize() : 0; }

// ---- layout ----

void TVnCustomTabControl::CalcTabLayout() {
  // The order of the steps matters: the first pass finds the common depth, the second the lengths
  // that follow from it, CountRows needs both, and PlaceTabs needs row_count_ for the depth of the
  // tab area. JustifyRows then stretches what has been placed.
  const bool horizontal = HorizontalTabs();
  const int count = TabCount();
  std::vector<gui::TSize> content(static_cast<size_t>(count));
  const gui::TSize min = MinContentSize();
  gui::TSize max_content{0, 0}, max_tab{0, 0};
  for (int i = 0; i < count; ++i) {
    if (!Tab(i).Visible) continue;
    gui::TSize c = ContentSize(Tab(i));
    max_content = Larger(max_content, c);
    if (tab_width_ == 0) c.cx = std::max(c.cx, min.cx);
    if (tab_height_ == 0) c.cy = std::max(c.cy, min.cy);
    content[static_cast<size_t>(i)] = c;
    max_tab = Larger(max_tab, TabSizeOf(c.cx, c.cy));
  }
  if (tab_width_ > 0) max_tab.cx = tab_width_;
  if (tab_height_ > 0) max_tab.cy = tab_height_;
  fixed_dimension_ = horizontal ? max_tab.cy : max_tab.cx;
  lengths_.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    if (!Tab(i).Visible) continue;
    gui::TSize c = content[static_cast<size_t>(i)];
    // A slanted tab's length depends on its depth, so each tab is first given the greatest content
    // depth. With contents 13 and 16 high, both slopes are worked out for 16.
    if (horizontal)
      c.cy = std::max(c.cy, max_content.cy);
    else
      c.cx = std::max(c.cx, max_content.cx);
    gui::TSize size = TabSizeOf(c.cx, c.cy);
    if (tab_width_ > 0) size.cx = tab_width_;
    if (tab_height_ > 0) size.cy = tab_height_;
    lengths_[static_cast<size_t>(i)] = horizontal ? size.cx : size.cy;
  }
  row_count_ = CountRows();
  PlaceTabs();
  const bool fixed_length = horizontal ? tab_width_ != 0 : tab_height_ != 0;
  if (multi_line_ && align_tabs_ && !fixed_length) JustifyRows();
}

// Finds the rows by trial. Each added row shortens them all by row_indent_, so tabs that fitted
// may no longer fit, and the count starts again from the first tab with one more row allowed.
// Available 100, no margin, indent or overlap, and lengths 60 and 50: 61 + 50 is too much, so a
// second pass with two rows puts one tab in each.
int TVnCustomTabControl::CountRows() {
  if (!multi_line_) return 1;
  const int count = TabCount();
  const int overlap = TabOverlapOf(fixed_dimension_);
  const int last = LastVisibleTab();
  int avail = TabAreaLength() - 2 * margin_;
  int x = margin_, rows = 1, used = 1;
  for (int i = 0; i < count;) {
    if (!Tab(i).Visible) {
      ++i;
      continue;
    }
    const int len = ClampLength(lengths_[static_cast<size_t>(i)], avail);
    // A tab ending exactly at avail already counts as too long. PlaceTabs makes the same test and
    // must go on doing so, or the rows it fills would differ from row_count_.
    if (x + len < avail) {
      x += len - overlap + 1;
      ++i;
      continue;
    }
    if (used < rows) {
      ++used;
      if (x == margin_) ++i;  // it does not fit even alone: it keeps a row to itself
    } else if ((x > margin_ || i < last) && rows <= 2 * count) {
      // Starts over with one more row. The bound of 2 * count on rows ends the restarts even when
      // the shrinking avail lets nothing fit.
      ++rows;
      avail -= row_indent_;
      i = 0;
      used = 1;
    } else {
      ++i;
    }
    x = margin_;
  }
  return used;
}

void TVnCustomTabControl::PlaceTabs() {
  const int f = fixed_dimension_;
  const int overlap = TabOverlapOf(f);
  // Row 0 lies against the card and later rows move outwards: with f = 20, row overlap 2, three
  // rows and square corners, y is 36, 18 and 0.
  int y = TabAreaDepth() - f, row = 0;
  int avail = TabAreaLength() - 2 * margin_;
  if (multi_line_)
    avail -= (row_count_ - 1) * row_indent_;
  else
    avail -= ButtonReserve() + 2 * ButtonSize() + 2;
  const bool standard = tab_sequence_ == tsStandard;
  const int start = standard ? margin_ : -margin_;
  int x = start;
  for (int i = 0; i < TabCount(); ++i) {
    TVnTabData& tab = *tabs_[static_cast<size_t>(i)];
    if (!tab.Visible) continue;
    const int len = ClampLength(lengths_[static_cast<size_t>(i)], avail);
    for (;;) {
      const bool overflows = multi_line_ && (standard ? x + len >= avail : x - len <= -avail);
      if (overflows) {
        // A tab too long even for an empty row is placed there all the same, and the row is closed
        // after it. Trying it on another row would go on without end.
        const bool alone = x == start;
        if (alone) {
          tab.Row = row;
          tab.Rect = standard ? gui::Rect(x, y, x + len, y + f) : gui::Rect(x - len, y, x, y + f);
        }
        x = start;
        y -= f - row_overlap_;
        ++row;
        if (alone) break;
        continue;
      }
      tab.Row = row;
      if (standard) {
        tab.Rect = gui::Rect(x, y, x + len, y + f);
        x += len - overlap + 1;
      } else {
        tab.Rect = gui::Rect(x - len, y, x, y + f);
        x = x - len + overlap - 1;
      }
      break;
    }
  }
  if (!standard) {
    const int shift = multi_line_ ? Width() : std::abs(x);
    for (auto& tab : tabs_)
      if (tab->Visible) tab->Rect.Left += shift, tab->Rect.Right += shift;
  }
}

void TVnCustomTabControl::JustifyRows() {
  const bool standard = tab_sequence_ == tsStandard;
  const int count = TabCount();
  for (int f = 0; f < count;) {
    if (!Tab(f).Visible) {
      ++f;
      continue;
    }
    std::vector<int> row;
    int i = f;
    for (; i < count; ++i) {
      if (!Tab(i).Visible) continue;
      if (Tab(i).Row != Tab(f).Row) break;
      row.push_back(i);
    }
    const gui::TRect& first = Tab(row.front()).Rect;
    const gui::TRect& last = Tab(row.back()).Rect;
    const int used = (standard ? last.Right - first.Left : first.Right - last.Left) + (tab_style_ == tsRoundCorners ? 4 : 0);
    const int extra = TabAreaLength() - 2 * margin_ - (row_count_ - 1) * row_indent_ - used;
    if (extra >= 1) {
      const int n = static_cast<int>(row.size());
      // The remainder goes out one pixel at a time to the first tabs, so the row fills exactly: 11
      // over 3 tabs adds 4, 4 and 3, and the tabs shift by 0, 4 and 8.
      const int each = extra / n;
      int rest = extra % n;
      int shift = 0;
      for (int index : row) {
        gui::TRect& r = tabs_[static_cast<size_t>(index)]->Rect;
        const int add = each + (rest > 0 ? 1 : 0);
        if (rest > 0) --rest;
        if (standard)
          r.Left += shift, r.Right += shift + add;
        else
          r.Left -= shift + add, r.Right -= shift;
        shift += add;
      }
    }
    f = i;
  }
}

// Brings the row of the given tab to row 0, against the card, and turns the others round in a
// circle. With rows 0 to 2 and the tab in row 1, shift is 2, so 0, 1, 2 become 2, 0, 1. Only Top
// and Bottom change, since each tab keeps its place along the row.
void TVnCustomTabControl::RotateRows(int index) {
  if (!multi_line_ || index < 0 || index >= TabCount()) return;
  int m = 0;
  for (const auto& tab : tabs_)
    if (tab->Visible) m = std::max(m, tab->Row);
  if (m == 0) return;
  std::vector<gui::TRect> row_rects(static_cast<size_t>(m + 1));
  std::vector<bool> seen(static_cast<size_t>(m + 1), false);
  for (const auto& tab : tabs_) {
    if (!tab->Visible || tab->Row < 0 || tab->Row > m || seen[static_cast<size_t>(tab->Row)]) continue;
    seen[static_cast<size_t>(tab->Row)] = true;
    row_rects[static_cast<size_t>(tab->Row)] = tab->Rect;
  }
  const int s = Tab(index).Row;
  const int shift = (m - s + 1) % (m + 1);
  for (auto& tab : tabs_) {
    if (!tab->Visible) continue;
    tab->Row = (tab->Row + shift) % (m + 1);
    const gui::TRect& r = row_rects[static_cast<size_t>(tab->Row)];
    tab->Rect.Top = r.Top;
    tab->Rect.Bottom = r.Bottom;
  }
}

// ---- hit testing ----

// The walk works out the mapping and the shown stretch once, tests each
// tab's rectangle and only then its shape; the shape test gives what the
// tab's polygon region would without building one per tab.
int TVnCustomTabControl::TabAtPos(int x, int y) {
  const int count = TabCount();
  // The walk below ends on coming back to first_tab_, so an index outside the tabs must be turned
  // away here.
  if (count == 0 || first_tab_ < 0 || first_tab_ >= count) return -1;
  const TTabMapping mapping = Mapping();
  const TShownStretch shown = ShownStretch();
  const gui::TPoint p{x, y};
  auto hit = [&](int i) {
    const TVnTabData& tab = Tab(i);
    if (!tab.Visible || !shown.Holds(tab.Rect)) return false;
    if (!gui::PtInRect(mapping.MapRect(TabSpaceRect(i)), p)) return false;
    return ShapeHolds(i, mapping, p);
  };
  // Where tabs overlap, the one painted on top must win. DrawTabs paints the selected tab after
  // the others and a lower index over a higher one, so the search asks in the opposite order.
  if (tab_index_ >= 0 && tab_index_ < count && hit(tab_index_)) return tab_index_;
  int i = first_tab_;
  do {
    if (i != tab_index_ && hit(i)) return i;
    i = (i + 1) % count;
  } while (i != first_tab_);
  return -1;
}

bool TVnCustomTabControl::ShapeHolds(int index, const TTabMapping& mapping, gui::TPoint p) const {
  std::vector<gui::TPoint> points = TabShapePoints(index);
  if (points.size() < 3) return false;
  for (gui::TPoint& q : points) q = mapping.Map(q);
  return gui::PtInPolygon(points.data(), static_cast<int>(points.size()), gui::ALTERNATE, p.X, p.Y);
}

}  // namespace ui
