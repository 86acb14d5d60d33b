/*
 * Draws a framed one-line caption and keeps its colours and width in step with messages,
 * properties and the frame controller. For font, colour and text messages Dispatch lets the base
 * class act first, then refreshes the values derived from them. current_color_ is the text colour
 * of an enabled pane, switched by blink messages or by the key pane as it paints. Polling panes
 * join a list whose timer calls Poll on the visible ones; TVnKeyStatus::Poll records the key
 * state, and its PaintPane later turns that state into a caption.
 */
#include "ui/status_pane.h"

#include <algorithm>

#include "platform/gui/bitmap.h"
#include "platform/gui/dc.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/window_manager.h"
#include "ui/assertion.h"
#include "ui/blink_list.h"
#include "ui/color_math.h"
#include "ui/frame_paint.h"

namespace ui {

using gui::TRect;

TVnCustomStatusPane::TVnCustomStatusPane(rtl::TComponent* owner)
    : gui::TGraphicControl(owner), TFrameStyleProperties(kDefaultFrameStyle) {
  // Matches transparent_, which starts true: what lies behind the pane must be drawn first.
  SetControlStyle(ControlStyle() & ~gui::csOpaque);
  gui::TGraphicControl::SetBounds(Left(), Top(), 100, 20);
  SetParentColor(true);
  fill_color_ = Color();
  normal_color_ = current_color_ = Font()->Color();
  AttachBlinkingControl(this);
}

TVnCustomStatusPane::~TVnCustomStatusPane() {
  // The pane leaves the controller link and the blink list before its members go, so that no later
  // notice reaches a dead pane.
  frame_.Release();
  DetachBlinkingControl(this);
}

void TVnCustomStatusPane::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TGraphicControl::Notification(component, operation);
  // Any component may be the one going away, so the link is told of each removal and can drop its
  // controller.
  if (operation == rtl::opRemove) frame_.Forget(component);
}

void TVnCustomStatusPane::SetAutoSize(bool v) {
  auto_size_ = v;
  AdjustWidth();
}

void TVnCustomStatusPane::SetFillColor(gui::TColor v) {
  // Cleared before the equality test: assigning the colour already shown still stops the fill from
  // following Color().
  parent_fill_color_ = false;
  if (v == fill_color_) return;
  fill_color_ = v;
  Invalidate();
}

void TVnCustomStatusPane::SetParentFillColor(bool v) {
  parent_fill_color_ = v;
  // The message comes back through Dispatch, which copies Color() into fill_color_. Without a
  // parent, or while reading, the flag alone is stored and the fill waits for the next colour
  // message.
  if (v && Parent() != nullptr && !HasState(rtl::csReading)) Perform(gui::CM_PARENTCOLORCHANGED);
}

void TVnCustomStatusPane::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  if (v) SetControlStyle(ControlStyle() & ~gui::csOpaque);
  else SetControlStyle(ControlStyle() | gui::csOpaque);
  Invalidate();
}

void TVnCustomStatusPane::SetBlinking(bool v) {
  if (v == blinking_) return;
  blinking_ = v;
  // Stopping may happen in the blink colour phase, so the normal colour is restored at once.
  // Starting needs no repaint; the next CM_BLINKSTATE sets the colour.
  if (!v) {
    current_color_ = normal_color_;
    Repaint();
  }
}

void TVnCustomStatusPane::SetDefaultWidth(int v) {
  default_width_ = v;
  AdjustWidth();
}

void TVnCustomStatusPane::SetMargin(int v) {
  if (v == margin_) return;
  margin_ = v;
  Invalidate();
  AdjustWidth();
}

void TVnCustomStatusPane::SetText(const std::string& s) {
  if (s == Text()) return;
  gui::TGraphicControl::SetText(s);
  Invalidate();
  AdjustWidth();
}

void TVnCustomStatusPane::Loaded() {
  gui::TGraphicControl::Loaded();
  if (!ParentColor()) transparent_ = false;
  // Font changes during loading leave normal_color_ alone in Dispatch, so the final font colour is
  // picked up here. The width was likewise held back while reading.
  normal_color_ = current_color_ = Font()->Color();
  AdjustWidth();
}

void TVnCustomStatusPane::AdjustWidth() {
  if (HasState(rtl::csReading) || !auto_size_) return;
  int w = default_width_;
  if (!Caption().empty()) {
    // A one-pixel bitmap lends a canvas for measuring, so the width can be found outside painting.
    // DT_CALCRECT makes DrawText size r without drawing.
    gui::TBitmap probe(1, 1);
    probe.Canvas()->Font()->Assign(Font());
    TRect r{0, 0, 0, 0};
    gui::DrawText(probe.Canvas()->Handle(), Caption(), &r,
                  gui::DT_CALCRECT | gui::DT_EXPANDTABS | gui::DT_NOPREFIX);
    // With a border of 1, a margin of 2 and text 30 pixels wide this gives 2 + 30 + 2 + 6 = 40.
    // The margin counts once, since it is applied only on the side the text is aligned to.
    w = 2 * frame_style_.BorderWidth + r.Width() + margin_ + 6;
  }
  SetWidth(w);
}

void TVnCustomStatusPane::ApplyBlinkState(int state) {
  current_color_ = state == 1 ? blink_color_ : normal_color_;
  Repaint();
}

void TVnCustomStatusPane::FrameControllerChanged() {
  TVnFrameController* c = frame_.Controller();
  // Without a controller, or with one whose frame is hidden, the pane keeps its present look.
  if (c == nullptr || !c->FrameVisible()) return;
  TakeControllerFrame(frame_, *c);
  // Going through SetFillColor also ends ParentFillColor, so a controller's colour is not
  // overwritten by the next colour message.
  if (frame_.Wants(fcpColor)) SetFillColor(c->Color());
  if (frame_.Wants(fcpParentColor)) SetParentColor(c->ParentColor());
  Invalidate();
}

void TVnCustomStatusPane::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case CM_BLINKQUERY:
      m.Result = blinking_ ? 1 : 0;
      return;
    case CM_BLINKSTATE:
      // State 1 selects the blink colour and any other value the normal one. A pane that is not
      // blinking ignores the message.
      if (blinking_) ApplyBlinkState(static_cast<int>(m.WParam));
      return;
    case gui::CM_FONTCHANGED:
      gui::TGraphicControl::Dispatch(m);
      if (!HasState(rtl::csLoading)) {
        normal_color_ = Font()->Color();
        // While blinking, the colour on show belongs to the current phase; the new font colour
        // appears with the next normal phase.
        if (!blinking_) current_color_ = normal_color_;
      }
      AdjustWidth();
      return;
    case gui::CM_COLORCHANGED:
    case gui::CM_PARENTCOLORCHANGED:
      gui::TGraphicControl::Dispatch(m);
      // Read after the base class has handled the message, so that Color() already holds any
      // colour taken from the parent.
      if (parent_fill_color_) fill_color_ = Color();
      Invalidate();
      return;
    case gui::CM_TEXTCHANGED:
      gui::TGraphicControl::Dispatch(m);
      Invalidate();
      AdjustWidth();
      return;
    case gui::CM_MOUSEENTER:
      gui::TGraphicControl::Dispatch(m);
      if (!HasState(rtl::csDesigning) && OnMouseEnter) OnMouseEnter(this);
      return;
    case gui::CM_MOUSELEAVE:
      gui::TGraphicControl::Dispatch(m);
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    default:
      gui::TGraphicControl::Dispatch(m);
  }
}

void TVnCustomStatusPane::Paint() { PaintPane(); }

void TVnCustomStatusPane::PaintPane() {
  gui::TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  if (!transparent_) {
    c->Brush()->SetStyle(gui::bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  }
  gui::InflateRect(r, -frame_style_.BorderWidth, -frame_style_.BorderWidth);
  if (frame_style_.FrameStyle == fsFlat)
    PaintFlatRectangle(c, r, ShiftColorLuminance(frame_style_.FlatColor, frame_style_.FlatColorAdjustment));
  else
    PaintStyledFrame(c, r, frame_style_.FrameStyle);
  // Starts again from the full client area, because r was shrunk for the frame. The inset covers
  // the border plus the frame's own lines: a border of 1 with fsFlat gives 2.
  TRect text = ClientRect();
  int inset = frame_style_.BorderWidth;
  switch (frame_style_.FrameStyle) {
    case fsFlat:
    case fsStatus:
    case fsPopup: inset += 1; break;
    case fsNone:
    case fsFlatRounded: break;
    default: inset += 2; break;
  }
  gui::InflateRect(text, -inset, -inset);
  c->Font()->Assign(Font());
  c->Font()->SetColor(current_color_);
  unsigned align = gui::TA_TOP;
  int x;
  if (alignment_ == taRightJustify) {
    align |= gui::TA_RIGHT;
    x = text.Right - margin_ - 1;
  } else if (alignment_ == taCenter) {
    align |= gui::TA_CENTER;
    x = text.Left + (text.Right - text.Left) / 2;
  } else {
    x = text.Left + margin_ + 1;
  }
  // The height of a fixed sample, not of the caption, keeps the baseline still when the text
  // changes. For a text area from 2 to 18 and a text height of 13, y is 2 + 3 / 2 = 3.
  const int y = text.Top + (text.Height() - c->TextHeight("Pp")) / 2;
  // The alignment decides which point of the text x names: its left edge, centre or right edge.
  gui::SetTextAlign(c->Handle(), align);
  if (transparent_) {
    c->Brush()->SetStyle(gui::bsClear);
  } else {
    c->Brush()->SetStyle(gui::bsSolid);
    c->Brush()->SetColor(fill_color_);
  }
  // Disabled text is embossed: a highlight copy one pixel down and right, then a shadow copy on
  // top. The brush must be clear for the second, or its background would wipe out the first.
  if (!Enabled()) {
    c->Font()->SetColor(gui::clBtnHighlight);
    c->TextRect(text, x + 1, y + 1, Caption());
    c->Font()->SetColor(gui::clBtnShadow);
    c->Brush()->SetStyle(gui::bsClear);
  }
  c->TextRect(text, x, y, Caption());
  // Canvas state outlives this call, so the default alignment and a solid brush are put back for
  // later drawing.
  gui::SetTextAlign(c->Handle(), gui::TA_LEFT | gui::TA_TOP);
  c->Brush()->SetStyle(gui::bsSolid);
}

// ---- polling -----------------------------------------------------------------

namespace {
std::unique_ptr<TVnPollingList>& PollingSlot() {
  static std::unique_ptr<TVnPollingList> list;
  return list;
}
}  // namespace

TVnPollingList* PollingPanes() { return PollingSlot().get(); }

TVnPollingList::TVnPollingList() : timer_(std::make_unique<gui::TTimer>(nullptr)) {
  // A new list starts at 500 ms and enabled; an Interval or Active value set earlier went with the
  // previous list.
  timer_->SetInterval(500);
  timer_->SetOnTimer([this](gui::TObject*) { Tick(); });
  timer_->SetEnabled(true);
}

void TVnPollingList::Detach(TVnPollingStatus* pane) {
  panes_.erase(std::remove(panes_.begin(), panes_.end(), pane), panes_.end());
}

void TVnPollingList::Tick() {
  // Iterates over a copy, since a handler that creates a pane appends to panes_ and could
  // invalidate the iteration.
  std::vector<TVnPollingStatus*> panes = panes_;
  for (TVnPollingStatus* p : panes)
    if (p->Visible()) p->Poll();
}

TVnPollingStatus::TVnPollingStatus(rtl::TComponent* owner) : TVnCustomStatusPane(owner) {
  if (!PollingSlot()) PollingSlot() = std::make_unique<TVnPollingList>();
  PollingSlot()->Attach(this);
}

TVnPollingStatus::~TVnPollingStatus() {
  if (PollingSlot()) {
    PollingSlot()->Detach(this);
    if (PollingSlot()->Count() == 0) PollingSlot().reset();
  }
}

bool TVnPollingStatus::Active() const { return PollingSlot()->Timer()->Enabled(); }
void TVnPollingStatus::SetActive(bool v) { PollingSlot()->Timer()->SetEnabled(v); }
unsigned TVnPollingStatus::Interval() const {
  unsigned v = PollingSlot()->Timer()->Interval();
  // Throws for a stored interval above 65535; 65535 itself is still returned.
  if (v > 65535) throw ERangeError();
  return v;
}
void TVnPollingStatus::SetInterval(unsigned v) {
  if (v != PollingSlot()->Timer()->Interval()) PollingSlot()->Timer()->SetInterval(v);
}

void TVnPollingStatus::Poll() {
  if (OnTimerExpired) OnTimerExpired(this);
}

// ---- TVnKeyStatus ------------------------------------------------------------

int TVnKeyStatus::VirtualKey(TVnToggleKey k) {
  // Windows virtual-key codes; the default branch serves tkInsert.
  switch (k) {
    case tkCapsLock: return 0x14;
    case tkNumLock: return 0x90;
    case tkScrollLock: return 0x91;
    default: return 0x2D;
  }
}

TVnKeyStatus::TVnKeyStatus(rtl::TComponent* owner) : TVnPollingStatus(owner) {
  SetWidth(45);
  SetAlignment(taCenter);
  // Bit 0 of the key state is the toggle. Its value now is the baseline that stands for
  // insert_state_.
  insert_toggle_ = gui::GetKeyState(VirtualKey(tkInsert)) & 1;
  strings_.OnChange = [this] {
    strings_changed_ = true;
    Invalidate();
  };
}

void TVnKeyStatus::SetKeyStrings(const TVnKeyStrings& v) {
  // Copies the texts alone, because assigning the whole object would replace this pane's OnChange.
  // AssignTexts sends no notice, hence the explicit mark and repaint.
  strings_.AssignTexts(v);
  strings_changed_ = true;
  Invalidate();
}

void TVnKeyStatus::SetInsertState(TVnInsertState v) {
  insert_state_ = v;
  overwrite_shown_ = v == isOverwrite;
  // A new baseline: from here the present toggle means v, and the next key press means the
  // opposite.
  insert_toggle_ = gui::GetKeyState(VirtualKey(tkInsert)) & 1;
  Invalidate();
}

void TVnKeyStatus::Poll() {
  if (key_ != tkInsert) {
    // key_off_ starts true, so a lock that is already on shows up at the first poll.
    const bool off = (gui::GetKeyState(VirtualKey(key_)) & 1) == 0;
    if (off != key_off_) {
      key_off_ = off;
      Invalidate();
    }
  } else if (!HasState(rtl::csDesigning)) {
    const int toggle = gui::GetKeyState(VirtualKey(tkInsert)) & 1;
    // The mode is insert_state_, inverted while the toggle differs from the baseline. With
    // baseline 0 and isInsert, one press gives toggle 1 and overwrite; a second press gives 0 and
    // insert again.
    const bool overwrite = toggle == insert_toggle_ ? insert_state_ == isOverwrite : insert_state_ != isOverwrite;
    if (overwrite != overwrite_shown_) {
      overwrite_shown_ = overwrite;
      Invalidate();
    }
  }
  // This override does not call the base Poll, so it must raise the event itself, whether or not
  // the state changed.
  if (OnTimerExpired) OnTimerExpired(this);
}

void TVnKeyStatus::PaintPane() {
  std::string caption;
  if (key_ == tkInsert) {
    caption = overwrite_shown_ ? strings_.Overwrite() : strings_.Insert();
  } else {
    const std::string& name = key_ == tkCapsLock ? strings_.CapsLock()
                              : key_ == tkNumLock ? strings_.NumLock()
                                                  : strings_.ScrollLock();
    if (key_off_appearance_ == koaDimmed) {
      caption = name;
      SetCurrentColor(key_off_ ? gui::clGrayText : NormalColor());
    } else {
      SetCurrentColor(NormalColor());
      caption = key_off_ ? "" : name;
    }
  }
  // Through the caption's change notice, so AutoSize fits the new text.
  SetCaption(caption);
  // Runs last, since it draws the caption and colour just chosen.
  TVnCustomStatusPane::PaintPane();
}

}  // namespace ui
