/*
 * Connects the toolkit's top-level windows to an X server. Calls about a window's creation,
 * showing, bounds and caption turn into Xlib requests, while WaitForInput drains the X event queue
 * and Handle turns each event it knows into a call on the application or the window manager.
 * Pixels travel one way: the program paints into a surface in memory, and Put copies the wanted
 * rectangle to the X window, but only once the server has reported that window as mapped. The maps
 * in Impl tie the two sides together, so a window must pass through WindowCreated before the other
 * calls have an effect on it.
 */
#include "platform/gui/backend_x11.h"

// Our headers come before Xlib's, whose macros (KeyPress, None, ...) would
// otherwise clash with method names.
#include "platform/gui/application.h"
#include "platform/gui/form.h"
#include "platform/gui/screen.h"
#include "platform/gui/window_manager.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace gui {

// The connection and what has been made on it. Keeping the Xlib types in here lets the header be
// included without Xlib's macros.
struct TX11Backend::Impl {
  Display* display = nullptr;
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int dpi = kDefaultPixelsPerInch;
  Atom wm_delete = 0;
  Atom wm_protocols = 0;
  Atom motif_hints = 0;
  struct Win {
    Window id = 0;
    // Set after an Expose has been painted and cleared on hiding or unmapping, so it has to be
    // earned again at each showing.
    bool exposed = false;
    // Follows the server's notifications, not our own map request; Put draws nothing while it is
    // false.
    bool mapped = false;
  };
  std::map<TWinControl*, Win> windows;
  // The reverse of windows, used to route events. Both maps must gain and lose an entry together,
  // or Handle would work with a control that is gone.
  std::map<Window, TWinControl*> by_id;
  // Keyed by cursor font shape. Each cursor is created at its first use and freed in the
  // destructor.
  std::map<int, Cursor> cursors;
  // The cursor font shape now on the windows; -1 until SetCursorShape first picks one.
  int shown_shape = -1;

  // Returns null for an unknown id. Events still queued for a window that has been destroyed end
  // up here, and Handle drops them.
  TWinControl* Find(Window w) const {
    auto it = by_id.find(w);
    return it == by_id.end() ? nullptr : it->second;
  }
  void Handle(XEvent& ev);
  void Put(TWinControl* top, const TPixelBuffer& s, const TRect& r);
  void SetWindowManagerHints(TWinControl* top, Window w);
};

namespace {
// Translates by offset within the contiguous keysym ranges and by table for the rest. Both cases
// of a letter give the same code, XK_c and XK_C alike 'A' + 2, and XK_F3 gives VK_F1 + 2.
unsigned KeysymToVk(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<unsigned>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<unsigned>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<unsigned>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return VK_F1 + static_cast<unsigned>(k - XK_F1);
  switch (k) {
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_Delete: return VK_DELETE;
    case XK_Insert: return VK_INSERT;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_space: return VK_SPACE;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return VK_MENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;
    case XK_Pause: return VK_PAUSE;
    case XK_Menu: return VK_APPS;
    // Handle compares with this same value to decide whether the typed character must go along
    // with the key, so the two places have to agree.
    default: return 0xE5;  // a character without a key code of its own
  }
}

// Caps Lock, Num Lock and Scroll Lock as the server has them: the keyboard's
// named indicators, and for Caps Lock the locked Lock modifier when the
// keymap has no such indicator.
void ReadLockKeys(Display* d) {
  struct Lock {
    const char* indicator;
    unsigned vk;
  };
  static const Lock kLocks[] = {{"Caps Lock", 0x14}, {"Num Lock", 0x90}, {"Scroll Lock", 0x91}};
  XkbStateRec state{};
  const bool have_state = XkbGetState(d, XkbUseCoreKbd, &state) == Success;
  for (const Lock& lock : kLocks) {
    Bool on = False;
    // Asks only for an existing atom: a name that nobody on the server has interned cannot name an
    // indicator, and None then counts as unknown.
    const Atom name = XInternAtom(d, lock.indicator, True);
    bool known = name != None && XkbGetNamedIndicator(d, name, nullptr, &on, nullptr, nullptr);
    // The fallback works for Caps Lock alone because Lock is a fixed core modifier, while the
    // modifier that Num Lock or Scroll Lock uses depends on the keymap.
    if (!known && lock.vk == 0x14 && have_state) {
      on = (state.locked_mods & LockMask) ? True : False;
      known = true;
    }
    // A lock whose state could not be found keeps the toggle it had.
    if (known) TWindowManager::Instance().SetKeyToggled(lock.vk, on == True);
  }
}
// Xft.dpi from the server's resource string when it holds a positive number,
// else the screen's pixels over its size in millimetres (96 when unknown).
int ReadScreenDpi(Display* d, int screen) {
  // The string belongs to Xlib and must not be freed here.
  if (const char* resources = XResourceManagerString(d)) {
    XrmInitialize();
    // Owns the parsed database. The value found below points into it, so the number has to be read
    // before this goes out of scope.
    std::unique_ptr<_XrmHashBucketRec, decltype(&XrmDestroyDatabase)> db(XrmGetStringDatabase(resources),
                                                                         &XrmDestroyDatabase);
    char* type = nullptr;
    XrmValue value{};
    if (db && XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
      const double dpi = std::strtod(value.addr, nullptr);
      // Text that is no number converts to 0 and fails this test, so the physical size decides
      // instead.
      if (dpi >= 1 && dpi < 10000) return static_cast<int>(std::lround(dpi));
    }
  }
  const int mm = DisplayWidthMM(d, screen);
  if (mm <= 0) return kDefaultPixelsPerInch;
  // 25.4 millimetres make an inch: 1920 pixels over 508 mm are 1920 * 25.4 / 508 = 96.
  const long dpi = std::lround(DisplayWidth(d, screen) * 25.4 / mm);
  return dpi >= 1 ? static_cast<int>(dpi) : kDefaultPixelsPerInch;
}
}  // namespace

// Opens the connection first, since everything after it needs one; when that fails nothing else
// has been acquired and the exception leaves no X resource behind. The screen size and the lock
// key states are handed to the window manager here, before any event is read.
TX11Backend::TX11Backend(const std::string& display_name) : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!impl_->display) throw EInvalidOperation("Cannot open X display " + display_name);
  impl_->screen = DefaultScreen(impl_->display);
  impl_->visual = DefaultVisual(impl_->display, impl_->screen);
  impl_->depth = DefaultDepth(impl_->display, impl_->screen);
  impl_->wm_delete = XInternAtom(impl_->display, "WM_DELETE_WINDOW", False);
  impl_->wm_protocols = XInternAtom(impl_->display, "WM_PROTOCOLS", False);
  impl_->motif_hints = XInternAtom(impl_->display, "_MOTIF_WM_HINTS", False);
  TWindowManager::Instance().SetScreenSize(
      {DisplayWidth(impl_->display, impl_->screen), DisplayHeight(impl_->display, impl_->screen)});
  impl_->dpi = ReadScreenDpi(impl_->display, impl_->screen);
  ReadLockKeys(impl_->display);
}

int TX11Backend::PixelsPerInch() const { return impl_->dpi; }

// Windows and cursors are released through the connection, so it must be closed last.
TX11Backend::~TX11Backend() {
  for (auto& [top, w] : impl_->windows) XDestroyWindow(impl_->display, w.id);
  for (auto& [id, c] : impl_->cursors) XFreeCursor(impl_->display, c);
  XCloseDisplay(impl_->display);
}

void* TX11Backend::NativeDisplay() const { return impl_->display; }

unsigned long TX11Backend::NativeWindow(TWinControl* top) const {
  auto it = impl_->windows.find(top);
  return it == impl_->windows.end() ? 0 : it->second.id;
}

bool TX11Backend::Exposed(TWinControl* top) const {
  auto it = impl_->windows.find(top);
  return it != impl_->windows.end() && it->second.exposed;
}

namespace {
// A window without a sizing frame counts as fixed. The hints, the offered title bar functions and
// the answer to ConfigureNotify all depend on this one test.
bool FixedSize(TWinControl* top) { return !(top->Params().Style & WS_THICKFRAME); }

// A popup without a title bar (a drop-down list, a menu, a hint, a borderless
// form) is placed and drawn by the program alone: the window manager must not
// frame or move it.  A one-pixel border (WS_BORDER, half of WS_CAPTION) is not
// a title bar.
bool OverrideRedirect(const TCreateParams& p) {
  return (p.Style & WS_POPUP) && (p.Style & WS_CAPTION) != WS_CAPTION;
}

}  // namespace

// Position and size, a fixed size as equal minimum and maximum, the functions
// the title bar offers (Motif hints: move and close always, minimise when the
// window has the box), and for a modal form the window it belongs to.
void TX11Backend::Impl::SetWindowManagerHints(TWinControl* top, Window w) {
  XSizeHints hints{};
  // USPosition presents the place as the user's own choice; window managers commonly feel free to
  // override a position that only the program asked for.
  hints.flags = PPosition | USPosition | PSize;
  hints.x = top->Left();
  hints.y = top->Top();
  hints.width = top->Width();
  hints.height = top->Height();
  const TCreateParams& p = top->Params();
  if (FixedSize(top)) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = std::max(1, top->Width());
    hints.min_height = hints.max_height = std::max(1, top->Height());
  }
  XSetWMNormalHints(display, w, &hints);
  if ((p.Style & WS_CAPTION) == WS_CAPTION) {
    // Bits of the Motif hints: kFunctions belongs to the flags word and says that the functions
    // word is valid, the others name the functions themselves.
    enum : long { kFunctions = 1, kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32 };
    // Flags, functions, decorations, input mode and status. Xlib takes format 32 property data as
    // an array of long even where long has 64 bits, so the element type must not become a 32-bit
    // integer.
    long motif[5] = {kFunctions, kMove, 0, 0, 0};
    // Close depends on WS_SYSMENU and the two boxes on their own styles; only moving is granted
    // without a condition.
    if (p.Style & WS_SYSMENU) motif[1] |= kClose;
    if (p.Style & WS_MINIMIZEBOX) motif[1] |= kMinimize;
    if (p.Style & WS_MAXIMIZEBOX) motif[1] |= kMaximize;
    if (!FixedSize(top)) motif[1] |= kResize;
    XChangeProperty(display, w, motif_hints, motif_hints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
  }
  auto* form = dynamic_cast<TCustomForm*>(top);
  Window owner = 0;
  if (form && (form->FormState() & fsModal)) {
    // The form that had the focus before, else the main form.
    TCustomForm* previous = nullptr;
    if (!Screen()->SavedFocusForms().empty()) previous = Screen()->SavedFocusForms().front();
    if (!previous && Application()) previous = Application()->MainForm();
    // A window must not be made transient for itself, which could happen when the modal form is
    // also the main form.
    if (previous && previous != top) {
      auto pw = windows.find(previous);
      // A form that has no X window yet leaves owner at 0, and the hint is then removed.
      if (pw != windows.end()) owner = pw->second.id;
    }
  }
  // The else branch matters for a form that was modal at an earlier showing: without it the old
  // owner would stay attached.
  if (owner)
    XSetTransientForHint(display, w, owner);
  else
    XDeleteProperty(display, w, XA_WM_TRANSIENT_FOR);
}

// Creates the X window unmapped; WindowShown maps it later. Hints and protocols are in place by
// then, so the window manager finds them when it first looks at the window.
void TX11Backend::WindowCreated(TWinControl* top) {
  Display* d = impl_->display;
  XSetWindowAttributes attrs{};
  // With no background the server does not clear exposed areas, which avoids a flash before Put
  // fills them.
  attrs.background_pixmap = None;
  // StructureNotifyMask brings the map, unmap and configure events that keep the mapped flag and
  // the size up to date; without it Put would wait for an Expose before drawing.
  attrs.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
  const TCreateParams& p = top->Params();
  // Has to be set before the window is mapped, because that is when the window manager would take
  // charge of it.
  attrs.override_redirect = OverrideRedirect(p) ? True : False;
  // X rejects a width or height of zero, hence the minimum of 1 here and wherever a size is sent.
  Window w = XCreateWindow(d, RootWindow(d, impl_->screen), top->Left(), top->Top(),
                           static_cast<unsigned>(std::max(1, top->Width())),
                           static_cast<unsigned>(std::max(1, top->Height())), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixmap | CWEventMask | CWOverrideRedirect, &attrs);
  impl_->SetWindowManagerHints(top, w);
  // Asks for a WM_DELETE_WINDOW message when the user closes the window. Without it a window
  // manager would usually cut the whole connection.
  XSetWMProtocols(d, w, &impl_->wm_delete, 1);
  XStoreName(d, w, top->Text().c_str());
  // SetCursorShape reaches only the windows that exist when it is called, so a later one takes
  // over the current shape here.
  if (impl_->shown_shape >= 0) XDefineCursor(d, w, impl_->cursors[impl_->shown_shape]);
  impl_->windows[top] = {w, false, false};
  impl_->by_id[w] = top;
}

// The id is needed for the request and for by_id, so the entry in windows goes last. Calling this
// for an unknown window does nothing.
void TX11Backend::WindowDestroyed(TWinControl* top) {
  auto it = impl_->windows.find(top);
  if (it == impl_->windows.end()) return;
  XDestroyWindow(impl_->display, it->second.id);
  impl_->by_id.erase(it->second.id);
  impl_->windows.erase(it);
  XFlush(impl_->display);
}

void TX11Backend::WindowShown(TWinControl* top, bool visible) {
  auto it = impl_->windows.find(top);
  if (it == impl_->windows.end()) return;
  if (visible) {
    // The form has been placed (centred, say) since the window was made, and a
    // modal form now knows whom it belongs to: tell the window manager again.
    impl_->SetWindowManagerHints(top, it->second.id);
    XMoveWindow(impl_->display, it->second.id, top->Left(), top->Top());
    XMapRaised(impl_->display, it->second.id);
  } else {
    XUnmapWindow(impl_->display, it->second.id);
    // Cleared at once and not left to UnmapNotify, so Exposed is already false before the next
    // event is read.
    it->second.exposed = false;
  }
  // Requests wait in Xlib's output buffer; the flush sends them even if the program does not
  // return to the message loop soon.
  XFlush(impl_->display);
}

void TX11Backend::WindowBoundsChanged(TWinControl* top) {
  auto it = impl_->windows.find(top);
  if (it == impl_->windows.end()) return;
  // The equal minimum and maximum still hold the old size. They must change first, or the window
  // manager could refuse the resize that follows.
  if (FixedSize(top)) impl_->SetWindowManagerHints(top, it->second.id);
  XMoveResizeWindow(impl_->display, it->second.id, top->Left(), top->Top(),
                    static_cast<unsigned>(std::max(1, top->Width())), static_cast<unsigned>(std::max(1, top->Height())));
  XFlush(impl_->display);
}

void TX11Backend::WindowCaptionChanged(TWinControl* top) {
  auto it = impl_->windows.find(top);
  if (it == impl_->windows.end()) return;
  XStoreName(impl_->display, it->second.id, top->Text().c_str());
  XFlush(impl_->display);
}

void TX11Backend::Impl::Put(TWinControl* top, const TPixelBuffer& s, const TRect& r) {
  auto it = windows.find(top);
  // Drawing into an unmapped window is lost. Nothing is missed by returning, as the Expose after
  // mapping copies the whole surface.
  if (it == windows.end() || !it->second.mapped) return;
  int w = s.Width(), h = s.Height();
  // True when a 32-bit pixel of the visual has the same layout as a B, G, R, A pixel of the
  // surface on a little-endian machine.
  bool direct = s.BytesPerPixel() == 4 && (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
  // Creates the image header without pixels; a line length of 0 lets Xlib work it out for rows
  // padded to 32 bits.
  XImage* img = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!img) return;
  std::vector<char> converted;
  // The surface's own memory can be used when the line length and byte order agree as well, which
  // saves a copy. XPutImage only reads it, so casting away const changes nothing.
  if (direct && img->bytes_per_line == s.Stride() && img->byte_order == LSBFirst) {
    img->data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(s.Row(0)));
  } else {
    // The general path builds a copy in the server's format, pixel by pixel. The vector must
    // outlive XPutImage.
    converted.assign(static_cast<size_t>(img->bytes_per_line) * h, 0);
    img->data = converted.data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        COLORREF c = s.Get(x, y);
        // Scale each channel into the visual's mask.
        auto chan = [](unsigned long mask, int v) {
          if (!mask) return 0ul;
          int shift = 0;
          while (!((mask >> shift) & 1)) ++shift;
          // The largest value the channel can hold. With the mask 0xF800 the shift is 11 and the
          // maximum 31, so a value of 128 becomes (128 * 31 + 127) / 255 = 16, and 16 << 11 =
          // 0x8000.
          unsigned long max = mask >> shift;
          return ((static_cast<unsigned long>(v) * max + 127) / 255) << shift;
        };
        unsigned long pixel = chan(visual->red_mask, GetRValue(c)) | chan(visual->green_mask, GetGValue(c)) |
                              chan(visual->blue_mask, GetBValue(c));
        XPutPixel(img, x, y, pixel);
      }
  }
  GC gc = DefaultGC(display, screen);
  TRect clip = r;
  IntersectRect(clip, clip, Rect(0, 0, w, h));
  XPutImage(display, it->second.id, gc, img, clip.Left, clip.Top, clip.Left, clip.Top,
            static_cast<unsigned>(clip.Width()), static_cast<unsigned>(clip.Height()));
  // The pixels belong to the surface or to the vector. XDestroyImage frees whatever data points
  // to, so it must be detached first.
  img->data = nullptr;
  XDestroyImage(img);
  XFlush(display);
}

void TX11Backend::Present(TWinControl* top, const TPixelBuffer& surface, const TRect& dirty) {
  impl_->Put(top, surface, dirty);
}

// Acts on one event. Events for windows that are not in by_id, or that arrive while there is no
// application object, are ignored.
void TX11Backend::Impl::Handle(XEvent& ev) {
  TApplication* app = Application();
  TWinControl* top = Find(ev.xany.window);
  if (!top || !app) return;
  TWindowManager& wm = TWindowManager::Instance();
  switch (ev.type) {
    case MapNotify:
      windows[top].mapped = true;
      break;
    case UnmapNotify:
      windows[top].mapped = false;
      windows[top].exposed = false;
      break;
    case Expose:
      // An Expose proves that the window is on screen, so the copy below is not held back if
      // MapNotify has not been seen.
      windows[top].mapped = true;
      // The count tells how many Expose events of the same series still follow. Only the last one
      // repaints, and it copies the whole surface, so the single rectangles need not be collected.
      if (ev.xexpose.count == 0) {
        // Pending painting comes first, so that the copy shows the current state of the controls.
        wm.PaintAll();
        if (TPixelBuffer* s = wm.Surface(top)) Put(top, *s, Rect(0, 0, s->Width(), s->Height()));
        windows[top].exposed = true;
      }
      break;
    case ConfigureNotify:
      // The echo of a size that the program set itself matches and stops here, as does a move
      // without a resize. This keeps a resize from answering itself for ever.
      if (ev.xconfigure.width == top->Width() && ev.xconfigure.height == top->Height()) break;
      if (FixedSize(top)) {
        // A window of fixed size keeps it: ask for it back.
        XResizeWindow(display, ev.xconfigure.window, static_cast<unsigned>(std::max(1, top->Width())),
                      static_cast<unsigned>(std::max(1, top->Height())));
      } else {
        top->SetBounds(top->Left(), top->Top(), ev.xconfigure.width, ev.xconfigure.height);
      }
      break;
    case ButtonPress:
    case ButtonRelease: {
      bool down = ev.type == ButtonPress;
      int b = static_cast<int>(ev.xbutton.button);
      // X reports the wheel as buttons 4 (up) and 5 (down), with a press and a release for each
      // notch. Only the press counts, and it gives 120, the Windows unit for one notch.
      if (b == 4 || b == 5) {
        if (down) app->MouseWheel(top, ev.xbutton.x, ev.xbutton.y, b == 4 ? 120 : -120);
        break;
      }
      TMouseButton mb = b == 1 ? mbLeft : b == 3 ? mbRight : mbMiddle;
      app->MouseButton(top, mb, down, ev.xbutton.x, ev.xbutton.y,
                       static_cast<std::uint32_t>(ev.xbutton.time));
      break;
    }
    case MotionNotify:
      app->MouseMove(top, ev.xmotion.x, ev.xmotion.y);
      break;
    case LeaveNotify:
      app->MouseLeft(top);
      break;
    case KeyPress:
    case KeyRelease: {
      char buf[8] = {};
      KeySym sym = 0;
      // Applies the modifiers: sym is the shifted symbol and buf receives its Latin-1 text, if it
      // has any.
      int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
      unsigned vk = KeysymToVk(sym);
      char ch = 0;
      // Latin-1 characters are the same bytes in Windows-1252 above 0x9F.
      if (n == 1 && vk == 0xE5) ch = buf[0];
      // XK_ISO_Left_Tab already means Shift+Tab, but it maps to plain VK_TAB. If Shift is not
      // known to be down (GetKeyState is not negative), it is pressed first so that the direction
      // is not lost.
      if (ev.type == KeyPress && sym == XK_ISO_Left_Tab && GetKeyState(VK_SHIFT) >= 0) app->Key(VK_SHIFT, true);
      app->Key(vk, ev.type == KeyPress, ch);
      break;
    }
    case FocusIn:
      // Lock keys may have changed while another program had the keyboard.
      ReadLockKeys(ev.xfocus.display);
      // A disabled form, such as one behind a modal dialog, must not become active because the X
      // focus landed on it, and an active one needs no second activation.
      if (auto* form = dynamic_cast<TCustomForm*>(top))
        if (!form->Active() && form->Enabled()) app->ActivateForm(form);
      break;
    case ClientMessage:
      // Other protocols arrive under the same message type, so the first data word has to name the
      // delete request too.
      if (static_cast<Atom>(ev.xclient.message_type) == wm_protocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete && top->Enabled())
        // A disabled window (one that a modal form has disabled) has no close
        // button to press.
        app->Guard(top, [&] { top->Perform(WM_CLOSE, 0, 0); });
      break;
    default:
      break;
  }
}

// Returns true whether or not anything arrived. A timeout of 0 only drains the queue; a negative
// one waits at most a second per call, so the caller regains control regularly.
bool TX11Backend::WaitForInput(int timeout_ms) {
  Display* d = impl_->display;
  // XPending also flushes our output and looks at events Xlib has already read. Those no longer
  // make the socket readable, so polling without this check could sleep while input lies waiting.
  if (!XPending(d) && timeout_ms != 0) {
    pollfd pfd{ConnectionNumber(d), POLLIN, 0};
    poll(&pfd, 1, timeout_ms < 0 ? 1000 : timeout_ms);
  }
  // Handling an event may cause new ones; the loop goes on until the queue is empty.
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    impl_->Handle(ev);
  }
  return true;
}

void TX11Backend::Beep() {
  // Zero percent means the keyboard's base volume, not silence.
  XBell(impl_->display, 0);
  XFlush(impl_->display);
}

// Several toolkit cursors share one X shape, and unknown ones fall back to the arrow.
void TX11Backend::SetCursorShape(TCursor c) {
  unsigned shape = XC_left_ptr;
  switch (c) {
    case crHourGlass:
    case crSQLWait: shape = XC_watch; break;
    case crHandPoint: shape = XC_hand2; break;
    case crIBeam: shape = XC_xterm; break;
    case crCross: shape = XC_crosshair; break;
    case crSizeWE:
    case crHSplit: shape = XC_sb_h_double_arrow; break;
    case crSizeNS:
    case crVSplit: shape = XC_sb_v_double_arrow; break;
    default:
      // A program's own hand cursor, registered by number.
      if (Screen()->Cursors(c).find("HAND") != std::string::npos) shape = XC_hand2;
      break;
  }
  // Compares X shapes, not toolkit numbers, so going from crHourGlass to crSQLWait sends nothing.
  if (static_cast<int>(shape) == impl_->shown_shape) return;
  impl_->shown_shape = static_cast<int>(shape);
  // Indexing adds an empty entry for a new shape; the reference lets the next line fill it in
  // place.
  Cursor& cur = impl_->cursors[static_cast<int>(shape)];
  if (!cur) cur = XCreateFontCursor(impl_->display, shape);
  for (auto& [top, w] : impl_->windows) XDefineCursor(impl_->display, w.id, cur);
  XFlush(impl_->display);
}

}  // namespace gui
