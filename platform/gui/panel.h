// TCustomPanel and TPanel: a container with an outer and an inner bevel
// (Frame3D rings of BevelWidth, raised: clBtnHighlight over clBtnShadow,
// lowered: the reverse), a border of BorderWidth in its colour between them,
// and a caption centred vertically.  Its client area for alignment lies inside
// the bevels and the border.
#pragma once

#include "platform/gui/custom_control.h"
#include "platform/gui/frame3d.h"

namespace gui {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(rtl::TComponent* owner);
  std::string ClassName() const override { return "TCustomPanel"; }

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut b);
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut b);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int w);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int w);
  bool FullRepaint() const { return full_repaint_; }
  void SetFullRepaint(bool v) { full_repaint_ = v; }
  void Dispatch(TMessage& m) override;

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& rect) const override;

 private:
  void Changed();
  TAlignment alignment_ = taCenter;
  TBevelCut bevel_inner_ = bvNone;
  TBevelCut bevel_outer_ = bvRaised;
  int bevel_width_ = 1;
  int border_width_ = 0;
  bool full_repaint_ = true;
};

class TPanel : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
  std::string ClassName() const override { return "TPanel"; }
};

}  // namespace gui
