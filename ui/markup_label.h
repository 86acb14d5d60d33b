// TMarkupLabel: a label whose text is HTML-like markup (see DrawHtml).  It paints
// the markup over its colour (or a gradient to ColorTo), with bevels and an
// optional single border, sizes itself to the text with AutoSizing, and finds
// the anchor under the mouse: the cursor turns to a hand, OnAnchorEnter and
// OnAnchorExit fire, and a press opens web and mail anchors ("://", "mailto:")
// through ShellOpen or else fires OnAnchorClick.  The base caption is never
// shown.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/custom_control.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/strings.h"
#include "ui/html_markup.h"
#include "ui/picture_container.h"
#include "ui/transparent_control.h"

namespace ui {

enum TAutoSizeType { asVertical, asHorizontal, asBoth };
enum TVAlignment { tvaTop, tvaCenter, tvaBottom };
enum TGradientType { gtFullHorizontal, gtFullVertical, gtBottomLine, gtCenterLine, gtTopLine };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

using TAnchorClick = std::function<void(gui::TObject*, const std::string& anchor)>;
using TAnchorHintEvent = std::function<void(gui::TObject*, std::string& anchor)>;

class TMarkupLabel : public gui::TGraphicControl, public IVnTransparentControl {
 public:
  explicit TMarkupLabel(rtl::TComponent* owner);
  ~TMarkupLabel() override;
  std::string ClassName() const override { return "TMarkupLabel"; }

  rtl::TStringList* HTMLText() { return &html_; }
  // Stores the markup as one line (line breaks removed) and repaints.
  void SetHTMLText(const std::string& markup);
  std::string GetMarkup() const;

  bool AutoSizing() const { return auto_sizing_; }
  void SetAutoSizing(bool v);
  TAutoSizeType AutoSizeType() const { return auto_size_type_; }
  void SetAutoSizeType(TAutoSizeType v);
  TVAlignment VAlignment() const { return v_alignment_; }
  void SetVAlignment(TVAlignment v);
  bool Ellipsis() const { return ellipsis_; }
  void SetEllipsis(bool v);
  gui::TColor URLColor() const { return url_color_; }
  void SetURLColor(gui::TColor v);
  bool Hover() const { return hover_; }
  void SetHover(bool v) { Set(hover_, v); }
  gui::TColor HoverColor() const { return hover_color_; }
  void SetHoverColor(gui::TColor v) { Set(hover_color_, v); }
  gui::TColor HoverFontColor() const { return hover_font_color_; }
  void SetHoverFontColor(gui::TColor v) { Set(hover_font_color_, v); }
  gui::TColor ShadowColor() const { return shadow_color_; }
  void SetShadowColor(gui::TColor v) { Set(shadow_color_, v); }
  int ShadowOffset() const { return shadow_offset_; }
  void SetShadowOffset(int v) { Set(shadow_offset_, v); }
  TPictureContainer* PictureContainer() const { return container_; }
  void SetPictureContainer(TPictureContainer* v);
  // Images of the "IDX:" pictures; the label repaints when the list changes and
  // forgets it when it is freed.
  gui::TImageList* Images() const { return images_; }
  void SetImages(gui::TImageList* v);
  bool AnchorHint() const { return anchor_hint_; }
  void SetAnchorHint(bool v) { anchor_hint_ = v; }
  bool HintShowFull() const { return hint_show_full_; }
  void SetHintShowFull(bool v) { hint_show_full_ = v; }
  bool HTMLHint() const { return html_hint_; }
  void SetHTMLHint(bool v) { html_hint_ = v; }
  gui::TColor ColorTo() const { return color_to_; }
  void SetColorTo(gui::TColor v) { Set(color_to_, v); }
  TGradientType GradientType() const { return gradient_type_; }
  void SetGradientType(TGradientType v) { Set(gradient_type_, v); }
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut v) { Set(bevel_inner_, v); }
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut v) { Set(bevel_outer_, v); }
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int v) { Set(bevel_width_, v); }
  bool BorderSingle() const { return border_single_; }
  void SetBorderSingle(bool v) { Set(border_single_, v); }
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int v) { Set(border_width_, v); }
  gui::TColor BorderColor() const { return border_color_; }
  void SetBorderColor(gui::TColor v) { Set(border_color_, v); }
  int LineWidth() const { return line_width_; }
  void SetLineWidth(int v) { Set(line_width_, v); }
  bool Transparent() const { return transparent_; }
  bool TransparentProperty() const override { return transparent_; }
  void SetTransparent(bool v);
  std::string Version() const { return "1.7.5.6"; }
  TMarkupPictureCache* PictureCache() { return &cache_; }

  // The text's size at the last painting.
  int TextWidth() const { return text_width_; }
  int TextHeight() const { return text_height_; }

  // The anchor under (x, y) in client coordinates, or "" (hover rectangle out).
  bool FindAnchorAt(int x, int y, std::string* anchor, gui::TRect* hover_rect);

  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;

  TAnchorClick OnAnchorClick;
  TAnchorClick OnAnchorEnter;
  TAnchorClick OnAnchorExit;
  TAnchorHintEvent OnAnchorHint;

 protected:
  void Paint() override;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void MouseMove(gui::TShiftState shift, int x, int y) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  virtual void MarkupChanged() { Repaint(); }
  THtmlDrawResult RenderMarkup(gui::TCanvas* canvas, const gui::TRect& r, int x, int y,
                               bool check_only, int hover_link);

 private:
  template <class T>
  void Set(T& field, T value) {
    field = value;
    Repaint();
  }
  gui::TRect TextRect(gui::TCanvas* c, bool for_hit_test);
  void RepaintRect(const gui::TRect& r);

  rtl::TStringList html_;
  bool auto_sizing_ = false;
  TAutoSizeType auto_size_type_ = asVertical;
  TVAlignment v_alignment_ = tvaTop;
  bool ellipsis_ = false;
  gui::TColor url_color_ = gui::clBlue;
  bool hover_ = false;
  gui::TColor hover_color_ = gui::clNone;
  gui::TColor hover_font_color_ = gui::clNone;
  gui::TColor shadow_color_ = gui::clGray;
  int shadow_offset_ = 2;
  TPictureContainer* container_ = nullptr;
  gui::TImageList* images_ = nullptr;
  gui::TChangeLink images_link_;
  bool anchor_hint_ = false;
  bool hint_show_full_ = false;
  bool html_hint_ = false;
  gui::TColor color_to_ = gui::clNone;
  TGradientType gradient_type_ = gtFullHorizontal;
  TBevelCut bevel_inner_ = bvNone;
  TBevelCut bevel_outer_ = bvNone;
  int bevel_width_ = 1;
  bool border_single_ = false;
  int border_width_ = 0;
  gui::TColor border_color_ = gui::clBlack;
  int line_width_ = 0;
  bool transparent_ = false;
  TMarkupPictureCache cache_;
  int hovered_ = -1;
  std::string last_anchor_;
  int last_link_ = -1;
  gui::TRect hover_rect_{-1, -1, -1, -1};
  int text_width_ = 0;
  int text_height_ = 0;
  bool painting_ = false;
};

}  // namespace ui
