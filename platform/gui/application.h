// TApplication: the message loop, the application clock and its timers, input
// from the back end, the forms it owns, and the default exception box.
//
// One TApplication exists at a time (Application() returns it).  Messages
// posted with PostMessage queue up; ProcessMessages handles everything queued,
// then due timers (on a real-time clock) and pending paints, and may be called
// from inside a message handler (it simply carries on with the queue).
// HandleMessage does one step or, with nothing to do, waits for the back end's
// input; Run repeats it until Terminate.  Input from a back end (MouseButton,
// MouseMove, MouseWheel, Key, Char) is delivered as the window messages the
// controls handle: mouse messages to the window under the pointer or to the
// capturing window, CM_MOUSEENTER/CM_MOUSELEAVE as the pointer moves between
// controls, keys first as CN_KEYDOWN (dialog keys) then WM_KEYDOWN and WM_CHAR
// to the focused window.  Exceptions escaping a handler of such a message go to
// HandleException, which drops EAbort and shows anything else in a message box
// (or gives it to OnException).
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/gui/form.h"
#include "platform/gui/timer.h"

namespace gui {

class TBackend;

using TExceptionEvent = std::function<void(TObject*, const std::exception&)>;
using TIdleEvent = std::function<void(TObject*, bool& done)>;

class TApplication : public rtl::TComponent {
 public:
  // The back end may be null (headless without scripted input).
  explicit TApplication(TBackend* backend = nullptr);
  ~TApplication() override;
  std::string ClassName() const override { return "TApplication"; }

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }
  TCustomForm* MainForm() const { return main_form_; }
  void SetMainForm(TCustomForm* f) { main_form_ = f; }
  TBackend* Backend() const { return backend_; }
  bool ShowMainForm() const { return show_main_form_; }
  void SetShowMainForm(bool v) { show_main_form_ = v; }

  // Creates a form owned by the application, runs its OnCreate, and makes the
  // first one the main form.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    T* form = new T(this, std::forward<Args>(args)...);
    if (!main_form_) main_form_ = form;
    form->DoCreate();
    return form;
  }

  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  void ProcessMessages();
  bool ProcessMessage();
  void HandleMessage();

  void Post(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  size_t QueuedMessages() const { return queue_.size(); }
  // A window is being destroyed: its queued messages, timers and hover state go.
  void ForgetWindow(HWND w);
  void WakeUp() {}

  // Clock and timers.
  std::int64_t Now() const;
  // Moves the test clock forward, firing each timer at its due time.
  void AdvanceClock(std::int64_t ms);
  TTimerList& Timers() { return timers_; }

  // Input from the back end (client coordinates of the top-level window).
  // A back end that stamps its events passes the stamp (milliseconds of its own
  // clock, wrapping at 2^32): a double-click is then judged by when the two
  // clicks were made, not by when they are handled, which a busy window delays.
  void MouseButton(TWinControl* top, TMouseButton button, bool down, int x, int y,
                   std::optional<std::uint32_t> event_time = std::nullopt);
  void MouseMove(TWinControl* top, int x, int y);
  void MouseWheel(TWinControl* top, int x, int y, int delta);
  void MouseLeft(TWinControl* top);
  // A key went down or up; ch is the character it types (0: derive it from vk).
  void Key(unsigned vk, bool down, char ch = 0);
  // Types text: each character as key down and up.
  void TypeText(const std::string& text);
  TControl* MouseControl() const { return mouse_control_; }

  // Exceptions.
  void HandleException(TObject* sender, std::exception_ptr e);
  void ShowException(const std::exception& e);
  TExceptionEvent OnException;
  TIdleEvent OnIdle;
  // When set, sees every key first and keeps it when it returns true (a menu
  // that is up takes the keyboard this way).
  std::function<bool(unsigned vk, bool down, char ch)> KeyboardHook;

  // A message box owned by the application (see message_box.h for the values).
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

  // Hints.
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v) { show_hint_ = v; }
  int HintPause() const { return hint_pause_; }
  void SetHintPause(int ms) { hint_pause_ = ms; }
  int HintHidePause() const { return hint_hide_pause_; }
  void SetHintHidePause(int ms) { hint_hide_pause_ = ms; }
  // The window that shows the current hint (created on first use).
  class THintWindow* HintWindow() const { return hint_window_; }
  // The hint on show (after CM_HINTSHOW let the control change it), or "".
  // The mouse resting HintPause ms on a control with a hint shows it (for
  // HintHidePause ms); a click, a key or leaving the control cancels it.
  const std::string& CurrentHint() const { return current_hint_; }
  TControl* HintControl() const { return hint_control_; }
  void CancelHint();
  // Shows the hint of the control under the mouse now (the hint pause passed).
  void ActivateHint();

  // Runs fn, sending any exception to HandleException.
  void Guard(TObject* sender, const std::function<void()>& fn);
  // Form activation (used by forms).
  void ActivateForm(TCustomForm* form);

 private:
  struct QueuedMessage {
    HWND window;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
  };
  HWND WindowAt(TWinControl* top, TPoint p) const;
  void DeliverMouse(TWinControl* top, UINT msg, int x, int y, unsigned keys);
  void UpdateMouseControl(TWinControl* top, TPoint p);
  unsigned MouseKeys() const;
  bool FireTimers();

  std::string title_;
  TCustomForm* main_form_ = nullptr;
  TBackend* backend_;
  bool terminated_ = false;
  bool show_main_form_ = true;
  bool painting_ = false;
  std::deque<QueuedMessage> queue_;
  TTimerList timers_;
  std::int64_t clock_ = 0;
  std::int64_t real_start_ = 0;
  TControl* mouse_control_ = nullptr;
  struct {
    HWND window = nullptr;
    TMouseButton button = mbLeft;
    std::int64_t time = -100000;
    std::optional<std::uint32_t> event_time;
    TPoint pos;
  } last_down_;
  bool show_hint_ = true;
  int hint_pause_ = 500;
  int hint_hide_pause_ = 2500;
  class THintWindow* hint_window_ = nullptr;
  std::uintptr_t hint_timer_ = 0;
  void StartHintTimer(int ms, bool show);
  std::string current_hint_;
  TControl* hint_control_ = nullptr;
  TApplication* previous_ = nullptr;
};

TApplication* Application();

}  // namespace gui
