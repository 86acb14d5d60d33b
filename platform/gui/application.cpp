/*
 * Runs the message loop and turns back-end input into window messages. MouseButton, MouseMove,
 * MouseWheel and Key perform messages on their target at once, while Post queues them for
 * ProcessMessage, which handles one piece of work per call: a queued message, else due timers,
 * else painting. HandleMessage adds the idle work and the wait for input. Guard passes what a
 * handler throws to HandleException. Pointers to the control under the mouse, the hint's control
 * and the last clicked window outlive a call, and ForgetWindow drops those that refer to a given
 * window.
 */
#include "platform/gui/application.h"

#include <chrono>

#include "platform/gui/action.h"
#include "platform/gui/backend.h"
#include "platform/gui/drag_drop.h"
#include "platform/gui/hint_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/screen.h"
#include "platform/gui/shell_open.h"
#include "platform/gui/window_manager.h"

namespace gui {

namespace {
TApplication* g_application = nullptr;

std::int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

TApplication* Application() { return g_application; }

TApplication::TApplication(TBackend* backend) : rtl::TComponent(nullptr), backend_(backend) {
  // Applications nest: the newest one is current, and its destructor brings back the one before it
  // together with that one's back end.
  previous_ = g_application;
  g_application = this;
  real_start_ = SteadyMs();
  TWindowManager::Instance().SetBackend(backend);
}

TApplication::~TApplication() {
  // Forms go first, each told it is being destroyed.
  for (int i = ComponentCount() - 1; i >= 0; --i) {
    // DoDestroy may remove other components too, so the index can lie beyond the new count.
    if (i >= ComponentCount()) continue;
    if (auto* f = dynamic_cast<TCustomForm*>(Components(i))) f->DoDestroy();
  }
  // Must come before the next two lines: while the components are destroyed, this application and
  // its back end are still the current ones.
  DestroyComponents();
  TWindowManager::Instance().SetBackend(previous_ ? previous_->backend_ : nullptr);
  g_application = previous_;
}

// With a real-time back end the time runs by itself from construction, with clock_ added.
// Otherwise it stands still until AdvanceClock moves it.
std::int64_t TApplication::Now() const {
  if (backend_ && backend_->RealTime()) return SteadyMs() - real_start_ + clock_;
  return clock_;
}

// Steps from one due time to the next, so a timer handler sees the time at which it was due. From
// 100, advancing by 50 with timers due at 120 and 140, the clock reads 120, 140 and finally 150.
void TApplication::AdvanceClock(std::int64_t ms) {
  std::int64_t target = clock_ + ms;
  for (;;) {
    std::int64_t due = timers_.NextDue();
    if (due < 0 || due > target) break;
    // A timer that is already overdue fires at the present time; the clock does not go back.
    if (due > clock_) clock_ = due;
    Guard(this, [&] { timers_.FireDue(clock_); });
    ProcessMessages();
  }
  clock_ = target;
  ProcessMessages();
}

bool TApplication::FireTimers() {
  // Without real time, timers fire from AdvanceClock alone.
  if (!backend_ || !backend_->RealTime()) return false;
  std::int64_t due = timers_.NextDue();
  if (due < 0 || due > Now()) return false;
  Guard(this, [&] { timers_.FireDue(Now()); });
  return true;
}

void TApplication::Post(HWND w, UINT msg, WPARAM wp, LPARAM lp) { queue_.push_back({w, msg, wp, lp}); }

void TApplication::ForgetWindow(HWND w) {
  // Messages for the window are blanked where they stand rather than erased; ProcessMessage later
  // takes them out without dispatching them.
  for (auto& q : queue_)
    if (q.window == w) q.window = nullptr, q.msg = WM_NULL;
  timers_.KillAll(w);
  // The control under the mouse may be a child of w, so containment is tested as well as identity.
  if (mouse_control_ && (mouse_control_ == w || w->ContainsControl(mouse_control_))) mouse_control_ = nullptr;
  if (hint_control_ && (hint_control_ == w || w->ContainsControl(hint_control_))) CancelHint();
  if (last_down_.window == w) last_down_.window = nullptr;
}

void TApplication::Guard(TObject* sender, const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    // Handed on: HandleException reports every kind of error.
    HandleException(sender, std::current_exception());
  }
}

bool TApplication::ProcessMessage() {
  if (backend_) backend_->WaitForInput(0);
  if (PendingShellChildren()) ReapChildren();
  if (!queue_.empty()) {
    QueuedMessage q = queue_.front();
    // Taken off before dispatch, because the handler may itself call ProcessMessages and would
    // otherwise meet the same message again.
    queue_.pop_front();
    if (q.msg == WM_QUIT) {
      terminated_ = true;
    } else if (q.window && q.msg != WM_NULL) {
      Guard(q.window, [&] {
        // A posted key passes the dialog-key check first, as typed keys do.
        const bool key = q.msg == WM_KEYDOWN || q.msg == WM_SYSKEYDOWN || q.msg == WM_CHAR || q.msg == WM_SYSCHAR;
        // A nonzero answer means the key was used up, and the plain message is not sent.
        if (key && q.window->Perform(CN_BASE + q.msg, q.wp, q.lp) != 0) return;
        q.window->Perform(q.msg, q.wp, q.lp);
      });
    }
    return true;
  }
  if (FireTimers()) return true;
  TWindowManager& wm = TWindowManager::Instance();
  // painting_ keeps a paint handler that pumps messages from starting a second paint inside the
  // first.
  if (!painting_ && wm.PaintPending()) {
    painting_ = true;
    Guard(this, [&] { wm.PaintAll(); });
    painting_ = false;
    return true;
  }
  return false;
}

void TApplication::ProcessMessages() {
  // Bounded so that a handler which keeps posting cannot hang the caller.
  for (int i = 0; i < 100000 && ProcessMessage(); ++i) {
  }
}

void TApplication::HandleMessage() {
  if (ProcessMessage()) return;
  // If OnIdle clears done, the method returns without waiting, so that idle work can go on at the
  // next call.
  bool done = true;
  if (OnIdle) Guard(this, [&] { OnIdle(this, done); });
  Guard(this, [] { UpdateActions(); });
  if (!done) return;
  int timeout = -1;
  std::int64_t due = timers_.NextDue();
  // Wait no longer than the next timer: one due at 1500 when Now() is 1200 gives 300. An overdue
  // timer gives 0, not a negative number.
  if (due >= 0 && backend_ && backend_->RealTime()) timeout = static_cast<int>(std::max<std::int64_t>(0, due - Now()));
  if (!backend_ || !backend_->WaitForInput(timeout)) {
    // The wait failed and there is nothing to dispatch or paint, so raising an error replaces a
    // loop that would spin without end.
    if (queue_.empty() && !TWindowManager::Instance().PaintPending())
      throw EInvalidOperation("The message loop waits for input that cannot arrive");
  }
}

void TApplication::Run() {
  if (main_form_ && show_main_form_ && !main_form_->Visible()) main_form_->Show();
  while (!terminated_) {
    HandleMessage();
    // The loop also ends once there is no main form, even without WM_QUIT.
    if (main_form_ == nullptr) break;
  }
}

void TApplication::ActivateForm(TCustomForm* form) {
  if (!form || !form->Showing() || !form->Enabled()) return;
  TWindowManager::Instance().BringToTop(form);
  for (int i = 0; i < Screen()->FormCount(); ++i) {
    TCustomForm* f = Screen()->Forms(i);
    // The other forms are deactivated before the new one is activated, and each is told which form
    // takes over.
    if (f != form && f->Active()) f->Perform(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(form));
  }
  if (!form->Active()) form->Perform(WM_ACTIVATE, WA_ACTIVE, 0);
}

// ---- mouse ----

unsigned TApplication::MouseKeys() const {
  unsigned k = 0;
  // A negative key state has its high bit set, which means the key is down.
  if (GetKeyState(VK_LBUTTON) < 0) k |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) k |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) k |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
  return k;
}

HWND TApplication::WindowAt(TWinControl* top, TPoint p) const {
  // p in top's client coordinates; children in z-order, topmost first.
  HWND w = top;
  TPoint local = p;
  for (;;) {
    HWND next = nullptr;
    for (int i = w->ControlCount() - 1; i >= 0; --i) {
      TControl* c = w->Controls(i);
      if (!c->IsWindowed()) continue;
      auto* cw = static_cast<TWinControl*>(c);
      // Disabled children are still found here; DeliverMouse then decides that they get no input.
      if (!cw->Showing() || !PtInRect(cw->BoundsRect(), local)) continue;
      TRect ci = cw->ClientInWindow();
      next = cw;
      // Moves the point into the child's client area. With the child at (10, 20) and its client
      // area starting at (2, 2), the point (50, 60) becomes (38, 38).
      local = {local.X - cw->Left() - ci.Left, local.Y - cw->Top() - ci.Top};
      break;
    }
    if (!next) return w;
    w = next;
  }
}

void TApplication::DeliverMouse(TWinControl* top, UINT msg, int x, int y, unsigned keys) {
  TWindowManager& wm = TWindowManager::Instance();
  TPoint screen = top->ClientToScreen({x, y});
  wm.SetCursorPos(screen);
  HWND target = wm.Capture();
  // A window holding the capture gets the message wherever the cursor is, and without the test for
  // disabled parents.
  if (!target) {
    target = WindowAt(top, {x, y});
    for (TControl* c = target; c; c = c->Parent())
      if (!c->Enabled()) return;  // disabled windows take no mouse input
  }
  // The target need not be top, so the point goes through screen coordinates into the target's
  // own.
  TPoint p = target->ScreenToClient(screen);
  if (msg == WM_MOUSEWHEEL) return;
  Guard(target, [&] { target->Perform(msg, keys, MAKELPARAM(p.X, p.Y)); });
}

void TApplication::UpdateMouseControl(TWinControl* top, TPoint p) {
  TControl* target = GetCaptureControl();
  if (!target && top) {
    HWND w = WindowAt(top, p);
    TPoint local = w->ScreenToClient(top->ClientToScreen(p));
    TControl* c = w->ControlAtPos(local, true);
    // A control without a window of its own is preferred to the window it lies on.
    target = c ? c : w;
  }
  if (target == mouse_control_) return;
  if (show_hint_ && target) {
    TControl* h = target;
    while (h && h->Hint().empty()) h = h->Parent();
    if (h && h->ShowHint()) StartHintTimer(hint_pause_, true);
  }
  TControl* old = mouse_control_;
  // Set before either handler runs, so both see the new control.
  mouse_control_ = target;
  if (old && old != hint_control_) CancelHint();
  if (hint_control_ && hint_control_ != target) CancelHint();
  if (old) Guard(old, [&] { old->Perform(CM_MOUSELEAVE, 0, 0); });
  // The leave handler may have destroyed target or moved the mouse on; the comparison then fails
  // and no enter message is sent.
  if (target && mouse_control_ == target) Guard(target, [&] { target->Perform(CM_MOUSEENTER, 0, 0); });
}

void TApplication::MouseButton(TWinControl* top, TMouseButton button, bool down, int x, int y,
                               std::optional<std::uint32_t> event_time) {
  if (!top) return;
  static const unsigned kVk[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static const UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const UINT kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static const UINT kDbl[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  TWindowManager& wm = TWindowManager::Instance();
  // Recorded before MouseKeys is read, so a press includes its own button in the flags and a
  // release does not.
  wm.SetKeyDown(kVk[button], down);
  CancelHint();
  if (down) {
    if (auto* form = dynamic_cast<TCustomForm*>(top))
      if (!form->Active() && form->Enabled()) ActivateForm(form);
    UINT msg = kDown[button];
    HWND target = wm.Capture() ? wm.Capture() : WindowAt(top, {x, y});
    // Now() serves when either click has no stamp. With stamps, the unsigned difference survives a
    // wrap: 0xFFFFFFF0 followed by 0x00000064 gives 116 ms.
    std::int64_t now = Now();
    // Both clicks stamped by the back end: the stamps' difference, modulo 2^32.
    std::int64_t elapsed = event_time && last_down_.event_time
                               ? static_cast<std::uint32_t>(*event_time - *last_down_.event_time)
                               : now - last_down_.time;
    // A double click needs the same window and button, a short enough interval, a position within
    // half the system's rectangle either way, and a window class that asks for double clicks.
    if (last_down_.window == target && last_down_.button == button &&
        elapsed <= static_cast<std::int64_t>(GetDoubleClickTime()) &&
        std::abs(last_down_.pos.X - x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
        std::abs(last_down_.pos.Y - y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 &&
        (target->Params().WindowClassStyle & CS_DBLCLKS)) {
      msg = kDbl[button];
      // Forgets the pair, so a third quick click starts over as a plain press.
      last_down_.window = nullptr;
    } else {
      last_down_ = {target, button, now, event_time, {x, y}};
    }
    DeliverMouse(top, msg, x, y, MouseKeys());
  } else {
    TPoint screen = top->ClientToScreen({x, y});
    // A release that ends a drag is not passed on as a button-up message.
    if (button == mbLeft && DragMouseUp(screen)) {
      TWindowManager::Instance().SetCursorPos(screen);
      if (GetCapture()) ReleaseCapture();
      return;
    }
    DeliverMouse(top, kUp[button], x, y, MouseKeys());
  }
  UpdateMouseControl(top, {x, y});
}

void TApplication::MouseMove(TWinControl* top, int x, int y) {
  if (!top) return;
  TPoint screen = top->ClientToScreen({x, y});
  // A drag in progress takes the move for itself; no window sees it, and the control under the
  // mouse stays as it was.
  if (DragMouseMove(screen)) {
    TWindowManager::Instance().SetCursorPos(screen);
    return;
  }
  DeliverMouse(top, WM_MOUSEMOVE, x, y, MouseKeys());
  UpdateMouseControl(top, {x, y});
  Screen()->ApplyCursor();
}

void TApplication::MouseWheel(TWinControl* top, int x, int y, int delta) {
  if (!top) return;
  CancelHint();
  // The wheel goes to the focused window first, as on Windows.
  HWND target = GetFocus();
  if (!target) target = WindowAt(top, {x, y});
  TPoint screen = top->ClientToScreen({x, y});
  WPARAM wp = MAKEWPARAM(static_cast<int>(MouseKeys()), delta);
  // The wheel message carries screen coordinates, unlike the other mouse messages, which use the
  // target's client area.
  Guard(target, [&] { target->Perform(WM_MOUSEWHEEL, wp, MAKELPARAM(screen.X, screen.Y)); });
}

void TApplication::MouseLeft(TWinControl*) {
  // While a control holds the capture it remains the mouse control, even with the cursor outside
  // the window.
  if (GetCaptureControl()) return;
  if (mouse_control_) {
    TControl* old = mouse_control_;
    mouse_control_ = nullptr;
    CancelHint();
    Guard(old, [&] { old->Perform(CM_MOUSELEAVE, 0, 0); });
  }
}

// ---- keyboard ----

namespace {
// Gives 0 when the key has no character here, as for a digit with Shift; the caller must then
// supply the character itself.
char TranslateKey(unsigned vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool caps = GetKeyState(VK_CAPITAL) & 1;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives a control code: Ctrl+C is 'C' - 'A' + 1 = 3.
    if (ctrl) return static_cast<char>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other out, hence the comparison.
    return (shift != caps) ? static_cast<char>(vk) : static_cast<char>(vk - 'A' + 'a');
  }
  if (vk >= '0' && vk <= '9' && !shift && !ctrl) return static_cast<char>(vk);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 27;
    case VK_TAB: return ctrl ? 0 : '\t';
    case VK_BACK: return 8;
    default: return 0;
  }
}
}  // namespace

void TApplication::Key(unsigned vk, bool down, char ch) {
  TWindowManager& wm = TWindowManager::Instance();
  // Must be read before SetKeyDown: a key that is already down is repeating.
  bool repeat = down && GetKeyState(static_cast<int>(vk)) < 0;
  wm.SetKeyDown(vk, down);
  // The left and right keys also set the common key, which is the one tested elsewhere in this
  // code.
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) wm.SetKeyDown(VK_SHIFT, down);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) wm.SetKeyDown(VK_CONTROL, down);
  if (vk == VK_LMENU || vk == VK_RMENU) wm.SetKeyDown(VK_MENU, down);
  if (down) CancelHint();
  if (down && DragKey(vk)) return;
  if (KeyboardHook) {
    // Calls a copy, so the hook may replace or clear KeyboardHook while it runs.
    auto hook = KeyboardHook;
    bool kept = false;
    Guard(this, [&] { kept = hook(vk, down, ch ? ch : (down ? TranslateKey(vk) : 0)); });
    if (kept) return;
  }
  HWND target = GetFocus();
  if (!target && Screen()->FocusedForm()) target = Screen()->FocusedForm();
  if (!target) return;
  bool alt = GetKeyState(VK_MENU) < 0;
  // The flags follow the Windows layout: a repeat count of 1, bit 29 for Alt, bit 30 for a key
  // that was already down, and bits 30 and 31 together for a release.
  LPARAM data = 1 | (alt ? 0x20000000 : 0) | (repeat ? 0x40000000 : 0) | (down ? 0 : static_cast<LPARAM>(0xC0000000u));
  UINT base = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  bool eaten = false;
  Guard(target, [&] {
    if (down && target->Perform(CN_BASE + base, vk, data) != 0) {
      // A key used up as a dialog key produces no character message either.
      eaten = true;
      return;
    }
    target->Perform(base, vk, data);
  });
  if (!down || eaten) return;
  if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL) return;
  char c = ch ? ch : TranslateKey(vk);
  if (!c) return;
  // The key-down handler may have moved the focus; the character is then dropped rather than sent
  // to the old target. A form that took the key for want of a focused window still gets it.
  if (GetFocus() != target && !(GetFocus() == nullptr && target == Screen()->FocusedForm())) return;
  UINT cm = alt ? WM_SYSCHAR : WM_CHAR;
  Guard(target, [&] {
    if (target->Perform(CN_BASE + cm, static_cast<unsigned char>(c), data) != 0) return;
    target->Perform(cm, static_cast<unsigned char>(c), data);
  });
}

void TApplication::TypeText(const std::string& text) {
  for (char c : text) {
    unsigned vk = 0;
    if (c >= 'a' && c <= 'z') vk = static_cast<unsigned>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') vk = static_cast<unsigned>(c);
    else if (c >= '0' && c <= '9') vk = static_cast<unsigned>(c);
    else if (c == ' ') vk = VK_SPACE;
    else vk = 0xE5;  // VK_PROCESSKEY: a character without a key of its own
    // The character is passed along because Shift is not pressed here: 'a' and 'A' use the same
    // key code and differ in c alone.
    Key(vk, true, c);
    Key(vk, false, c);
  }
}

// ---- hints ----

void TApplication::StartHintTimer(int ms, bool show) {
  // One timer serves both the delay before showing and the time until hiding, so starting one ends
  // the other.
  if (hint_timer_) timers_.Kill(nullptr, hint_timer_);
  hint_timer_ = timers_.Set(nullptr, 0, static_cast<unsigned>(ms), Now(), [this, show] {
    // Makes the timer fire once. hint_timer_ is cleared before the action, since ActivateHint sets
    // a new timer to hide the hint.
    timers_.Kill(nullptr, hint_timer_);
    hint_timer_ = 0;
    if (show)
      ActivateHint();
    else
      CancelHint();
  });
}

// Forgets the hint, stops its timer and hides its window; calling it with no hint showing does no
// harm.
void TApplication::CancelHint() {
  current_hint_.clear();
  hint_control_ = nullptr;
  if (hint_timer_) {
    timers_.Kill(nullptr, hint_timer_);
    hint_timer_ = 0;
  }
  if (hint_window_ && hint_window_->Visible()) hint_window_->ReleaseHint();
}

void TApplication::ActivateHint() {
  CancelHint();
  if (!show_hint_ || !mouse_control_) return;
  TControl* c = mouse_control_;
  // The hint comes from the control, or the nearest parent that has one.
  while (c && c->Hint().empty()) c = c->Parent();
  if (!c || !c->ShowHint()) return;
  THintInfo info;
  info.HintControl = c;
  info.CursorPos = c->ScreenToClient(TWindowManager::Instance().CursorPos());
  info.CursorRect = c->ClientRect();
  std::string hint = c->Hint();
  // The part before the bar is the short hint: "Save|Saves the file" shows "Save".
  size_t bar = hint.find('|');
  info.HintStr = bar == std::string::npos ? hint : hint.substr(0, bar);
  const TPoint cursor = TWindowManager::Instance().CursorPos();
  // Places the hint below the pointer: a cursor height of 32 moves it down by 21.
  info.HintPos = {cursor.X, cursor.Y + GetSystemMetrics(SM_CYCURSOR) * 2 / 3};
  // The control may change info or refuse the hint with a nonzero answer, so the text is read
  // again afterwards.
  if (c->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0) return;
  if (info.HintStr.empty()) return;
  current_hint_ = info.HintStr;
  hint_control_ = c;
  if (!hint_window_) hint_window_ = new THintWindow(this);
  TRect r = hint_window_->CalcHintRect(300, current_hint_);
  OffsetRect(r, info.HintPos.X, info.HintPos.Y);
  hint_window_->ActivateHint(r, current_hint_);
  // A hide time set in info takes precedence over the application's default.
  StartHintTimer(info.HideTimeout > 0 ? info.HideTimeout : hint_hide_pause_, false);
}

// ---- exceptions ----

void TApplication::HandleException(TObject* sender, std::exception_ptr e) {
  try {
    // Rethrown so that the catch clauses can sort it by type; EAbort comes first to keep it from
    // being reported as an ordinary error.
    std::rethrow_exception(e);
  } catch (const rtl::EAbort&) {
    // Silent by design.
  } catch (const std::exception& ex) {
    if (OnException)
      OnException(sender, ex);
    else
      ShowException(ex);
  } catch (...) {
    // Reported: an error that is no std::exception is shown as unknown.
    ShowException(std::runtime_error("Unknown exception"));
  }
}

void TApplication::ShowException(const std::exception& e) {
  std::string msg;
  if (auto* ex = dynamic_cast<const rtl::Exception*>(&e))
    msg = ex->Message();
  else
    msg = e.what();
  // Ends the message with a full stop if its last byte sorts after '.', as letters, digits and
  // UTF-8 bytes do: "Disk full" gains one, "Done!" does not.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  MessageBox(msg, title_, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return ShowMessageBox(text, caption, flags);
}

}  // namespace gui
