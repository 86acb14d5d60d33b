// The window system of the GUI layer: top-level windows and their surfaces,
// window geometry on those surfaces, update regions and the paint pass, the
// keyboard focus, mouse capture, key states, and the classic window functions
// (GetDC, BeginPaint, InvalidateRect, SetFocus, SetCapture, GetKeyState, ...).
//
// A top-level window (a form, hint or popup: a TWinControl without a parent)
// draws on a pixel surface of its own size; every child window draws on its
// top-level's surface, clipped to its visible part (ancestors' client areas,
// minus siblings above it and minus its own child windows).  Invalidated areas
// are painted by the paint pass (PaintPending), which the message loop runs when
// its queue is empty, and the back end is then asked to present the surface.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/dc.h"
#include "platform/gui/win_control.h"

namespace gui {

class TBackend;

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  bool fErase = false;
  TRect rcPaint;
};

class TWindowManager {
 public:
  static TWindowManager& Instance();

  // Top-level windows, bottom first.
  const std::vector<TWinControl*>& TopLevels() const { return tops_; }
  void RegisterTopLevel(TWinControl* w);
  void UnregisterTopLevel(TWinControl* w);
  void BringToTop(TWinControl* w);
  TPixelBuffer* Surface(TWinControl* top);
  void ResizeSurface(TWinControl* top);
  // The window is going away: forget focus, capture and queued state for it.
  void WindowDestroyed(TWinControl* w);

  TBackend* Backend() const { return backend_; }
  void SetBackend(TBackend* b) { backend_ = b; }

  // Geometry on the top-level surface.
  static TWinControl* TopLevelOf(TWinControl* w);
  static TPoint WindowOrigin(TWinControl* w);
  static TPoint ClientOriginOnSurface(TWinControl* w);
  static TRegion VisibleRegion(TWinControl* w, bool client_only);

  // Painting.
  bool PaintPending() const;
  void PaintAll();
  void PaintWindowNow(TWinControl* w, bool children);
  void Present(TWinControl* top);
  void MarkDirty(TWinControl* top);

  HWND Focus() const { return focus_; }
  void SetFocusWindow(HWND w);
  HWND Capture() const { return capture_; }
  void SetCaptureWindow(HWND w);
  TControl*& CaptureControl() { return capture_control_; }

  // Keyboard state: bit 0x8000 down, bit 1 toggled.
  short KeyState(unsigned vk) const { return key_state_[vk & 0xFF]; }
  void SetKeyDown(unsigned vk, bool down);
  // Sets the toggle bit as the keyboard reports it (the lock keys' state read
  // from the display), keeping the key's down bit.
  void SetKeyToggled(unsigned vk, bool on) {
    short& s = key_state_[vk & 0xFF];
    s = static_cast<short>((s & ~1) | (on ? 1 : 0));
  }
  void ResetKeys() {
    for (short& k : key_state_) k = 0;
  }
  TPoint CursorPos() const { return cursor_pos_; }
  void SetCursorPos(TPoint p) { cursor_pos_ = p; }
  TSize ScreenSize() const { return screen_size_; }
  void SetScreenSize(TSize s) { screen_size_ = s; }

 private:
  TWindowManager() = default;
  void PaintTree(TWinControl* w);

  std::vector<TWinControl*> tops_;
  std::vector<std::pair<TWinControl*, std::unique_ptr<TPixelBuffer>>> surfaces_;
  std::vector<TWinControl*> dirty_;
  TBackend* backend_ = nullptr;
  HWND focus_ = nullptr;
  HWND capture_ = nullptr;
  TControl* capture_control_ = nullptr;
  short key_state_[256] = {};
  TPoint cursor_pos_;
  TSize screen_size_{1280, 1024};
};

// ---- classic window functions ----
HDC GetDC(HWND w);
HDC GetWindowDC(HWND w);
// The screen's device context as far as this system has one: the surface of
// w's top-level window, addressed in screen coordinates and not clipped to the
// windows inside it (as a drawing on the screen over that window would be).
// What is drawn is presented with the window.  Release it with ReleaseDC.
HDC GetScreenDC(HWND w);
int ReleaseDC(HWND w, HDC dc);
HDC BeginPaint(HWND w, PAINTSTRUCT* ps);
bool EndPaint(HWND w, const PAINTSTRUCT* ps);
bool InvalidateRect(HWND w, const TRect* rect, bool erase);
bool InvalidateRgn(HWND w, HRGN rgn, bool erase);
bool ValidateRect(HWND w, const TRect* rect);
bool UpdateWindow(HWND w);
enum : unsigned {
  RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8,
  RDW_NOINTERNALPAINT = 0x10, RDW_NOERASE = 0x20, RDW_NOCHILDREN = 0x40,
  RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200, RDW_FRAME = 0x400,
  RDW_NOFRAME = 0x800,
};
bool RedrawWindow(HWND w, const TRect* rect, HRGN rgn, unsigned flags);
LRESULT SendMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp);
bool PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp);
HWND SetFocus(HWND w);
// Sounds the warning beep through the back end (type as MessageBeep's; all the same).
bool MessageBeep(unsigned type);
// The caret of the focused window in its client coordinates; false when it has none.
bool GetCaretPos(TPoint* p);
HWND GetFocus();
HWND SetCapture(HWND w);
bool ReleaseCapture();
HWND GetCapture();
HWND GetParent(HWND w);
bool IsWindowVisible(HWND w);
bool IsWindowEnabled(HWND w);
bool EnableWindow(HWND w, bool enable);
bool IsChild(HWND parent, HWND w);
bool GetClientRect(HWND w, TRect* r);
bool GetWindowRect(HWND w, TRect* r);
bool ClientToScreen(HWND w, TPoint* p);
bool ScreenToClient(HWND w, TPoint* p);
int MapWindowPoints(HWND from, HWND to, TPoint* points, int count);
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);
bool GetCursorPos(TPoint* p);
unsigned GetDoubleClickTime();
enum : int {
  SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
  SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
  SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14,
  SM_CYMENU = 15, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21, SM_SWAPBUTTON = 23,
  SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37,
  SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CXDRAG = 68,
  SM_CYDRAG = 69, SM_MOUSEWHEELPRESENT = 75,
};
int GetSystemMetrics(int index);
enum : unsigned { SPI_GETWHEELSCROLLLINES = 0x68 };
bool SystemParametersInfo(unsigned action, unsigned param, void* value, unsigned win_ini);
constexpr int WHEEL_DELTA = 120;
enum : unsigned {
  SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
  SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80,
};
bool SetWindowPos(HWND w, HWND insert_after, int x, int y, int cx, int cy, unsigned flags);

}  // namespace gui
