// TWinControl: a control with a window of its own.
//
// It holds child controls (graphic ones painted in its window, windowed ones in
// windows of their own; within each kind the last in the list is on top), keeps
// their tab order, aligns them (AlignControls after AdjustClientRect, in the
// order alTop, alBottom, alLeft, alRight, alClient), takes the keyboard focus
// (SetFocus, CanFocus, Focused, TabStop, TabOrder, SelectNext) and paints
// through WM_ERASEBKGND (filled with Color) and WM_PAINT (PaintHandler:
// PaintWindow, then the graphic children; a DC in WParam is painted into as it
// is).  Its window frame comes from CreateParams: WS_EX_CLIENTEDGE gives a 2
// pixel sunken border, WS_BORDER or WS_EX_STATICEDGE a 1 pixel one, and
// WM_NCCALCSIZE may change it; WM_NCPAINT draws it.  The window exists while
// HandleAllocated (HandleNeeded creates it, RecreateWnd rebuilds it); HWND is a
// pointer to the control.
#pragma once

#include <optional>
#include <vector>

#include "platform/gui/brush.h"
#include "platform/gui/control.h"
#include "platform/gui/dc.h"
#include "platform/gui/region.h"

namespace gui {

struct TCreateParams {
  std::string Caption;
  unsigned Style = 0;
  unsigned ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  unsigned WindowClassStyle = 0;
  std::string WinClassName;
};

enum TBorderStyleKind { bsNone = 0, bsSingle = 1 };

class TWinControl : public TControl {
 public:
  explicit TWinControl(rtl::TComponent* owner);
  ~TWinControl() override;
  std::string ClassName() const override { return "TWinControl"; }

  // Children (graphic controls first, then windowed ones).
  int ControlCount() const { return static_cast<int>(controls_.size() + win_controls_.size()); }
  TControl* Controls(int index) const;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  bool ContainsControl(const TControl* control) const;
  TControl* ControlAtPos(TPoint pos, bool allow_disabled, bool allow_windowed = false) const;
  TControl* FindChildControl(const std::string& name) const;
  void Broadcast(TMessage& m);
  void NotifyControls(UINT msg);

  // Window.
  TWinControl* Handle();
  bool HandleAllocated() const { return handle_allocated_; }
  void HandleNeeded();
  void RecreateWnd();
  bool Showing() const { return showing_; }
  void UpdateControlState();
  const TCreateParams& Params() const { return params_; }
  // Client rectangle inside the window rectangle (0, 0, Width, Height).
  TRect ClientInWindow() const { return client_in_window_; }
  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;
  // Re-reads the frame (WM_NCCALCSIZE) and repaints it, as SWP_FRAMECHANGED does.
  void FrameChanged();
  // Changes window style bits of the live window (SetWindowLong and
  // SWP_FRAMECHANGED); CreateParams decides them again when it is recreated.
  void ModifyStyle(unsigned remove, unsigned add, bool ex_style = false);

  TBrush* Brush() { return &brush_; }
  bool DoubleBuffered() const { return double_buffered_; }
  void SetDoubleBuffered(bool v) { double_buffered_ = v; }
  // The sunken 3D client edge (on) or a flat one-pixel border (off) of the
  // controls that have a frame; ParentCtl3D follows the parent's setting.
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool v);
  bool ParentCtl3D() const { return parent_ctl3d_; }
  void SetParentCtl3D(bool v);
  // The caret in client coordinates, for controls that show one.
  virtual bool CaretPosition(TPoint*) { return false; }

  // Focus and tab order.
  bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool v);
  int TabOrder() const;
  void SetTabOrder(int order);
  void GetTabOrderList(std::vector<TWinControl*>& list) const;
  virtual bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  TWinControl* FindNextControl(TWinControl* current, bool go_forward, bool check_tab_stop,
                               bool check_parent) const;
  void SelectNext(TWinControl* current, bool go_forward, bool check_tab_stop);
  void SelectFirst();

  // Alignment.
  void Realign();
  void DisableAlign() { ++align_disabled_; }
  void EnableAlign();
  bool AlignDisabled() const { return align_disabled_ > 0; }

  void SetBounds(int left, int top, int width, int height) override;
  void SetZOrder(bool top_most) override;
  void Invalidate() override;
  void Update() override;
  void Repaint() override;
  void SetParent(TWinControl* parent) override;

  void WndProc(TMessage& m) override;
  void Dispatch(TMessage& m) override;
  void DefaultHandler(TMessage& m) override;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // ---- window manager state (used by the window functions and back ends) ----
  std::optional<TRegion>& UpdateRegion() { return update_rgn_; }
  bool& EraseNeeded() { return erase_needed_; }
  bool& FrameNeeded() { return frame_needed_; }
  void PaintControls(HDC dc, TControl* first);
  void PaintHandler(TMessage& m);

 protected:
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void CreateHandle();
  void DestroyHandle();
  virtual void AlignControls(TControl* control, TRect& rect);
  virtual void AdjustClientRect(TRect& rect) const;
  virtual void PaintWindow(HDC dc);
  virtual void KeyDown(std::uint16_t& key, TShiftState shift);
  virtual void KeyUp(std::uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void DoEnter();
  virtual void DoExit();
  bool DoKeyDown(TMessage& m);
  bool DoKeyUp(TMessage& m);
  bool DoKeyPress(TMessage& m);
  bool IsControlMouseMsg(TMessage& m);
  void FontChanged() override;
  // Invalidate the whole form the control is on (geometry changes).
  void InvalidateForm();

 private:
  friend class TControl;
  void UpdateShowing();
  void ParentResized(int old_w, int old_h);
  void SyncBrush();

  std::vector<TControl*> controls_;
  std::vector<TWinControl*> win_controls_;
  std::vector<TWinControl*> tab_list_;
  bool tab_stop_ = false;
  bool handle_allocated_ = false;
  bool showing_ = false;
  bool double_buffered_ = false;
  bool ctl3d_ = true;
  bool parent_ctl3d_ = true;
  int align_disabled_ = 0;
  bool aligning_ = false;
  TCreateParams params_;
  TRect client_in_window_;
  TBrush brush_;
  std::optional<TRegion> update_rgn_;
  bool erase_needed_ = false;
  bool frame_needed_ = false;
};

using HWND = TWinControl*;

// The window a control paints in and its offset there.
TWinControl* WindowOf(TControl* control, TPoint* offset);

}  // namespace gui
