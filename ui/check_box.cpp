/*
 * Implements a button that shows a small glyph beside its caption, and the check box built on it.
 * Mouse, Space and accelerator input ends in PerformClick, which the check box turns into a state
 * change, a repaint and OnClick. Painting runs the other way: Paint prepares an off-screen
 * background, DrawGlyph asks the descendant's GetGlyph for the picture and merges it in, and the
 * caption and focus rectangle follow. A frame controller can overwrite the colours that this
 * painting reads.
 */
#include "ui/check_box.h"

#include "platform/gui/action.h"
#include "platform/gui/button.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/gdi_draw.h"
#include "ui/color_math.h"
#include "ui/frame_paint.h"
#include "ui/gradient.h"
#include "ui/parent_image.h"

namespace ui {

using gui::TRect;

TVnCustomGlyphButton::TVnCustomGlyphButton(rtl::TComponent* owner)
    : TVnCustomButton(owner), TFrameStyleProperties(kDefaultFrameStyle) {
  custom_glyphs_.OnChange = [this](gui::TObject*) { CustomGlyphsChanged(); };
}

TVnCustomGlyphButton::~TVnCustomGlyphButton() {
  // The handler captures this, so it is detached before the members are torn down and a late
  // bitmap change cannot call back into a dying control.
  custom_glyphs_.OnChange = nullptr;
  frame_.Release();
}

void TVnCustomGlyphButton::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TVnCustomButton::Notification(component, operation);
  if (operation == rtl::opRemove) frame_.Forget(component);
}

void TVnCustomGlyphButton::CustomGlyphsChanged() {
  // Assigning a strip switches custom glyphs on, and emptying it switches back to the built-in
  // look.
  SetUseCustomGlyphs(!custom_glyphs_.Empty());
  Invalidate();
}

void TVnCustomGlyphButton::SetUseCustomGlyphs(bool v) {
  use_custom_glyphs_ = v;
  if (v && !custom_glyphs_.Empty()) {
    // The strip is cut into equal cells by integer division: with nine cells, a strip 117 pixels
    // wide gives a glyph 13 wide. The descendant sets glyph_cells_ in its constructor, before a
    // strip can be assigned.
    glyph_width_ = custom_glyphs_.Width() / glyph_cells_;
    glyph_height_ = custom_glyphs_.Height();
  } else {
    glyph_width_ = glyph_height_ = 13;
  }
  Invalidate();
}

void TVnCustomGlyphButton::FrameControllerChanged() {
  TVnFrameController* c = frame_.Controller();
  if (c == nullptr || !c->FrameVisible()) return;
  SetHotTrack(true);
  // Wants decides value by value what follows the controller; the rest keep their own settings.
  // Fields are written directly, and the Repaint at the end shows them together.
  if (frame_.Wants(fcpColor)) fill_color_ = c->Color();
  if (frame_.Wants(fcpFrameColor)) frame_style_.FrameColor = c->FrameColor();
  if (frame_.Wants(fcpFocusColor)) focus_color_ = c->FocusColor();
  if (frame_.Wants(fcpDisabledColor)) disabled_color_ = c->DisabledColor();
  if (frame_.Wants(fcpReadOnlyColor)) read_only_color_ = c->ReadOnlyColor();
  if (frame_.Wants(fcpReadOnlyColorOnFocus)) read_only_color_on_focus_ = c->ReadOnlyColorOnFocus();
  if (frame_.Wants(fcpFrameHotTrack)) hot_track_style_ = c->FrameHotTrack() ? htsFrame : htsInterior;
  // Tested after the style is updated, so the hot colour is taken when the frame style has just
  // been chosen as well as when it was already set.
  if (hot_track_style_ == htsFrame && frame_.Wants(fcpFrameHotColor)) SetHotTrackColor(c->FrameHotColor());
  Repaint();
}

void TVnCustomGlyphButton::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  using_mouse_ = true;
  TVnCustomButton::MouseDown(button, shift, x, y);
}

void TVnCustomGlyphButton::MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  // The base may click from here, so the flag is cleared afterwards and PerformClick can still
  // tell that the mouse caused it.
  TVnCustomButton::MouseUp(button, shift, x, y);
  using_mouse_ = false;
}

void TVnCustomGlyphButton::KeyDown(std::uint16_t& key, gui::TShiftState shift) {
  if (!read_only_) {
    // Escape abandons a Space press in progress: with key_toggle_ cleared, the later release of
    // Space does not click.
    if (key == gui::VK_ESCAPE) {
      key_toggle_ = false;
      SetPressedLook(false);
    } else if (key == gui::VK_SPACE) {
      key_toggle_ = true;
      SetPressedLook(true);
    }
  }
  TVnCustomButton::KeyDown(key, shift);
}

void TVnCustomGlyphButton::KeyUp(std::uint16_t& key, gui::TShiftState shift) {
  if (!read_only_ && key == gui::VK_SPACE) {
    SetPressedLook(false);
    if (key_toggle_) {
      // Cleared before the click, so one press gives one click even if the handler leads back
      // here.
      key_toggle_ = false;
      PerformClick();
    }
    Repaint();
  }
  TVnCustomButton::KeyUp(key, shift);
}

void TVnCustomGlyphButton::KeyPress(char& key) {
  if (tab_on_enter_ && key == '\r') {
    // The zeroed key and the early return keep Enter from the base; focus moves on to the next
    // control in the parent.
    key = 0;
    if (gui::TWinControl* p = Parent()) p->SelectNext(this, true, true);
    return;
  }
  TVnCustomButton::KeyPress(key);
}

void TVnCustomGlyphButton::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::WM_KILLFOCUS:
      // Drops the pressed look, since the release of Space would go to whichever control has the
      // focus next. The base still gets the message.
      SetPressedLook(false);
      break;
    case gui::CM_DIALOGCHAR:
      if (gui::IsAccel(static_cast<char>(m.WParam), Caption()) && CanFocus()) {
        SetFocus();
        // Focus may be refused or moved on by a handler, so the click depends on where it ended
        // up. A read-only control takes the focus and consumes the accelerator without clicking.
        if (Focused() && !read_only_) PerformClick();
        Repaint();
        m.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TVnCustomButton::Dispatch(m);
}

void TVnCustomGlyphButton::DrawGlyph(gui::TCanvas* canvas) {
  gui::TBitmap glyph(glyph_width_, glyph_height_, gui::pf24bit);
  // Pixels that GetGlyph leaves untouched keep this colour and so count as transparent below.
  glyph.Canvas()->Brush()->SetColor(transparent_color_);
  glyph.Canvas()->FillRect({0, 0, glyph_width_, glyph_height_});
  GetGlyph(&glyph);
  const int x = GlyphOnLeft() ? 0 : Width() - glyph_width_;
  // For a 13-pixel glyph in a control 25 high, y is 2 at the top, (25 - 13) / 2 = 6 centred and 25
  // - 13 - 2 = 10 at the bottom.
  int y = 2;
  if (AlignmentVertical() == avCenter) y = (Height() - glyph_height_) / 2;
  else if (AlignmentVertical() == avBottom) y = Height() - glyph_height_ - 2;
  // The glyph's transparent colour shows the control's colour, or, when the
  // control is transparent, what lies under it.
  const gui::TColor key = gui::ColorToRGB(transparent_color_);
  const gui::TColor back = gui::ColorToRGB(Color());
  for (int gy = 0; gy < glyph_height_; ++gy)
    for (int gx = 0; gx < glyph_width_; ++gx) {
      gui::TColor c = glyph.Pixels().Get(gx, gy);
      // Skipping the pixel keeps what the canvas already holds, so the background must be painted
      // before the glyph.
      if (c == key && Transparent()) continue;
      if (c == key) c = back;
      // Custom strips can mark areas with WinMaskColor that take the system's window colour.
      if (use_custom_glyphs_ && c == gui::ColorToRGB(win_mask_color_)) c = gui::ColorToRGB(gui::clWindow);
      canvas->SetPixel(x + gx, y + gy, c);
    }
}

void TVnCustomGlyphButton::Paint() {
  if (HasState(rtl::csDestroying)) return;
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // Everything is composed here and copied to the screen in one step, so half-drawn stages do not
  // show.
  gui::TBitmap off(w, h, gui::pf24bit);
  gui::TCanvas* c = off.Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetColor(Color());
  // A transparent box shows what its parent paints under it.
  if (Transparent()) PaintParentImage(this, c, false);
  else c->FillRect({0, 0, w, h});
  DrawGlyph(c);
  TRect r = ClientRect();
  gui::InflateRect(r, -1, -1);
  // With a 13-pixel glyph on the left of a control 100 wide, the caption runs from 1 + 13 + 4 = 18
  // to 99.
  if (GlyphOnLeft()) r.Left += glyph_width_ + 4;
  else r.Right -= glyph_width_ + 4;
  DrawCaption(c, r, gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_LEFT);
  if (Focused() && !Caption().empty()) {
    TRect f = r;
    gui::InflateRect(f, 1, 1);
    // DT_CALCRECT measures without drawing, wrapping at the caption's width. For a caption area
    // from 18 to 99 and text 40 wide, the focus rectangle runs from 17 to 17 + 40 + 3 = 60.
    gui::TRect calc{0, 0, r.Width(), 0};
    gui::DrawText(c->Handle(), Caption(), &calc, gui::DT_CALCRECT | gui::DT_WORDBREAK | gui::DT_EXPANDTABS);
    // Only the width follows the text; the height stays the caption's.
    if (GlyphOnLeft()) f.Right = std::min(f.Right, f.Left + calc.Width() + 3);
    else f.Left = std::max(f.Left, f.Right - calc.Width() - 3);
    PaintDottedFocusRect(c, f);
  }
  Canvas()->Draw(0, 0, &off);
}

// ---- TVnCheckBox -------------------------------------------------------------

TVnCheckBox::TVnCheckBox(rtl::TComponent* owner) : TVnCustomGlyphButton(owner) {
  SetAlignmentVertical(avTop);
  // Three states in each of three looks: normal, pressed and disabled.
  glyph_cells_ = 9;
  SetParentColor(true);
}

void TVnCheckBox::SetState(TCheckBoxState v) {
  if (v == state_) return;
  state_ = v;
  Repaint();
  // The new state is stored and painted first, so the handler sees it. Setting the current value
  // again returns above without an event.
  if (OnClick && !clicks_disabled_) OnClick(this);
}

void TVnCheckBox::ActionChange(gui::TBasicAction* sender, bool check_defaults) {
  TVnCustomGlyphButton::ActionChange(sender, check_defaults);
  // The action's Checked reaches the box without a click of its own.
  auto* action = dynamic_cast<gui::TAction*>(sender);
  // With check_defaults, a box that is already checked keeps its state instead of taking the
  // action's.
  if (action == nullptr || (check_defaults && Checked())) return;
  clicks_disabled_ = true;
  SetChecked(action->Checked());
  clicks_disabled_ = false;
}

void TVnCheckBox::PerformClick() {
  if (UsingMouse() && ReadOnly()) return;
  if (ReadOnly()) return;
  // SetState fires OnClick, so the click is reported there and not here. Code that calls SetState
  // directly bypasses the read-only test.
  SetState(NextCheckState(state_, allow_grayed_));
}

void TVnCheckBox::Dispatch(gui::TMessage& m) {
  if (m.Msg == BM_GETCHECK) {
    m.Result = state_;
    return;
  }
  TVnCustomGlyphButton::Dispatch(m);
}

void TVnCheckBox::GetGlyph(gui::TBitmap* glyph) {
  gui::TCanvas* c = glyph->Canvas();
  const TRect r{0, 0, glyph_width_, glyph_height_};
  if (UseCustomGlyphs()) {
    // Cells 0 to 2 are normal, 3 to 5 pressed, 6 to 8 disabled. A disabled checked box uses 6 + 1
    // = 7, which is x 91 to 104 in a strip of 13-pixel cells.
    int cell = Enabled() ? state_ + (PressedLook() ? 3 : 0) : 6 + state_;
    c->CopyRect(r, CustomGlyphs()->Canvas(), {cell * glyph_width_, 0, (cell + 1) * glyph_width_, glyph_height_});
    return;
  }
  if (HotTrack()) {
    TCheckMarkBox box;
    box.State = state_;
    // Disabled wins over pressed, and pressed over hot.
    box.DrawState = !Enabled() ? 3 : PressedLook() ? 1 : MouseOver() ? 2 : 0;
    box.Focused = Focused();
    box.HotTrackStyle = HotTrackStyle();
    box.FrameColor = FrameColor();
    box.MarkColor = HighlightColor();
    box.FillColor = FillColor();
    box.FocusColor = FocusColor();
    box.DisabledColor = DisabledColor();
    if (HotTrackColorType() == htctActual) {
      box.HotFrameColor = HotTrackColor();
      box.HotGradientColor = MixColors(gui::clWhite, HotTrackColor(), 190);
    } else {
      // The gradient colour is derived first because the frame colour is a shade of it.
      box.HotGradientColor = OppositeHueColor(HotTrackColor(), 180);
      box.HotFrameColor = ShadeColor(box.HotGradientColor, 30);
    }
    box.ReadOnly = ReadOnly();
    box.ReadOnlyColorOnFocus = ReadOnlyColorOnFocus();
    box.ReadOnlyColor = ReadOnlyColor();
    PaintCheckMarkBox(c, r, box);
    return;
  }
  unsigned flags = state_ == cbGrayed ? gui::DFCS_BUTTON3STATE : gui::DFCS_BUTTONCHECK;
  // Grayed also gets the checked flag, which together with DFCS_BUTTON3STATE draws the
  // indeterminate mark.
  if (state_ != cbUnchecked) flags |= gui::DFCS_CHECKED;
  if (PressedLook()) flags |= gui::DFCS_PUSHED;
  if (!Enabled()) flags |= gui::DFCS_INACTIVE;
  TRect box = r;
  gui::DrawFrameControl(c->Handle(), &box, gui::DFC_BUTTON, flags);
}

}  // namespace ui
