// TCustomLabel and TLabel: a caption drawn by a graphic control.
//
// The caption is drawn with DrawText in the label's font (with DT_EXPANDTABS,
// DT_WORDBREAK when WordWrap, the Alignment, and DT_NOPREFIX unless
// ShowAccelChar), placed by Layout; a disabled label draws it embossed
// (clBtnHighlight one pixel down-right, then clBtnShadow).  Unless Transparent
// the background is filled with Color.  AutoSize fits the label to its text
// (keeping the right edge when right-aligned).  The accelerator focuses
// FocusControl.
#pragma once

#include "platform/gui/custom_control.h"
#include "platform/gui/frame3d.h"

namespace gui {

class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(rtl::TComponent* owner);
  std::string ClassName() const override { return "TCustomLabel"; }

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool v);
  bool Transparent() const { return (ControlStyle() & csOpaque) == 0; }
  void SetTransparent(bool v);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v);
  TWinControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TWinControl* c);

  void Dispatch(TMessage& m) override;
  void Loaded() override;

 protected:
  void Paint() override;
  virtual std::string GetLabelText() const { return Caption(); }
  virtual void DoDrawText(TRect& rect, unsigned flags);
  virtual void AdjustBounds();
  void Notification(rtl::TComponent* c, rtl::TOperation op) override;

 private:
  TAlignment alignment_ = taLeftJustify;
  bool auto_size_ = true;
  TTextLayout layout_ = tlTop;
  bool show_accel_char_ = true;
  bool word_wrap_ = false;
  TWinControl* focus_control_ = nullptr;
};

class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
  std::string ClassName() const override { return "TLabel"; }
};

}  // namespace gui
