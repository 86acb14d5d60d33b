/*
 * Windowed controls here are plain objects that play the part of windows: a flag says whether the
 * handle exists, and the object's own pointer serves as the handle. Each control keeps its
 * windowed and non-windowed children in separate lists, plus a tab list for the windowed ones.
 * Visibility changes run down the tree and create handles on the way, parents before children.
 * Size changes recompute the client area, then shift anchored children and lay out aligned ones.
 * Messages enter through WndProc, which filters focus and mouse input, and go on to Dispatch, with
 * DefaultHandler as the fallback.
 */
#include "platform/gui/win_control.h"

#include <algorithm>

#include "platform/gui/backend.h"
#include "platform/gui/form.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

// Climbs to the nearest windowed control, adding up positions on the way. A plain control at (5,
// 7) in a window yields that window and offset (5, 7); a windowed control yields itself and (0,
// 0). The result is null when no windowed ancestor exists, and the offset is still written then.
TWinControl* WindowOf(TControl* control, TPoint* offset) {
  TPoint off{0, 0};
  while (control && !control->IsWindowed()) {
    off.X += control->Left();
    off.Y += control->Top();
    control = control->Parent();
  }
  if (offset) *offset = off;
  return static_cast<TWinControl*>(control);
}

TWinControl::TWinControl(rtl::TComponent* owner) : TControl(owner) {
  SetWindowed(true);
  brush_.SetColor(Color());
}

TWinControl::~TWinControl() {
  Destroying();
  // Leaving the parent also drops focus, capture and the handle, so the handle check further down
  // matters for a control that had no parent.
  if (Parent()) Parent()->RemoveControl(this);
  // Children that are owned elsewhere lose their parent; owned ones are freed
  // by the component destructor later, so detach everything first.
  while (!controls_.empty()) RemoveControl(controls_.back());
  while (!win_controls_.empty()) RemoveControl(win_controls_.back());
  if (handle_allocated_) DestroyHandle();
  TWindowManager::Instance().WindowDestroyed(this);
}

// Numbers the non-windowed children first and the windowed ones after them. With 2 plain and 3
// windowed children, index 3 gives win_controls_[1]. Adding a plain child therefore shifts the
// index of every windowed child.
TControl* TWinControl::Controls(int index) const {
  int n = static_cast<int>(controls_.size());
  if (index < 0 || index >= ControlCount()) throw EInvalidOperation("Control index out of bounds");
  if (index < n) return controls_[index];
  return win_controls_[index - n];
}

// Does nothing for null or for a control that is already a child. It does not touch the lists of a
// former parent, so the control must have been removed from there first.
void TWinControl::InsertControl(TControl* control) {
  if (!control || control->parent_ == this) return;
  if (control->IsWindowed()) {
    auto* w = static_cast<TWinControl*>(control);
    win_controls_.push_back(w);
    tab_list_.push_back(w);
  } else {
    controls_.push_back(control);
  }
  // The parent must be set before the notifications, because their handlers read colour, font and
  // frame settings through Parent().
  control->parent_ = this;
  control->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  control->Perform(CM_PARENTFONTCHANGED, 0, 0);
  control->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
  control->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
  if (control->IsWindowed()) static_cast<TWinControl*>(control)->UpdateControlState();
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 1);
  if (control->Visible()) Realign();
  control->Invalidate();
  InvalidateForm();
}

// The child stays linked to its parent until the end, since the steps before that depend on the
// link: the form is found, focus is moved away and the old area is invalidated. DestroyHandle also
// needs it, because a control without a parent is unregistered as a top-level window.
void TWinControl::RemoveControl(TControl* control) {
  if (!control || control->parent_ != this) return;
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(control), 0);
  control->InvalidateControl(control->Visible(), false);
  if (control->IsWindowed()) {
    auto* w = static_cast<TWinControl*>(control);
    TCustomForm* form = ParentForm();
    if (form) form->DefocusControl(w, true);
    if (w->handle_allocated_) w->DestroyHandle();
    w->showing_ = false;
    win_controls_.erase(std::remove(win_controls_.begin(), win_controls_.end(), w), win_controls_.end());
    tab_list_.erase(std::remove(tab_list_.begin(), tab_list_.end(), w), tab_list_.end());
  } else {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  }
  // Releases the mouse capture so that later mouse messages are not sent to a control that has
  // left the tree.
  if (TWindowManager::Instance().CaptureControl() == control) SetCaptureControl(nullptr);
  control->parent_ = nullptr;
  InvalidateForm();
  Realign();
}

// Counts the control itself as contained, and gives false for null because the walk then ends at
// once on a null pointer.
bool TWinControl::ContainsControl(const TControl* control) const {
  while (control && control != this) control = control->Parent();
  return control == this;
}

// Searches both lists from the back, because the last entry is the front one, and tries windowed
// children before plain ones. Only direct children are looked at.
TControl* TWinControl::ControlAtPos(TPoint pos, bool allow_disabled, bool allow_windowed) const {
  auto hit = [&](TControl* c) {
    if (!c->Visible() || (!allow_disabled && !c->Enabled())) return false;
    if (!PtInRect(c->BoundsRect(), pos)) return false;
    // The child gets the point in its own coordinates and may still refuse it. A child at (10, 20)
    // asked about (15, 22) sees (5, 2).
    TMessage m{CM_HITTEST, 0, MAKELPARAM(pos.X - c->Left(), pos.Y - c->Top()), 0};
    c->WindowProc(m);
    return m.Result != 0;
  };
  if (allow_windowed)
    for (auto it = win_controls_.rbegin(); it != win_controls_.rend(); ++it)
      if (hit(*it)) return *it;
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (hit(*it)) return *it;
  return nullptr;
}

// Looks at direct children only and ignores letter case; the first match in Controls() order wins.
TControl* TWinControl::FindChildControl(const std::string& name) const {
  for (int i = 0; i < ControlCount(); ++i)
    if (rtl::SameText(Controls(i)->Name(), name)) return Controls(i);
  return nullptr;
}

// Hands the same message to the children in turn, so a change made by one is seen by the next. The
// first child that leaves a nonzero Result ends the round; callers should start with Result at 0,
// or only the first child is reached.
void TWinControl::Broadcast(TMessage& m) {
  for (int i = 0; i < ControlCount(); ++i) {
    Controls(i)->WindowProc(m);
    if (m.Result != 0) return;
  }
}

void TWinControl::NotifyControls(UINT msg) {
  TMessage m{msg, 0, 0, 0};
  Broadcast(m);
}

TWinControl* TWinControl::Handle() {
  HandleNeeded();
  return this;
}

// Creates the chain of parents from the root down. Creating a parent can already create this
// control through UpdateControlState, which is why CreateHandle checks the flag again.
void TWinControl::HandleNeeded() {
  if (handle_allocated_) return;
  if (Parent()) Parent()->HandleNeeded();
  CreateHandle();
}

void TWinControl::CreateHandle() {
  if (handle_allocated_) return;
  SetControlState(ControlState() | csCreating);
  CreateWnd();
  SetControlState(ControlState() & ~csCreating);
  // Children that are showing get their windows too.
  for (TWinControl* w : win_controls_) w->UpdateControlState();
}

void TWinControl::CreateParams(TCreateParams& p) {
  p.Caption = Text();
  p.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (!Enabled()) p.Style |= WS_DISABLED;
  if (tab_stop_) p.Style |= WS_TABSTOP;
  p.ExStyle = 0;
  p.X = Left();
  p.Y = Top();
  p.Width = Width();
  p.Height = Height();
  p.WindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  p.WinClassName = ClassName();
}

// Builds the parameters afresh, so style bits set earlier through ModifyStyle do not survive
// unless CreateParams sets them again.
void TWinControl::CreateWnd() {
  params_ = TCreateParams{};
  CreateParams(params_);
  if (!Parent()) params_.Style &= ~WS_CHILD;
  // Must be set before FrameChanged, which asks for the client area through WM_NCCALCSIZE only
  // when a handle exists. WM_SIZE below then reports the result.
  handle_allocated_ = true;
  Perform(WM_NCCREATE, 0, 0);
  FrameChanged();
  if (!Parent()) TWindowManager::Instance().RegisterTopLevel(this);
  Perform(WM_CREATE, 0, 0);
  Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_in_window_.Width(), client_in_window_.Height()));
  InvalidateForm();
}

void TWinControl::DestroyWnd() {}

// Takes down the children first, then this control, while the csDestroyingHandle state is set. The
// child objects and lists stay, so the handles can be made again later, as RecreateWnd does.
void TWinControl::DestroyHandle() {
  if (!handle_allocated_) return;
  SetControlState(ControlState() | csDestroyingHandle);
  for (TWinControl* w : win_controls_) w->DestroyHandle();
  Perform(WM_DESTROY, 0, 0);
  DestroyWnd();
  handle_allocated_ = false;
  showing_ = false;
  update_rgn_.reset();
  TWindowManager::Instance().WindowDestroyed(this);
  if (!Parent()) TWindowManager::Instance().UnregisterTopLevel(this);
  SetControlState(ControlState() & ~csDestroyingHandle);
}

// Setting the value cuts the link to the parent's setting, even when the value itself does not
// change.
void TWinControl::SetCtl3D(bool v) {
  parent_ctl3d_ = false;
  if (v == ctl3d_) return;
  ctl3d_ = v;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool v) {
  if (v == parent_ctl3d_) return;
  parent_ctl3d_ = v;
  if (v) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

// Focus is read before the handle goes, because Focused() is false without one. DestroyHandle
// clears showing_, so UpdateControlState sees a change and builds the window again if it should be
// visible.
void TWinControl::RecreateWnd() {
  if (!handle_allocated_) return;
  bool had_focus = Focused();
  DestroyHandle();
  UpdateControlState();
  if (!Parent() && Visible()) HandleNeeded();
  if (had_focus && CanFocus()) SetFocus();
  InvalidateForm();
}

void TWinControl::FrameChanged() {
  TRect r{0, 0, Width(), Height()};
  if (handle_allocated_) Perform(WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&r));
  // Borders can be wider than the control. At width 3 a border of 2 gives left 2 and right 1; the
  // right side is raised to 2, so the client width is 0 and not negative.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  client_in_window_ = r;
  frame_needed_ = true;
  if (!Parent() && handle_allocated_) TWindowManager::Instance().ResizeSurface(this);
  InvalidateForm();
}

void TWinControl::ModifyStyle(unsigned remove, unsigned add, bool ex_style) {
  unsigned& bits = ex_style ? params_.ExStyle : params_.Style;
  // Removal comes first, so a bit named in both masks ends up set.
  unsigned next = (bits & ~remove) | add;
  if (next == bits) return;
  bits = next;
  if (handle_allocated_) {
    FrameChanged();
    Realign();
  }
}

TRect TWinControl::ClientRect() const {
  if (!handle_allocated_) return {0, 0, Width(), Height()};
  return {0, 0, client_in_window_.Width(), client_in_window_.Height()};
}

// Adds up positions and client offsets from the root down. With a form at (100, 50) whose client
// area starts at (4, 23), a borderless child at (10, 10) has its origin at (114, 83).
TPoint TWinControl::ClientOrigin() const {
  TPoint p;
  if (!Parent()) {
    p = {Left(), Top()};
  } else {
    TPoint po = Parent()->ClientOrigin();
    p = {po.X + Left(), po.Y + Top()};
  }
  if (handle_allocated_) {
    p.X += client_in_window_.Left;
    p.Y += client_in_window_.Top;
  }
  return p;
}

// Showing means visible and inside a parent that shows. The handle is made here on first need, but
// only once the parent has its own.
void TWinControl::UpdateShowing() {
  bool show_it = Visible() && (!Parent() || Parent()->Showing());
  if (show_it && !handle_allocated_ && (Parent() ? Parent()->handle_allocated_ : true)) CreateHandle();
  if (show_it == showing_) {
    // Children are visited even when nothing changed here, since one of them may still lack its
    // handle or have an outdated state.
    for (TWinControl* w : win_controls_) w->UpdateShowing();
    return;
  }
  // Set before the message and the recursion, because handlers and children read Showing().
  showing_ = show_it;
  Perform(CM_SHOWINGCHANGED, 0, 0);
  for (TWinControl* w : win_controls_) w->UpdateShowing();
  InvalidateForm();
}

void TWinControl::UpdateControlState() {
  // A window shows only when all its parents do.
  TWinControl* p = Parent();
  while (p) {
    // A hidden ancestor below the root ends the work; its own UpdateShowing reaches this control
    // when it appears. A hidden root does not, so the state is still recomputed.
    if (!p->Showing() && p->Parent()) return;
    if (!p->Parent() && !p->Showing()) break;
    p = p->Parent();
  }
  UpdateShowing();
}

void TWinControl::SetTabStop(bool v) {
  if (v == tab_stop_) return;
  tab_stop_ = v;
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& list = Parent()->tab_list_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (!Parent()) return;
  auto& list = Parent()->tab_list_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  // Removing first means the limit below is the shortened list. With 3 entries and order 9, 2
  // remain, the order becomes 2 and the control goes to the end.
  list.erase(it);
  if (order < 0) order = 0;
  if (order > static_cast<int>(list.size())) order = static_cast<int>(list.size());
  list.insert(list.begin() + order, this);
}

// Appends each control followed by its descendants, so tabbing enters a container before it moves
// on to the next sibling. The list is not cleared first.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* w : tab_list_) {
    list.push_back(w);
    w->GetTabOrderList(list);
  }
}

bool TWinControl::CanFocus() const {
  TCustomForm* form = ParentForm();
  if (!form) return false;
  // The form itself may still be hidden (focus is then taken when it shows).
  for (const TControl* c = this; c && c != form; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return handle_allocated_ && GetFocus() == this; }

void TWinControl::SetFocus() {
  TCustomForm* form = ParentForm();
  if (!form) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  form->FocusControl(this);
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool go_forward, bool check_tab_stop,
                                          bool check_parent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (list[i] == current) start = i;
  // An unknown or null current control starts just outside the end to be entered. With 4 entries,
  // going forward starts at 3 and steps to 0, going back starts at 0 and steps to 3.
  if (start < 0) start = go_forward ? n - 1 : 0;
  int i = start;
  // The n steps end on the starting entry, so the current control itself can be returned when no
  // other one qualifies.
  for (int k = 0; k < n; ++k) {
    i = go_forward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[i];
    if ((!check_tab_stop || c->TabStop()) && (!check_parent || c->Parent() == this) && c->CanFocus())
      return c;
    if (i == start) break;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool go_forward, bool check_tab_stop) {
  // Moves by tab stop may enter nested containers; moves that ignore tab stops stay among the
  // direct children.
  TWinControl* next = FindNextControl(current, go_forward, check_tab_stop, !check_tab_stop);
  if (next) next->SetFocus();
}

// Prefers the first tab stop and falls back to any control that can take focus.
void TWinControl::SelectFirst() {
  TCustomForm* form = ParentForm();
  TWinControl* c = FindNextControl(nullptr, true, true, false);
  if (!c) c = FindNextControl(nullptr, true, false, false);
  if (form && c) form->SetActiveControl(c);
}

// Disabling nests by count, and only the call that brings the count to 0 lays out again. Surplus
// calls are ignored.
void TWinControl::EnableAlign() {
  if (align_disabled_ > 0 && --align_disabled_ == 0) Realign();
}

void TWinControl::Realign() {
  if (align_disabled_ > 0 || aligning_ || HasState(rtl::csLoading) || HasState(rtl::csDestroying)) return;
  // Moving children can ask for alignment again, so this flag stops the layout from re-entering
  // itself.
  aligning_ = true;
  TRect r = ClientRect();
  AdjustClientRect(r);
  AlignControls(nullptr, r);
  aligning_ = false;
}

void TWinControl::AdjustClientRect(TRect&) const {}

// Each placed control takes its strip from rect and leaves the rest to the next. In a 200 by 100
// area, a top control of height 20 and a left one of width 50 leave (50, 20) with 150 by 80 for
// alClient. Client controls do not shrink rect, so several of them get the same area.
void TWinControl::AlignControls(TControl* control, TRect& rect) {
  auto position = [&](TControl* c, TAlign a) {
    int l = rect.Left, t = rect.Top, w = rect.Width(), h = rect.Height();
    switch (a) {
      case alTop: h = c->Height(); break;
      case alBottom: t = rect.Bottom - c->Height(); h = c->Height(); break;
      case alLeft: w = c->Width(); break;
      case alRight: l = rect.Right - c->Width(); w = c->Width(); break;
      default: break;
    }
    c->SetBounds(l, t, std::max(0, w), std::max(0, h));
    // Uses the size the control has after SetBounds, which may differ from the size asked for.
    switch (a) {
      case alTop: rect.Top += c->Height(); break;
      case alBottom: rect.Bottom -= c->Height(); break;
      case alLeft: rect.Left += c->Width(); break;
      case alRight: rect.Right -= c->Width(); break;
      default: break;
    }
  };
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (c->Align() == a && c->Visible()) list.push_back(c);
    }
    // Keep the visual order: the control being moved wins ties.
    auto key = [&](TControl* c) {
      switch (a) {
        case alTop: return c->Top();
        // Negated so that the control nearest the bottom edge sorts first and is placed at the
        // edge; alRight works the same way.
        case alBottom: return -(c->Top() + c->Height());
        case alLeft: return c->Left();
        case alRight: return -(c->Left() + c->Width());
        default: return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(), [&](TControl* x, TControl* y) {
      int kx = key(x), ky = key(y);
      if (kx != ky) return kx < ky;
      return x == control && y != control;
    });
    for (TControl* c : list) position(c, a);
  }
}

// Called on the resized control itself, with its former client size, to adjust its anchored
// children. When the width grows from 200 to 260, a child anchored right only moves by 60, and one
// anchored left and right grows by 60. Aligned children are left to Realign.
void TWinControl::ParentResized(int old_w, int old_h) {
  int dw = ClientWidth() - old_w, dh = ClientHeight() - old_h;
  if (dw == 0 && dh == 0) return;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c->Align() != alNone) continue;
    TAnchors a = c->Anchors();
    int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
    if (a & akRight) {
      if (a & akLeft) w += dw;
      else l += dw;
    }
    if (a & akBottom) {
      if (a & akTop) h += dh;
      else t += dh;
    }
    if (l != c->Left() || t != c->Top() || w != c->Width() || h != c->Height()) c->SetBounds(l, t, w, h);
  }
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  if (left == Left() && top == Top() && width == Width() && height == Height()) return;
  // The client size must be read before StoreBounds, or the difference for the anchored children
  // would be lost.
  int old_cw = ClientWidth(), old_ch = ClientHeight();
  bool resized = width != Width() || height != Height();
  InvalidateForm();
  StoreBounds(left, top, width, height);
  if (handle_allocated_) {
    // Runs before WM_SIZE because that message carries the client size computed here.
    if (resized) FrameChanged();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    if (resized) Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_in_window_.Width(), client_in_window_.Height()));
    Perform(WM_MOVE, 0, MAKELPARAM(left, top));
    if (!Parent()) {
      if (TBackend* b = TWindowManager::Instance().Backend()) b->WindowBoundsChanged(this);
    }
  } else {
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
  }
  InvalidateForm();
  RequestAlign();
  if (resized) {
    ParentResized(old_cw, old_ch);
    Realign();
    if (!HasState(rtl::csLoading)) Resize();
  }
}

// The end of the list is the front, matching the backward search in ControlAtPos. Only windowed
// siblings are reordered, and the tab order is a separate list.
void TWinControl::SetZOrder(bool top_most) {
  if (!Parent()) {
    if (top_most) TWindowManager::Instance().BringToTop(this);
    return;
  }
  auto& list = Parent()->win_controls_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  if (top_most)
    list.push_back(this);
  else
    list.insert(list.begin(), this);
  InvalidateForm();
}

// Marks the whole top-level window for repainting, frame and children included. It has no effect
// while the root has no handle.
void TWinControl::InvalidateForm() {
  TWinControl* top = this;
  while (top->Parent()) top = top->Parent();
  if (!top->handle_allocated_) return;
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void TWinControl::Invalidate() {
  if (handle_allocated_) gui::InvalidateRect(this, nullptr, !(ControlStyle() & csOpaque));
}

void TWinControl::Update() {
  if (handle_allocated_) UpdateWindow(this);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::SetParent(TWinControl* parent) { TControl::SetParent(parent); }

void TWinControl::SyncBrush() { brush_.SetColor(Color()); }

void TWinControl::FontChanged() { TControl::FontChanged(); }

// Passes a mouse message to a non-windowed child, which has no window of its own to receive it.
// Under capture, the capturing child gets it wherever the pointer is, so its coordinates may be
// negative. Without capture, the enabled child under the pointer gets it. False means this control
// handles the message itself.
bool TWinControl::IsControlMouseMsg(TMessage& m) {
  TControl* control = nullptr;
  if (GetCapture() == this) {
    TControl* cc = TWindowManager::Instance().CaptureControl();
    if (cc && cc->Parent() == this) control = cc;
  } else {
    control = ControlAtPos({m.XPos(), m.YPos()}, false);
  }
  if (!control) return false;
  TPoint p{m.XPos() - control->Left(), m.YPos() - control->Top()};
  m.Result = control->Perform(m.Msg, m.WParam, MAKELPARAM(p.X, p.Y));
  return true;
}

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_SETFOCUS: {
      TCustomForm* form = ParentForm();
      if (form && !form->SetFocusedControl(this)) return;
      break;
    }
    case WM_KILLFOCUS:
      // Ignored while the control is in the csFocusing state, so handlers do not see a loss of
      // focus in the middle of the change.
      if (ControlState() & csFocusing) return;
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      if (IsControlMouseMsg(m)) return;
      break;
    case WM_CANCELMODE: {
      TControl* cc = TWindowManager::Instance().CaptureControl();
      if (GetCapture() == this && cc && cc->Parent() == this) cc->Perform(WM_CANCELMODE, 0, 0);
      break;
    }
    default:
      break;
  }
  TControl::WndProc(m);
}

// True means the key was used up. The form gets the key first if it previews keys, and may change
// it in m.WParam for the code below; a handler that sets the key to 0 consumes it. The test
// against this keeps a form from calling itself.
bool TWinControl::DoKeyDown(TMessage& m) {
  TCustomForm* form = ParentForm();
  if (form && form != this && form->KeyPreview() && form->DoKeyDown(m)) return true;
  auto key = static_cast<std::uint16_t>(m.WParam);
  if (!(ControlStyle() & csNoStdEvents)) {
    KeyDown(key, KeyDataToShiftState(m.LParam));
    m.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

bool TWinControl::DoKeyUp(TMessage& m) {
  TCustomForm* form = ParentForm();
  if (form && form != this && form->KeyPreview() && form->DoKeyUp(m)) return true;
  auto key = static_cast<std::uint16_t>(m.WParam);
  if (!(ControlStyle() & csNoStdEvents)) {
    KeyUp(key, KeyDataToShiftState(m.LParam));
    m.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

bool TWinControl::DoKeyPress(TMessage& m) {
  TCustomForm* form = ParentForm();
  if (form && form != this && form->KeyPreview() && form->DoKeyPress(m)) return true;
  char ch = static_cast<char>(m.WParam);
  if (!(ControlStyle() & csNoStdEvents)) {
    KeyPress(ch);
    // Goes through unsigned char so that a character such as 0xE9 is stored as 233 and not
    // sign-extended where char is signed.
    m.WParam = static_cast<unsigned char>(ch);
    if (ch == 0) return true;
  }
  return false;
}

void TWinControl::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(std::uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::PaintWindow(HDC dc) {
  TMessage m{WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
  DefaultHandler(m);
}

void TWinControl::PaintControls(HDC dc, TControl* first) {
  size_t start = 0;
  if (first) {
    auto it = std::find(controls_.begin(), controls_.end(), first);
    start = it == controls_.end() ? 0 : static_cast<size_t>(it - controls_.begin());
  }
  // Copy: painting code may change the list.
  std::vector<TControl*> list(controls_.begin() + static_cast<long>(start), controls_.end());
  for (TControl* c : list) {
    if (!c->Visible()) continue;
    TRect b = c->BoundsRect();
    if (!RectVisible(dc, b)) continue;
    int saved = SaveDC(dc);
    TPoint org;
    GetViewportOrgEx(dc, &org);
    // Moves the origin so that the child paints from (0, 0). With an origin of (2, 2), a child at
    // (10, 30) gets (12, 32). Clipping keeps it inside its bounds, and RestoreDC undoes both
    // before the next child.
    SetViewportOrgEx(dc, org.X + c->Left(), org.Y + c->Top(), nullptr);
    IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    RestoreDC(dc, saved);
  }
}

void TWinControl::PaintHandler(TMessage& m) {
  HDC dc = reinterpret_cast<HDC>(m.WParam);
  PAINTSTRUCT ps;
  // A device context in WParam belongs to the caller, so BeginPaint and EndPaint are used only
  // when none was given.
  if (!dc) dc = BeginPaint(this, &ps);
  if (controls_.empty()) {
    PaintWindow(dc);
  } else {
    int saved = SaveDC(dc);
    int clip = SIMPLEREGION;
    for (TControl* c : controls_) {
      if (c->Visible() && (c->ControlStyle() & csOpaque)) {
        // Opaque children cover their area completely, so the background is not painted beneath
        // them. Once nothing is left to paint, PaintWindow is skipped.
        clip = ExcludeClipRect(dc, c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
        if (clip == NULLREGION) break;
      }
    }
    if (clip != NULLREGION) PaintWindow(dc);
    // The exclusions must be undone before PaintControls, or the opaque children would be clipped
    // away.
    RestoreDC(dc, saved);
  }
  PaintControls(dc, nullptr);
  if (!m.WParam) EndPaint(this, &ps);
}

void TWinControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT:
      // Without children or custom painting there is nothing to draw here, so the default handler
      // only completes the paint cycle.
      if (!(ControlState() & csCustomPaint) && controls_.empty())
        DefaultHandler(m);
      else
        PaintHandler(m);
      return;
    case WM_ERASEBKGND: {
      TRect r = ClientRect();
      SyncBrush();
      FillRect(reinterpret_cast<HDC>(m.WParam), r, brush_.Handle());
      m.Result = 1;
      return;
    }
    case WM_SIZE:
      Realign();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      DefaultHandler(m);
      return;
    case WM_GETDLGCODE:
      DefaultHandler(m);
      return;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: {
      m.Result = 1;
      // The key is offered to this control and then up through its parents before any dialog
      // handling.
      if (Perform(CM_CHILDKEY, m.WParam, reinterpret_cast<LPARAM>(this)) != 0) return;
      unsigned mask = 0;
      switch (m.WParam) {
        case VK_TAB: mask = DLGC_WANTTAB; break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN: mask = DLGC_WANTARROWS; break;
        case VK_RETURN:
        case VK_EXECUTE:
        case VK_ESCAPE:
        case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
        default: break;
      }
      TCustomForm* form = ParentForm();
      // The form gets the key as a dialog key only if this control does not claim it. For Tab, a
      // WM_GETDLGCODE answer containing DLGC_WANTTAB skips the form and leaves Result at 0, so the
      // key stays with the control.
      if (mask != 0 && Perform(CM_WANTSPECIALKEY, m.WParam, 0) == 0 &&
          (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0 && form &&
          form->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0)
        return;
      m.Result = 0;
      return;
    }
    case CN_CHAR:
    case CN_SYSCHAR: {
      m.Result = 1;
      TCustomForm* form = ParentForm();
      if ((Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0 && form &&
          form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0)
        return;
      m.Result = 0;
      return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!DoKeyDown(m)) DefaultHandler(m);
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (!DoKeyUp(m)) DefaultHandler(m);
      return;
    case WM_CHAR:
      if (!DoKeyPress(m)) DefaultHandler(m);
      return;
    case CM_CHILDKEY:
      if (Parent()) m.Result = Parent()->Perform(CM_CHILDKEY, m.WParam, m.LParam);
      return;
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
      Broadcast(m);
      return;
    case CM_ENTER:
      DoEnter();
      return;
    case CM_EXIT:
      DoExit();
      return;
    case CM_COLORCHANGED:
      SyncBrush();
      TControl::Dispatch(m);
      NotifyControls(CM_PARENTCOLORCHANGED);
      return;
    case CM_FONTCHANGED:
      TControl::Dispatch(m);
      NotifyControls(CM_PARENTFONTCHANGED);
      return;
    case CM_SHOWHINTCHANGED:
      NotifyControls(CM_PARENTSHOWHINTCHANGED);
      return;
    case CM_CTL3DCHANGED:
      // The frame comes from the window style: make the window again.
      RecreateWnd();
      NotifyControls(CM_PARENTCTL3DCHANGED);
      return;
    case CM_PARENTCTL3DCHANGED:
      if (parent_ctl3d_ && Parent() && Parent()->Ctl3D() != ctl3d_) {
        // Written directly, since SetCtl3D would cut the link to the parent that this message
        // follows.
        ctl3d_ = Parent()->Ctl3D();
        Perform(CM_CTL3DCHANGED, 0, 0);
      }
      return;
    case CM_ENABLEDCHANGED: {
      // A disabled top-level window keeps its active control (a modal form
      // disables the others and hands the focus back when it closes); only a
      // disabled child gives the focus away.
      if (!Enabled() && Parent()) {
        if (TCustomForm* form = ParentForm()) form->DefocusControl(this, false);
      }
      Invalidate();
      // Non-windowed children are drawn on this window, so they are invalidated along with it.
      for (TControl* c : controls_) c->Invalidate();
      return;
    }
    case CM_VISIBLECHANGED:
      if (!Visible() && Parent()) {
        if (TCustomForm* form = ParentForm()) form->DefocusControl(this, false);
      }
      UpdateControlState();
      InvalidateForm();
      return;
    case CM_SHOWINGCHANGED:
      // A top-level window that is not a form (a popup or hint) appears as it is.
      if (!Parent()) {
        if (TBackend* b = TWindowManager::Instance().Backend()) b->WindowShown(this, Showing());
        if (Showing()) TWindowManager::Instance().BringToTop(this);
      }
      return;
    case CM_TEXTCHANGED:
      params_.Caption = Text();
      if (!Parent() && handle_allocated_) {
        if (TBackend* b = TWindowManager::Instance().Backend()) b->WindowCaptionChanged(this);
      }
      return;
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<TRect*>(m.LParam);
      int border = 0;
      // Adds up the frame widths and then takes the scroll bars from the right and bottom. A
      // client edge with WS_BORDER costs 3 per side, so a width of 100 leaves 94.
      if (params_.ExStyle & WS_EX_CLIENTEDGE) border += 2;
      if (params_.Style & WS_BORDER) border += 1;
      if (params_.ExStyle & WS_EX_STATICEDGE) border += 1;
      InflateRect(*r, -border, -border);
      if (params_.Style & WS_VSCROLL) r->Right -= GetSystemMetrics(SM_CXVSCROLL);
      if (params_.Style & WS_HSCROLL) r->Bottom -= GetSystemMetrics(SM_CYHSCROLL);
      return;
    }
    default:
      TControl::Dispatch(m);
  }
}

void TWinControl::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT:
      if (!m.WParam) {
        // The empty pair marks the window as painted; otherwise the paint request would stay
        // pending.
        PAINTSTRUCT ps;
        BeginPaint(this, &ps);
        EndPaint(this, &ps);
      }
      return;
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(this);
      TRect r{0, 0, Width(), Height()};
      // Draws the frame from the outside in, shrinking r after each of the first two layers, so
      // the rings fill the widths reserved in WM_NCCALCSIZE.
      if (params_.ExStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      if (params_.Style & WS_BORDER) {
        FrameRect(dc, r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(r, -1, -1);
      }
      if (params_.ExStyle & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
      ReleaseDC(this, dc);
      return;
    }
    case WM_ERASEBKGND:
      m.Result = 0;
      return;
    case WM_GETDLGCODE:
      m.Result = 0;
      return;
    default:
      TControl::DefaultHandler(m);
  }
}

}  // namespace gui
