/*
 * Paints HTML-like markup as a label and answers which anchor lies under a point. Both jobs go
 * through DrawHtml: Paint reaches it by way of RenderMarkup, while FindAnchorAt runs it in
 * check-only mode on a scratch bitmap. The mouse and hint handlers call FindAnchorAt, which leaves
 * the link index in hovered_; the next Paint passes that index on to be highlighted. RenderMarkup
 * also stores the text size, and Paint uses it afterwards to resize an auto-sizing label. The text
 * rectangle is worked out once in Paint and once in TextRect, so a change of insets or alignment
 * concerns both.
 */
#include "ui/markup_label.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/window_manager.h"
#include "ui/shell_open.h"

namespace ui {

using gui::TRect;

TMarkupLabel::TMarkupLabel(rtl::TComponent* owner) : gui::TGraphicControl(owner) {
  gui::TGraphicControl::SetBounds(Left(), Top(), 100, 40);
  // Callers can edit the list returned by HTMLText() directly, so the refresh hangs on the list's
  // change event. The picture cache goes first because the new markup may name other pictures.
  html_.OnChange = [this](rtl::TPersistent*) {
    cache_.Clear();
    MarkupChanged();
  };
  images_link_.OnChange = [this](gui::TObject*) { Repaint(); };
}

// Members are destroyed in reverse order, so cache_ goes before html_; with the handler cleared, a
// late change of the list cannot reach a dead cache. images_link_ is a member too, and the image
// list must not keep a pointer to it.
TMarkupLabel::~TMarkupLabel() {
  html_.OnChange = nullptr;
  if (images_ != nullptr) images_->UnRegisterChanges(&images_link_);
}

// The label does not own the list. It detaches from the old list before attaching to the new one,
// so a change or the freeing of a list no longer in use does not come back here.
void TMarkupLabel::SetImages(gui::TImageList* v) {
  if (v == images_) return;
  if (images_ != nullptr) {
    images_->UnRegisterChanges(&images_link_);
    images_->RemoveFreeNotification(this);
  }
  images_ = v;
  if (images_ != nullptr) {
    images_->RegisterChanges(&images_link_);
    images_->FreeNotification(this);
  }
  Repaint();
}

void TMarkupLabel::SetHTMLText(const std::string& markup) {
  std::string one;
  for (char ch : markup)
    if (ch != '\r' && ch != '\n') one += ch;
  // The update bracket turns Clear and Add into one change, so listeners do not see the empty list
  // in between.
  html_.BeginUpdate();
  html_.Clear();
  html_.Add(one);
  html_.EndUpdate();
  cache_.Clear();
  MarkupChanged();
}

std::string TMarkupLabel::GetMarkup() const {
  std::string s;
  // Lines are joined with no separator: "Hello" and "World" give "HelloWorld". A blank between
  // words has to be part of one of the lines.
  for (int i = 0; i < html_.Count(); ++i) s += html_.Strings(i);
  return s;
}

void TMarkupLabel::SetAutoSizing(bool v) {
  auto_sizing_ = v;
  if (v) {
    // An aligned label first collapses to 6 pixels, the same slack Paint adds to the text size.
    // The next Paint then grows it to the text plus 6 if auto_size_type_ covers that direction.
    if (Align() == gui::alLeft || Align() == gui::alRight) SetWidth(6);
    if (Align() == gui::alTop || Align() == gui::alBottom) SetHeight(6);
  }
  Repaint();
}

void TMarkupLabel::SetAutoSizeType(TAutoSizeType v) {
  auto_size_type_ = v;
  // Passing the current flag through SetAutoSizing again collapses an aligned label for the new
  // type and repaints.
  SetAutoSizing(auto_sizing_);
}

void TMarkupLabel::SetVAlignment(TVAlignment v) {
  if (v == v_alignment_) return;
  v_alignment_ = v;
  Repaint();
}

void TMarkupLabel::SetEllipsis(bool v) {
  if (v == ellipsis_) return;
  ellipsis_ = v;
  Repaint();
}

void TMarkupLabel::SetURLColor(gui::TColor v) {
  if (v == url_color_) return;
  url_color_ = v;
  Repaint();
}

void TMarkupLabel::SetPictureContainer(TPictureContainer* v) {
  container_ = v;
  // A container that was replaced may still report its removal later; Notification compares the
  // pointer with container_, so such a report changes nothing.
  if (v != nullptr) v->FreeNotification(this);
  Repaint();
}

void TMarkupLabel::SetTransparent(bool v) {
  transparent_ = v;
  // csOpaque promises that the control covers its whole area, which lets the framework skip what
  // lies behind it. Paint fills no background when transparent, so the flag has to go then.
  if (v) SetControlStyle(ControlStyle() & ~gui::csOpaque);
  else SetControlStyle(ControlStyle() | gui::csOpaque);
  Repaint();
}

void TMarkupLabel::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TGraphicControl::Notification(component, operation);
  if (operation == rtl::opRemove && component == container_) container_ = nullptr;
  if (operation == rtl::opRemove && component == images_) {
    // The list has already dropped its change links; it is only forgotten here.
    images_ = nullptr;
  }
}

void TMarkupLabel::Loaded() {
  gui::TGraphicControl::Loaded();
  SetTextDirect("");
}

// Shared by measuring and drawing. Each call overwrites text_width_ and text_height_, so Paint
// reads them after its last call. A hover_link of -1 means that no link is highlighted.
THtmlDrawResult TMarkupLabel::RenderMarkup(gui::TCanvas* canvas, const TRect& r, int x, int y,
                                           bool check_only, int hover_link) {
  THtmlDrawParams p;
  p.X = x;
  p.Y = y;
  p.HoverLink = hover_link;
  p.ShadowOffset = shadow_offset_;
  p.CheckOnly = check_only;
  p.Hover = hover_;
  // Ellipsis and wrapping exclude each other: text cut off with an ellipsis has to stay on its
  // line.
  p.WordWrap = !ellipsis_;
  p.URLColor = url_color_;
  p.HoverColor = hover_color_;
  p.HoverFontColor = hover_font_color_;
  p.ShadowColor = shadow_color_;
  p.PictureCache = &cache_;
  p.PictureContainer = container_;
  p.Images = images_;
  if (check_only) {
    p.HoverColor = p.HoverFontColor = p.ShadowColor = gui::clNone;
  }
  THtmlDrawResult result = DrawHtml(canvas, GetMarkup(), r, p);
  text_width_ = result.Width;
  text_height_ = result.Height;
  return result;
}

TRect TMarkupLabel::TextRect(gui::TCanvas* c, bool for_hit_test) {
  TRect r = ClientRect();
  const bool bevel = bevel_outer_ != bvNone || bevel_inner_ != bvNone;
  if (for_hit_test) {
    if (bevel) gui::InflateRect(r, -bevel_width_, -bevel_width_);
    gui::InflateRect(r, -border_width_, -border_width_);
  }
  // For a hit test the real alignment is used even when auto-sizing, and it agrees with the fixed
  // offsets in Paint. With no border or bevel, text 45 high gives a label of 51: centred, the top
  // is (51 - 45) / 2 = 3, and at the bottom it is 51 - 45 = 6.
  const TVAlignment align = (auto_sizing_ && !for_hit_test) ? tvaTop : v_alignment_;
  if (align != tvaTop) {
    THtmlDrawResult measured = RenderMarkup(c, r, -1, -1, true, -1);
    const int h = measured.Height;
    if (h < Height()) r.Top = align == tvaCenter ? r.Top + (r.Height() - h) / 2 : r.Bottom - h;
  }
  return r;
}

void TMarkupLabel::Paint() {
  SetTextDirect("");
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  std::unique_ptr<gui::TBitmap> off;
  gui::TCanvas* c = Canvas();
  TRect r = ClientRect();
  // One gradient step for each 4 pixels of width, so 380 gives 95. The lower limit of 1 covers
  // labels narrower than 4 pixels.
  const int steps = std::max(r.Width() / 4, 1);
  // Relies on the order of TGradientType: the two full gradients come before the three line
  // gradients.
  const bool line = gradient_type_ >= gtBottomLine;
  // An opaque label is composed in a bitmap and copied to the screen in one go, which avoids
  // flicker. A transparent one draws straight onto the canvas, over what is already there.
  if (!transparent_) {
    off = std::make_unique<gui::TBitmap>(w, h, gui::pf24bit);
    c = off->Canvas();
    if (color_to_ == gui::clNone || line) {
      c->Brush()->SetColor(Color());
      c->FillRect(r);
    } else {
      DrawMarkupGradient(c, r, Color(), color_to_, steps, gradient_type_ == gtFullHorizontal);
    }
  }
  // The line gradients: a 2-pixel band at the bottom, middle or top, also
  // when transparent.
  if (line && color_to_ != gui::clNone) {
    // For a label 60 high the bands cover rows 58 and 59, 29 and 30, or 0 and 1.
    const int mid = r.Top + r.Height() / 2;
    const TRect band = gradient_type_ == gtBottomLine ? TRect{r.Left, r.Bottom - 2, r.Right, r.Bottom}
                       : gradient_type_ == gtCenterLine ? TRect{r.Left, mid - 1, r.Right, mid + 1}
                                                         : TRect{r.Left, r.Top, r.Right, r.Top + 2};
    DrawMarkupGradient(c, band, Color(), color_to_, steps, true);
  }
  c->Font()->Assign(Font());
  // Bevels and the border.
  auto bevel = [&](TBevelCut cut) {
    // Draws bevel_width_ nested frames and shrinks r by one pixel for each, so whatever follows
    // lies inside the bevel. Every cut other than bvNone and bvLowered, bvSpace included, gets the
    // raised colours.
    if (cut == bvNone) return;
    gui::TColor tl = cut == bvLowered ? gui::clBtnShadow : gui::clBtnHighlight;
    gui::TColor br = cut == bvLowered ? gui::clBtnHighlight : gui::clBtnShadow;
    for (int i = 0; i < bevel_width_; ++i) {
      c->Pen()->SetColor(tl);
      c->MoveTo(r.Left, r.Bottom - 1);
      c->LineTo(r.Left, r.Top);
      c->LineTo(r.Right - 1, r.Top);
      c->Pen()->SetColor(br);
      c->LineTo(r.Right - 1, r.Bottom - 1);
      // LineTo leaves out its end pixel, so the line aims one pixel past the left edge to fill the
      // corner.
      c->LineTo(r.Left - 1, r.Bottom - 1);
      gui::InflateRect(r, -1, -1);
    }
  };
  bevel(bevel_outer_);
  // The border between the bevels, in the label's colour; the hit test insets
  // the text by the same width.
  if (border_width_ > 0) {
    c->Brush()->SetColor(Color());
    for (int i = 0; i < border_width_; ++i) {
      c->FrameRect(r);
      gui::InflateRect(r, -1, -1);
    }
  }
  bevel(bevel_inner_);
  if (border_single_ && border_width_ > 0 && border_color_ != gui::clNone) {
    c->Pen()->SetColor(border_color_);
    c->Pen()->SetWidth(border_width_);
    // With a clear brush Rectangle draws just the outline and keeps the background inside it. The
    // solid brush and thin pen are restored because the markup is drawn on the same canvas.
    c->Brush()->SetStyle(gui::bsClear);
    c->Rectangle(r.Left - (border_width_ + 1) / 2, r.Top - (border_width_ + 1) / 2,
                 r.Right + border_width_ / 2, r.Bottom + border_width_ / 2);
    c->Brush()->SetStyle(gui::bsSolid);
    c->Pen()->SetWidth(1);
  }
  if (bevel_outer_ != bvNone || bevel_inner_ != bvNone) gui::InflateRect(r, -bevel_width_, -bevel_width_);
  if (border_single_) gui::InflateRect(r, -border_width_, -border_width_);
  c->Brush()->SetColor(Color());
  TVAlignment align = auto_sizing_ ? tvaTop : v_alignment_;
  if (auto_sizing_) {
    // Alignment to a side leaves one dimension free: left and right leave the width, top and
    // bottom the height. The other is set by the parent, so auto-sizing keeps away from it.
    const bool h_ok = Align() == gui::alNone || Align() == gui::alLeft || Align() == gui::alRight;
    const bool v_ok = Align() == gui::alNone || Align() == gui::alTop || Align() == gui::alBottom;
    // The huge extent keeps the present size of the label from wrapping or cutting the text, so
    // the result is the text's natural size.
    if (h_ok && (auto_size_type_ == asHorizontal || auto_size_type_ == asBoth)) r.Right += 65535;
    if (v_ok && (auto_size_type_ == asVertical || auto_size_type_ == asBoth)) r.Bottom += 65535;
  }
  gui::TPoint mouse = ScreenToClient(gui::TWindowManager::Instance().CursorPos());
  if (align != tvaTop) {
    int th = RenderMarkup(c, r, -1, -1, true, -1).Height;
    // In a 60-pixel area, text 15 high starts at (60 - 15) / 2 = 22 when centred and at 45 when at
    // the bottom. Text at least as high as the label keeps its top, so its beginning stays
    // visible.
    if (th < Height()) r.Top = align == tvaCenter ? r.Top + (r.Height() - th) / 2 : r.Bottom - th;
  }
  // An auto-sized label is 6 pixels higher than its text, so alignment just divides that slack: 0,
  // 3 or 6 pixels above the text.
  if (auto_sizing_) r.Top += v_alignment_ == tvaCenter ? 3 : v_alignment_ == tvaBottom ? 6 : 0;
  RenderMarkup(c, r, mouse.X, mouse.Y, false, hovered_);
  if (off) Canvas()->Draw(0, 0, off.get());
  if (auto_sizing_ && !painting_) {
    // Setting the size can cause another Paint before this one returns; the flag keeps that nested
    // call from resizing again.
    painting_ = true;
    const bool v_ok = Align() == gui::alNone || Align() == gui::alTop || Align() == gui::alBottom;
    const bool h_ok = Align() == gui::alNone || Align() == gui::alLeft || Align() == gui::alRight;
    if (v_ok && (auto_size_type_ == asVertical || auto_size_type_ == asBoth) && Height() != text_height_ + 6)
      SetHeight(text_height_ + 6);
    if (h_ok && (auto_size_type_ == asHorizontal || auto_size_type_ == asBoth) && Width() != text_width_ + 6)
      SetWidth(text_width_ + 6);
    painting_ = false;
  }
}

// Sets hovered_ as well as the outputs, so a press or a hint query also changes which link the
// next Paint highlights. Both output pointers may be null. Without a hit the anchor is emptied and
// the rectangle becomes {-1, -1, -1, -1}.
bool TMarkupLabel::FindAnchorAt(int x, int y, std::string* anchor, TRect* hover_rect) {
  // The scratch bitmap gives a canvas for measuring outside of painting. It takes the label's font
  // so that the layout matches, and at least one pixel a side because the label may have no size.
  gui::TBitmap probe(std::max(Width(), 1), std::max(Height(), 1), gui::pf24bit);
  gui::TCanvas* c = probe.Canvas();
  c->Font()->Assign(Font());
  TRect r = TextRect(c, true);
  THtmlDrawParams p;
  p.X = x;
  p.Y = y;
  p.CheckOnly = true;
  p.Hover = hover_;
  p.WordWrap = !ellipsis_;
  p.URLColor = gui::clWhite;
  p.HoverColor = p.HoverFontColor = p.ShadowColor = gui::clNone;
  p.ShadowOffset = shadow_offset_;
  p.PictureCache = &cache_;
  p.PictureContainer = container_;
  p.Images = images_;
  THtmlDrawResult result = DrawHtml(c, GetMarkup(), r, p);
  if (hover_rect) *hover_rect = {-1, -1, -1, -1};
  if (result.Hit) {
    if (anchor) *anchor = result.Anchor;
    if (hover_rect) *hover_rect = result.HoverRect;
    hovered_ = result.MouseLink;
    return true;
  }
  if (anchor) anchor->clear();
  hovered_ = -1;
  return false;
}

void TMarkupLabel::RepaintRect(const TRect& r) {
  // A negative Left marks "no rectangle known", and then the whole label is repainted.
  if (r.Left < 0) Invalidate();
  else InvalidateRect(r, false);
}

void TMarkupLabel::MouseMove(gui::TShiftState shift, int x, int y) {
  gui::TGraphicControl::MouseMove(shift, x, y);
  std::string anchor;
  TRect rect;
  // FindAnchorAt overwrites hovered_, so the comparison needs the link remembered from the
  // previous move.
  const int previous_link = last_link_;
  if (FindAnchorAt(x, y, &anchor, &rect)) {
    if ((anchor != last_anchor_ || !(rect == hover_rect_) || previous_link < 0) && hover_ &&
        rect.Left >= 0)
      RepaintRect(hover_rect_);
    // Comparing link indexes as well as anchors tells two neighbouring links with the same target
    // apart. Moving straight from one link to another fires OnAnchorEnter without an OnAnchorExit
    // between them.
    if (Cursor() == gui::crDefault || anchor != last_anchor_ || hovered_ != previous_link) {
      // A hint pending for the previous place would show the wrong anchor.
      if (anchor_hint_ && gui::Application() != nullptr) gui::Application()->CancelHint();
      SetCursor(gui::crHandPoint);
      if (OnAnchorEnter) OnAnchorEnter(this, anchor);
      if (hover_) RepaintRect(hover_rect_);
    }
    // The remembered state is replaced last, because the steps above compare with it and repaint
    // the old rectangle.
    last_anchor_ = anchor;
    last_link_ = hovered_;
    hover_rect_ = rect;
    if (hover_) RepaintRect(rect);
  } else if (Cursor() == gui::crHandPoint) {
    // The hand cursor doubles as the "was on an anchor" flag. Resetting it makes OnAnchorExit fire
    // once, however far the mouse then moves over plain text.
    SetCursor(gui::crDefault);
    if (OnAnchorExit) OnAnchorExit(this, "");
    if (hover_) RepaintRect(hover_rect_);
    hover_rect_ = rect;
    last_anchor_.clear();
    last_link_ = -1;
  }
}

void TMarkupLabel::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  gui::TGraphicControl::MouseDown(button, shift, x, y);
  std::string anchor;
  if (!FindAnchorAt(x, y, &anchor, nullptr)) return;
  // The search is case-sensitive and matches anywhere in the anchor, so "MAILTO:x@y" goes to
  // OnAnchorClick.
  if (anchor.find("://") != std::string::npos || anchor.find("mailto:") != std::string::npos)
    ShellOpen(anchor);
  else if (OnAnchorClick)
    OnAnchorClick(this, anchor);
}

void TMarkupLabel::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::CM_MOUSELEAVE:
      // The test needs the old hovered_, so the reset comes after it; the repaint then shows the
      // link without its highlight.
      if (hover_ && hovered_ >= 0) RepaintRect(hover_rect_);
      hovered_ = -1;
      gui::TGraphicControl::Dispatch(m);
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case gui::CM_MOUSEENTER:
      gui::TGraphicControl::Dispatch(m);
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case gui::CM_HINTSHOW: {
      auto* info = reinterpret_cast<gui::THintInfo*>(m.LParam);
      bool anchor_hint = false;
      if (anchor_hint_ && info != nullptr) {
        std::string anchor;
        if (FindAnchorAt(info->CursorPos.X, info->CursorPos.Y, &anchor, nullptr)) {
          // The handler gets the anchor by reference and may rewrite it, so the hint text is taken
          // afterwards.
          if (OnAnchorHint) OnAnchorHint(this, anchor);
          info->HintStr = anchor;
          const gui::TPoint at = ClientToScreen(info->CursorPos);
          info->HintPos = {at.X + 10, at.Y - 10};
          anchor_hint = true;
        }
      }
      // The full text is a fallback for points without an anchor hint. If neither applies, HintStr
      // stays as the sender filled it.
      if (!anchor_hint && hint_show_full_ && info != nullptr)
        info->HintStr = html_hint_ ? GetMarkup() : HtmlToPlainText(GetMarkup());
      // A result of 0 lets the hint appear; other values would suppress it.
      m.Result = 0;
      return;
    }
    default:
      gui::TGraphicControl::Dispatch(m);
  }
}

}  // namespace ui
