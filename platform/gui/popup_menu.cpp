/*
 * Keeps the tree of menu items and runs a context menu as a modal loop. Popup builds a TMenuWindow
 * from the root's visible items, gives it the mouse capture and the keyboard hook, and pumps
 * messages until the window reports done. Mouse and keys both end in Choose, which only records
 * the item; its Click runs after the window has been hidden and capture and hook are given back.
 */
#include "platform/gui/popup_menu.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/button.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"

namespace gui {

// Children are detached, not deleted, so they do not keep a pointer to a dead parent.
TMenuItem::~TMenuItem() {
  if (parent_) parent_->Remove(this);
  for (TMenuItem* i : items_) i->parent_ = nullptr;
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  // An item sits in one menu at a time; it has to be removed from its old parent first. Null is
  // refused with the same exception.
  if (!item || item->parent_) throw EInvalidOperation("Menu item already has a parent");
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  if (item) item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  // Works on a copy because Remove changes items_ during the walk. Items with an owner are only
  // detached, as deleting them is the owner's job.
  std::vector<TMenuItem*> items = items_;
  for (TMenuItem* i : items) {
    Remove(i);
    if (!i->Owner()) delete i;
  }
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

namespace {

constexpr int kItemHeight = 18;
constexpr int kLineHeight = 8;

class TMenuWindow : public TCustomControl {
 public:
  // Takes the visible items once and sizes the window to them. The pointers are borrowed, so the
  // items must stay alive while the menu is up.
  explicit TMenuWindow(TMenuItem* root) : TCustomControl(nullptr) {
    SetVisible(false);
    SetParentColor(false);
    SetColor(clMenu);
    SetParentFont(false);
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Visible()) items_.push_back(root->Items(i));
    TBitmap probe(1, 1);
    probe.Canvas()->Font()->Assign(Font());
    // The height starts with a 2-pixel border above and below: three items and one separator give
    // 4 + 3 * 18 + 8 = 66.
    int w = 60, h = 4;
    for (TMenuItem* it : items_) {
      TRect r = Rect(0, 0, 1000, 0);
      DrawText(probe.Canvas()->Handle(), it->Caption(), &r, DT_CALCRECT | DT_SINGLELINE);
      w = std::max(w, r.Width() + 18 + 24);
      h += it->IsLine() ? kLineHeight : kItemHeight;
    }
    StoreBounds(0, 0, w, h);
  }
  TMenuItem* chosen = nullptr;
  bool done = false;
  int hot = -1;

  // Walks the same row heights as Paint, so the two must change together. Y 2 to 19 is the first
  // item; separators and the border give -1.
  int ItemAt(TPoint p) const {
    if (p.X < 0 || p.X >= Width()) return -1;
    int y = 2;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      int h = items_[i]->IsLine() ? kLineHeight : kItemHeight;
      if (p.Y >= y && p.Y < y + h) return items_[i]->IsLine() ? -1 : i;
      y += h;
    }
    return -1;
  }
  void Move(int dir) {
    int n = static_cast<int>(items_.size());
    for (int k = 1; k <= n; ++k) {
      // Wraps round in both directions. With nothing hot, Down starts at the first item and Up at
      // the last: for n = 5, (0 - 1 + 10) % 5 = 4. If no item can be used, hot stays as it is.
      int i = ((hot < 0 ? (dir > 0 ? -1 : 0) : hot) + dir * k + 2 * n) % n;
      if (!items_[i]->IsLine() && items_[i]->Enabled()) {
        SetHot(i);
        return;
      }
    }
  }
  void SetHot(int i) {
    if (i == hot) return;
    hot = i;
    Invalidate();
  }
  void Choose(int i) {
    // A negative index or a disabled item leaves the menu open.
    if (i < 0 || !items_[i]->Enabled()) return;
    chosen = items_[i];
    done = true;
  }
  bool Accelerator(char ch) {
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
      if (items_[i]->Enabled() && IsAccel(ch, items_[i]->Caption())) {
        Choose(i);
        return true;
      }
    return false;
  }
  void Dispatch(TMessage& m) override {
    switch (m.Msg) {
      case WM_MOUSEMOVE: {
        int i = ItemAt(ScreenToClient(TWindowManager::Instance().CursorPos()));
        if (i >= 0 && items_[i]->Enabled()) SetHot(i);
        return;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN: {
        TPoint screen = TWindowManager::Instance().CursorPos();
        // A press outside closes the menu with nothing chosen; a press inside waits for the
        // release.
        if (!PtInRect(BoundsRect(), screen)) done = true;
        return;
      }
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: {
        TPoint screen = TWindowManager::Instance().CursorPos();
        if (PtInRect(BoundsRect(), screen)) Choose(ItemAt(ScreenToClient(screen)));
        return;
      }
      case WM_CANCELMODE:
        done = true;
        return;
      default:
        TCustomControl::Dispatch(m);
    }
  }

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    p.Style = WS_POPUP;
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  }
  void Paint() override {
    TCanvas* c = Canvas();
    HDC dc = c->Handle();
    TRect r = ClientRect();
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    c->Brush()->SetColor(clMenu);
    c->FillRect(r);
    int y = 2;
    c->Font()->Assign(Font());
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      TMenuItem* it = items_[i];
      if (it->IsLine()) {
        TRect line = Rect(3, y + 3, Width() - 3, y + 5);
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        y += kLineHeight;
        continue;
      }
      TRect row = Rect(2, y, Width() - 2, y + kItemHeight);
      bool hot_row = i == hot;
      if (hot_row) {
        c->Brush()->SetColor(clHighlight);
        c->FillRect(row);
      }
      c->Brush()->SetStyle(bsClear);
      TRect text = Rect(row.Left + 18, row.Top, row.Right - 8, row.Bottom);
      c->Font()->SetStyle(it->Default() ? static_cast<TFontStyles>(fsBold) : 0u);
      if (!it->Enabled()) {
        // Greyed text is drawn twice, a light copy one pixel down and right under the grey one. On
        // the highlight bar the light copy is left out.
        if (!hot_row) {
          OffsetRect(text, 1, 1);
          c->Font()->SetColor(clBtnHighlight);
          DrawText(dc, it->Caption(), &text, DT_SINGLELINE | DT_VCENTER);
          OffsetRect(text, -1, -1);
        }
        c->Font()->SetColor(clGrayText);
      } else {
        c->Font()->SetColor(hot_row ? clHighlightText : clMenuText);
      }
      DrawText(dc, it->Caption(), &text, DT_SINGLELINE | DT_VCENTER);
      if (it->Checked()) {
        COLORREF mark = ColorToRGB(hot_row ? clHighlightText : clMenuText);
        // Top of each 3-pixel column of the tick: down for three columns, then up for four.
        static const int kTick[7] = {2, 3, 4, 3, 2, 1, 0};
        for (int k = 0; k < 7; ++k)
          for (int t = 0; t < 3; ++t) SetPixel(dc, row.Left + 5 + k, row.Top + 5 + kTick[k] + t, mark);
      }
      c->Brush()->SetStyle(bsSolid);
      y += kItemHeight;
    }
  }

 private:
  std::vector<TMenuItem*> items_;
};

}  // namespace

TPopupMenu::TPopupMenu(rtl::TComponent* owner) : rtl::TComponent(owner) {}

TPopupMenu::~TPopupMenu() { root_.Clear(); }

void TPopupMenu::Popup(int x, int y) {
  TApplication* app = Application();
  // A second call while the menu is up does nothing.
  if (!app || window_) return;
  // Runs before the window is built, so the handler can still change the items that will show.
  if (OnPopup) OnPopup(this);
  TMenuWindow win(&root_);
  window_ = &win;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Near the right or bottom edge the menu opens to the other side of the point: x = 700 with
  // width 150 on an 800-pixel screen becomes 550.
  if (x + win.Width() > sw) x = std::max(0, x - win.Width());
  if (y + win.Height() > sh) y = std::max(0, y - win.Height());
  win.SetBounds(x, y, win.Width(), win.Height());
  win.SetVisible(true);
  SetCapture(&win);
  // The keyboard belongs to the menu while it is up.
  auto saved_hook = app->KeyboardHook;
  // Holds win by reference, so the old hook must be back before this function returns or throws.
  app->KeyboardHook = [&](unsigned vk, bool down, char ch) {
    if (!down) return true;
    switch (vk) {
      case VK_UP: win.Move(-1); break;
      case VK_DOWN: win.Move(1); break;
      case VK_RETURN: win.Choose(win.hot); break;
      case VK_ESCAPE: win.done = true; break;
      default:
        // Without a character, letter and digit keys still work, as their key codes equal the
        // ASCII capitals and digits.
        if (ch || (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) win.Accelerator(ch ? ch : static_cast<char>(vk));
    }
    return true;
  };
  try {
    while (!win.done && !app->Terminated()) app->HandleMessage();
  } catch (...) {
    app->KeyboardHook = saved_hook;
    // Releases only its own capture; another window may have taken it meanwhile.
    if (GetCapture() == &win) ReleaseCapture();
    window_ = nullptr;
    throw;
  }
  app->KeyboardHook = saved_hook;
  if (GetCapture() == &win) ReleaseCapture();
  win.SetVisible(false);
  window_ = nullptr;
  // Comes last, with window_ already null, so the handler can open this menu again.
  if (win.chosen) win.chosen->Click();
}

}  // namespace gui
