/*
 * Gives visual controls their shared behaviour: geometry, look inherited from the parent, mouse
 * capture, repaint requests and message handling. Setters such as SetColor return early when
 * nothing changes, store the value and send a CM_ notification through Perform, which runs
 * WindowProc, WndProc and Dispatch within the same call. Mouse input takes that path too and ends
 * in virtual methods such as MouseDown and Click, which call the event handlers. A control without
 * a window relies on its parent for repainting and capture, and TWindowManager remembers which one
 * has the capture.
 */
#include "platform/gui/control.h"

#include "platform/gui/action.h"
#include "platform/gui/application.h"
#include "platform/gui/drag_drop.h"
#include "platform/gui/form.h"
#include "platform/gui/popup_menu.h"
#include "platform/gui/screen.h"
#include "platform/gui/win_control.h"
#include "platform/gui/window_manager.h"

namespace gui {

// Builds the shift state for mouse messages. The MK_ flags tested here don't include Alt, so it is
// read from the keyboard, where a negative state means the key is held.
TShiftState KeysToShiftState(unsigned keys) {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState KeyDataToShiftState(LPARAM key_data) {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (key_data & 0x20000000) s |= ssAlt;
  return s;
}

// A window handle here is the TWinControl itself, so cap can be returned as a control. The
// remembered graphic control counts only while its parent's window holds the capture; once another
// window has it, that window is the answer. With no capture the result is nullptr.
TControl* GetCaptureControl() {
  HWND cap = GetCapture();
  TControl*& cc = TWindowManager::Instance().CaptureControl();
  if (cap && cc && cc->Parent() == cap) return cc;
  return cap;
}

// The old capture and the remembered control are cleared first, so the two can't disagree. A
// control without a window is remembered while its parent's window captures for it; if it has no
// parent, nothing is captured afterwards.
void SetCaptureControl(TControl* control) {
  ReleaseCapture();
  TWindowManager::Instance().CaptureControl() = nullptr;
  if (!control) return;
  if (!control->IsWindowed()) {
    if (!control->Parent()) return;
    TWindowManager::Instance().CaptureControl() = control;
    control = control->Parent();
  }
  SetCapture(static_cast<TWinControl*>(control));
}

TControl::TControl(rtl::TComponent* owner) : rtl::TComponent(owner) {
  WindowProc = [this](TMessage& m) { WndProc(m); };
  // Edits made directly on the object that Font() returns are noticed through this hook, so they
  // end ParentFont and send CM_FONTCHANGED just as SetFont does.
  font_.OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
  ForgetDragHandlers(this);
  SetControlAction(this, nullptr);
  if (TWindowManager::Instance().CaptureControl() == this) SetCaptureControl(nullptr);
  if (parent_) parent_->RemoveControl(this);
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  bool resized = width != width_ || height != height_;
  // Invalidates the old area while the fields still describe it, with erasing because the control
  // may be leaving it. The Invalidate after the assignments covers the new area, so a move from
  // Left 10 to 50 repaints both places.
  InvalidateControl(visible_, false);
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
  Perform(WM_WINDOWPOSCHANGED, 0, 0);
  RequestAlign();
  if (resized && !HasState(rtl::csLoading)) Resize();
}

TRect TControl::ClientRect() const { return {0, 0, width_, height_}; }

// Outer minus client width is the frame, which is added back. With a width of 60 and a client
// width of 56, asking for 100 gives 60 - 56 + 100 = 104.
void TControl::SetClientWidth(int w) { SetWidth(width_ - ClientWidth() + w); }
void TControl::SetClientHeight(int h) { SetHeight(height_ - ClientHeight() + h); }

// Adds up positions through the parents, ending at a control without one, whose Left and Top are
// screen coordinates. A control at (10, 20) in a frameless form at (100, 100) starts at (110,
// 120).
TPoint TControl::ClientOrigin() const {
  if (!parent_) return {left_, top_};
  TPoint p = parent_->ClientOrigin();
  return {p.X + left_, p.Y + top_};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

TPoint TControl::ClientToParent(TPoint p, TWinControl* parent) const {
  if (!parent) parent = parent_;
  if (!parent) throw EInvalidOperation("Control has no parent");
  TPoint s = ClientToScreen(p);
  return parent->ScreenToClient(s);
}

TPoint TControl::ParentToClient(TPoint p, TWinControl* parent) const {
  if (!parent) parent = parent_;
  if (!parent) throw EInvalidOperation("Control has no parent");
  return ScreenToClient(parent->ClientToScreen(p));
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  TAlign old = align_;
  align_ = a;
  // A change of alignment resets the anchors, so SetAnchors has to follow SetAlign for its value
  // to last.
  anchors_ = akLeft | akTop;
  if (old == alNone || a != alNone) RequestAlign();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  VisibleChanging();
  visible_ = v;
  Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
  RequestAlign();
}

void TControl::Show() {
  if (parent_) parent_->Show();
  SetVisible(true);
}

void TControl::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  parent_color_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  if (v == parent_color_) return;
  parent_color_ = v;
  // The flag is set before the message because the CM_PARENTCOLORCHANGED handler does nothing
  // without it. Clearing the flag keeps the current colour.
  if (parent_ && v) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::FontChanged() {
  parent_font_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool v) {
  if (v == parent_font_) return;
  parent_font_ = v;
  if (parent_ && v) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetText(const std::string& s) {
  if (s == GetText()) return;
  text_ = s;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  Perform(CM_CURSORCHANGED, 0, 0);
  if (TApplication* app = Application())
    for (TControl* m = app->MouseControl(); m; m = m->Parent())
      if (m == this) {
        Screen()->ApplyCursor();
        break;
      }
}

void TControl::SetShowHint(bool v) {
  if (v == show_hint_ && !parent_show_hint_) return;
  show_hint_ = v;
  parent_show_hint_ = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v) {
  if (v == parent_show_hint_) return;
  parent_show_hint_ = v;
  if (parent_ && v) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (popup_menu_) popup_menu_->RemoveFreeNotification(this);
  popup_menu_ = menu;
  if (menu) menu->FreeNotification(this);
}

void TControl::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  rtl::TComponent::Notification(component, operation);
  if (operation == rtl::opRemove && component == popup_menu_) popup_menu_ = nullptr;
}

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool v) {
  // Compares first, so a control that doesn't hold the capture can't release another's by passing
  // false.
  if (MouseCapture() == v) return;
  SetCaptureControl(v ? this : nullptr);
}

void TControl::InvalidateControl(bool is_visible, bool is_opaque) {
  if (!parent_ || !is_visible || !parent_->HandleAllocated()) return;
  TRect r = BoundsRect();
  gui::InvalidateRect(parent_, &r, !is_opaque);
}

void TControl::Invalidate() { InvalidateControl(visible_, (control_style_ & csOpaque) != 0); }

void TControl::InvalidateRect(const TRect& r, bool erase) {
  TPoint offset;
  TWinControl* w = WindowOf(this, &offset);
  if (!w || !w->HandleAllocated()) return;
  TRect rr = r;
  OffsetRect(rr, offset.X, offset.Y);
  gui::InvalidateRect(w, &rr, erase);
}

void TControl::Update() {
  if (parent_) parent_->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::SetZOrder(bool top_most) {
  if (!parent_) return;
  // The end of the list is the front of the Z-order. Erasing before reinserting keeps the control
  // in the list just once.
  auto& list = parent_->controls_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  if (top_most)
    list.push_back(this);
  else
    list.insert(list.begin(), this);
  Invalidate();
}

LRESULT TControl::Perform(UINT msg, WPARAM w, LPARAM l) {
  TMessage m{msg, w, l, 0};
  WindowProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& m) {
  if (m.Msg >= WM_KEYDOWN && m.Msg <= WM_SYSCHAR) {
    // Keyboard messages pass straight on.
  } else if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK) {
    // Without csDoubleClicks the second press is turned into a plain one, so two quick clicks give
    // two Clicks. Each double-click message lies two above the press of its button, so one
    // subtraction serves all three.
    if (!(control_style_ & csDoubleClicks)) {
      switch (m.Msg) {
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK: m.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN; break;
        default: break;
      }
    }
    switch (m.Msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: control_state_ |= csLButtonDown; break;
      case WM_LBUTTONUP: control_state_ &= ~csLButtonDown; break;
      default: break;
    }
  }
  Dispatch(m);
}

void TControl::DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra) {
  if (control_style_ & csNoStdEvents) return;
  MouseDown(button, KeysToShiftState(static_cast<unsigned>(m.WParam)) | extra, m.XPos(), m.YPos());
}

void TControl::DoMouseUp(TMessage& m, TMouseButton button) {
  if (control_style_ & csNoStdEvents) return;
  MouseUp(button, KeysToShiftState(static_cast<unsigned>(m.WParam)), m.XPos(), m.YPos());
}

void TControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
      if (control_style_ & csCaptureMouse) SetMouseCapture(true);
      if (control_style_ & csClickEvents) control_state_ |= csClicked;
      DoMouseDown(m, mbLeft, 0);
      return;
    case WM_LBUTTONDBLCLK:
      if (control_style_ & csCaptureMouse) SetMouseCapture(true);
      // This second press doesn't set csClicked, so its release brings no further Click: a double
      // click gives one Click and one DblClick.
      if (control_style_ & csClickEvents) DblClick();
      DoMouseDown(m, mbLeft, ssDouble);
      return;
    case WM_LBUTTONUP:
      // Capture and csClicked are cleared before Click runs, so a handler that opens a window or
      // sends messages finds neither still set. Thanks to the capture the release may lie outside:
      // (200, -50) in a 30 by 30 control gives no Click, but MouseUp still follows.
      if (control_style_ & csCaptureMouse) SetMouseCapture(false);
      if (control_state_ & csClicked) {
        control_state_ &= ~csClicked;
        if (PtInRect(ClientRect(), {m.XPos(), m.YPos()})) Click();
      }
      DoMouseUp(m, mbLeft);
      return;
    case WM_RBUTTONDOWN:
      DoMouseDown(m, mbRight, 0);
      return;
    case WM_RBUTTONDBLCLK:
      DoMouseDown(m, mbRight, ssDouble);
      return;
    case WM_RBUTTONUP: {
      DoMouseUp(m, mbRight);
      TPoint s = ClientToScreen({m.XPos(), m.YPos()});
      Perform(WM_CONTEXTMENU, 0, MAKELPARAM(s.X, s.Y));
      return;
    }
    case WM_CONTEXTMENU:
      if (popup_menu_ && popup_menu_->AutoPopup()) {
        popup_menu_->SetPopupComponent(this);
        popup_menu_->Popup(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
        m.Result = 1;
      } else if (parent_) {
        m.Result = parent_->Perform(WM_CONTEXTMENU, m.WParam, m.LParam);
      }
      return;
    case WM_MBUTTONDOWN:
      DoMouseDown(m, mbMiddle, 0);
      return;
    case WM_MBUTTONDBLCLK:
      DoMouseDown(m, mbMiddle, ssDouble);
      return;
    case WM_MBUTTONUP:
      DoMouseUp(m, mbMiddle);
      return;
    case WM_MOUSEMOVE:
      if (!(control_style_ & csNoStdEvents))
        MouseMove(KeysToShiftState(static_cast<unsigned>(m.WParam)), m.XPos(), m.YPos());
      return;
    case WM_MOUSEWHEEL:
    case CM_MOUSEWHEEL: {
      // The wheel position is in screen coordinates, so an unhandled turn can climb to the parent
      // unchanged. The upper word is read as signed 16 bits: 0xFF88 becomes -120.
      TPoint pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      int delta = static_cast<std::int16_t>(HIWORD(m.WParam));
      if (DoMouseWheel(KeysToShiftState(LOWORD(m.WParam)), delta, pos)) {
        m.Result = 1;
      } else if (parent_) {
        m.Result = parent_->Perform(m.Msg, m.WParam, m.LParam);
      }
      return;
    }
    case WM_CANCELMODE:
      if (MouseCapture()) {
        SetMouseCapture(false);
        // Stands in for the release that won't arrive, so the pressed state ends. The point (-1,
        // -1) lies outside the client area, so csClicked is cleared without a Click.
        if (control_state_ & csLButtonDown) Perform(WM_LBUTTONUP, 0, MAKELPARAM(-1, -1));
      }
      return;
    case CM_ENABLEDCHANGED:
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
      Invalidate();
      return;
    case CM_PARENTCOLORCHANGED:
      if (parent_color_ && parent_) {
        // SetColor clears parent_color_, so the flag is set again afterwards; otherwise the
        // control would follow only the first change. A nonzero WParam means the colour is in
        // LParam, while 0 reads the parent's current one.
        SetColor(m.WParam ? static_cast<TColor>(m.LParam) : parent_->Color());
        parent_color_ = true;
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (parent_font_ && parent_) {
        if (m.WParam)
          font_.Assign(reinterpret_cast<TFont*>(m.LParam));
        else
          font_.Assign(parent_->Font());
        // Assigning a different font runs FontChanged through OnChange, which clears this flag, so
        // it is restored here.
        parent_font_ = true;
      }
      return;
    case CM_PARENTSHOWHINTCHANGED:
      if (parent_show_hint_ && parent_) {
        show_hint_ = parent_->ShowHint();
        parent_show_hint_ = true;
      }
      return;
    case CM_VISIBLECHANGED:
      // When hiding, visible_ is already false, so true is passed to get the vacated area
      // repainted. It counts as opaque only when shown, because hiding has to let the background
      // be erased.
      InvalidateControl(true, visible_ && (control_style_ & csOpaque));
      return;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case CM_HITTEST:
      m.Result = HTCLIENT;
      return;
    case CM_HINTSHOW:
      m.Result = 0;
      return;
    default:
      DefaultHandler(m);
  }
}

void TControl::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_GETTEXTLENGTH:
      m.Result = static_cast<LRESULT>(text_.size());
      return;
    case WM_SETTEXT:
      text_ = m.LParam ? reinterpret_cast<const char*>(m.LParam) : "";
      m.Result = 1;
      return;
    default:
      m.Result = 0;
  }
}

TBasicAction* TControl::Action() const { return ControlAction(this); }
void TControl::SetAction(TBasicAction* action) { SetControlAction(this, action); }

void TControl::Click() {
  // The control's own handler wins; otherwise a linked action executes.
  if (OnClick)
    OnClick(this);
  else if (TBasicAction* a = ControlAction(this))
    a->Execute();
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int delta, TPoint pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, pos, handled);
  return handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::RequestAlign() {
  // Requests made during loading are dropped; Loaded makes one at the end.
  if (parent_ && !HasState(rtl::csLoading)) parent_->Realign();
}

void TControl::Loaded() {
  rtl::TComponent::Loaded();
  if (parent_) {
    if (parent_color_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
    if (parent_font_) Perform(CM_PARENTFONTCHANGED, 0, 0);
  }
  RequestAlign();
}

}  // namespace gui
