// Window messages: TMessage and the message numbers.
//
// WM_* keep their Windows numbers; CM_* (the component library's own, from
// CM_BASE = 0xB000) and CN_* (notifications reflected to the control, CN_BASE +
// the WM_ number) keep theirs too, so control code handles messages one to one.
// Also here: virtual-key codes, mouse-key flags, dialog codes, shift states and
// window styles.
#pragma once

#include <cstdint>

namespace gui {

using UINT = unsigned;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Passed by reference through Dispatch, so a change made by one handler is seen by the next, and
// the sender can read Result afterwards. WParam and LParam are pointer-sized; the Lo and Hi
// helpers split only their lower 32 bits and ignore the rest on 64-bit builds.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  // The handler's answer, whose meaning depends on Msg: a DLGC_* mask for WM_GETDLGCODE, an HT*
  // code for WM_NCHITTEST. It stays 0 when no handler writes it.
  LRESULT Result = 0;
  int WParamLo() const { return static_cast<int>(WParam & 0xFFFF); }
  // The Lo and Hi halves are unsigned, 0 to 65535. A signed half needs a cast to int16_t: a wheel
  // delta of -120 is stored as 0xFF88 and reads here as 65416.
  int WParamHi() const { return static_cast<int>((WParam >> 16) & 0xFFFF); }
  int LParamLo() const { return static_cast<int>(LParam & 0xFFFF); }
  int LParamHi() const { return static_cast<int>((LParam >> 16) & 0xFFFF); }
  // Mouse position packed in LParam (signed 16-bit coordinates).
  int XPos() const { return static_cast<std::int16_t>(LParam & 0xFFFF); }
  // The int16_t cast restores the sign, which matters while the mouse is captured and leaves the
  // control: 0xFFF6 gives -10 here, but 65526 through LParamHi.
  int YPos() const { return static_cast<std::int16_t>((LParam >> 16) & 0xFFFF); }
};

// Masks both halves first, so a negative lo cannot spill its sign bits into hi: MAKELPARAM(-1, 5)
// is 0x0005FFFF, and XPos and YPos read back -1 and 5. The step through uint32_t keeps the upper
// half of a 64-bit LPARAM zero even when hi is negative.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<std::uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// Same packing as MAKELPARAM, with an unsigned result.
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
  return static_cast<WPARAM>(static_cast<std::uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr int LOWORD(std::uintptr_t v) { return static_cast<int>(v & 0xFFFF); }
// Unsigned like LOWORD; for packed coordinates use GET_X_LPARAM and GET_Y_LPARAM, which keep the
// sign.
constexpr int HIWORD(std::uintptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

// The underlying type is UINT, the type of TMessage::Msg, so these names serve directly as case
// labels in a Dispatch switch. The numbers are fixed by Windows and must not be reassigned.
enum : UINT {
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
  WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014, WM_SYSCOLORCHANGE = 0x0015, WM_SHOWWINDOW = 0x0018,
  WM_SETTINGCHANGE = 0x001A, WM_ACTIVATEAPP = 0x001C, WM_CANCELMODE = 0x001F,
  WM_SETCURSOR = 0x0020, WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024,
  WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031,
  WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047, WM_COPYDATA = 0x004A,
  WM_NOTIFY = 0x004E, WM_HELP = 0x0053, WM_CONTEXTMENU = 0x007B, WM_NCCREATE = 0x0081,
  WM_NCDESTROY = 0x0082, WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084, WM_NCPAINT = 0x0085,
  WM_NCACTIVATE = 0x0086, WM_GETDLGCODE = 0x0087, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
  WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115, WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134,
  WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A, WM_CAPTURECHANGED = 0x0215, WM_MOUSEHOVER = 0x02A1,
  WM_MOUSELEAVE = 0x02A3, WM_PRINTCLIENT = 0x0318, WM_THEMECHANGED = 0x031A,
  // WM_USER and WM_APP are bases for private messages, not messages themselves. Numbers counted up
  // from WM_APP must stay below WM_APP + 0x3000, where CM_BASE begins.
  WM_USER = 0x0400, WM_APP = 0x8000,
};

// Offsets run without a gap from 0 to 67, so the block ends at 0xB043, well below CN_BASE. A new
// message belongs at the end; inserting one in the middle would renumber those after it.
enum : UINT {
  CM_BASE = 0xB000,
  CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1, CM_GOTFOCUS = CM_BASE + 2,
  CM_LOSTFOCUS = CM_BASE + 3, CM_CANCELMODE = CM_BASE + 4, CM_DIALOGKEY = CM_BASE + 5,
  CM_DIALOGCHAR = CM_BASE + 6, CM_FOCUSCHANGED = CM_BASE + 7,
  CM_PARENTFONTCHANGED = CM_BASE + 8, CM_PARENTCOLORCHANGED = CM_BASE + 9,
  CM_HITTEST = CM_BASE + 10, CM_VISIBLECHANGED = CM_BASE + 11,
  CM_ENABLEDCHANGED = CM_BASE + 12, CM_COLORCHANGED = CM_BASE + 13,
  CM_FONTCHANGED = CM_BASE + 14, CM_CURSORCHANGED = CM_BASE + 15,
  CM_CTL3DCHANGED = CM_BASE + 16, CM_PARENTCTL3DCHANGED = CM_BASE + 17,
  CM_TEXTCHANGED = CM_BASE + 18, CM_MOUSEENTER = CM_BASE + 19, CM_MOUSELEAVE = CM_BASE + 20,
  CM_MENUCHANGED = CM_BASE + 21, CM_APPKEYDOWN = CM_BASE + 22,
  CM_APPSYSCOMMAND = CM_BASE + 23, CM_BUTTONPRESSED = CM_BASE + 24,
  CM_SHOWINGCHANGED = CM_BASE + 25, CM_ENTER = CM_BASE + 26, CM_EXIT = CM_BASE + 27,
  CM_DESIGNHITTEST = CM_BASE + 28, CM_ICONCHANGED = CM_BASE + 29,
  CM_WANTSPECIALKEY = CM_BASE + 30, CM_INVOKEHELP = CM_BASE + 31,
  CM_WINDOWHOOK = CM_BASE + 32, CM_RELEASE = CM_BASE + 33,
  CM_SHOWHINTCHANGED = CM_BASE + 34, CM_PARENTSHOWHINTCHANGED = CM_BASE + 35,
  CM_SYSCOLORCHANGE = CM_BASE + 36, CM_WININICHANGE = CM_BASE + 37,
  CM_FONTCHANGE = CM_BASE + 38, CM_TIMECHANGE = CM_BASE + 39,
  CM_TABSTOPCHANGED = CM_BASE + 40, CM_UIACTIVATE = CM_BASE + 41,
  CM_UIDEACTIVATE = CM_BASE + 42, CM_DOCWINDOWACTIVATE = CM_BASE + 43,
  CM_CONTROLLISTCHANGE = CM_BASE + 44, CM_GETDATALINK = CM_BASE + 45,
  CM_CHILDKEY = CM_BASE + 46, CM_DRAG = CM_BASE + 47, CM_HINTSHOW = CM_BASE + 48,
  CM_DIALOGHANDLE = CM_BASE + 49, CM_ISTOOLCONTROL = CM_BASE + 50,
  CM_RECREATEWND = CM_BASE + 51, CM_INVALIDATE = CM_BASE + 52,
  CM_SYSFONTCHANGED = CM_BASE + 53, CM_CONTROLCHANGE = CM_BASE + 54,
  CM_CHANGED = CM_BASE + 55, CM_DOCKCLIENT = CM_BASE + 56, CM_UNDOCKCLIENT = CM_BASE + 57,
  CM_FLOAT = CM_BASE + 58, CM_BORDERCHANGED = CM_BASE + 59,
  CM_BIDIMODECHANGED = CM_BASE + 60, CM_PARENTBIDIMODECHANGED = CM_BASE + 61,
  CM_ALLCHILDRENFLIPPED = CM_BASE + 62, CM_ACTIONUPDATE = CM_BASE + 63,
  CM_ACTIONEXECUTE = CM_BASE + 64, CM_HINTSHOWPAUSE = CM_BASE + 65,
  CM_DOCKNOTIFICATION = CM_BASE + 66, CM_MOUSEWHEEL = CM_BASE + 67,
};

// Each value is the base plus the original number, so WM_COMMAND (0x0111) becomes 0xBD11 and
// subtracting CN_BASE gives the original back. The separate range lets a control tell a
// notification about itself from the same message sent by one of its own children.
enum : UINT {
  CN_BASE = 0xBC00,
  CN_COMMAND = CN_BASE + WM_COMMAND, CN_NOTIFY = CN_BASE + WM_NOTIFY,
  CN_KEYDOWN = CN_BASE + WM_KEYDOWN, CN_KEYUP = CN_BASE + WM_KEYUP,
  CN_CHAR = CN_BASE + WM_CHAR, CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN,
  CN_SYSCHAR = CN_BASE + WM_SYSCHAR, CN_HSCROLL = CN_BASE + WM_HSCROLL,
  CN_VSCROLL = CN_BASE + WM_VSCROLL, CN_DRAWITEM = CN_BASE + WM_DRAWITEM,
  CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM,
};

// Virtual keys.
enum : unsigned {
  // Digit and letter keys need no names here, because their codes equal the ASCII characters '0'
  // to '9' and 'A' to 'Z'.
  VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
  VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
  VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
  VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SELECT = 0x29,
  VK_PRINT = 0x2A, VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
  VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
  // The keypad digits follow on from VK_NUMPAD0, so keypad 7 is 0x67. The function keys are
  // consecutive too: Fn is VK_F1 + n - 1, which makes F5 0x74.
  VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72,
  VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75, VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78,
  VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
  // Side-specific codes. Key messages carry the neutral VK_SHIFT, VK_CONTROL and VK_MENU (Alt) in
  // WParam instead.
  VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
  VK_LMENU = 0xA4, VK_RMENU = 0xA5,
};

// Mouse key flags in WParam of mouse messages.
constexpr unsigned MK_LBUTTON = 1;
// These bits differ from the ss* flags and have to be translated, not cast: MK_SHIFT is 4, which
// as a TShiftState would mean ssCtrl. There is no bit for Alt.
constexpr unsigned MK_RBUTTON = 2;
constexpr unsigned MK_SHIFT = 4;
constexpr unsigned MK_CONTROL = 8;
constexpr unsigned MK_MBUTTON = 0x10;

// WM_GETDLGCODE results.
constexpr unsigned DLGC_WANTARROWS = 0x1;
constexpr unsigned DLGC_WANTTAB = 0x2;
constexpr unsigned DLGC_WANTALLKEYS = 0x4;
// Same bit as DLGC_WANTALLKEYS, so a receiver cannot tell the two apart.
constexpr unsigned DLGC_WANTMESSAGE = 0x4;
constexpr unsigned DLGC_HASSETSEL = 0x8;
constexpr unsigned DLGC_DEFPUSHBUTTON = 0x10;
constexpr unsigned DLGC_UNDEFPUSHBUTTON = 0x20;
constexpr unsigned DLGC_RADIOBUTTON = 0x40;
constexpr unsigned DLGC_WANTCHARS = 0x80;
constexpr unsigned DLGC_STATIC = 0x100;
constexpr unsigned DLGC_BUTTON = 0x2000;

// WM_ACTIVATE states.
enum : unsigned { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_SIZE kinds.
enum : unsigned { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_NCHITTEST results.
enum : int { HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
             HTBORDER = 18 };

// Shift state of keyboard and mouse events.
enum TShiftStateFlag : unsigned {
  // Flags are combined with |, which yields an integer rather than the enum; that is why
  // TShiftState is a plain unsigned.
  ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64,
};
using TShiftState = unsigned;
// Consecutive numbers from 0, not flags. The order matches the button bits above, so ssLeft <<
// button gives ssLeft, ssRight or ssMiddle (8, 16, 32).
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Window styles (CreateParams).
constexpr unsigned WS_OVERLAPPED = 0;
constexpr unsigned WS_POPUP = 0x80000000u;
constexpr unsigned WS_CHILD = 0x40000000u;
constexpr unsigned WS_VISIBLE = 0x10000000u;
constexpr unsigned WS_DISABLED = 0x08000000u;
constexpr unsigned WS_CLIPSIBLINGS = 0x04000000u;
constexpr unsigned WS_CLIPCHILDREN = 0x02000000u;
// Equal to WS_BORDER | WS_DLGFRAME. To test for a caption compare the masked value with
// WS_CAPTION; a mere non-zero check also succeeds for a window with only a border.
constexpr unsigned WS_CAPTION = 0x00C00000u;
constexpr unsigned WS_BORDER = 0x00800000u;
constexpr unsigned WS_DLGFRAME = 0x00400000u;
constexpr unsigned WS_VSCROLL = 0x00200000u;
constexpr unsigned WS_HSCROLL = 0x00100000u;
constexpr unsigned WS_SYSMENU = 0x00080000u;
constexpr unsigned WS_THICKFRAME = 0x00040000u;
// Shares its bit with WS_MAXIMIZEBOX: it means a tab stop on a child control and a maximize box on
// a top-level window.
constexpr unsigned WS_TABSTOP = 0x00010000u;
constexpr unsigned WS_MINIMIZEBOX = 0x00020000u;
constexpr unsigned WS_MAXIMIZEBOX = 0x00010000u;
// Extended styles form a separate word from the WS_* values. The bits overlap, for example
// WS_EX_CONTROLPARENT and WS_TABSTOP are both 0x10000, so the two sets must not be mixed.
constexpr unsigned WS_EX_DLGMODALFRAME = 0x1;
constexpr unsigned WS_EX_TOPMOST = 0x8;
constexpr unsigned WS_EX_TRANSPARENT = 0x20;
constexpr unsigned WS_EX_TOOLWINDOW = 0x80;
constexpr unsigned WS_EX_WINDOWEDGE = 0x100;
constexpr unsigned WS_EX_CLIENTEDGE = 0x200;
constexpr unsigned WS_EX_CONTROLPARENT = 0x10000;
constexpr unsigned WS_EX_STATICEDGE = 0x20000;
// Class styles, a third separate word. On Windows a window gets the WM_*DBLCLK messages only if
// its class has CS_DBLCLKS.
constexpr unsigned CS_VREDRAW = 1;
constexpr unsigned CS_HREDRAW = 2;
constexpr unsigned CS_DBLCLKS = 8;
constexpr unsigned CS_SAVEBITS = 0x800;

}  // namespace gui
