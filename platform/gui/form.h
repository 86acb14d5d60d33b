// TCustomForm and TForm: top-level windows.
//
// A form is a window without a parent; the desktop's window manager draws its
// title bar and border, so its client area is its whole Width x Height.  It
// keeps the active control and moves the keyboard focus (SetFocusedControl
// sends CM_EXIT up from the old focus and CM_ENTER down to the new one, and
// CM_ACTIVATE/CM_DEACTIVATE when focus enters or leaves the form, which fire
// OnActivate/OnDeactivate).  Dialog keys: Tab and Shift+Tab walk the tab order,
// arrow keys move within a parent, and everything else is broadcast to the
// controls (a default button answers Enter, a cancel button Escape).
// ShowModal disables the other forms, runs the message loop until ModalResult
// is set, then hides the form and hands activation back.  Close asks
// CloseQuery/OnCloseQuery, then OnClose decides (hide, free, or nothing); closing
// the main form ends the application.
#pragma once

#include <functional>

#include "platform/gui/custom_control.h"

namespace gui {

using TModalResult = int;
enum : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
  mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10,
};

enum TFormBorderStyle { bsNoneForm, bsSingleForm, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                 poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStateFlag : unsigned { fsCreating = 1, fsVisible = 2, fsShowing = 4, fsModal = 8, fsActivated = 16 };

using TCloseEvent = std::function<void(TObject*, TCloseAction&)>;
using TCloseQueryEvent = std::function<void(TObject*, bool&)>;

class TCustomForm : public TCustomControl {
 public:
  explicit TCustomForm(rtl::TComponent* owner);
  ~TCustomForm() override;
  std::string ClassName() const override { return "TCustomForm"; }

  TWinControl* ActiveControl() const { return active_control_; }
  void SetActiveControl(TWinControl* control);
  void FocusControl(TWinControl* control);
  bool SetFocusedControl(TWinControl* control);
  // Moves focus away from control (and its children) before it goes or hides.
  void DefocusControl(TWinControl* control, bool removing);
  bool Active() const { return active_; }
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool v) { key_preview_ = v; }
  bool DoKeyDown(TMessage& m) { return TWinControl::DoKeyDown(m); }
  bool DoKeyUp(TMessage& m) { return TWinControl::DoKeyUp(m); }
  bool DoKeyPress(TMessage& m) { return TWinControl::DoKeyPress(m); }
  bool CanFocus() const override;
  void SetFocus() override;

  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle s);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  unsigned FormState() const { return form_state_; }

  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult r) { modal_result_ = r; }
  virtual TModalResult ShowModal();
  void Show();
  void Hide() { SetVisible(false); }
  void Close();
  virtual bool CloseQuery();
  // Frees the form once the messages that are queued now have been handled.
  void Release();

  // Runs OnCreate (Application::CreateForm calls it after construction).
  void DoCreate();
  // Runs OnDestroy once (before the form is freed).
  void DoDestroy();

  void Dispatch(TMessage& m) override;

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
  virtual void Activate();
  virtual void Deactivate();
  virtual void DoClose(TCloseAction& action);
  virtual void DoShow();
  virtual void DoHide();

 private:
  void SetActive(bool active);
  void SetWindowFocus();
  void PlaceOnScreen();

  TWinControl* active_control_ = nullptr;
  TWinControl* focused_control_ = nullptr;
  bool active_ = false;
  bool key_preview_ = false;
  bool destroyed_event_done_ = false;
  TFormBorderStyle border_style_ = bsSizeable;
  TPosition position_ = poDesigned;
  unsigned form_state_ = 0;
  TModalResult modal_result_ = mrNone;
  bool placed_ = false;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
  std::string ClassName() const override { return "TForm"; }
};

// The form a control sits on; raises EInvalidOperation when it sits on none.
TCustomForm* GetParentForm(TControl* control);
TCustomForm* ValidParentForm(TControl* control);

}  // namespace gui
