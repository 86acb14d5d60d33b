/*
 * Shows list items whose text holds tab-separated columns. tab_stops_ keeps the stops in average
 * character widths of the font; they are scaled one way for the list box message and another for
 * drawing and measuring. In automatic mode, changes to the items or fonts lead to UpdateTabStops,
 * which measures the columns and replaces the stops. UpdateFromHeader instead takes them from the
 * section widths of a header.
 */
#include "ui/tabbed_list_box.h"

#include <algorithm>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/dc.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "ui/font_helpers.h"
#include "ui/system_helpers.h"

namespace ui {

namespace {
constexpr int kMaxTabStops = 1000;
}  // namespace

TVnTabStopList::TVnTabStopList(TVnCustomTabbedListBox* owner) : owner_(owner) {
  // Negative stops must be allowed: TabbedTextOut right-aligns text at them, and UpdateFromHeader
  // keeps that alignment.
  SetMax(2147483647);
  SetMin(-2147483647);
}

void TVnTabStopList::Changed() { owner_->SendTabStops(); }

TVnCustomTabbedListBox::TVnCustomTabbedListBox(rtl::TComponent* owner) : TVnCustomListBox(owner) {
  SetShowItemHints(false);
}

void TVnCustomTabbedListBox::SetTabStops(const TVnIntegerList* stops) { tab_stops_.Assign(stops); }

// Leaving automatic mode keeps the stops calculated last; entering it recalculates them at once
// unless an update is in progress.
void TVnCustomTabbedListBox::SetTabStopsMode(TVnTabStopsMode v) {
  if (v == tab_stops_mode_) return;
  tab_stops_mode_ = v;
  if (v == tsmAutomatic && !Updating()) UpdateTabStops();
}

std::vector<int> TVnCustomTabbedListBox::GetTabStops() const {
  std::vector<int> out;
  const int n = std::min(tab_stops_.Count(), kMaxTabStops);
  // LB_SETTABSTOPS counts in quarters of the average character width, so a stop of 10 is sent as
  // 40.
  for (int i = 0; i < n; ++i) out.push_back(tab_stops_.Items(i) * 4);
  return out;
}

std::vector<int> TVnCustomTabbedListBox::PixelStops() const {
  std::vector<int> out;
  const int n = std::min(tab_stops_.Count(), kMaxTabStops);
  // Drawing needs pixels: a stop of 10 with a unit width of 7 becomes 70.
  for (int i = 0; i < n; ++i) out.push_back(tab_stops_.Items(i) * dialog_unit_width_);
  return out;
}

void TVnCustomTabbedListBox::SendTabStops() {
  // Without a window there is nothing to tell; CreateWnd sends the stops once it exists.
  if (!HandleAllocated()) return;
  std::vector<int> stops = GetTabStops();
  Perform(gui::LB_SETTABSTOPS, stops.size(), stops.empty() ? 0 : reinterpret_cast<gui::LPARAM>(stops.data()));
  Invalidate();
}

void TVnCustomTabbedListBox::CreateWnd() {
  TVnCustomListBox::CreateWnd();
  SendTabStops();
}

void TVnCustomTabbedListBox::Loaded() {
  TVnCustomListBox::Loaded();
  SendTabStops();
  // UpdateTabStops returns early during loading, so the calculation is made up for here.
  if (tab_stops_mode_ == tsmAutomatic && !Updating()) UpdateTabStops();
}

void TVnCustomTabbedListBox::ItemsChanged() {
  TVnCustomListBox::ItemsChanged();
  if (tab_stops_mode_ == tsmAutomatic && !Updating()) UpdateTabStops();
}

void TVnCustomTabbedListBox::FontChanged() {
  // The new width must be in place before UpdateTabStops, which divides by it.
  dialog_unit_width_ = AverageCharWidth(Font());
  TVnCustomListBox::FontChanged();
  if (tab_stops_mode_ == tsmAutomatic && !Updating()) UpdateTabStops();
}

void TVnCustomTabbedListBox::GroupFontChanged() {
  if (tab_stops_mode_ == tsmAutomatic && !Updating()) UpdateTabStops();
}

// Finds one stop per tab of the item with the most tabs; the text after the last tab needs none.
// Each pass cuts the front cell off every row and keeps the widest. A row that runs out of cells
// counts as empty from then on.
void TVnCustomTabbedListBox::UpdateTabStops() {
  if (HasState(rtl::csLoading) || HasState(rtl::csDestroying)) return;
  // Work on a copy of the texts: each column is split off the front in turn.
  std::vector<std::string> rest;
  int columns = 0;
  for (int i = 0; i < Count(); ++i) {
    const std::string text = Items()->Get(i);
    columns = std::max(columns, CountChar('\t', text));
    rest.push_back(IsGroupItem(i) ? HeaderText(i) : text);
  }
  std::vector<std::int32_t> stops;
  // The tiny bitmap only lends a canvas for measuring text, so no window is needed.
  gui::TBitmap probe(1, 1);
  gui::TCanvas* c = probe.Canvas();
  int last = 0;
  for (int col = 0; col < columns; ++col) {
    int widest = 0;
    for (int row = 0; row < static_cast<int>(rest.size()); ++row) {
      std::string& r = rest[static_cast<size_t>(row)];
      const size_t tab = r.find('\t');
      const std::string cell = r.substr(0, tab);
      r = tab == std::string::npos ? std::string() : r.substr(tab + 1);
      int w;
      if (IsGroupItem(row)) {
        c->Font()->Assign(GroupFont());
        w = c->TextWidth(cell);
      } else {
        c->Font()->Assign(Font());
        w = c->TextWidth(cell) + (col == 0 ? ExtraFirstColumnWidth() : 0);
      }
      widest = std::max(widest, w);
    }
    // Widths are rounded down to whole units and 4 units are added as a gap. With a unit of 7,
    // columns 50 and 30 pixels wide give 0 + 7 + 4 = 11 and 11 + 4 + 4 = 19.
    last = last + widest / dialog_unit_width_ + 4;
    stops.push_back(last);
  }
  tab_stops_.ReadIntegers(stops);
  if (stops.empty()) SendTabStops();
}

// Returns one more column than there are tabs: an empty text gives one empty column, and two tabs
// in a row give an empty one between them.
std::vector<std::string> TVnCustomTabbedListBox::SplitRow(int row) {
  if (row < 0 || row >= Count()) throw rtl::EListError("Row parameter out of range");
  std::vector<std::string> cols;
  const std::string text = Items()->Get(row);
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find('\t', start);
    cols.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cols;
}

std::string TVnCustomTabbedListBox::GetColumnText(int column, int row) {
  std::vector<std::string> cols = SplitRow(row);
  if (column < 0 || column >= static_cast<int>(cols.size())) throw rtl::EListError("Column parameter out of range");
  return cols[static_cast<size_t>(column)];
}

// Replaces an existing column and cannot append one. A tab inside text splits it, moving the later
// columns along.
void TVnCustomTabbedListBox::SetColumnText(int column, int row, const std::string& text) {
  std::vector<std::string> cols = SplitRow(row);
  if (column < 0 || column >= static_cast<int>(cols.size())) throw rtl::EListError("Column parameter out of range");
  cols[static_cast<size_t>(column)] = text;
  std::string joined;
  for (size_t i = 0; i < cols.size(); ++i) joined += (i ? "\t" : "") + cols[i];
  Items()->Put(row, joined);
}

// Rewrites the existing stops without adding any, and each keeps the alignment its sign stands
// for. In automatic mode the next recalculation replaces the result.
void TVnCustomTabbedListBox::UpdateFromHeader(rtl::TPersistent* header) {
  auto* sections = dynamic_cast<IVnHeaderSections*>(header);
  if (!sections)
    throw EHeaderError(
        "Only THeader and THeaderControl components can be passed to TVnCustomTabbedListBox.UpdateFromHeader");
  const bool control = sections->HeaderKind() == hkHeaderControl;
  const int count = sections->SectionCount();
  // n is the last index, not a count. For a plain header it stops one section earlier, so section
  // i + 1 always exists below.
  const int n = std::min(count - (control ? 1 : 2), tab_stops_.Count() - 1);
  const int du = dialog_unit_width_;
  std::vector<std::int32_t> stops = tab_stops_.Values();
  int sum = 0;
  for (int i = 0; i <= n; ++i) {
    sum += sections->SectionWidth(i);
    // A negative stop marks where the next column's text ends, so it is taken from the far edge of
    // the next section. With sections of 70 and 105 and a unit of 7, stop 0 becomes 1 - 175 / 7 =
    // -24, or 70 / 7 + 1 = 11 if it was not negative.
    if (stops[static_cast<size_t>(i)] < 0) {
      if (control && i + 1 >= count)
        stops[static_cast<size_t>(i)] = 1 - sections->HeaderWidth() / du;
      else
        stops[static_cast<size_t>(i)] = 1 - (sections->SectionWidth(i + 1) + sum) / du;
    } else {
      stops[static_cast<size_t>(i)] = sum / du + 1;
    }
  }
  tab_stops_.ReadIntegers(stops);
}

void TVnCustomTabbedListBox::WriteTabbed(gui::TCanvas* c, int index, const gui::TRect& rect,
                                         const std::string& text) {
  std::vector<int> stops = PixelStops();
  // Stops count from the item's own left edge (0 unless scrolled sideways).
  const int origin = ItemRect(index).Left;
  // The callers have filled the background already, so the text is drawn without one of its own.
  c->Brush()->SetStyle(gui::bsClear);
  gui::TabbedTextOut(c->Handle(), rect.Left + 2, rect.Top + TextOffset(c), text, static_cast<int>(stops.size()),
                     stops.data(), origin);
  c->Brush()->SetStyle(gui::bsSolid);
}

void TVnCustomTabbedListBox::DrawGroupItem(int index, gui::TRect rect, gui::TOwnerDrawState state) {
  gui::TCanvas* c = Canvas();
  c->Font()->Assign(GroupFont());
  // When selected, the brush stays as it was on entry; only the text colour is set here.
  if (state & gui::odSelected) {
    c->Font()->SetColor(gui::clHighlightText);
  } else {
    c->Brush()->SetColor(GroupColor());
  }
  c->FillRect(rect);
  const int saved = gui::SaveDC(c->Handle());
  // Clipping keeps long text inside the item, and RestoreDC lifts it again.
  gui::IntersectClipRect(c->Handle(), rect.Left, rect.Top, rect.Right, rect.Bottom);
  WriteTabbed(c, index, rect, HeaderText(index));
  gui::RestoreDC(c->Handle(), saved);
}

void TVnCustomTabbedListBox::DrawItemText(int index, gui::TRect rect, gui::TOwnerDrawState) {
  gui::TCanvas* c = Canvas();
  c->FillRect(rect);
  // An index past the end gets its background only, as there is no text to fetch.
  if (index >= Count()) return;
  const int saved = gui::SaveDC(c->Handle());
  gui::IntersectClipRect(c->Handle(), rect.Left, rect.Top, rect.Right, rect.Bottom);
  WriteTabbed(c, index, rect, Items()->Get(index));
  gui::RestoreDC(c->Handle(), saved);
}

int TVnCustomTabbedListBox::ItemExtent(gui::HDC dc, const std::string& text) {
  std::vector<int> stops = PixelStops();
  // The low word of the result is the width and the high word the height. The text is measured in
  // the font selected in dc.
  return static_cast<int>(gui::GetTabbedTextExtent(dc, text, static_cast<int>(stops.size()), stops.data()) & 0xFFFF);
}

}  // namespace ui
