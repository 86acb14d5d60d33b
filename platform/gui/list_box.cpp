/*
 * Keeps the list's items in one vector, which the string-list adapter, the LB_* messages and the
 * input handlers all work on. Edits through the adapter end in ItemsChanged, which brings the
 * stored indices back into range, decides the scroll bars again and repaints. Input from the user
 * goes through SelectByUser, which calls Click; SetItemIndex and SetSelected change the selection
 * without it. Paint walks down from top_index_ and hands each visible row to OwnerDrawItem. The
 * bars are drawn in the window frame from ranges computed afresh from top_index_ and scroll_x_.
 */
#include "platform/gui/list_box.h"

#include <algorithm>

#include "platform/gui/bitmap.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

namespace {
// Holds no strings of its own: it reads and writes the box's vector, so the box can use store_
// directly and both see the same items. The box owns this object, so a plain back pointer is
// enough.
class TListBoxStrings : public rtl::TStrings {
 public:
  explicit TListBoxStrings(TCustomListBox* box) : box_(box) {}
  int Count() const override { return static_cast<int>(box_->ItemStore().size()); }
  std::string Get(int index) const override { return At(index).text; }
  // Replaces by deleting and inserting at the same index, carrying the data pointer over; the new
  // entry starts unselected. At throws on a bad index before anything is removed.
  void Put(int index, const std::string& s) override {
    void* data = At(index).data;
    Delete(index);
    InsertObject(index, s, data);
  }
  void* GetObject(int index) const override { return At(index).data; }
  void PutObject(int index, void* object) override { At(index).data = object; }
  int Add(const std::string& s) override { return AddObject(s, nullptr); }
  int AddObject(const std::string& s, void* object) override {
    auto& store = box_->ItemStore();
    int at = static_cast<int>(store.size());
    // Scans past entries that compare less or equal, so a duplicate lands after its equals: adding
    // "b" to "a", "b", "b", "c" gives index 3. Callers must use the returned index, since a sorted
    // add is not always at the end.
    if (box_->Sorted()) {
      at = 0;
      while (at < static_cast<int>(store.size()) && rtl::AnsiCompareText(store[at].text, s) <= 0) ++at;
    }
    store.insert(store.begin() + at, {s, object, false});
    box_->ItemsChanged();
    return at;
  }
  void Insert(int index, const std::string& s) override {
    auto& store = box_->ItemStore();
    // An index equal to the size is allowed and appends. The position is taken as given; only
    // AddObject looks at Sorted.
    if (index < 0 || index > static_cast<int>(store.size()))
      throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
    store.insert(store.begin() + index, {s, nullptr, false});
    box_->ItemsChanged();
  }
  void Delete(int index) override {
    // Called just for its range check, which throws before erase can see a bad index.
    At(index);
    auto& store = box_->ItemStore();
    store.erase(store.begin() + index);
    box_->ItemsChanged();
  }
  void Clear() override {
    box_->ItemStore().clear();
    box_->ItemsChanged();
  }

 private:
  TCustomListBox::TItem& At(int index) const {
    auto& store = box_->ItemStore();
    if (index < 0 || index >= static_cast<int>(store.size()))
      throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
    return store[index];
  }
  TCustomListBox* box_;
};
}  // namespace

// items_ is declared before store_, so the adapter is built first. That works because its
// constructor only keeps the pointer and touches no items.
TCustomListBox::TCustomListBox(rtl::TComponent* owner)
    : TCustomControl(owner), items_(std::make_unique<TListBoxStrings>(this)) {
  // Click comes from selection changes and DblClick from the control itself,
  // not from the generic mouse-up handling.
  SetControlStyle(csSetCaption | csDoubleClicks | csCaptureMouse | csOpaque);
  StoreBounds(Left(), Top(), 121, 97);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
}

TCustomListBox::~TCustomListBox() = default;

void TCustomListBox::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  if (Ctl3D())
    p.ExStyle |= WS_EX_CLIENTEDGE;
  else
    p.Style |= WS_BORDER;
  // UpdateScrollBar sets this flag only while a handle exists, so it is true here only when an
  // earlier window had the bar; the new window then starts with it.
  if (has_scroll_bar_) p.Style |= WS_VSCROLL;
  p.WinClassName = "LISTBOX";
}

void TCustomListBox::CreateWnd() {
  // A descendant asks for horizontal scrolling with WS_HSCROLL; whether the bar
  // shows depends on the extent.
  TCustomControl::CreateWnd();
  // hscroll_wanted_ records that a bar is permitted, has_hscroll_bar_ that one is present. Both
  // start from the style just used, so UpdateScrollBar compares against the real window and drops
  // the bar if the extent fits.
  hscroll_wanted_ = (Params().Style & WS_HSCROLL) != 0;
  has_hscroll_bar_ = hscroll_wanted_;
  UpdateScrollBar();
}

int TCustomListBox::Count() const { return static_cast<int>(store_.size()); }

// A selection past the end is dropped, while the caret and top row move to the last item. With 5
// items left, a selected index of 8 becomes -1 and a top_index_ of 8 becomes 4. The inner max
// keeps the clamp bounds in order when the list is empty.
void TCustomListBox::ItemsChanged() {
  int n = Count();
  if (item_index_ >= n) item_index_ = -1;
  caret_ = std::clamp(caret_, 0, std::max(0, n - 1));
  top_index_ = std::clamp(top_index_, 0, std::max(0, n - 1));
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::UpdateScrollBar() {
  // Without a window there is nothing to measure or restyle; CreateWnd calls this again once there
  // is one.
  if (!HandleAllocated()) return;
  const TRect ci = ClientInWindow();
  // The frame is measured at the left and top, because the bars take their room at the right and
  // bottom.
  const int border = 2 * std::max(ci.Left, ci.Top);
  const int h_bar = GetSystemMetrics(SM_CYHSCROLL), v_bar = GetSystemMetrics(SM_CXVSCROLL);
  // Each bar takes room from the other's direction: decide both together.
  bool need_v = false, need_h = false;
  // The second round corrects the first. With 100 pixels inside, rows of 10, 10 items and a wide
  // extent, round one needs only the horizontal bar; if that takes 17 pixels, 8 rows fit and round
  // two adds the vertical bar as well. The inner max calls prevent division by zero and count at
  // least one row.
  for (int round = 0; round < 2; ++round) {
    int height = Height() - border - (need_h ? h_bar : 0);
    need_v = Count() > std::max(1, height / std::max(1, ItemHeight()));
    need_h = hscroll_wanted_ && horizontal_extent_ > Width() - border - (need_v ? v_bar : 0);
  }
  if (need_v == has_scroll_bar_ && need_h == has_hscroll_bar_) {
    // The same bars stay, but the count or page behind them may have changed, so the frame is
    // still flagged.
    FrameNeeded() = true;
    return;
  }
  has_scroll_bar_ = need_v;
  has_hscroll_bar_ = need_h;
  ModifyStyle(WS_VSCROLL | WS_HSCROLL, (need_v ? WS_VSCROLL : 0) | (need_h ? WS_HSCROLL : 0));
  // Must follow the flag updates: SetScrollX clamps against the new state and returns to column 0
  // when the horizontal bar has gone.
  SetScrollX(scroll_x_);
  Invalidate();
}

TFrameScrollRange TCustomListBox::VerticalRange() {
  TFrameScrollRange r;
  r.Count = Count();
  r.Page = VisibleCount();
  r.Pos = top_index_;
  return r;
}

// Works in pixels, unlike the vertical range, which counts items. One arrow step is the font's
// average character width.
TFrameScrollRange TCustomListBox::HorizontalRange() {
  TFrameScrollRange r;
  r.Count = horizontal_extent_;
  r.Page = std::max(1, ClientWidth());
  r.Pos = scroll_x_;
  TEXTMETRIC tm;
  HDC dc = GetDC(nullptr);
  SelectObject(dc, Font()->Handle());
  GetTextMetrics(dc, &tm);
  ReleaseDC(nullptr, dc);
  r.Line = std::max(1, static_cast<int>(tm.tmAveCharWidth));
  return r;
}

// With an extent of 500 and a client width of 200 the largest offset is 300. Without a horizontal
// bar the offset is forced to 0, so no items stay shifted out of reach.
void TCustomListBox::SetScrollX(int x) {
  x = has_hscroll_bar_ ? std::clamp(x, 0, std::max(0, horizontal_extent_ - ClientWidth())) : 0;
  if (x == scroll_x_) return;
  scroll_x_ = x;
  FrameNeeded() = true;
  Invalidate();
}

// A standard list ignores item_height_, and an owner-drawn one without a set height falls back to
// the font. The font is measured on a screen DC at each call, so this works before the window
// exists and follows font changes.
int TCustomListBox::ItemHeight() {
  if (style_ != lbStandard && item_height_ > 0) return item_height_;
  TEXTMETRIC tm;
  HDC dc = GetDC(nullptr);
  SelectObject(dc, Font()->Handle());
  GetTextMetrics(dc, &tm);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
}

void TCustomListBox::SetItemHeight(int h) {
  if (h <= 0 || h == item_height_) return;
  item_height_ = h;
  // A new row height changes how many items fit, so the scroll bars have to be decided again.
  ItemsChanged();
}

void TCustomListBox::SetStyle(TListBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  ItemsChanged();
}

void TCustomListBox::SetTabWidth(int w) {
  tab_width_ = std::max(0, w);
  tab_stops_.clear();
  if (tab_width_ > 0) tab_stops_.push_back(tab_width_);
  Invalidate();
}

// The list's font must already be selected in dc, as the metrics are read from it. With an average
// width of 6, a stop of 32 becomes 48 pixels and -10 becomes -15.
std::vector<int> TCustomListBox::TabStopPixels(HDC dc) const {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  std::vector<int> out;
  out.reserve(tab_stops_.size());
  // Four dialog units to the average character; a negative stop keeps its sign.
  for (int s : tab_stops_) out.push_back(s * static_cast<int>(tm.tmAveCharWidth) / 4);
  return out;
}

void TCustomListBox::SetSorted(bool v) {
  if (v == sorted_) return;
  sorted_ = v;
  if (v) {
    // The stable sort keeps equal strings in their present order, and whole items move, so data
    // and selected flags travel with their text. Turning sorting off leaves the order as it is.
    std::stable_sort(store_.begin(), store_.end(),
                     [](const TItem& a, const TItem& b) { return rtl::AnsiCompareText(a.text, b.text) < 0; });
    ItemsChanged();
  }
}

void TCustomListBox::SetMultiSelect(bool v) {
  if (v == multi_select_) return;
  multi_select_ = v;
  for (auto& i : store_) i.selected = false;
  Invalidate();
}

bool TCustomListBox::Selected(int i) const {
  if (i < 0 || i >= Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(i) + ")");
  // With a single selection the per-item flags are ignored and item_index_ alone decides.
  return multi_select_ ? store_[i].selected : i == item_index_;
}

void TCustomListBox::SetSelected(int i, bool v) {
  if (i < 0 || i >= Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(i) + ")");
  if (multi_select_) {
    store_[i].selected = v;
    if (v) item_index_ = i;
  } else {
    // Deselecting an item that is not the current one changes nothing: with item 3 selected,
    // SetSelected(5, false) leaves 3.
    item_index_ = v ? i : (item_index_ == i ? -1 : item_index_);
  }
  Invalidate();
}

int TCustomListBox::SelCount() const {
  if (!multi_select_) return -1;
  return static_cast<int>(std::count_if(store_.begin(), store_.end(), [](const TItem& i) { return i.selected; }));
}

// An index out of range counts as -1 and clears the selection. In multi-select mode this replaces
// the whole selection with one item. Clearing leaves caret_ and anchor_ where they were.
void TCustomListBox::SetItemIndex(int i) {
  if (i < -1 || i >= Count()) i = -1;
  if (multi_select_) {
    for (auto& it : store_) it.selected = false;
    if (i >= 0) store_[i].selected = true;
  }
  item_index_ = i;
  if (i >= 0) {
    caret_ = anchor_ = i;
    MakeVisible(i);
  }
  Invalidate();
}

// The limit is the last item, not the last full page, so the last item can stand at the top with
// blank space below it.
void TCustomListBox::SetTopIndex(int i) {
  i = std::clamp(i, 0, std::max(0, Count() - 1));
  if (i == top_index_) return;
  top_index_ = i;
  FrameNeeded() = true;
  Invalidate();
}

int TCustomListBox::VisibleCount() { return std::max(1, ClientHeight() / std::max(1, ItemHeight())); }

// Scrolls no further than needed. With 5 rows visible from 0, asking for index 7 sets the top to
// 3, which shows 3 to 7.
void TCustomListBox::MakeVisible(int index) {
  if (index < top_index_) SetTopIndex(index);
  else if (index >= top_index_ + VisibleCount()) SetTopIndex(index - VisibleCount() + 1);
}

// With rows of 16 and top_index_ 10, Y 40 gives item 12. For a miss, existing chooses -1;
// otherwise a point above gives the top row and one below the items or to the side gives Count().
int TCustomListBox::ItemAtPos(TPoint p, bool existing) {
  int h = std::max(1, ItemHeight());
  if (p.Y < 0) return existing ? -1 : top_index_;
  int i = top_index_ + p.Y / h;
  if (i >= Count() || p.X < 0 || p.X >= ClientWidth()) return existing ? -1 : Count();
  return i;
}

// Rows above top_index_ get negative coordinates. The width spans the full extent while the
// horizontal bar is present, so the highlight also covers the part scrolled into view.
TRect TCustomListBox::ItemRect(int index) {
  int h = ItemHeight();
  int w = has_hscroll_bar_ ? std::max(ClientWidth(), horizontal_extent_) : ClientWidth();
  return Rect(-scroll_x_, (index - top_index_) * h, w - scroll_x_, (index - top_index_ + 1) * h);
}

void TCustomListBox::Clear() { items_->Clear(); }

void TCustomListBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
  // A handler takes over the whole row, background and focus rectangle included; a standard list
  // never calls it.
  if (OnDrawItem && style_ != lbStandard) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  TCanvas* c = Canvas();
  bool sel = state & odSelected;
  c->Brush()->SetColor(sel ? clHighlight : Color());
  c->FillRect(rect);
  c->Font()->Assign(Font());
  if (sel) c->Font()->SetColor(clHighlightText);
  // Set after the highlight colour, so a disabled list shows grey text even on its selected row.
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  c->Brush()->SetStyle(bsClear);
  const std::string& text = store_[index].text;
  if (text.find('\t') != std::string::npos) {
    std::vector<int> stops = TabStopPixels(c->Handle());
    // The tab origin is the text's own start, which already includes the scroll offset, so columns
    // move together with the text.
    TabbedTextOut(c->Handle(), rect.Left + 2, rect.Top, text, static_cast<int>(stops.size()), stops.data(),
                  rect.Left + 2);
  } else {
    c->TextOut(rect.Left + 2, rect.Top, text);
  }
  if (state & odFocused) DrawFocusRect(c->Handle(), rect);
}

void TCustomListBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  int h = ItemHeight();
  for (int i = top_index_; i < Count(); ++i) {
    TRect r = ItemRect(i);
    // Stops at the first row that starts below the client area; a row cut off at the bottom is
    // still drawn, though VisibleCount does not count it.
    if (r.Top >= ClientHeight()) break;
    TOwnerDrawState st = 0;
    if (multi_select_ ? store_[i].selected : i == item_index_) st |= odSelected;
    if (Focused() && i == (multi_select_ ? caret_ : item_index_)) st |= odFocused;
    if (!Enabled()) st |= odDisabled;
    // The DC is saved around each row so that changes made by a draw handler do not reach the next
    // one. The brush style is set back separately, because DrawItem leaves the canvas brush clear.
    int saved = SaveDC(c->Handle());
    OwnerDrawItem(i, r, st);
    RestoreDC(c->Handle(), saved);
    c->Brush()->SetStyle(bsSolid);
    (void)h;
  }
}

void TCustomListBox::SelectByUser(int index, TShiftState shift) {
  if (index < 0 || index >= Count()) return;
  if (multi_select_) {
    // Shift selects from the anchor and leaves the anchor in place: with anchor 2, Shift at 5
    // selects 2 to 5, and Shift at 0 then selects 0 to 2. The other two branches move the anchor
    // to the item.
    if (extended_select_ && (shift & ssShift)) {
      for (auto& it : store_) it.selected = false;
      for (int i = std::min(anchor_, index); i <= std::max(anchor_, index); ++i) store_[i].selected = true;
    } else if (!extended_select_ || (shift & ssCtrl)) {
      store_[index].selected = !store_[index].selected;
      anchor_ = index;
    } else {
      for (auto& it : store_) it.selected = false;
      store_[index].selected = true;
      anchor_ = index;
    }
    caret_ = index;
    item_index_ = index;
  } else {
    item_index_ = index;
    caret_ = anchor_ = index;
  }
  MakeVisible(index);
  Invalidate();
  // Called last, so a Click handler already sees the new selection and scroll position.
  Click();
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    int i = ItemAtPos({x, y}, true);
    int pos = 0;
    // The bars are tried before the items, since ItemAtPos does not check the bottom of the client
    // area and could report a row under the horizontal bar.
    if (has_scroll_bar_ && vbar_.MouseDown(this, {x, y}, VerticalRange(), &pos)) {
      SetTopIndex(pos);
    } else if (has_hscroll_bar_ && hbar_.MouseDown(this, {x, y}, HorizontalRange(), &pos)) {
      SetScrollX(pos);
    } else if (i >= 0 && (shift & ssDouble)) {
      DblClick();
    } else if (i >= 0) {
      SelectByUser(i, shift);
      tracking_ = !multi_select_;
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomListBox::MouseMove(TShiftState shift, int x, int y) {
  int pos = 0;
  if (vbar_.MouseMove(this, {x, y}, VerticalRange(), &pos)) {
    SetTopIndex(pos);
  } else if (hbar_.MouseMove(this, {x, y}, HorizontalRange(), &pos)) {
    SetScrollX(pos);
  } else if (tracking_ && (shift & ssLeft)) {
    // X is fixed at 0 so that drifting sideways does not break the drag. A position below the last
    // item gives Count(), which the clamp turns into the last index.
    int i = std::clamp(ItemAtPos({0, y}, false), 0, Count() - 1);
    if (i != item_index_ && i >= 0) SelectByUser(i, 0);
  } else {
    tracking_ = false;
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomListBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  vbar_.MouseUp();
  hbar_.MouseUp();
  TCustomControl::MouseUp(button, shift, x, y);
}

// Moves three rows per wheel notch: a delta of 240 scrolls up 6, and SetTopIndex stops it at the
// ends.
bool TCustomListBox::DoMouseWheel(TShiftState shift, int delta, TPoint pos) {
  if (TCustomControl::DoMouseWheel(shift, delta, pos)) return true;
  SetTopIndex(top_index_ - delta / WHEEL_DELTA * 3);
  return true;
}

void TCustomListBox::PaintScrollBar() {
  if (!HandleAllocated()) return;
  if (has_scroll_bar_) vbar_.Paint(this, VerticalRange());
  if (has_hscroll_bar_) hbar_.Paint(this, HorizontalRange());
  if (has_scroll_bar_ && has_hscroll_bar_) {
    // The square where the two bars meet.
    HDC dc = GetWindowDC(this);
    TRect c = ClientInWindow();
    TRect corner = Rect(c.Right, c.Bottom, c.Right + GetSystemMetrics(SM_CXVSCROLL), c.Bottom + GetSystemMetrics(SM_CYHSCROLL));
    FillRect(dc, corner, GetSysColorBrush(COLOR_BTNFACE));
    ReleaseDC(this, dc);
  }
}

void TCustomListBox::DefaultHandler(TMessage& m) {
  // Goes through a signed type so that a WParam of -1 arrives as -1.
  auto idx = [&]() { return static_cast<int>(static_cast<std::intptr_t>(m.WParam)); };
  switch (m.Msg) {
    case WM_GETDLGCODE:
      m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_KEYDOWN: {
      int n = Count();
      if (n == 0) return;
      int cur = multi_select_ ? caret_ : std::max(item_index_, 0);
      int target = cur;
      switch (m.WParam) {
        case VK_UP: target = cur - 1; break;
        // With nothing selected cur is already 0, so Down picks item 0 instead of skipping it.
        case VK_DOWN: target = item_index_ < 0 && !multi_select_ ? 0 : cur + 1; break;
        case VK_HOME: target = 0; break;
        case VK_END: target = n - 1; break;
        // Pages overlap by one row: with 10 visible, PageUp from 20 goes to 11.
        case VK_PRIOR: target = cur - VisibleCount() + 1; break;
        case VK_NEXT: target = cur + VisibleCount() - 1; break;
        case VK_SPACE:
          if (multi_select_) SelectByUser(cur, ssCtrl);
          return;
        default: return;
      }
      target = std::clamp(target, 0, n - 1);
      // A single selection that stays put raises no Click. In multi-select mode it must still run,
      // as the same key can collapse a range. Ctrl is masked out because SelectByUser would
      // toggle.
      if (target != item_index_ || multi_select_) SelectByUser(target, KeyDataToShiftState(m.LParam) & ssShift);
      return;
    }
    case WM_CHAR: {
      unsigned char ch = static_cast<unsigned char>(m.WParam);
      if (ch < 32) return;
      int n = Count();
      int start = std::max(item_index_, -1);
      // Starts after the current item and wraps, testing the current one last: with 5 items and
      // index 3 the order is 4, 0, 1, 2, 3.
      for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        if (!store_[i].text.empty() && rtl::AnsiUpperChar(static_cast<unsigned char>(store_[i].text[0])) ==
                                           rtl::AnsiUpperChar(ch)) {
          SelectByUser(i, 0);
          return;
        }
      }
      return;
    }
    case LB_ADDSTRING: m.Result = items_->Add(reinterpret_cast<const char*>(m.LParam)); return;
    case LB_INSERTSTRING: {
      int i = idx() < 0 ? Count() : idx();
      items_->Insert(i, reinterpret_cast<const char*>(m.LParam));
      m.Result = i;
      return;
    }
    case LB_DELETESTRING:
      if (idx() < 0 || idx() >= Count()) {
        m.Result = LB_ERR;
        return;
      }
      items_->Delete(idx());
      m.Result = Count();
      return;
    case LB_RESETCONTENT: Clear(); return;
    case LB_GETCOUNT: m.Result = Count(); return;
    case LB_GETCURSEL: m.Result = item_index_; return;
    case LB_SETCURSEL: SetItemIndex(idx()); m.Result = item_index_; return;
    case LB_GETSEL: m.Result = idx() >= 0 && idx() < Count() ? Selected(idx()) : LB_ERR; return;
    case LB_SETSEL: {
      int i = static_cast<int>(m.LParam);
      if (i == -1)
        for (int k = 0; k < Count(); ++k) SetSelected(k, m.WParam != 0);
      else if (i >= 0 && i < Count())
        SetSelected(i, m.WParam != 0);
      return;
    }
    case LB_GETSELCOUNT: m.Result = SelCount(); return;
    case LB_GETTEXTLEN: m.Result = idx() >= 0 && idx() < Count() ? static_cast<LRESULT>(store_[idx()].text.size()) : LB_ERR; return;
    // LParam must point to a std::string, which is assigned, not to a character buffer.
    case LB_GETTEXT:
      if (idx() < 0 || idx() >= Count()) {
        m.Result = LB_ERR;
        return;
      }
      *reinterpret_cast<std::string*>(m.LParam) = store_[idx()].text;
      m.Result = static_cast<LRESULT>(store_[idx()].text.size());
      return;
    case LB_GETITEMDATA: m.Result = idx() >= 0 && idx() < Count() ? reinterpret_cast<LRESULT>(store_[idx()].data) : LB_ERR; return;
    case LB_SETITEMDATA:
      if (idx() >= 0 && idx() < Count()) store_[idx()].data = reinterpret_cast<void*>(m.LParam);
      return;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
      std::string s = reinterpret_cast<const char*>(m.LParam);
      int n = Count();
      m.Result = LB_ERR;
      // The search begins after the given index and wraps, so -1 starts at item 0. An empty list
      // never enters the loop, which also avoids the modulo by zero.
      for (int k = 1; k <= n; ++k) {
        int i = (idx() + k + n) % n;
        const std::string& t = store_[i].text;
        bool hit = m.Msg == LB_FINDSTRINGEXACT ? rtl::SameText(t, s)
                                                : t.size() >= s.size() && rtl::SameText(t.substr(0, s.size()), s);
        if (hit) {
          m.Result = i;
          if (m.Msg == LB_SELECTSTRING) SetItemIndex(i);
          return;
        }
      }
      return;
    }
    case LB_GETTOPINDEX: m.Result = top_index_; return;
    case LB_SETTOPINDEX: SetTopIndex(idx()); return;
    case LB_GETITEMHEIGHT: m.Result = ItemHeight(); return;
    case LB_SETITEMHEIGHT: SetItemHeight(static_cast<int>(m.LParam)); return;
    case LB_GETITEMRECT:
      if (idx() < 0 || idx() >= Count()) {
        m.Result = LB_ERR;
        return;
      }
      *reinterpret_cast<TRect*>(m.LParam) = ItemRect(idx());
      m.Result = 1;
      return;
    case LB_ITEMFROMPOINT: {
      int i = ItemAtPos({GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)}, false);
      // The low word is the nearest item and the high word tells whether the point missed: below a
      // list of 5 this gives 4 and 1.
      m.Result = MAKELPARAM(std::min(i, std::max(0, Count() - 1)), i >= Count() ? 1 : 0);
      return;
    }
    case LB_SETCARETINDEX: caret_ = std::clamp(idx(), 0, std::max(0, Count() - 1)); Invalidate(); return;
    case LB_GETCARETINDEX: m.Result = multi_select_ ? caret_ : item_index_; return;
    case LB_SETTABSTOPS: {
      const int n = static_cast<int>(m.WParam);
      const int* stops = reinterpret_cast<const int*>(m.LParam);
      tab_stops_.assign(stops && n > 0 ? stops : nullptr, stops && n > 0 ? stops + n : nullptr);
      // TabWidth can express only a single stop, so it reads 0 for none or several.
      tab_width_ = tab_stops_.size() == 1 ? tab_stops_[0] : 0;
      Invalidate();
      m.Result = 1;
      return;
    }
    case LB_SETHORIZONTALEXTENT:
      horizontal_extent_ = std::max(0, idx());
      UpdateScrollBar();
      // UpdateScrollBar returns early when the bars stay the same, so the offset is clamped here.
      // Shrinking the extent from 500 to 300 with a client width of 200 moves an offset of 250 to
      // 100.
      SetScrollX(scroll_x_);
      return;
    case LB_GETHORIZONTALEXTENT: m.Result = horizontal_extent_; return;
    default: TCustomControl::DefaultHandler(m);
  }
}

void TCustomListBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_NCPAINT:
      // The base class draws the frame first, and the bars go on top of it.
      TCustomControl::Dispatch(m);
      PaintScrollBar();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_FONTCHANGED:
    case CM_ENABLEDCHANGED:
      Invalidate();
      break;
    case WM_SIZE:
      TCustomControl::Dispatch(m);
      // Skipped during creation, as CreateWnd updates the bars itself after reading the style.
      if (!(ControlState() & csCreating)) UpdateScrollBar();
      return;
    default:
      break;
  }
  TCustomControl::Dispatch(m);
}

}  // namespace gui
