// TControl: the base of every visual control.
//
// A control lives in its parent's client area (Left, Top, Width, Height in the
// parent's client coordinates), may be aligned (alTop, alBottom, alLeft,
// alRight, alClient) or anchored, and has Visible, Enabled, Color, Font (each
// optionally taken from the parent: ParentColor, ParentFont), a caption/text,
// ControlStyle flags and a ControlState.  Everything that happens to a control
// arrives as a window message through WindowProc (WndProc by default), which
// calls Dispatch: subclasses override Dispatch, switch on the message number,
// handle what they want and pass the rest to their base class's Dispatch;
// DefaultHandler is the end of the chain.  Perform sends a message directly.
// Mouse messages are turned into MouseDown/MouseMove/MouseUp, Click and
// DblClick; a control with csCaptureMouse captures the mouse while a button is
// down, so the button-up arrives even when it happens outside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/cursor.h"
#include "platform/gui/events.h"
#include "platform/gui/font.h"
#include "platform/gui/messages.h"
#include "platform/gui/types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exception.h"

namespace gui {

class TWinControl;
class TCustomForm;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

// ControlStyle flags.
enum TControlStyleFlag : unsigned {
  csAcceptsControls = 1u << 0, csCaptureMouse = 1u << 1, csDesignInteractive = 1u << 2,
  csClickEvents = 1u << 3, csFramed = 1u << 4, csSetCaption = 1u << 5, csOpaque = 1u << 6,
  csDoubleClicks = 1u << 7, csFixedWidth = 1u << 8, csFixedHeight = 1u << 9,
  csNoDesignVisible = 1u << 10, csReplicatable = 1u << 11, csNoStdEvents = 1u << 12,
  csDisplayDragImage = 1u << 13, csReflector = 1u << 14, csActionClient = 1u << 15,
  csMenuEvents = 1u << 16, csNeedsBorderPaint = 1u << 17, csParentBackground = 1u << 18,
};
using TControlStyle = unsigned;

// ControlState flags.
enum TControlStateFlag : unsigned {
  csLButtonDown = 1u << 0, csClicked = 1u << 1, csPalette = 1u << 2, csReadingState = 1u << 3,
  csAlignmentNeeded = 1u << 4, csFocusing = 1u << 5, csCreating = 1u << 6,
  csPaintCopy = 1u << 7, csCustomPaint = 1u << 8, csDestroyingHandle = 1u << 9,
  csDocking = 1u << 10,
};
using TControlState = unsigned;

using TMouseEvent = std::function<void(TObject*, TMouseButton, TShiftState, int, int)>;
using TMouseMoveEvent = std::function<void(TObject*, TShiftState, int, int)>;
using TMouseWheelEvent = std::function<void(TObject*, TShiftState, int delta, TPoint, bool& handled)>;
using TKeyEvent = std::function<void(TObject*, std::uint16_t& key, TShiftState)>;
using TKeyPressEvent = std::function<void(TObject*, char& key)>;

// A request the control cannot carry out (focusing a hidden control, ...).
class EInvalidOperation : public rtl::Exception {
 public:
  using Exception::Exception;
};

// Information a control may change before its hint is shown (CM_HINTSHOW's LParam).
struct THintInfo {
  class TControl* HintControl = nullptr;
  TPoint CursorPos;
  TRect CursorRect;
  std::string HintStr;
  // Screen position of the hint window's top-left corner: below the cursor
  // unless the control's CM_HINTSHOW places it elsewhere.
  TPoint HintPos;
  int HideTimeout = 2500;
};

class TControl : public rtl::TComponent {
 public:
  explicit TControl(rtl::TComponent* owner);
  ~TControl() override;
  std::string ClassName() const override { return "TControl"; }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // The form the control sits on (nullptr when it is on none).
  TCustomForm* ParentForm() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // Client area in client coordinates (0, 0, width, height for a control
  // without a frame).
  virtual TRect ClientRect() const;
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  void SetClientWidth(int w);
  void SetClientHeight(int h);
  // Screen position of the client area's corner.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  // Client coordinates to those of parent (default: the direct parent).
  TPoint ClientToParent(TPoint p, TWinControl* parent = nullptr) const;
  TPoint ParentToClient(TPoint p, TWinControl* parent = nullptr) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a) { anchors_ = a; }

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show();
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool e);

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool v);
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  void SetFont(const TFont* f) { font_.Assign(f); }
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool v);

  std::string Caption() const { return GetText(); }
  void SetCaption(const std::string& s) { SetText(s); }
  std::string Text() const { return GetText(); }
  virtual std::string GetText() const { return text_; }
  virtual void SetText(const std::string& s);

  TControlStyle ControlStyle() const { return control_style_; }
  void SetControlStyle(TControlStyle s) { control_style_ = s; }
  TControlState ControlState() const { return control_state_; }
  void SetControlState(TControlState s) { control_state_ = s; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parent_show_hint_; }
  void SetParentShowHint(bool v);
  // The action linked to the control (see action.h), or nullptr.
  class TBasicAction* Action() const;
  void SetAction(class TBasicAction* action);
  // Told after the linked action's properties were applied: check_defaults is
  // true when the link is made (a control then takes over only what it has not
  // set itself) and false when the action changed later.
  virtual void ActionChange(class TBasicAction* /*sender*/, bool /*check_defaults*/) {}
  TPopupMenu* PopupMenu() const { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* menu);
  bool MouseCapture() const;
  void SetMouseCapture(bool v);
  bool IsWindowed() const { return windowed_; }

  // Painting: Invalidate marks the control for repainting; Update paints what is
  // pending now; Repaint does both.
  virtual void Invalidate();
  void InvalidateRect(const TRect& r, bool erase);
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  virtual void SetZOrder(bool top_most);

  LRESULT Perform(UINT msg, WPARAM w = 0, LPARAM l = 0);
  // Replaceable message entry; by default it calls WndProc.
  std::function<void(TMessage&)> WindowProc;
  virtual void WndProc(TMessage& m);
  virtual void Dispatch(TMessage& m);
  virtual void DefaultHandler(TMessage& m);

  virtual void Click();
  virtual void DblClick();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;

  void Loaded() override;

 protected:
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual bool DoMouseWheel(TShiftState shift, int delta, TPoint pos);
  virtual void Resize();
  virtual void RequestAlign();
  virtual void VisibleChanging() {}
  // Repaints the control's area in the parent (for controls without a window).
  void InvalidateControl(bool is_visible, bool is_opaque);
  void SetTextDirect(const std::string& s) { text_ = s; }
  void SetWindowed(bool w) { windowed_ = w; }
  // Stores the bounds without any notification (used by alignment).
  void StoreBounds(int l, int t, int w, int h) {
    left_ = l;
    top_ = t;
    width_ = w;
    height_ = h;
  }
  virtual void FontChanged();
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TWinControl;
  void DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra);
  void DoMouseUp(TMessage& m, TMouseButton button);

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  TAnchors anchors_ = akLeft | akTop;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool parent_color_ = true;
  TFont font_;
  bool parent_font_ = true;
  bool show_hint_ = false;
  bool parent_show_hint_ = true;
  std::string text_;
  std::string hint_;
  TControlStyle control_style_ = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TControlState control_state_ = 0;
  TCursor cursor_ = crDefault;
  bool windowed_ = false;
  TPopupMenu* popup_menu_ = nullptr;
};

TShiftState KeysToShiftState(unsigned keys);
TShiftState KeyDataToShiftState(LPARAM key_data);

// The control that has the mouse captured (a graphic control, or a window).
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);

}  // namespace gui
