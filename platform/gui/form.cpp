/*
 * Runs a top-level window through creation, placement, activation, focus changes, modal use and
 * closing. active_control_ is the control that should have focus when the form is active, while
 * focused_control_ tracks how far enter and exit notifications have progressed. SetActiveControl
 * records the first and requests window focus; SetFocusedControl brings the second into line.
 * Showing and hiding take effect in Dispatch, where the window is created, placed and announced.
 * ShowModal pumps messages until modal_result_ is set, and Close cooperates by setting that field
 * instead of hiding the form.
 */
#include "platform/gui/form.h"

#include "platform/gui/application.h"
#include "platform/gui/backend.h"
#include "platform/gui/screen.h"
#include "platform/gui/window_manager.h"

namespace gui {

TCustomForm* GetParentForm(TControl* control) { return control ? control->ParentForm() : nullptr; }

// Unlike GetParentForm this does not return null; a null control also raises, with an empty name
// in the message.
TCustomForm* ValidParentForm(TControl* control) {
  TCustomForm* f = GetParentForm(control);
  if (!f) throw EInvalidOperation("Control '" + (control ? control->Name() : std::string()) + "' has no parent window");
  return f;
}

// Leaves the form hidden and registered with the screen. OnCreate is not fired here, since no
// handler can be assigned yet; DoCreate does that.
TCustomForm::TCustomForm(rtl::TComponent* owner) : TCustomControl(owner) {
  form_state_ |= fsCreating;
  SetVisible(false);
  SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetParentFont(false);
  StoreBounds(0, 0, 320, 240);
  Screen()->AddForm(this);
  form_state_ &= ~fsCreating;
}

// The order matters: OnDestroy runs while the controls and window still exist, then focus, the
// screen's list and the application's main form let go of this form, and the window handle goes
// last.
TCustomForm::~TCustomForm() {
  DoDestroy();
  Destroying();
  if (Screen()->FocusedForm() == this && GetFocus() && ContainsControl(GetFocus())) gui::SetFocus(nullptr);
  Screen()->RemoveForm(this);
  if (TApplication* app = Application())
    if (app->MainForm() == this) app->SetMainForm(nullptr);
  if (HandleAllocated()) DestroyHandle();
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

// Runs the handler at most once, although both CM_RELEASE and the destructor call it. The flag is
// set before the handler, so destroying again from inside it does not fire the event twice.
void TCustomForm::DoDestroy() {
  if (destroyed_event_done_) return;
  destroyed_event_done_ = true;
  if (OnDestroy) {
    if (TApplication* app = Application())
      app->Guard(this, [&] { OnDestroy(this); });
    else
      OnDestroy(this);
  }
}

void TCustomForm::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  // The inherited parameters describe a child control; a form is a top-level window and takes no
  // part in tab order.
  p.Style &= ~(WS_CHILD | WS_TABSTOP);
  switch (border_style_) {
    case bsNoneForm: p.Style |= WS_POPUP; break;
    case bsSingleForm: p.Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; break;
    case bsToolWindow: p.Style |= WS_CAPTION | WS_SYSMENU; break;
    case bsSizeable: p.Style |= WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    case bsSizeToolWin: p.Style |= WS_CAPTION | WS_THICKFRAME | WS_SYSMENU; break;
    case bsDialog:
      p.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
      p.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
  }
  if (border_style_ == bsToolWindow || border_style_ == bsSizeToolWin) p.ExStyle |= WS_EX_TOOLWINDOW;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  // CreateParams reads the border style only while a window is being made, so a change needs a new
  // one.
  RecreateWnd();
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == active_control_) return;
  // Null is accepted and clears the active control. While loading, the focus test is skipped,
  // because controls may not yet be visible or enabled.
  if (control && (control == this || GetParentForm(control) != this ||
                  (!HasState(rtl::csLoading) && !control->CanFocus())))
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  active_control_ = control;
  // An inactive form only remembers the control; SetActive focuses it later.
  if (!HasState(rtl::csLoading) && active_) SetWindowFocus();
}

void TCustomForm::SetWindowFocus() {
  HWND h = active_control_ ? active_control_ : this;
  gui::SetFocus(h);
}

void TCustomForm::FocusControl(TWinControl* control) {
  // Taken beforehand because SetActiveControl already moves the focus on an active form; only an
  // inactive one still needs activating.
  bool was_active = active_;
  SetActiveControl(control);
  if (!was_active) SetFocus();
}

bool TCustomForm::CanFocus() const { return Visible() && Enabled(); }

void TCustomForm::SetFocus() {
  if (!active_) {
    if (!Visible() || !Enabled()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    if (TApplication* app = Application()) app->ActivateForm(this);
    // Covers the case with no application, or where ActivateForm left this form inactive.
    if (!active_) SetActive(true);
  } else {
    SetWindowFocus();
  }
}

// Moves the form's focus record to control and sends the matching notifications. Returns false if
// the control is already in the middle of this, or if a handler moved the focus, in which case the
// remaining notifications are dropped.
bool TCustomForm::SetFocusedControl(TWinControl* control) {
  // Focus on the form itself is stored as no active control.
  active_control_ = control != this ? control : nullptr;
  TScreen* screen = Screen();
  screen->SetActive(this, control);
  if (control->ControlState() & csFocusing) return false;
  control->SetControlState(control->ControlState() | csFocusing);
  // Clears the flag on every way out, including the early returns and exceptions.
  struct Reset {
    TWinControl* c;
    ~Reset() { c->SetControlState(c->ControlState() & ~csFocusing); }
  } reset{control};
  // Handlers can change the focus, so it is compared with this value after each notification.
  HWND expected = GetFocus();
  auto still = [&] { return GetFocus() == expected; };
  if (screen->FocusedForm() != this) {
    if (TCustomForm* old = screen->FocusedForm()) {
      screen->SetFocusedForm(nullptr);
      old->Perform(CM_DEACTIVATE, 0, 0);
      if (!still()) return false;
    }
    screen->SetFocusedForm(this);
    Perform(CM_ACTIVATE, 0, 0);
    if (!still()) return false;
  }
  if (!focused_control_) focused_control_ = this;
  if (focused_control_ != control) {
    // Leaves controls from the inside out until one contains the target. Going from Edit1 in
    // PanelA to Edit2 in PanelB exits Edit1, then PanelA, and stops at the form.
    while (focused_control_ && !focused_control_->ContainsControl(control)) {
      TWinControl* leaving = focused_control_;
      focused_control_ = focused_control_->Parent();
      leaving->Perform(CM_EXIT, 0, 0);
      if (!still()) return false;
    }
    // Enters from the outside in: each pass climbs from the target to the direct child of
    // focused_control_, so PanelB is entered before Edit2.
    while (focused_control_ != control) {
      TWinControl* c = control;
      while (c->Parent() != focused_control_) c = c->Parent();
      focused_control_ = c;
      c->Perform(CM_ENTER, 0, 0);
      if (!still()) return false;
    }
    Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(control));
  }
  return true;
}

// Takes focus away from control and whatever it contains. When it is being removed, the record
// moves to its parent without CM_EXIT and no successor is sought.
void TCustomForm::DefocusControl(TWinControl* control, bool removing) {
  if (removing && control->ContainsControl(focused_control_)) focused_control_ = control->Parent();
  if (control->ContainsControl(active_control_)) {
    TWinControl* next = nullptr;
    if (!removing && !HasState(rtl::csDestroying)) {
      next = FindNextControl(control, true, true, false);
      // A successor inside the same control would lose focus as well, so it does not count.
      if (next && control->ContainsControl(next)) next = nullptr;
    }
    active_control_ = nullptr;
    if (next && next->CanFocus()) {
      SetActiveControl(next);
    } else if (active_ && GetFocus() && control->ContainsControl(GetFocus())) {
      gui::SetFocus(this);
    }
  }
  // Catches focus still left inside the control after the steps above, handing it to the form or,
  // when inactive, to nothing.
  if (GetFocus() && control->ContainsControl(GetFocus()) && GetFocus() != this) {
    TWindowManager::Instance().SetFocusWindow(active_ ? this : nullptr);
  }
}

// Activation picks the first suitable control if none was chosen; deactivation only clears the
// flag and leaves the focus alone.
void TCustomForm::SetActive(bool active) {
  active_ = active;
  if (active) {
    if (!active_control_) active_control_ = FindNextControl(nullptr, true, true, false);
    SetWindowFocus();
  }
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}
void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}
void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

bool TCustomForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  return can_close;
}

void TCustomForm::Close() {
  // The modal loop itself calls CloseQuery and DoClose once it sees the result, so asking here
  // would ask twice.
  if (form_state_ & fsModal) {
    modal_result_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  TApplication* app = Application();
  // Closing the main form ends the application whatever action the handler chose, except caNone.
  if (app && app->MainForm() == this) {
    app->Terminate();
  } else if (action == caHide || action == caMinimize) {
    Hide();
  } else {
    Release();
  }
}

// Posted rather than done at once, so a form can release itself from its own event handler and
// still return from it.
void TCustomForm::Release() { PostMessage(this, CM_RELEASE, 0, 0); }

// Applies the position setting on the first showing only; later showings keep wherever the form
// has been moved. On a screen 1024 wide, a form 320 wide is centred at left 352.
void TCustomForm::PlaceOnScreen() {
  if (placed_) return;
  placed_ = true;
  int l = Left(), t = Top();
  TCustomForm* centre_on = nullptr;
  switch (position_) {
    case poScreenCenter:
    case poDesktopCenter:
      l = (Screen()->Width() - Width()) / 2;
      t = (Screen()->Height() - Height()) / 2;
      break;
    case poMainFormCenter:
      if (TApplication* app = Application()) centre_on = app->MainForm();
      break;
    case poOwnerFormCenter:
      centre_on = dynamic_cast<TCustomForm*>(Owner());
      break;
    default: break;
  }
  // A form cannot be centred on itself, so it falls back to the screen centre.
  if (centre_on == this) centre_on = nullptr;
  if ((position_ == poMainFormCenter || position_ == poOwnerFormCenter)) {
    if (centre_on) {
      l = centre_on->Left() + (centre_on->Width() - Width()) / 2;
      t = centre_on->Top() + (centre_on->Height() - Height()) / 2;
    } else {
      l = (Screen()->Width() - Width()) / 2;
      t = (Screen()->Height() - Height()) / 2;
    }
  }
  if (l != Left() || t != Top()) SetBounds(l, t, Width(), Height());
}

void TCustomForm::Show() {
  SetVisible(true);
  if (TApplication* app = Application()) app->ActivateForm(this);
}

// Requires a hidden, enabled form that is not already modal, and an application to pump messages.
// Returns only when a result has survived CloseQuery and OnClose, or the application has
// terminated.
TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || (form_state_ & fsModal))
    throw EInvalidOperation("Cannot make a visible window modal");
  TApplication* app = Application();
  if (!app) throw EInvalidOperation("There is no application");
  // A mouse capture held elsewhere would keep input from the modal form, so its holder is told to
  // cancel first.
  if (HWND cap = GetCapture()) {
    cap->Perform(WM_CANCELMODE, 0, 0);
  }
  ReleaseCapture();
  form_state_ |= fsModal;
  TScreen* screen = Screen();
  TCustomForm* previous = screen->FocusedForm();
  // Inserted at the front so that nested modal forms give focus back in reverse order. The entry
  // is null when no form was focused.
  screen->SavedFocusForms().insert(screen->SavedFocusForms().begin(), previous);
  TCursor saved_cursor = screen->Cursor();
  screen->SetCursor(crDefault);
  // Every other visible, enabled form is disabled while this one is modal.
  std::vector<TCustomForm*> disabled;
  for (int i = 0; i < screen->FormCount(); ++i) {
    TCustomForm* f = screen->Forms(i);
    // Only forms disabled here are remembered, so those an outer modal form had already disabled
    // stay disabled afterwards.
    if (f != this && f->Visible() && f->Enabled()) {
      f->SetEnabled(false);
      disabled.push_back(f);
    }
  }
  TModalResult result = mrNone;
  try {
    Show();
    // Cleared after Show, so the loop starts without a result whatever the OnShow handler did.
    modal_result_ = mrNone;
    do {
      app->HandleMessage();
      // Termination ends the loop without asking CloseQuery.
      if (app->Terminated()) {
        modal_result_ = mrCancel;
      } else if (modal_result_ != mrNone) {
        TCloseAction action = caNone;
        if (CloseQuery()) {
          action = caHide;
          DoClose(action);
        }
        // A refusal resets the result and the loop goes on. Release merely posts a message, so the
        // form still exists for the steps after the loop.
        if (action == caNone) modal_result_ = mrNone;
        else if (action == caFree) Release();
      }
    } while (modal_result_ == mrNone);
    result = modal_result_;
    Perform(CM_DEACTIVATE, 0, 0);
    Hide();
  } catch (...) {
    Hide();
    for (TCustomForm* f : disabled) f->SetEnabled(true);
    form_state_ &= ~fsModal;
    screen->SetCursor(saved_cursor);
    throw;
  }
  // Must precede the activation below, since a disabled form cannot take the focus.
  for (TCustomForm* f : disabled) f->SetEnabled(true);
  auto& saved = screen->SavedFocusForms();
  TCustomForm* back = saved.empty() ? nullptr : saved.front();
  if (!saved.empty()) saved.erase(saved.begin());
  screen->SetFocusedForm(nullptr);
  screen->SetCursor(saved_cursor);
  form_state_ &= ~fsModal;
  if (back && back->Visible()) app->ActivateForm(back);
  return result;
}

void TCustomForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_SHOWINGCHANGED: {
      if (Showing()) {
        // Placed before the backend shows the window, so it appears at its final position.
        PlaceOnScreen();
        if (TBackend* b = TWindowManager::Instance().Backend()) b->WindowShown(this, true);
        Application() ? Application()->Guard(this, [&] { DoShow(); }) : DoShow();
      } else {
        Application() ? Application()->Guard(this, [&] { DoHide(); }) : DoHide();
        if (active_) {
          // A hidden form must not stay active. Deactivate is called only if the screen still
          // regards this form as the focused one.
          active_ = false;
          if (Screen()->FocusedForm() == this) {
            Screen()->SetFocusedForm(nullptr);
            Deactivate();
          }
          if (GetFocus() && ContainsControl(GetFocus())) TWindowManager::Instance().SetFocusWindow(nullptr);
        }
        if (TBackend* b = TWindowManager::Instance().Backend()) b->WindowShown(this, false);
      }
      return;
    }
    case CM_VISIBLECHANGED:
      if (!Visible()) {
        if (active_ && GetFocus() && ContainsControl(GetFocus())) TWindowManager::Instance().SetFocusWindow(nullptr);
      }
      UpdateControlState();
      // The window is created on first showing. A second state update follows if the first did not
      // leave the form showing.
      if (Visible() && !HandleAllocated()) HandleNeeded();
      if (Visible() && !Showing()) UpdateControlState();
      InvalidateForm();
      return;
    case WM_ACTIVATE:
      if (LOWORD(m.WParam) != WA_INACTIVE) {
        SetActive(true);
      } else {
        active_ = false;
      }
      return;
    case CM_ACTIVATE:
      form_state_ |= fsActivated;
      Activate();
      return;
    case CM_DEACTIVATE:
      Deactivate();
      return;
    case CM_RELEASE:
      // Fires OnDestroy while derived parts of the object are still intact; the destructor's own
      // call then does nothing.
      DoDestroy();
      rtl::TComponent::Free(this);
      return;
    case WM_CLOSE:
      Close();
      return;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      // The desktop's window manager owns the frame of a top-level window.
      return;
    case CM_DIALOGKEY:
      // GetKeyState is negative while a key is down, so navigation applies only with Alt up. Tab
      // moves forward, or backward with Shift, and Ctrl+Tab goes to the inherited handling.
      if (GetKeyState(VK_MENU) >= 0) {
        switch (m.WParam) {
          case VK_TAB:
            if (GetKeyState(VK_CONTROL) >= 0) {
              SelectNext(active_control_, GetKeyState(VK_SHIFT) >= 0, true);
              m.Result = 1;
              return;
            }
            break;
          case VK_LEFT:
          case VK_RIGHT:
          case VK_UP:
          case VK_DOWN:
            // Arrows move among the children of the active control's parent, right and down going
            // forward. With no active control the key is left unclaimed, as Result is not set.
            if (active_control_ && active_control_->Parent()) {
              active_control_->Parent()->SelectNext(active_control_, m.WParam == VK_RIGHT || m.WParam == VK_DOWN,
                                                    false);
              m.Result = 1;
            }
            return;
          default: break;
        }
      }
      TCustomControl::Dispatch(m);
      return;
    case WM_SETFOCUS:
      // The form itself has the focus: pass it on to the active control.
      if (active_control_ && active_control_ != this && active_control_->CanFocus()) {
        gui::SetFocus(active_control_);
        return;
      }
      TCustomControl::Dispatch(m);
      return;
    default:
      TCustomControl::Dispatch(m);
  }
}

}  // namespace gui
