/*
 * Extends the platform combo box with its own frame, flat button, state colours and search while
 * typing. The list styles search in KeyPress, where a timer ends the search after a pause. The
 * editable styles are served by a hook on the edit part's window procedure: it sees each message
 * first, keeps the typed part in search_text_ and selects the completed rest. Flags such as
 * no_completion_ and enter_ carry a decision from one message to the text change that follows. The
 * derived class with values maps each item to a separate value string and guards against its own
 * notifications.
 */
#include "ui/combo_box.h"

#include <algorithm>

#include "platform/gui/window_manager.h"
#include "ui/frame_paint.h"
#include "ui/frame_property_route.h"
#include "ui/glyph_paint.h"
#include "ui/list_box.h"

namespace ui {

namespace {
constexpr int kButtonInset = 2;  // the button and the edit part keep clear of the two frame rings
// These are the character codes that Ctrl+C, Ctrl+V and Ctrl+X produce in WM_CHAR.
constexpr char kCtrlC = 3, kCtrlV = 22, kCtrlX = 24;
}  // namespace

TVnCustomComboBox::TVnCustomComboBox(rtl::TComponent* owner) : gui::TCustomComboBox(owner) {
  // The timer has no owner component, so the smart pointer alone deletes it.
  search_timer_ = std::make_unique<gui::TTimer>(nullptr);
  search_timer_->SetEnabled(false);
  search_timer_->SetInterval(IncrementalSearchInterval());
  search_timer_->OnTimer = [this](rtl::TPersistent*) {
    // The handlers called during a search may let the timer fire. While typing_ is set, the text
    // being worked on must not be cleared.
    if (typing_) return;
    search_text_.clear();
    search_timer_->SetEnabled(false);
  };
  colors_.Normal = Color();
  HookEditPart();
}

TVnCustomComboBox::~TVnCustomComboBox() {
  frame_.Release();
  // The installed procedure captures this object, so the edit part gets its old one back before
  // the object is gone.
  if (hooked_edit_ != nullptr) hooked_edit_->WindowProc = edit_proc_;
}

void TVnCustomComboBox::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TCustomComboBox::Notification(component, operation);
  // A component that is being removed must not stay referenced by the frame link.
  if (operation == rtl::opRemove) frame_.Forget(component);
}

void TVnCustomComboBox::SetStyle(gui::TComboBoxStyle s) {
  gui::TCustomComboBox::SetStyle(s);
  // A change of style can bring, remove or replace the edit part, so the hook is checked again
  // each time.
  HookEditPart();
}

// The edit part's messages pass through EditMessage first.
void TVnCustomComboBox::HookEditPart() {
  gui::TCustomEdit* edit = EditPart();
  // Hooking the same part twice would store this class's own procedure in edit_proc_, and
  // EditMessage would then call itself without end.
  if (edit == hooked_edit_) return;
  hooked_edit_ = edit;
  // The pointer is already null here, which tells the destructor that there is nothing to restore.
  if (edit == nullptr) return;
  edit_proc_ = edit->WindowProc;
  edit->WindowProc = [this](gui::TMessage& m) { EditMessage(m); };
  // A new edit part knows nothing of earlier settings, so it takes over the current read-only
  // flag, colour and position.
  edit->SetReadOnly(read_only_);
  edit->SetColor(Color());
  LayoutEditPart();
}

// ---- settings ----

void TVnCustomComboBox::SetReadOnly(bool v) {
  if (read_only_ == v) return;
  read_only_ = v;
  if (EditPart() != nullptr) EditPart()->SetReadOnly(v);
  UpdateColors();
  Invalidate();
}

void TVnCustomComboBox::SetDropDownWidth(int v) {
  if (drop_down_width_ == v) return;
  drop_down_width_ = v;
  Perform(gui::CB_SETDROPPEDWIDTH, static_cast<gui::WPARAM>(v), 0);
}

void TVnCustomComboBox::SetDisabledColor(gui::TColor v) {
  if (colors_.Disabled == v) return;
  colors_.Disabled = v;
  // The colour shows at once only if the control is in the state it belongs to. Otherwise
  // UpdateColors picks it up when that state comes. The focus and read-only setters work the same
  // way.
  if (!Enabled()) UpdateColors();
}

void TVnCustomComboBox::SetFocusColor(gui::TColor v) {
  if (colors_.Focus == v) return;
  colors_.Focus = v;
  if (has_focus_) UpdateColors();
}

void TVnCustomComboBox::SetReadOnlyColor(gui::TColor v) {
  if (read_only_color_ == v) return;
  read_only_color_ = v;
  if (read_only_) UpdateColors();
}

void TVnCustomComboBox::SetFlatButtons(bool v) { SetFrameField(flat_buttons_, v); }
void TVnCustomComboBox::SetFlatButtonColor(gui::TColor v) { SetFrameField(flat_button_color_, v); }

void TVnCustomComboBox::SetFrameHotTrack(bool v) {
  if (frame_settings_.FrameHotTrack == v) return;
  frame_settings_.FrameHotTrack = v;
  if (v) {
    SetFrameVisible(true);
    // While the form is loading, the sides may already have come from the stream and must not be
    // overwritten.
    if (!HasState(rtl::csLoading)) frame_settings_.FrameSides = sdAllSides;
  }
  Invalidate();
}

void TVnCustomComboBox::SetFrameVisible(bool v) {
  if (frame_settings_.FrameVisible == v) return;
  frame_settings_.FrameVisible = v;
  // The painted frame replaces the sunken edge.
  SetParentCtl3D(!v);
  SetCtl3D(!v);
  Invalidate();
}

void TVnCustomComboBox::SetFramingPreference(TFramingPreference v) {
  if (frame_settings_.FramingPreference == v) return;
  frame_settings_.FramingPreference = v;
  if (v == fpCustomFraming) Invalidate();
}

bool TVnCustomComboBox::HasFrameProperty(TVnFrameControllerPropertyConnection kind) const {
  return HasFrameSetting<TVnCustomComboBox>(kind);
}

void TVnCustomComboBox::SetFrameProperty(TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) {
  ApplyFrameSetting(*this, kind, c);
}

// ---- window ----

void TVnCustomComboBox::CreateParams(gui::TCreateParams& p) {
  gui::TCustomComboBox::CreateParams(p);
  // The base class has filled in the styles by now, so the sunken edge can be taken out again for
  // a flat control.
  if (!Ctl3D()) p.ExStyle &= ~gui::WS_EX_CLIENTEDGE;
}

void TVnCustomComboBox::Loaded() {
  gui::TCustomComboBox::Loaded();
  // UpdateColors does nothing during loading. The loaded colour becomes the normal one first, and
  // only then may a state colour replace it.
  colors_.Normal = Color();
  UpdateColors();
}

gui::TRect TVnCustomComboBox::FlatButtonRect() const {
  gui::TRect c = ClientRect();
  const int width = gui::GetSystemMetrics(gui::SM_CXVSCROLL);
  // The button is as wide as a vertical scroll bar. With a client area of 100 by 22 and a bar of
  // 17, it spans x 81 to 98 and y 2 to 20.
  return gui::Rect(c.Right - kButtonInset - width, c.Top + kButtonInset, c.Right - kButtonInset,
                   c.Bottom - kButtonInset);
}

void TVnCustomComboBox::LayoutEditPart() {
  gui::TCustomEdit* edit = EditPart();
  // With the sunken edge on, the platform's own layout of the edit part is kept.
  if (edit == nullptr || Ctl3D()) return;
  gui::TRect c = ClientRect();
  // The simple style has no button, so the edit part may reach to the frame. In the others it ends
  // where the button starts, and the limits at zero keep a very small control from giving negative
  // sizes.
  const int right = Style() == gui::csSimple ? c.Right - kButtonInset : FlatButtonRect().Left;
  edit->SetBounds(c.Left + kButtonInset + 1, c.Top + kButtonInset, std::max(0, right - c.Left - kButtonInset - 1),
                  std::max(0, c.Height() - 2 * kButtonInset));
}

void TVnCustomComboBox::UpdateColors() {
  if (HasState(rtl::csLoading)) return;
  gui::TColor c = colors_.Normal;
  // The order sets the priority: disabled wins over focus, and focus over read-only. A focused
  // read-only control keeps the read-only colour if read_only_color_on_focus_ is set.
  if (!Enabled())
    c = colors_.Disabled;
  else if (has_focus_)
    c = read_only_ && read_only_color_on_focus_ ? read_only_color_ : colors_.Focus;
  else if (read_only_)
    c = read_only_color_;
  colors_.Apply([&] {
    SetColor(c);
    if (EditPart() != nullptr) EditPart()->SetColor(c);
  });
}

void TVnCustomComboBox::UpdateFrameState(bool mouse, bool value) {
  if (mouse)
    mouse_over_ = value;
  else
    has_focus_ = value;
  // Only flat buttons and hot tracking look different under the mouse or with focus, so a repaint
  // is asked for just then, and not while the list is open.
  if ((flat_buttons_ || frame_settings_.FrameHotTrack) && !DroppedDown()) Invalidate();
  UpdateColors();
}

void TVnCustomComboBox::CloseUp(bool accept) {
  if (!DroppedDown()) return;
  gui::TCustomComboBox::CloseUp(accept);
  // Accepting an item changes the text, and no_completion_ keeps the next TextChanged from
  // treating that as typing. OnSelEndCancel fires only when an open list closes without a choice.
  if (accept)
    no_completion_ = true;
  else if (OnSelEndCancel)
    OnSelEndCancel(this);
  Invalidate();
}

void TVnCustomComboBox::Dispatch(gui::TMessage& m) {
  // The handling shared by the framed boxes comes first, and a message it reports as done goes no
  // further.
  if (TFramedBoxMessages<TVnCustomComboBox, gui::TCustomComboBox>::Dispatch(*this, m)) return;
  switch (m.Msg) {
    case gui::WM_LBUTTONDOWN:
    case gui::WM_LBUTTONDBLCLK:
      // A read-only box takes the focus on a click, but the press never reaches the platform, so
      // the list does not open.
      if (read_only_) {
        if (CanFocus() && !gui::TCustomComboBox::Focused()) SetFocus();
        return;
      }
      break;
    case gui::CM_ENTER:
      gui::TCustomComboBox::Dispatch(m);
      // The entered_ flag lets a repeated enter or exit message pass without changing the state
      // twice.
      if (entered_) return;
      entered_ = true;
      UpdateFrameState(false, true);
      return;
    case gui::CM_EXIT:
      gui::TCustomComboBox::Dispatch(m);
      if (!entered_) return;
      entered_ = false;
      search_text_.clear();
      UpdateFrameState(false, false);
      // On leaving, an editable box reports text that is not empty and equals no item. The whole
      // text is compared here, not just its beginning.
      if (Style() == gui::csDropDown && !Text().empty() && FindExactItem(Text()) < 0 && OnNotInList)
        OnNotInList(this);
      return;
    case gui::CM_TEXTCHANGED:
      gui::TCustomComboBox::Dispatch(m);
      TextChanged();
      return;
    case gui::CM_CTL3DCHANGED:
      gui::TCustomComboBox::Dispatch(m);
      LayoutEditPart();
      return;
    case gui::WM_SIZE:
      gui::TCustomComboBox::Dispatch(m);
      // The edit part is placed after the base class has handled the message, so the client area
      // is already the new one.
      LayoutEditPart();
      if (frame_settings_.FrameVisible) Invalidate();
      return;
    case gui::CB_DELETESTRING: {
      // The item's data has to be read before the base class deletes the string. It goes to
      // OnDeleteItem and is then set to 0, so the same data is not reported again. A value of 0
      // means there is nothing to hand over.
      const gui::LRESULT data = Perform(gui::CB_GETITEMDATA, m.WParam, 0);
      if (data != 0 && data != gui::CB_ERR) {
        DoDeleteItem(static_cast<std::intptr_t>(data));
        Perform(gui::CB_SETITEMDATA, m.WParam, 0);
      }
      break;
    }
    default:
      break;
  }
  gui::TCustomComboBox::Dispatch(m);
}

void TVnCustomComboBox::DoDeleteItem(std::intptr_t data) {
  if (OnDeleteItem) OnDeleteItem(this, data);
}

// ---- finding and focusing items ----

int TVnCustomComboBox::FindItem(const std::string& text) {
  // Searching from -1 covers the list from its first item. CB_FINDSTRING matches the beginning of
  // an item without regard to case and answers -1 if there is none.
  return static_cast<int>(
      Perform(gui::CB_FINDSTRING, static_cast<gui::WPARAM>(-1), reinterpret_cast<gui::LPARAM>(text.c_str())));
}

int TVnCustomComboBox::FindExactItem(const std::string& text) { return Items()->IndexOf(text); }

void TVnCustomComboBox::SetTextWithoutCompletion(const std::string& text) {
  if (text == Text()) return;
  const bool was = auto_complete_;
  // Setting the text leads to TextChanged, which would complete it again. The flag is put back
  // even if SetText throws.
  auto_complete_ = false;
  try {
    SetText(text);
  } catch (...) {
    auto_complete_ = was;
    throw;
  }
  auto_complete_ = was;
}

void TVnCustomComboBox::FocusItem(int index, bool notify) {
  SetItemIndex(index);
  // Setting the index from code is silent here, so Click and Change are raised by hand when the
  // user caused the move.
  if (!notify) return;
  Click();
  Change();
}

// Calls the base class directly, so the search code can report a key without entering this class's
// KeyPress again.
void TVnCustomComboBox::FireKeyPress(char key) { gui::TCustomComboBox::KeyPress(key); }

void TVnCustomComboBox::InvalidKeyBeep() {
  if (beep_on_invalid_key_) gui::MessageBeep(0);
}

// ---- incremental search of the list styles ----

void TVnCustomComboBox::SearchItem(const std::string& text, char key) {
  const int found = FindItem(text);
  // A failed search beeps and leaves the selection and search_text_ as they were. After "bu", an
  // unmatched "x" still leaves "bu" to be continued.
  if (found < 0) {
    InvalidKeyBeep();
    return;
  }
  SetItemIndex(found);
  search_text_ = text;
  Click();
  Change();
  FireKeyPress(key);
}

void TVnCustomComboBox::KeyDown(std::uint16_t& key, gui::TShiftState shift) {
  // A read-only list must not move its selection, so the key stops here.
  if (read_only_ && ListStyle()) {
    key = 0;
    return;
  }
  switch (key) {
    case gui::VK_ESCAPE:
      // The list is closed by the time KeyPress gets the Escape character, so it is noted here
      // that the key had an open list to close.
      if (DroppedDown()) escape_closed_list_ = true;
      search_text_.clear();
      break;
    case gui::VK_PRIOR: case gui::VK_NEXT: case gui::VK_END: case gui::VK_HOME: case gui::VK_LEFT:
    case gui::VK_UP: case gui::VK_RIGHT: case gui::VK_DOWN:
      search_text_.clear();
      break;
    default:
      break;
  }
  gui::TCustomComboBox::KeyDown(key, shift);
}

void TVnCustomComboBox::KeyPress(char& key) {
  const auto ch = static_cast<unsigned char>(key);
  // With the list closed, Enter is swallowed and a Tab key is posted in its place. With the list
  // open, Enter keeps its usual meaning.
  if (tab_on_enter_ && ch == '\r' && !DroppedDown()) {
    key = 0;
    gui::PostMessage(this, gui::WM_KEYDOWN, gui::VK_TAB, 0);
    return;
  }
  // In the editable styles the hook on the edit part does the completing, so only the platform's
  // handling and the automatic drop-down remain.
  if (!ListStyle()) {
    gui::TCustomComboBox::KeyPress(key);
    AutoDropAfterKey(static_cast<char>(ch));
    return;
  }
  if (read_only_) {
    key = 0;
    return;
  }
  if (ch == gui::VK_BACK) {
    if (search_text_.empty()) {
      InvalidKeyBeep();
      SearchItem("", key);
    } else {
      // Backspace shortens the search and looks again: "bus" becomes "bu". When the last character
      // goes, the first item is focused and the search starts afresh.
      search_text_.pop_back();
      if (!search_text_.empty()) {
        SearchItem(search_text_, key);
      } else {
        FocusItem(0, true);
        search_text_.clear();
        FireKeyPress(key);
      }
    }
  } else if (ch == gui::VK_ESCAPE) {
    if (escape_closed_list_)
      escape_closed_list_ = false;  // the key only closed the list
    else
      FocusItem(0, true);
  } else if (ch >= 32) {
    // Clearing is held off while the handlers run. Stopping and starting the timer then makes the
    // full interval count from this key, with the interval read anew.
    typing_ = true;
    SearchItem(search_text_ + static_cast<char>(ch), key);
    search_timer_->SetEnabled(false);
    search_timer_->SetInterval(IncrementalSearchInterval());
    search_timer_->SetEnabled(true);
    typing_ = false;
  } else {
    gui::TCustomComboBox::KeyPress(key);
    AutoDropAfterKey(static_cast<char>(ch));
    return;
  }
  // The key is used up, so the platform does not start a search of its own with it.
  key = 0;
}

// After the platform handled a key: with AutoDropDown, Tab closes an open
// list and any other key but Backspace and Escape opens a closed one.
void TVnCustomComboBox::AutoDropAfterKey(char key) {
  if (!AutoDropDown()) return;
  if (key == '\t') {
    if (DroppedDown()) SetDroppedDown(false);
  } else if (key != gui::VK_BACK && key != gui::VK_ESCAPE && !DroppedDown()) {
    SetDroppedDown(true);
  }
}

bool TVnCustomComboBox::DoMouseWheel(gui::TShiftState, int delta, gui::TPoint) {
  if (read_only_ || delta == 0) return true;
  if (DroppedDown()) {
    // The value 3 stands if the system call does not fill in the setting.
    unsigned lines = 3;
    gui::SystemParametersInfo(gui::SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    const int step = static_cast<int>(lines);
    gui::TCustomListBox* list = ListPart();
    // A turn away from the user scrolls up: with three lines, top row 10 becomes 7, and row 1
    // stops at 0.
    list->SetTopIndex(std::max(0, list->TopIndex() + (delta > 0 ? -step : step)));
    return true;
  }
  const int count = Items()->Count();
  const int index = ItemIndex();
  if (count == 0) return true;
  // With the list closed the wheel moves the selection by one item and stops at either end. If
  // nothing was selected it goes to the first item, and an upward turn does so without raising
  // Click and Change.
  if (delta < 0) {
    if (index < 0)
      FocusItem(0, true);
    else if (index < count - 1)
      FocusItem(index + 1, true);
  } else {
    if (index < 0)
      FocusItem(0, false);
    else if (index > 0)
      FocusItem(index - 1, true);
  }
  return true;
}

// ---- completion of the editable styles ----

bool TVnCustomComboBox::CompleteText(const std::string& text, char key) {
  const int old = ItemIndex();
  const int found = FindItem(text);
  if (found < 0) return false;
  const std::string item = Items()->Get(found);
  if (keep_search_case_) {
    // Keeps the letters as typed and adds the rest of the item: "bu" with the item "Bus" shows
    // "bus". The other branch takes the item's own spelling, "Bus".
    SetTextWithoutCompletion(text + item.substr(std::min(text.size(), item.size())));
  } else {
    // Going through -1 makes the second call a real change even when that item was already
    // selected.
    SetItemIndex(-1);
    SetItemIndex(found);
  }
  Click();
  Change();
  FireKeyPress(key);
  if (gui::TCustomEdit* edit = EditPart()) {
    // The part that was not typed is selected, so the next character replaces it. After "bu" in
    // "Bus" the selection starts at 2 and is 1 long.
    const int start = static_cast<int>(std::min(text.size(), edit->Text().size()));
    edit->SetSelStart(start);
    edit->SetSelLength(static_cast<int>(edit->Text().size()) - start);
  }
  // Typing on within the same item raises no new match.
  if (ItemIndex() != old && OnMatch) OnMatch(this);
  return true;
}

void TVnCustomComboBox::TextChanged() {
  if (Style() == gui::csDropDown && auto_complete_ && !HasState(rtl::csDesigning) && !no_completion_ &&
      !DroppedDown()) {
    // Enter was pressed just before, so this one change keeps the typed search text instead of
    // taking over the whole text.
    if (enter_)
      enter_ = false;
    else
      search_text_ = Text();
    // An empty text names no item: it is left empty.
    const int found = search_text_.empty() ? -1 : FindItem(search_text_);
    if (found >= 0) {
      SetItemIndex(found);
      if (gui::TCustomEdit* edit = EditPart()) {
        const int start = static_cast<int>(std::min(search_text_.size(), edit->Text().size()));
        edit->SetSelStart(start);
        edit->SetSelLength(static_cast<int>(edit->Text().size()) - start);
      }
    }
  }
  // The flag holds for a single text change, whether or not that change was looked at.
  no_completion_ = false;
}

// A helper that returns true has used up the message. Otherwise it goes on to the edit part's
// former procedure. With completion off, only Enter acting as Tab is handled here.
void TVnCustomComboBox::EditMessage(gui::TMessage& m) {
  bool handled = false;
  if (auto_complete_) {
    switch (m.Msg) {
      case gui::WM_KEYDOWN: handled = EditKeyDown(m); break;
      case gui::WM_SYSKEYDOWN:
        system_key_ = true;
        handled = read_only_ && m.WParam != gui::VK_F4;
        break;
      case gui::WM_CHAR: handled = EditChar(m); break;
      case gui::WM_LBUTTONDOWN:
        if (Style() == gui::csDropDown) search_text_ = Text();
        break;
      case gui::WM_CUT:
        if (!allow_edit_) return;
        search_text_ = Text();
        CompleteText(search_text_, 0);
        break;
      case gui::WM_PASTE:
        if (!allow_edit_) return;
        // The edit part has to paste first so that the new text can be read and completed. The
        // return keeps the message from being passed on a second time.
        edit_proc_(m);
        search_text_ = Text();
        CompleteText(search_text_, 0);
        return;
      default: break;
    }
  } else if (m.Msg == gui::WM_CHAR && tab_on_enter_ && m.WParam == '\r' && !DroppedDown()) {
    gui::PostMessage(this, gui::WM_KEYDOWN, gui::VK_TAB, 0);
    handled = true;
  }
  if (handled) return;
  const bool is_char = m.Msg == gui::WM_CHAR;
  // The character is taken before the edit part runs, and the list opens only after the character
  // has been handled.
  const char typed = static_cast<char>(m.WParam);
  edit_proc_(m);
  if (is_char) AutoDropAfterKey(typed);
}

bool TVnCustomComboBox::EditKeyDown(gui::TMessage& m) {
  gui::TCustomEdit* edit = EditPart();
  system_key_ = false;
  switch (m.WParam) {
    case gui::VK_UP: case gui::VK_DOWN: case gui::VK_PRIOR: case gui::VK_NEXT:
      // These keys change the selection and with it the text, which must not be completed as if it
      // had been typed.
      no_completion_ = true;
      search_text_.clear();
      return read_only_;
    case gui::VK_END: case gui::VK_HOME: case gui::VK_LEFT: case gui::VK_RIGHT:
      // Moving the caret accepts what is shown, so the completed rest now counts as typed.
      search_text_ = Text();
      return false;
    case gui::VK_INSERT:
      if (gui::GetKeyState(gui::VK_SHIFT) < 0) {
        if (!allow_edit_) return true;
        edit_proc_(m);  // the edit part pastes
        search_text_ = Text();
        CompleteText(search_text_, 0);
        return true;
      }
      return false;
    case gui::VK_DELETE: {
      // Without free editing, Delete is let through only when the whole text is selected, because
      // an empty field is still valid.
      const bool all = edit->SelStart() == 0 && edit->SelLength() == static_cast<int>(Text().size());
      if (!allow_edit_ && !all) return true;
      std::string t = Text();
      const auto start = std::min(static_cast<size_t>(edit->SelStart()), t.size());
      // Works out beforehand what the edit part is about to do: with the caret at 1 in "Bus" and
      // no selection, one character goes and "Bs" remains. The start is limited to the length
      // because erase throws beyond it.
      t.erase(start, std::max(1, edit->SelLength()));
      search_text_ = t;
      return false;
    }
    case gui::VK_F4: return read_only_;
    default: return false;
  }
}

bool TVnCustomComboBox::EditChar(gui::TMessage& m) {
  gui::TCustomEdit* edit = EditPart();
  char key = static_cast<char>(m.WParam);
  const auto ch = static_cast<unsigned char>(key);
  if (system_key_) {
    system_key_ = false;  // the character of a system key goes on unseen
    return false;
  }
  // Read-only text may still be copied, so Ctrl+C is the one character that passes.
  if (read_only_) return key != kCtrlC;
  if (tab_on_enter_ && key == '\r' && !DroppedDown()) {
    gui::PostMessage(this, gui::WM_KEYDOWN, gui::VK_TAB, 0);
    return true;
  }
  // The shown text can be longer than the typed part, and erase and insert throw when the position
  // lies past the end.
  const size_t sel_start = std::min(static_cast<size_t>(edit->SelStart()), search_text_.size());
  const auto sel_length = static_cast<size_t>(edit->SelLength());
  switch (ch) {
    case gui::VK_BACK: {
      if (search_text_.empty()) {
        InvalidKeyBeep();
        return false;
      }
      // The caret stands right after the typed part, with the completed rest selected. Backspace
      // then shortens what was typed: "bu" shown as "Bus" becomes "b".
      if (static_cast<size_t>(edit->SelStart()) == search_text_.size()) {
        search_text_.pop_back();
      } else if (sel_length > 0 && allow_edit_) {
        search_text_.erase(sel_start, sel_length);
        SetItemIndex(-1);
        SetTextWithoutCompletion(search_text_);
        edit->SetSelStart(static_cast<int>(sel_start));
      } else if (allow_edit_ && sel_start > 0) {
        search_text_.erase(sel_start - 1, 1);
      }
      Change();
      if (search_text_.empty()) {
        SetItemIndex(-1);
        if (keep_search_case_) SetTextWithoutCompletion("");
        Click();
        Change();
        FireKeyPress(key);
      }
      return CompleteText(search_text_, key);
    }
    case '\r':
      if (DroppedDown() && OnSelEndOk) OnSelEndOk(this);
      // Tells the next TextChanged that the change comes from Enter.
      enter_ = true;
      return false;
    case kCtrlV:
    case kCtrlX:
      if (!allow_edit_) return true;
      // The edit part cuts or pastes first, then its new text is completed. True is returned
      // because the message has already been delivered.
      edit_proc_(m);
      search_text_ = Text();
      CompleteText(search_text_, 0);
      return true;
    case gui::VK_ESCAPE: {
      const bool dropped = DroppedDown();
      // With the list closed, Escape drops the selection and is used up. With it open, the
      // selection stays and the key goes on.
      if (!dropped) SetItemIndex(-1);
      search_text_.clear();
      Click();
      Change();
      FireKeyPress(key);
      return !dropped;
    }
    default:
      break;
  }
  if (ch < 32) return false;
  // A full field refuses another character, unless a selection is there for it to replace.
  if (Style() == gui::csDropDown && MaxLength() > 0 && static_cast<int>(Text().size()) >= MaxLength() &&
      sel_length == 0) {
    InvalidKeyBeep();
    return true;
  }
  FireKeyPress(key);
  const auto typed = static_cast<unsigned char>(key);
  if (typed < 32) {
    m.WParam = typed;
    return false;
  }
  // The character replaces the selection within the typed part. With "bu" typed, "Bus" shown and
  // "n" pressed, the search becomes "bun" and can move on to "bundle".
  search_text_.erase(sel_start, sel_length);
  const std::string old = search_text_;
  search_text_.insert(sel_start, 1, static_cast<char>(typed));
  if (CompleteText(search_text_, key)) return true;
  if (allow_edit_) {
    // No item fits, but free text is allowed. The completed rest is removed, the caret returns to
    // the insertion point, and the edit part inserts the character itself.
    SetTextWithoutCompletion(old);
    edit->SetSelStart(static_cast<int>(sel_start));
    edit->SetSelLength(0);
    m.WParam = typed;
    return false;
  }
  InvalidKeyBeep();
  search_text_ = old;
  return true;
}

// ---- painting ----

void TVnCustomComboBox::PaintButton(gui::TCanvas* c, const gui::TRect& button) {
  const bool dropped = DroppedDown();
  // A read-only box cannot open its list, so the button area is filled with the control's colour.
  if (read_only_) {
    c->Brush()->SetColor(Color());
    c->FillRect(button);
    return;
  }
  // The button drawn by the platform stays as it is.
  if (!flat_buttons_) return;
  if (!Hot()) {
    c->Brush()->SetColor(Color());
    c->FillRect(button);
    PaintDropDownArrow(c, button, false, Enabled(), false);
    return;
  }
  gui::TRect inside;
  // The two edge colours change places while the list is open, which makes the button look
  // pressed.
  if (flat_button_color_ == gui::clBtnFace)
    inside = dropped ? PaintBevelRings(c, button, gui::clBtnShadow, gui::clBtnHighlight, 1, sdAllSides)
                     : PaintBevelRings(c, button, gui::clBtnHighlight, gui::clBtnShadow, 1, sdAllSides);
  else
    inside = PaintColorStyledFrame(c, button, flat_button_color_, dropped ? fsStatus : fsPopup);
  c->Brush()->SetColor(flat_button_color_);
  c->FillRect(inside);
  PaintDropDownArrow(c, inside, false, Enabled(), dropped);
}

void TVnCustomComboBox::Paint() {
  // The platform paints first, so that the button and frame drawn here end up on top.
  gui::TCustomComboBox::Paint();
  gui::TCanvas* c = Canvas();
  if (Style() != gui::csSimple) PaintButton(c, FlatButtonRect());
  const TControlFrameSettings& s = frame_settings_;
  if (s.FrameVisible && !s.Themed()) {
    const bool hot = s.FrameHotTrack && Hot();
    const gui::TRect client = ClientRect();
    PaintControlFrame(c, client.Width(), client.Height(), hot ? s.FrameHotStyle : s.FrameStyle, Color(),
                      hot ? s.FrameHotColor : s.FrameColor, s.FrameSides, false);
  }
}

// Owner-drawn items: a selected item shows the highlight colours and, after
// the platform drew it, a dotted focus rectangle; without an item the
// selected field shows only the dotted rectangle.
void TVnCustomComboBox::OwnerDrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) {
  gui::TCanvas* c = ItemCanvas();
  const bool selected = (state & gui::odSelected) != 0;
  if (index >= 0) {
    if (selected) {
      // The colours are set before DrawItem so that the drawing that follows uses them.
      c->Brush()->SetColor(gui::clHighlight);
      c->Font()->SetColor(gui::clHighlightText);
    }
    DrawItem(index, rect, state);
    if (selected && draw_focus_rect_) PaintDottedFocusRect(c, rect);
  } else if (selected) {
    PaintDottedFocusRect(c, rect);
  } else {
    c->FillRect(rect);
  }
}

// ---- values ----

TVnComboBox::TVnComboBox(rtl::TComponent* owner) : TVnCustomComboBox(owner) {
  // The index may be the same while the string behind it has changed, so the value is set again by
  // force.
  values_.OnChange = [this](rtl::TPersistent*) { SetValueImpl(Value(), true); };
}

std::string TVnComboBox::GetItemValue(int index) {
  // An empty or missing value falls back to the item's text. With items "One" and "Two" and values
  // "1" and "", the results are "1" and "Two".
  if (index >= 0 && index < values_.Count() && !values_.Get(index).empty()) return values_.Get(index);
  if (index >= 0 && index < Items()->Count()) return Items()->Get(index);
  return "";
}

std::string TVnComboBox::Value() {
  int index = -1;
  if (ListStyle())
    index = ItemIndex();
  else if (!Text().empty())
    index = FindExactItem(Text());
  if (index >= 0 && index < values_.Count() && !values_.Get(index).empty()) return values_.Get(index);
  return Text();
}

void TVnComboBox::SetValueImpl(const std::string& v, bool force) {
  if (!force && v == value_) return;
  int index = -1;
  // The first item with this value wins. If none has it, the index stays -1 and the selection is
  // cleared.
  for (int i = 0; i < Items()->Count() && index < 0; ++i)
    if (GetItemValue(i) == v) index = i;
  // The destructor resets both flags even if SetItemIndex throws. While in_set_value_ is set,
  // Change and Click return at once, so selecting the item does not set the value a second time.
  struct Flags {
    bool& in;
    bool& forced;
    ~Flags() { in = forced = false; }
  } flags{in_set_value_ = true, force_set_value_ = force};
  SetItemIndex(index);
  value_ = v;
}

void TVnComboBox::Change() {
  if (in_set_value_ || force_set_value_) return;
  TVnCustomComboBox::Change();
  // With no item selected the stored value is left alone.
  if (ItemIndex() >= 0) SetValue(GetItemValue(ItemIndex()));
}

void TVnComboBox::Click() {
  if (in_set_value_) return;
  TVnCustomComboBox::Click();
  if (ItemIndex() >= 0) SetValue(GetItemValue(ItemIndex()));
}

}  // namespace ui
