/*
 * Gives the platform's edit and memo colours that follow their state, a frame they paint
 * themselves and, for the memo, caret reports. Messages enter through Dispatch, which updates the
 * focus and mouse flags and the resting colour; ApplyStateColor derives the shown colour from
 * these, and RefreshFrame has the frame repainted by a later WM_NCPAINT. The applying_ flag tells
 * colour changes made here from those made outside. The memo's key, click and change overrides run
 * the base handler first and then raise the memo's events.
 */
#include "ui/edit.h"

#include "platform/gui/clipboard.h"
#include "platform/gui/window_manager.h"
#include "ui/frame_property_route.h"

namespace ui {

template <class Base>
TVnFramedEdit<Base>::TVnFramedEdit(rtl::TComponent* owner) : Base(owner) {
  // Without csSetCaption the control's text does not follow its Name.
  this->SetControlStyle(this->ControlStyle() & ~gui::csSetCaption);
  resting_color_ = this->Color();
}

template <class Base>
void TVnFramedEdit<Base>::SetReadOnly(bool v) {
  Base::SetReadOnly(v);
  ApplyStateColor();
  RefreshFrame();
}

template <class Base>
void TVnFramedEdit<Base>::SetFrameVisible(bool v) {
  if (settings_.FrameVisible == v) return;
  settings_.FrameVisible = v;
  if (v) this->SetCtl3D(true);
  this->RecreateWnd();
}

template <class Base>
void TVnFramedEdit<Base>::SetFrameHotTrack(bool v) {
  if (settings_.FrameHotTrack == v) return;
  settings_.FrameHotTrack = v;
  if (v) {
    SetFrameVisible(true);
    // While the form file is being read, the sides stay as loaded; at other times turning hot
    // tracking on resets them to all four.
    if (!this->HasState(rtl::csReading)) settings_.FrameSides = sdAllSides;
  }
  RefreshFrame();
  this->Invalidate();
}

template <class Base>
void TVnFramedEdit<Base>::SetFramingPreference(TFramingPreference v) {
  if (settings_.FramingPreference == v) return;
  settings_.FramingPreference = v;
  if (v == fpCustomFraming) RefreshFrame();
}

template <class Base>
bool TVnFramedEdit<Base>::HasFrameProperty(TVnFrameControllerPropertyConnection kind) const {
  return HasFrameSetting<TVnFramedEdit<Base>>(kind);
}

template <class Base>
void TVnFramedEdit<Base>::SetFrameProperty(TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) {
  ApplyFrameSetting(*this, kind, c);
}

template <class Base>
void TVnFramedEdit<Base>::ApplyStateColor() {
  // During loading the properties arrive one by one, so the colour waits until Loaded applies it.
  if (this->HasState(rtl::csReading) || this->HasState(rtl::csLoading)) return;
  gui::TColor c = resting_color_;
  if (!this->Enabled())
    c = disabled_color_;
  else if (has_focus_)
    c = this->ReadOnly() && read_only_color_on_focus_ ? read_only_color_ : focus_color_;
  else if (this->ReadOnly())
    c = read_only_color_;
  // Marks the colour change below as our own, so that Dispatch does not take a state colour for
  // the new resting colour. The destructor clears the mark even if SetColor throws.
  struct Flag {
    bool& f;
    ~Flag() { f = false; }
  } flag{applying_ = true};
  this->SetColor(c);
}

template <class Base>
void TVnFramedEdit<Base>::SetFrameHotState(int which, bool value) {
  if (which == 0)
    has_focus_ = value;
  else
    mouse_over_ = value;
  if (settings_.FrameHotTrack) RefreshFrame();
  ApplyStateColor();
}

template <class Base>
void TVnFramedEdit<Base>::Loaded() {
  Base::Loaded();
  ApplyStateColor();
  SetFrameHotState(0, false);
}

template <class Base>
void TVnFramedEdit<Base>::KeyPress(char& key) {
  if (tab_on_enter_ && key == '\r') {
    // A zero key swallows the Enter. The Tab is posted, not sent, so it is handled after this key
    // press is finished.
    key = 0;
    gui::PostMessage(this, gui::WM_KEYDOWN, gui::VK_TAB, 0);
    return;
  }
  Base::KeyPress(key);
}

template <class Base>
void TVnFramedEdit<Base>::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::WM_NCPAINT:
      Base::Dispatch(m);
      // Painted after the base handler, so that our frame lies over whatever border the base has
      // drawn.
      PaintFramedControl(this, settings_, Hot());
      m.Result = 0;
      return;
    case gui::WM_SETFOCUS:
      // The flag is set before the base handler runs, so code called from there already finds the
      // focused colour.
      SetFrameHotState(0, true);
      Base::Dispatch(m);
      return;
    case gui::WM_KILLFOCUS:
      Base::Dispatch(m);
      SetFrameHotState(0, false);
      return;
    case gui::CM_MOUSEENTER:
      Base::Dispatch(m);
      if (!this->HasState(rtl::csDesigning) && OnMouseEnter) OnMouseEnter(this);
      SetFrameHotState(1, true);
      return;
    case gui::CM_MOUSELEAVE:
      Base::Dispatch(m);
      if (OnMouseLeave) OnMouseLeave(this);
      SetFrameHotState(1, false);
      return;
    case gui::CM_ENABLEDCHANGED:
      Base::Dispatch(m);
      ApplyStateColor();
      if (this->HandleAllocated()) this->FrameNeeded() = true;
      return;
    case gui::CM_COLORCHANGED:
    case gui::CM_PARENTCOLORCHANGED:
      Base::Dispatch(m);
      if (!applying_) {
        // The colour came from outside: it is the new resting colour.
        if (focus_color_ == resting_color_) focus_color_ = this->Color();
        // Must come after the comparison above, which needs the old resting colour.
        resting_color_ = this->Color();
        if (settings_.FrameVisible && !settings_.Themed()) RefreshFrame();
      }
      return;
    case gui::WM_SIZE:
      Base::Dispatch(m);
      if (settings_.FrameVisible && !settings_.Themed()) RefreshFrame();
      return;
    default:
      Base::Dispatch(m);
  }
}

// The member templates are defined in this file, so they exist for other files only through these
// instantiations; a further base class needs its own line here.
template class TVnFramedEdit<gui::TCustomMaskEdit>;
template class TVnFramedEdit<gui::TMemo>;

// ---- edit ----

void TVnCustomEdit::SetAlignment(TLeftRight v) {
  if (v == alignment_) return;
  alignment_ = v;
  RecreateWnd();
}

void TVnCustomEdit::CreateParams(gui::TCreateParams& p) {
  TVnFramedEdit::CreateParams(p);
  // Keeps the edit's own painting out of the area of its child windows.
  p.Style |= gui::WS_CLIPCHILDREN;
}

// ---- memo ----

int TVnMemo::CaretLine() {
  // With no selection, SelStart is the caret. With one, SelStart is its beginning even if the
  // caret is at the end, so the line is then looked up from the caret's position on screen.
  if (SelLength() == 0) return static_cast<int>(Perform(gui::EM_LINEFROMCHAR, static_cast<gui::WPARAM>(SelStart()), 0)) + 1;
  gui::TPoint p;
  if (!gui::GetCaretPos(&p)) return 1;
  const gui::LRESULT r = Perform(gui::EM_CHARFROMPOS, 0, gui::MAKELPARAM(p.X, p.Y));
  if (r == -1) return 1;
  return gui::HIWORD(static_cast<std::uintptr_t>(r)) + 1;
}

int TVnMemo::CaretColumn() {
  gui::TPoint p{0, 0};
  if (!gui::GetCaretPos(&p)) {
    // Without the focus there is no caret: the selection start stands for it.
    const int line = static_cast<int>(Perform(gui::EM_LINEFROMCHAR, static_cast<gui::WPARAM>(SelStart()), 0));
    return SelStart() - static_cast<int>(Perform(gui::EM_LINEINDEX, static_cast<gui::WPARAM>(line), 0)) + 1;
  }
  const gui::LRESULT r = Perform(gui::EM_CHARFROMPOS, 0, gui::MAKELPARAM(p.X, p.Y));
  if (r == -1) return 1;
  const auto u = static_cast<std::uintptr_t>(r);
  // EM_CHARFROMPOS packs the character index in the low word and the line in the high word.
  // Character 27 on a line that starts at 20 gives column 27 - 20 + 1 = 8.
  return gui::LOWORD(u) - static_cast<int>(Perform(gui::EM_LINEINDEX, gui::HIWORD(u), 0)) + 1;
}

void TVnMemo::SetCaretColumn(int column) {
  // A column before the first leaves the caret where it is.
  if (column < 1) return;
  const int start = static_cast<int>(Perform(gui::EM_LINEINDEX, static_cast<gui::WPARAM>(CaretLine() - 1), 0));
  // EM_LINELENGTH takes a character index, not a line number, hence start.
  const int length = static_cast<int>(Perform(gui::EM_LINELENGTH, static_cast<gui::WPARAM>(start), 0));
  // The place after the last character is still valid: with start 20 and length 5, column 6 sets
  // the caret to 25 and column 7 is refused.
  if (column > length + 1) return;
  SetSelStart(start + column - 1);
  LineColChanged();
}

void TVnMemo::SetCaretLine(int line) {
  const gui::LRESULT start = Perform(gui::EM_LINEINDEX, static_cast<gui::WPARAM>(line - 1), 0);
  // A line that does not exist leaves the caret where it is.
  if (line < 1 || start < 0) return;
  SetSelStart(static_cast<int>(start));
  if (CaretLine() != line) return;
  const int first = static_cast<int>(Perform(gui::EM_GETFIRSTVISIBLELINE, 0, 0));
  Perform(gui::EM_LINESCROLL, 0, line - first - 1);
  LineColChanged();
}

void TVnMemo::ClipboardChanged() {
  if (OnClipboardChange) OnClipboardChange(this, SelLength() > 0, gui::Clipboard()->HasText());
}

void TVnMemo::LineColChanged() {
  if (OnLineColChange) OnLineColChange(this, CaretLine(), CaretColumn());
  ClipboardChanged();
}

void TVnMemo::CreateWnd() {
  TVnFramedEdit::CreateWnd();
  LineColChanged();
  ClipboardChanged();
}

void TVnMemo::Change() {
  TVnFramedEdit::Change();
  LineColChanged();
}

void TVnMemo::Click() {
  TVnFramedEdit::Click();
  LineColChanged();
}

void TVnMemo::KeyDown(std::uint16_t& key, gui::TShiftState shift) {
  TVnFramedEdit::KeyDown(key, shift);
  LineColChanged();
}

void TVnMemo::KeyUp(std::uint16_t& key, gui::TShiftState shift) {
  TVnFramedEdit::KeyUp(key, shift);
  LineColChanged();
}

void TVnMemo::MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  // Only selection and clipboard are reported here; Click reports the line and column.
  TVnFramedEdit::MouseUp(button, shift, x, y);
  ClipboardChanged();
}

bool TVnMemo::DoMouseWheel(gui::TShiftState shift, int delta, gui::TPoint pos) {
  if (OnMouseWheel) {
    bool handled = false;
    OnMouseWheel(this, shift, delta, pos, handled);
    // An event handler that leaves handled false passes the wheel on to the base class, not to the
    // scrolling below.
    return handled || TVnFramedEdit::DoMouseWheel(shift, delta, pos);
  }
  int n = delta / 120;
  // Stays in force if the system setting cannot be read.
  unsigned lines = 3;
  gui::SystemParametersInfo(gui::SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  unsigned command;
  if (lines == 0xFFFF) {
    command = n >= 1 ? gui::SB_PAGEUP : gui::SB_PAGEDOWN;
  } else {
    // One wheel notch is 120, so a delta of -240 with 3 lines a notch gives n = -6, that is six
    // steps down.
    n *= static_cast<int>(lines);
    command = n >= 1 ? gui::SB_LINEUP : gui::SB_LINEDOWN;
  }
  // The high word of the EM_SCROLL result is zero when nothing scrolled, so the loop ends early at
  // the top or bottom of the text.
  for (int i = 0; i < std::abs(n); ++i)
    if (gui::HIWORD(static_cast<std::uintptr_t>(Perform(gui::EM_SCROLL, command, 0))) == 0) break;
  return true;
}

void TVnMemo::Dispatch(gui::TMessage& m) { TVnFramedEdit::Dispatch(m); }

}  // namespace ui
