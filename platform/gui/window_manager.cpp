/*
 * Keeps the window state shared by the whole process (top-level list, pixel surfaces, focus,
 * capture, key states) and builds the free window functions on it. Painting is deferred:
 * InvalidateRect and InvalidateRgn add to a window's update region, PaintAll later sends
 * WM_NCPAINT and WM_PAINT through PaintWindowNow, BeginPaint turns the region into a clipped DC,
 * and Present hands the finished surface to the back end. Update regions are in client coordinates
 * while visible regions are in surface coordinates, so the two must be brought together before
 * they are combined. A top-level window has to be registered before there is a surface to draw on.
 */
#include "platform/gui/window_manager.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/backend.h"

namespace gui {

TWindowManager& TWindowManager::Instance() {
  // Created on first use and kept until the process ends, so focus, key toggles and the back end
  // pointer can carry over from one TApplication to the next.
  static TWindowManager manager;
  return manager;
}

void TWindowManager::RegisterTopLevel(TWinControl* w) {
  if (std::find(tops_.begin(), tops_.end(), w) != tops_.end()) return;
  tops_.push_back(w);
  // A window of zero width or height still gets a 1 by 1 surface. The buffer is held by pointer,
  // so a DC that refers to it is not disturbed when surfaces_ grows.
  surfaces_.emplace_back(w, std::make_unique<TPixelBuffer>(std::max(1, w->Width()), std::max(1, w->Height()), 4));
  if (backend_) backend_->WindowCreated(w);
}

void TWindowManager::UnregisterTopLevel(TWinControl* w) {
  if (std::find(tops_.begin(), tops_.end(), w) == tops_.end()) return;
  // The back end is told first, while the window is still listed and its surface can still be
  // looked up.
  if (backend_) backend_->WindowDestroyed(w);
  tops_.erase(std::remove(tops_.begin(), tops_.end(), w), tops_.end());
  dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), w), dirty_.end());
  surfaces_.erase(std::remove_if(surfaces_.begin(), surfaces_.end(), [&](auto& s) { return s.first == w; }),
                  surfaces_.end());
}

// The end of tops_ is the top of the stack, so raising a window means moving it there. A window
// that is not registered is left alone.
void TWindowManager::BringToTop(TWinControl* w) {
  auto it = std::find(tops_.begin(), tops_.end(), w);
  if (it == tops_.end()) return;
  tops_.erase(it);
  tops_.push_back(w);
}

TPixelBuffer* TWindowManager::Surface(TWinControl* top) {
  for (auto& s : surfaces_)
    if (s.first == top) return s.second.get();
  return nullptr;
}

void TWindowManager::ResizeSurface(TWinControl* top) {
  TPixelBuffer* s = Surface(top);
  if (!s) return;
  int w = std::max(1, top->Width()), h = std::max(1, top->Height());
  if (s->Width() != w || s->Height() != h) s->Resize(w, h, 4);
}

void TWindowManager::WindowDestroyed(TWinControl* w) {
  // Focus and capture are dropped silently: no WM_KILLFOCUS or WM_CAPTURECHANGED goes to a window
  // that is being destroyed.
  if (focus_ == w) focus_ = nullptr;
  if (capture_ == w) {
    capture_ = nullptr;
    capture_control_ = nullptr;
  }
  // The capturing control may be a graphic child without a window of its own, so the parent is
  // compared as well.
  if (capture_control_ && (capture_control_ == w || capture_control_->Parent() == w)) capture_control_ = nullptr;
  if (TApplication* app = Application()) app->ForgetWindow(w);
}

TWinControl* TWindowManager::TopLevelOf(TWinControl* w) {
  while (w && w->Parent()) w = w->Parent();
  return w;
}

// Left and Top count from the parent's client area, so this and ClientOriginOnSurface call each
// other up to the top-level window, which sits at 0, 0. With a form whose client area starts at 4,
// 23, a child at 10, 10 has its window origin at 14, 33; a 2 pixel border puts its client origin
// at 16, 35.
TPoint TWindowManager::WindowOrigin(TWinControl* w) {
  if (!w->Parent()) return {0, 0};
  TPoint p = ClientOriginOnSurface(w->Parent());
  return {p.X + w->Left(), p.Y + w->Top()};
}

TPoint TWindowManager::ClientOriginOnSurface(TWinControl* w) {
  TPoint p = WindowOrigin(w);
  TRect c = w->ClientInWindow();
  return {p.X + c.Left, p.Y + c.Top};
}

namespace {
TRect WindowRectOnSurface(TWinControl* w) {
  TPoint o = TWindowManager::WindowOrigin(w);
  return Bounds(o.X, o.Y, w->Width(), w->Height());
}
TRect ClientRectOnSurface(TWinControl* w) {
  TPoint o = TWindowManager::ClientOriginOnSurface(w);
  TRect c = w->ClientInWindow();
  return Bounds(o.X, o.Y, c.Width(), c.Height());
}
}  // namespace

// Gives the result in surface coordinates. A window without a handle or not showing yields an
// empty region, so a DC clipped to it draws nothing.
TRegion TWindowManager::VisibleRegion(TWinControl* w, bool client_only) {
  if (!w->HandleAllocated() || !w->Showing()) return TRegion();
  TRegion rgn(client_only ? ClientRectOnSurface(w) : WindowRectOnSurface(w));
  TRegion tmp;
  // Climbs to the top-level window and at each level clips to the parent's client area, then cuts
  // out the siblings covering a. Siblings of ancestors count too, because they can hide w by
  // covering its parent.
  for (TWinControl* a = w; a->Parent(); a = a->Parent()) {
    TWinControl* p = a->Parent();
    tmp.SetRect(ClientRectOnSurface(p));
    rgn.Combine(rgn, tmp, RGN_AND);
    // Siblings above a.
    bool above = false;
    for (int i = 0; i < p->ControlCount(); ++i) {
      TControl* c = p->Controls(i);
      if (!c->IsWindowed()) continue;
      // Later windowed controls lie on top, so only those met after a in the list are subtracted.
      if (c == a) {
        above = true;
        continue;
      }
      auto* s = static_cast<TWinControl*>(c);
      if (above && s->Showing() && s->HandleAllocated()) {
        tmp.SetRect(WindowRectOnSurface(s));
        rgn.Combine(rgn, tmp, RGN_DIFF);
      }
    }
  }
  // Cutting out the child windows keeps a parent's painting from overwriting them. Graphic
  // controls stay in the region because they are painted in w itself.
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* c = w->Controls(i);
    if (!c->IsWindowed()) continue;
    auto* s = static_cast<TWinControl*>(c);
    if (s->Showing() && s->HandleAllocated()) {
      tmp.SetRect(WindowRectOnSurface(s));
      rgn.Combine(rgn, tmp, RGN_DIFF);
    }
  }
  return rgn;
}

void TWindowManager::MarkDirty(TWinControl* top) {
  if (std::find(dirty_.begin(), dirty_.end(), top) == dirty_.end()) dirty_.push_back(top);
}

namespace {
bool TreePending(TWinControl* w) {
  // A hidden window ends the search for its whole subtree: its children may hold update regions,
  // but they do not count as pending until it shows.
  if (!w->HandleAllocated() || !w->Showing()) return false;
  if (w->FrameNeeded() || (w->UpdateRegion() && !w->UpdateRegion()->IsEmpty())) return true;
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* c = w->Controls(i);
    if (c->IsWindowed() && TreePending(static_cast<TWinControl*>(c))) return true;
  }
  return false;
}
}  // namespace

bool TWindowManager::PaintPending() const {
  for (TWinControl* t : tops_)
    if (TreePending(t)) return true;
  // A surface may have been drawn on without an update region, as through GetScreenDC, and still
  // needs presenting.
  return !dirty_.empty();
}

void TWindowManager::PaintWindowNow(TWinControl* w, bool children) {
  if (!w->HandleAllocated() || !w->Showing()) return;
  if (w->FrameNeeded()) {
    // Cleared before the message is sent, so a frame request made while WM_NCPAINT is handled
    // stays pending.
    w->FrameNeeded() = false;
    w->Perform(WM_NCPAINT, 1, 0);
  }
  if (w->UpdateRegion() && !w->UpdateRegion()->IsEmpty()) {
    // Without the reset that follows, a handler that calls neither BeginPaint nor ValidateRect
    // would leave the window pending, and PaintPending would stay true.
    w->Perform(WM_PAINT, 0, 0);
    // A window that did not validate itself is validated now.
    w->UpdateRegion().reset();
    w->EraseNeeded() = false;
  }
  MarkDirty(TopLevelOf(w));
  if (!children) return;
  // The windowed children are collected first, so handlers that insert or reorder controls do not
  // upset the index loop. Parents are painted before their children.
  std::vector<TWinControl*> kids;
  for (int i = 0; i < w->ControlCount(); ++i)
    if (w->Controls(i)->IsWindowed()) kids.push_back(static_cast<TWinControl*>(w->Controls(i)));
  for (TWinControl* k : kids) PaintWindowNow(k, true);
}

void TWindowManager::PaintTree(TWinControl* w) { PaintWindowNow(w, true); }

void TWindowManager::PaintAll() {
  // Paint handlers may open or close top-level windows, so the loop walks a copy and checks that
  // each window is still registered before touching it.
  std::vector<TWinControl*> tops = tops_;
  for (TWinControl* t : tops)
    if (std::find(tops_.begin(), tops_.end(), t) != tops_.end() && TreePending(t)) PaintTree(t);
  std::vector<TWinControl*> dirty;
  // Swapping empties dirty_ before presenting, so a window marked during Present is kept for the
  // next pass.
  dirty.swap(dirty_);
  for (TWinControl* t : dirty)
    if (std::find(tops_.begin(), tops_.end(), t) != tops_.end()) Present(t);
}

void TWindowManager::Present(TWinControl* top) {
  if (!backend_ || !top->Showing()) return;
  TPixelBuffer* s = Surface(top);
  if (s) backend_->Present(top, *s, Rect(0, 0, s->Width(), s->Height()));
}

void TWindowManager::SetFocusWindow(HWND w) {
  if (w == focus_) return;
  HWND old = focus_;
  // Changed before any message goes out, so a WM_KILLFOCUS handler that asks for the focus already
  // sees the new window.
  focus_ = w;
  if (old) old->Perform(WM_KILLFOCUS, reinterpret_cast<WPARAM>(w), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere. That nested call has then sent
  // its own messages, and w must not be told it has the focus.
  if (w && focus_ == w) w->Perform(WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

void TWindowManager::SetCaptureWindow(HWND w) {
  if (w == capture_) return;
  HWND old = capture_;
  capture_ = w;
  if (old) old->Perform(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(w));
}

void TWindowManager::SetKeyDown(unsigned vk, bool down) {
  short& s = key_state_[vk & 0xFF];
  if (down) {
    // Auto-repeat sends further presses while the down bit is set, and these must not toggle. From
    // 0, a press gives 0x8001, a repeat leaves it, and release gives 1; the next press gives
    // 0x8000 and its release 0.
    if (!(s & static_cast<short>(0x8000))) s ^= 1;  // toggles on each press
    s = static_cast<short>(s | 0x8000);
  } else {
    s = static_cast<short>(s & 1);
  }
}

// ---- window functions ----

HDC GetDC(HWND w) {
  TWindowManager& wm = TWindowManager::Instance();
  if (!w) {
    // Without a window there is nothing to show, so callers get a DC on a shared one-pixel buffer.
    static TPixelBuffer screen(1, 1, 4);
    return new TDC(&screen);
  }
  w->HandleNeeded();
  TWinControl* top = wm.TopLevelOf(w);
  // The caller owns the DC and must pass it to ReleaseDC, which deletes it. The origin is the
  // client corner on the surface, and the clip leaves out whatever covers the window.
  return new TDC(wm.Surface(top), wm.ClientOriginOnSurface(w), wm.VisibleRegion(w, true));
}

HDC GetWindowDC(HWND w) {
  if (!w) return GetDC(nullptr);
  TWindowManager& wm = TWindowManager::Instance();
  w->HandleNeeded();
  TWinControl* top = wm.TopLevelOf(w);
  return new TDC(wm.Surface(top), wm.WindowOrigin(w), wm.VisibleRegion(w, false));
}

HDC GetScreenDC(HWND w) {
  if (!w) return GetDC(nullptr);
  TWindowManager& wm = TWindowManager::Instance();
  w->HandleNeeded();
  TWinControl* top = wm.TopLevelOf(w);
  const TPoint on_surface = wm.ClientOriginOnSurface(top);
  const TPoint on_screen = top->ClientToScreen({0, 0});
  // Drawing through this DC leaves no update region behind, so the surface is marked here to get
  // it presented by the next paint pass.
  wm.MarkDirty(top);
  // The origin turns screen points into surface points. With the client area at 4, 23 on the
  // surface and 100, 80 on the screen it is -96, -57, so screen point 110, 90 lands on 14, 33.
  return new TDC(wm.Surface(top), {on_surface.X - on_screen.X, on_surface.Y - on_screen.Y});
}

int ReleaseDC(HWND, HDC dc) {
  delete dc;
  return 1;
}

HDC BeginPaint(HWND w, PAINTSTRUCT* ps) {
  TWindowManager& wm = TWindowManager::Instance();
  TWinControl* top = wm.TopLevelOf(w);
  TRegion vis = wm.VisibleRegion(w, true);
  TPoint org = wm.ClientOriginOnSurface(w);
  TRect box{};
  if (w->UpdateRegion()) {
    TRegion upd = *w->UpdateRegion();
    box = upd.Box();
    // The update region is in client coordinates and the visible one in surface coordinates. With
    // the client origin at 16, 35, an update box of 0, 0, 20, 20 becomes 16, 35, 36, 55 before the
    // two are intersected; rcPaint keeps the client values.
    upd.Offset(org.X, org.Y);
    vis.Combine(vis, upd, RGN_AND);
  } else {
    // Nothing was invalidated, so the clip is empty and drawing has no effect.
    vis.SetEmpty();
  }
  HDC dc = new TDC(wm.Surface(top), org, vis);
  // The flag is read before it is cleared, and both it and the region are reset before
  // WM_ERASEBKGND is sent.
  bool erase = w->EraseNeeded();
  w->UpdateRegion().reset();
  w->EraseNeeded() = false;
  PAINTSTRUCT local;
  if (!ps) ps = &local;
  ps->hdc = dc;
  ps->rcPaint = box;
  ps->fErase = false;
  // A zero result means the handler did not erase, and fErase passes that job on to the painter.
  if (erase) ps->fErase = w->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  wm.MarkDirty(top);
  return dc;
}

bool EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps) delete ps->hdc;
  return true;
}

bool InvalidateRect(HWND w, const TRect* rect, bool erase) {
  if (!w || !w->HandleAllocated()) return false;
  TRect client = w->ClientRect();
  TRect r = rect ? *rect : client;
  // A rectangle wholly outside the client area succeeds without adding anything.
  if (!IntersectRect(r, r, client)) return true;
  auto& upd = w->UpdateRegion();
  // Only for a simple region does the box equal the region; a complex one may have holes inside
  // its box. With 0, 0, 100, 50 already due, adding 10, 10, 40, 40 changes at most the erase flag.
  if (upd && upd->Kind() == SIMPLEREGION) {
    // Already due for repainting: nothing to add.
    const TRect box = upd->Box();
    if (r.Left >= box.Left && r.Top >= box.Top && r.Right <= box.Right && r.Bottom <= box.Bottom) {
      if (erase) w->EraseNeeded() = true;
      return true;
    }
  }
  TRegion add(r);
  if (upd)
    upd->Combine(*upd, add, RGN_OR);
  else
    upd = add;
  if (erase) w->EraseNeeded() = true;
  if (TApplication* app = Application()) app->WakeUp();
  return true;
}

bool InvalidateRgn(HWND w, HRGN rgn, bool erase) {
  if (!w || !w->HandleAllocated()) return false;
  if (!rgn) return InvalidateRect(w, nullptr, erase);
  TRegion add = *rgn;
  add.Intersect(w->ClientRect());
  auto& upd = w->UpdateRegion();
  if (upd)
    upd->Combine(*upd, add, RGN_OR);
  else
    upd = add;
  if (erase) w->EraseNeeded() = true;
  return true;
}

bool ValidateRect(HWND w, const TRect* rect) {
  if (!w) return false;
  auto& upd = w->UpdateRegion();
  if (!upd) return true;
  // A null rectangle validates the whole window. Excluding a rectangle can leave an empty region,
  // which the paint pass treats as nothing to paint.
  if (!rect)
    upd.reset();
  else
    upd->Exclude(*rect);
  return true;
}

bool UpdateWindow(HWND w) {
  if (!w || !w->HandleAllocated()) return false;
  TWindowManager& wm = TWindowManager::Instance();
  // Paints this window alone and presents at once, without waiting for the message queue to run
  // empty.
  wm.PaintWindowNow(w, false);
  wm.Present(wm.TopLevelOf(w));
  return true;
}

bool RedrawWindow(HWND w, const TRect* rect, HRGN rgn, unsigned flags) {
  if (!w || !w->HandleAllocated()) return false;
  if (flags & RDW_INVALIDATE) {
    if (rgn)
      InvalidateRgn(w, rgn, flags & RDW_ERASE);
    else
      InvalidateRect(w, rect, flags & RDW_ERASE);
    if (flags & RDW_FRAME) w->FrameNeeded() = true;
  }
  if (flags & RDW_VALIDATE) {
    ValidateRect(w, rect);
    if (flags & RDW_NOFRAME) w->FrameNeeded() = false;
  }
  if ((flags & RDW_ALLCHILDREN) && !(flags & RDW_NOCHILDREN)) {
    // Children are invalidated or validated whole, since rect and rgn are in the parent's
    // coordinates. RDW_UPDATENOW is removed on the way down, so the outer call paints the tree
    // after every child has been marked.
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      if (c->IsWindowed())
        RedrawWindow(static_cast<TWinControl*>(c), nullptr, nullptr, flags & ~RDW_UPDATENOW);
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    TWindowManager& wm = TWindowManager::Instance();
    wm.PaintWindowNow(w, (flags & RDW_ALLCHILDREN) != 0);
    wm.Present(wm.TopLevelOf(w));
  }
  return true;
}

LRESULT SendMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return w ? w->Perform(msg, wp, lp) : 0; }

bool PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  TApplication* app = Application();
  if (!app) return false;
  app->Post(w, msg, wp, lp);
  return true;
}

HWND SetFocus(HWND w) {
  TWindowManager& wm = TWindowManager::Instance();
  HWND old = wm.Focus();
  // The window is created before the focus moves, so WM_SETFOCUS finds an existing handle.
  if (w) w->HandleNeeded();
  wm.SetFocusWindow(w);
  return old;
}

HWND GetFocus() { return TWindowManager::Instance().Focus(); }

bool MessageBeep(unsigned) {
  if (TBackend* b = TWindowManager::Instance().Backend()) b->Beep();
  return true;
}

bool GetCaretPos(TPoint* p) {
  HWND w = GetFocus();
  return w && p && w->CaretPosition(p);
}

HWND SetCapture(HWND w) {
  TWindowManager& wm = TWindowManager::Instance();
  HWND old = wm.Capture();
  wm.SetCaptureWindow(w);
  return old;
}

bool ReleaseCapture() {
  TWindowManager::Instance().SetCaptureWindow(nullptr);
  return true;
}

HWND GetCapture() { return TWindowManager::Instance().Capture(); }
HWND GetParent(HWND w) { return w ? w->Parent() : nullptr; }
bool IsWindowVisible(HWND w) { return w && w->HandleAllocated() && w->Showing(); }
bool IsWindowEnabled(HWND w) { return w && w->Enabled(); }
bool EnableWindow(HWND w, bool enable) {
  if (!w) return false;
  // The result is the earlier disabled state, not success: true means the window was disabled
  // before the call.
  bool was_disabled = !w->Enabled();
  w->SetEnabled(enable);
  return was_disabled;
}
bool IsChild(HWND parent, HWND w) { return parent && w && w != parent && parent->ContainsControl(w); }

bool GetClientRect(HWND w, TRect* r) {
  if (!w || !r) return false;
  *r = w->ClientRect();
  return true;
}

bool GetWindowRect(HWND w, TRect* r) {
  if (!w || !r) return false;
  // A child's position is relative to its parent's client area and needs converting; a top-level
  // window's is already in screen coordinates.
  TPoint o = w->Parent() ? w->Parent()->ClientToScreen({w->Left(), w->Top()}) : TPoint{w->Left(), w->Top()};
  *r = Bounds(o.X, o.Y, w->Width(), w->Height());
  return true;
}

bool ClientToScreen(HWND w, TPoint* p) {
  if (!w || !p) return false;
  *p = w->ClientToScreen(*p);
  return true;
}

bool ScreenToClient(HWND w, TPoint* p) {
  if (!w || !p) return false;
  *p = w->ScreenToClient(*p);
  return true;
}

int MapWindowPoints(HWND from, HWND to, TPoint* points, int count) {
  TPoint a = from ? from->ClientOrigin() : TPoint{};
  TPoint b = to ? to->ClientOrigin() : TPoint{};
  for (int i = 0; i < count; ++i) {
    points[i].X += a.X - b.X;
    points[i].Y += a.Y - b.Y;
  }
  // Returns the shift applied, x in the low word and y in the high word. A null window stands for
  // the screen, with origin 0, 0.
  return MAKELPARAM(a.X - b.X, a.Y - b.Y);
}

short GetKeyState(int vk) { return TWindowManager::Instance().KeyState(static_cast<unsigned>(vk)); }
short GetAsyncKeyState(int vk) {
  // Drops the toggle bit, so the result is nonzero only while the key is down.
  return static_cast<short>(TWindowManager::Instance().KeyState(static_cast<unsigned>(vk)) & 0x8000);
}

bool GetCursorPos(TPoint* p) {
  if (!p) return false;
  *p = TWindowManager::Instance().CursorPos();
  return true;
}

unsigned GetDoubleClickTime() { return 500; }

// Only the screen size varies; the other metrics are fixed, and an unknown index gives 0.
int GetSystemMetrics(int index) {
  TSize s = TWindowManager::Instance().ScreenSize();
  switch (index) {
    case SM_CXSCREEN: return s.cx;
    case SM_CYSCREEN: return s.cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_SWAPBUTTON: return 0;
    default: return 0;
  }
}

bool SystemParametersInfo(unsigned action, unsigned, void* value, unsigned) {
  // The wheel setting is the one query answered; value must point to an unsigned, which receives 3
  // lines per notch.
  if (action == SPI_GETWHEELSCROLLLINES && value) {
    *static_cast<unsigned*>(value) = 3;
    return true;
  }
  return false;
}

bool SetWindowPos(HWND w, HWND insert_after, int x, int y, int cx, int cy, unsigned flags) {
  if (!w) return false;
  int l = (flags & SWP_NOMOVE) ? w->Left() : x, t = (flags & SWP_NOMOVE) ? w->Top() : y;
  int ww = (flags & SWP_NOSIZE) ? w->Width() : cx, hh = (flags & SWP_NOSIZE) ? w->Height() : cy;
  // Bounds are applied first, so the frame is recalculated for the new size and a window being
  // shown appears in its final place.
  w->SetBounds(l, t, ww, hh);
  // Only a null insert_after changes the stacking order here, by raising the window.
  if (!(flags & SWP_NOZORDER) && insert_after == nullptr) w->BringToFront();
  if (flags & SWP_FRAMECHANGED) w->FrameChanged();
  if (flags & SWP_SHOWWINDOW) w->SetVisible(true);
  if (flags & SWP_HIDEWINDOW) w->SetVisible(false);
  return true;
}

}  // namespace gui
