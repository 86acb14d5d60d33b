/*
 * Turns keys, focus changes, mouse messages and property changes into searches, colours, frame
 * repaints and row drawing for a list box. Setters store a value and then call a shared refresh:
 * UpdateColors for the state colours, RepaintFrame for the border, UpdateHorzExtent for the scroll
 * width, or RecreateWnd where the window itself must change. Typed characters pass through
 * KeyPress to Search, which commits the search text only after a match, and a timer clears it
 * after a pause. Drawing enters at OwnerDrawItem, which prepares the canvas and hands the row to
 * the header or the item path.
 */
#include "ui/list_box.h"

#include <algorithm>

#include "platform/gui/canvas.h"
#include "platform/gui/dc.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "ui/control_frame.h"
#include "ui/frame_property_route.h"
#include "ui/font_helpers.h"
#include "ui/glyph_paint.h"
#include "ui/gradient.h"

namespace ui {

// Returns a reference, so assigning to the result changes the time-out. KeyPress reads it again
// for each searched character, so a new value takes effect with the next one.
unsigned& IncrementalSearchInterval() {
  static unsigned interval = 1500;
  return interval;
}

TVnCustomListBox::TVnCustomListBox(rtl::TComponent* owner) : gui::TCustomListBox(owner) {
  search_timer_ = std::make_unique<gui::TTimer>(nullptr);
  search_timer_->SetEnabled(false);
  search_timer_->SetInterval(IncrementalSearchInterval());
  search_timer_->OnTimer = [this](rtl::TPersistent*) {
    // Event handlers run by Search may pump messages and let the timer fire. The tick is then
    // ignored, since KeyPress restarts the timer once the search is over.
    if (typing_) return;
    search_text_.clear();
    search_timer_->SetEnabled(false);
  };
  // The defaults are set before OnChange is attached, so they do not raise group_font_changed_ and
  // an untouched group font is not stored.
  group_font_.Assign(Font());
  group_font_.SetStyle(gui::fsBold);
  group_font_.SetColor(gui::clHighlight);
  group_font_.OnChange = [this](rtl::TPersistent*) {
    group_font_changed_ = true;
    GroupFontChanged();
    Invalidate();
  };
}

TVnCustomListBox::~TVnCustomListBox() { frame_.Release(); }

void TVnCustomListBox::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  gui::TCustomListBox::Notification(component, operation);
  // The link is told of each removed component so that it can let go of a controller that is being
  // destroyed.
  if (operation == rtl::opRemove) frame_.Forget(component);
}

// ---- settings ----

void TVnCustomListBox::SetDisabledColor(gui::TColor v) {
  // UpdateColors chooses by the current state, so the new colour shows at once only while the
  // control is disabled.
  colors_.Disabled = v;
  UpdateColors();
}
void TVnCustomListBox::SetFocusColor(gui::TColor v) {
  colors_.Focus = v;
  UpdateColors();
}
void TVnCustomListBox::SetFrameColor(gui::TColor v) {
  if (Change(frame_settings_.FrameColor, v)) RepaintFrame();
}
void TVnCustomListBox::SetFrameHotColor(gui::TColor v) {
  if (Change(frame_settings_.FrameHotColor, v)) RepaintFrame();
}
void TVnCustomListBox::SetFrameHotStyle(TFrameStyle v) {
  if (Change(frame_settings_.FrameHotStyle, v)) RepaintFrame();
}
void TVnCustomListBox::SetFrameSides(TSides v) {
  if (Change(frame_settings_.FrameSides, v)) RepaintFrame();
}
void TVnCustomListBox::SetFrameStyle(TFrameStyle v) {
  if (Change(frame_settings_.FrameStyle, v)) RepaintFrame();
}
void TVnCustomListBox::SetFrameHotTrack(bool v) {
  if (!Change(frame_settings_.FrameHotTrack, v)) return;
  if (v) {
    SetFrameVisible(true);
    // While a form is loading, the sides it specifies must survive whatever order the properties
    // arrive in, so all four are switched on only outside loading.
    if (!HasState(rtl::csLoading)) frame_settings_.FrameSides = sdAllSides;
  }
  RepaintFrame();
  Invalidate();
}
void TVnCustomListBox::SetFrameVisible(bool v) {
  if (!Change(frame_settings_.FrameVisible, v)) return;
  if (v) SetCtl3D(true);
  RecreateWnd();
}
void TVnCustomListBox::SetFramingPreference(TFramingPreference v) {
  if (Change(frame_settings_.FramingPreference, v) && v == fpCustomFraming) RepaintFrame();
}
void TVnCustomListBox::SetHorzExtent(int v) {
  // The value is kept within 0..65535, so 70000 becomes 65535. Without a window it is only stored,
  // and CreateWnd sends it later.
  horz_extent_ = std::clamp(v, 0, 0xFFFF);
  if (HandleAllocated()) Perform(gui::LB_SETHORIZONTALEXTENT, static_cast<gui::WPARAM>(horz_extent_), 0);
}
void TVnCustomListBox::SetHorzScrollBar(bool v) {
  if (!Change(horz_scroll_bar_, v)) return;
  RecreateWnd();
  if (v) UpdateHorzExtent();
}
void TVnCustomListBox::SetUseGradients(bool v) {
  if (Change(use_gradients_, v)) Invalidate();
}
void TVnCustomListBox::SetGroupColor(gui::TColor v) {
  if (Change(group_color_, v)) Invalidate();
}
void TVnCustomListBox::SetGroupFont(const gui::TFont* f) { group_font_.Assign(f); }
void TVnCustomListBox::SetGroupPrefix(const std::string& v) {
  if (Change(group_prefix_, v)) Invalidate();
}
void TVnCustomListBox::SetShowGroups(bool v) {
  if (!Change(show_groups_, v)) return;
  if (v) {
    // Headers can be drawn only by an owner-drawn list, whose row height has to be set from the
    // font. Turning groups off leaves this style in place.
    SetStyle(gui::lbOwnerDrawFixed);
    AdjustItemHeight();
  }
  Invalidate();
}

void TVnCustomListBox::AdjustItemHeight() { SetItemHeight(FontLineHeight(Font())); }

bool TVnCustomListBox::FrameSettingStored(TVnFrameControllerPropertyConnection kind) const {
  // A setting is written to the form unless a controller is attached and supplies that kind of
  // setting.
  return frame_.Controller() == nullptr || !frame_.Wants(kind);
}

bool TVnCustomListBox::FocusColorStored() const {
  // Both colours are resolved to RGB first, so a system colour and a literal of the same value
  // count as equal and the focus colour is not stored.
  return FrameSettingStored(fcpFocusColor) && gui::ColorToRGB(colors_.Focus) != gui::ColorToRGB(Color());
}

bool TVnCustomListBox::HasFrameProperty(TVnFrameControllerPropertyConnection kind) const {
  return HasFrameSetting<TVnCustomListBox>(kind);
}

void TVnCustomListBox::SetFrameProperty(TVnFrameControllerPropertyConnection kind, const TVnFrameController& c) {
  ApplyFrameSetting(*this, kind, c);
}

// ---- window ----

void TVnCustomListBox::CreateParams(gui::TCreateParams& p) {
  gui::TCustomListBox::CreateParams(p);
  // The scroll bar is a window style read at creation, which is why SetHorzScrollBar recreates the
  // window instead of repainting it.
  if (horz_scroll_bar_) p.Style |= gui::WS_HSCROLL;
}

void TVnCustomListBox::CreateWnd() {
  gui::TCustomListBox::CreateWnd();
  // A new window knows nothing of the earlier extent, so it is sent again after each creation,
  // including those caused by RecreateWnd.
  Perform(gui::LB_SETHORIZONTALEXTENT, static_cast<gui::WPARAM>(horz_extent_), 0);
}

void TVnCustomListBox::Loaded() {
  gui::TCustomListBox::Loaded();
  // The loaded colour must become the normal colour before UpdateColors runs, or the previous
  // normal colour would replace it.
  colors_.Normal = Color();
  UpdateColors();
  if (horz_scroll_bar_) UpdateHorzExtent();
}

void TVnCustomListBox::ItemsChanged() {
  gui::TCustomListBox::ItemsChanged();
  // Each measurement walks the whole list. Measuring after every one of 1000 additions would take
  // 500,500 text measurements, so it is put off during updates and loading.
  if (horz_scroll_bar_ && !Updating() && !HasState(rtl::csLoading)) UpdateHorzExtent();
}

void TVnCustomListBox::FontChanged() {
  gui::TCustomListBox::FontChanged();
  if (show_groups_) AdjustItemHeight();
  if (horz_scroll_bar_ && !Updating()) UpdateHorzExtent();
}

bool TVnCustomListBox::UsingXPThemes() const {
  // Themes are off on this platform: the control always frames itself.
  return false;
}

void TVnCustomListBox::UpdateColors() {
  if (HasState(rtl::csLoading)) return;
  // Disabled wins over focused, and focused over normal. The change goes through colors_.Apply
  // because a Color set from outside is taken as the new normal colour.
  const gui::TColor c = !Enabled() ? colors_.Disabled : has_focus_ ? colors_.Focus : colors_.Normal;
  colors_.Apply([&] { SetColor(c); });
}

void TVnCustomListBox::UpdateFrameState(bool mouse, bool value) {
  // For focus changes value is not used: Dispatch has already set has_focus_, which both the frame
  // and the colours read.
  if (mouse) mouse_over_ = value;
  if (frame_settings_.FrameHotTrack) RepaintFrame();
  UpdateColors();
}

void TVnCustomListBox::RepaintFrame() {
  if (HandleAllocated()) RefreshWindowFrame(this, ClientRect());
}

void TVnCustomListBox::PaintFrame() {
  if (!UsingXPThemes()) PaintFramedControl(this, frame_settings_, Hot());
}

void TVnCustomListBox::Dispatch(gui::TMessage& m) {
  // The shared handler goes first, and a message it reports as handled does not reach the cases
  // below.
  if (TFramedBoxMessages<TVnCustomListBox, gui::TCustomListBox>::Dispatch(*this, m)) return;
  switch (m.Msg) {
    case gui::WM_NCPAINT:
      // The inherited painting must come first, or it would cover the custom frame.
      gui::TCustomListBox::Dispatch(m);
      PaintFrame();
      m.Result = 0;
      return;
    case gui::WM_SETFOCUS:
      gui::TCustomListBox::Dispatch(m);
      has_focus_ = true;
      UpdateFrameState(false, true);
      return;
    case gui::WM_KILLFOCUS:
      gui::TCustomListBox::Dispatch(m);
      has_focus_ = false;
      // Losing the focus ends the search, so typing after a return starts a new word.
      search_text_.clear();
      UpdateFrameState(false, false);
      return;
    case gui::WM_SIZE:
      gui::TCustomListBox::Dispatch(m);
      if (frame_settings_.FrameVisible) RepaintFrame();
      // Header gradients span the row, so a new size changes them across their whole width and not
      // just in the uncovered part.
      if (use_gradients_) Invalidate();
      return;
    default:
      gui::TCustomListBox::Dispatch(m);
  }
}

// ---- incremental search ----

void TVnCustomListBox::FireKeyPress(char key) { gui::TCustomListBox::KeyPress(key); }

int TVnCustomListBox::FindItem(const std::string& text) {
  // Starting at -1 searches from the first item. The message matches beginnings without regard to
  // case and gives a negative result when nothing fits.
  return static_cast<int>(
      Perform(gui::LB_FINDSTRING, static_cast<gui::WPARAM>(-1), reinterpret_cast<gui::LPARAM>(text.c_str())));
}

void TVnCustomListBox::Search(const std::string& text, char key) {
  // With multiple selection the caret marks the place the last search reached, since several items
  // may be selected.
  const int old = MultiSelect() ? static_cast<int>(Perform(gui::LB_GETCARETINDEX, 0, 0)) : ItemIndex();
  const int found = FindItem(text);
  // Leaving here keeps the old search text and fires no event. If "Al" matched and "Alx" does not,
  // the text stays "Al" and a following "b" tries "Alb".
  if (found < 0) {
    if (beep_on_invalid_key_) gui::MessageBeep(0);
    return;
  }
  if (MultiSelect()) {
    // Only the item at the old caret is deselected; others the user has selected stay so.
    if (old >= 0 && old < Count()) SetSelected(old, false);
    SetSelected(found, true);
    Perform(gui::LB_SETCARETINDEX, static_cast<gui::WPARAM>(found), 0);
  } else {
    SetItemIndex(found);
  }
  // The text is stored before the events, so handlers already see the new SearchText. FireKeyPress
  // calls the inherited KeyPress, which avoids starting another search.
  search_text_ = text;
  FireKeyPress(key);
  if (OnMatch) OnMatch(this);
}

void TVnCustomListBox::KeyPress(char& key) {
  if (!incremental_search_) {
    gui::TCustomListBox::KeyPress(key);
    return;
  }
  // As unsigned, a byte such as 0xE9 is 233 and passes the test for 32 and above; as a signed char
  // it would be -23 and be ignored.
  const unsigned char ch = static_cast<unsigned char>(key);
  if (ch == gui::VK_BACK) {
    if (search_text_.empty()) {
      gui::MessageBeep(0);
      Search("", key);
    } else {
      search_text_.pop_back();
      if (!search_text_.empty()) {
        Search(search_text_, key);
      } else {
        // Removing the last character returns to the first item, or to -1 in an empty list, and
        // reports the move through Click.
        SetItemIndex(Count() > 0 ? 0 : -1);
        Click();
        search_text_.clear();
        FireKeyPress(key);
      }
    }
  } else if (ch == gui::VK_RETURN) {
    if (tab_on_enter_)
      gui::PostMessage(this, gui::WM_KEYDOWN, gui::VK_TAB, 0);
    else
      FireKeyPress(key);
  } else if (ch == gui::VK_ESCAPE) {
    search_text_.clear();
    SetItemIndex(-1);
  } else if (ch >= 32 && !(ch == ' ' && MultiSelect() && !ExtendedSelect())) {
    // A space does not get here in a multi-select list without extended selection. The flag keeps
    // the timer from clearing the text during the search.
    typing_ = true;
    Search(search_text_ + static_cast<char>(ch), key);
    // Switching the timer off and on restarts the full interval, so the pause is counted from the
    // latest character.
    search_timer_->SetEnabled(false);
    search_timer_->SetInterval(IncrementalSearchInterval());
    search_timer_->SetEnabled(true);
    typing_ = false;
  }
  // Zero marks the key as used, so the list box does not also run its own selection by letter.
  key = 0;
}

void TVnCustomListBox::KeyDown(std::uint16_t& key, gui::TShiftState shift) {
  switch (key) {
    case gui::VK_PRIOR: case gui::VK_NEXT: case gui::VK_END: case gui::VK_HOME: case gui::VK_LEFT:
    case gui::VK_UP: case gui::VK_RIGHT: case gui::VK_DOWN: case gui::VK_ESCAPE:
      // These keys move away from the match, so the gathered text no longer describes the current
      // item. After "be" and Down, typing "c" searches for "c", not "bec".
      search_text_.clear();
      break;
    default:
      break;
  }
  gui::TCustomListBox::KeyDown(key, shift);
}

void TVnCustomListBox::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  if (button == gui::mbLeft) search_text_.clear();
  gui::TCustomListBox::MouseDown(button, shift, x, y);
}

// ---- groups ----

bool TVnCustomListBox::IsGroupItem(int index) {
  // Headers exist only while groups are shown and the prefix is not empty, so
  // an item such as a contact named "//x" stays an ordinary item otherwise.
  if (!show_groups_ || group_prefix_.empty() || index < 0 || index >= Count()) return false;
  // An item shorter than the prefix compares as unequal: with "//", "//Work" is a header and "/"
  // is not.
  return Items()->Get(index).compare(0, group_prefix_.size(), group_prefix_) == 0;
}

int TVnCustomListBox::GroupHeaderOf(int index) {
  // The scan starts at the item itself, so a header is its own header. For "a", "//X", "b" the
  // results are -1, 1 and 1; an index past the end is treated as the last item.
  for (int i = std::min(index, Count() - 1); i >= 0; --i)
    if (IsGroupItem(i)) return i;
  return -1;
}

int TVnCustomListBox::GroupNumberOf(int index) {
  if (!IsGroupItem(index)) return -1;
  int n = 0;
  // Counts the headers before this one, so numbers start at 0. In "//A", "x", "//B" the last item
  // gives 1 and "x" gives -1.
  for (int i = 0; i < index; ++i) n += IsGroupItem(i) ? 1 : 0;
  return n;
}

void TVnCustomListBox::SelectAll() {
  if (!MultiSelect()) return;
  for (int i = 0; i < Count(); ++i) SetSelected(i, true);
}

// Call it only for headers: substr throws when the item is shorter than the prefix.
std::string TVnCustomListBox::HeaderText(int index) { return Items()->Get(index).substr(group_prefix_.size()); }

// ---- drawing ----

int TVnCustomListBox::TextOffset(gui::TCanvas* canvas) { return (ItemHeight() - canvas->TextHeight("Pp")) / 2; }

void TVnCustomListBox::OwnerDrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) {
  gui::TCanvas* c = Canvas();
  if (!(*c->Font() == *Font())) c->Font()->Assign(Font());  // a new font handle only when it differs
  c->Brush()->SetColor(Color());
  c->Brush()->SetStyle(gui::bsSolid);
  if ((state & gui::odSelected) && index >= 0) {
    c->Brush()->SetColor(gui::clHighlight);
    c->Font()->SetColor(gui::clHighlightText);
  }
  // A negative index means there is no item to draw, as in an empty list, so the area is only
  // cleared.
  if (index < 0) {
    c->FillRect(rect);
  } else if (IsGroupItem(index)) {
    DrawGroupItem(index, rect, state);
  } else {
    // Only ordinary items are indented. The focus rectangle below uses the same rect and so starts
    // at the indented edge.
    rect.Left += OwnerDrawIndent();
    DrawItem(index, rect, state);
  }
  if (state & gui::odFocused) gui::DrawFocusRect(c->Handle(), rect);
}

void TVnCustomListBox::DrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) {
  // A handler replaces the default drawing entirely, including the background fill.
  if (OnDrawItem)
    OnDrawItem(this, index, rect, state);
  else
    DrawItemText(index, rect, state);
}

void TVnCustomListBox::DrawItemText(int index, gui::TRect rect, gui::TOwnerDrawState) {
  gui::TCanvas* c = Canvas();
  c->FillRect(rect);
  // The background is already filled, so an index past the end leaves a blank row instead of
  // reading a missing item.
  if (index >= Count()) return;
  gui::TRect r = rect;
  r.Left += 2;
  // A clear brush keeps the text from painting its own background. Solid is restored because the
  // canvas is shared with the drawing that follows.
  c->Brush()->SetStyle(gui::bsClear);
  gui::DrawText(c->Handle(), Items()->Get(index), &r, gui::DT_SINGLELINE | gui::DT_VCENTER | gui::DT_NOPREFIX);
  c->Brush()->SetStyle(gui::bsSolid);
}

void TVnCustomListBox::DrawGroupItem(int index, gui::TRect rect, gui::TOwnerDrawState state) {
  gui::TCanvas* c = Canvas();
  // Assigning the group font discards the highlight text colour set by OwnerDrawItem, so a
  // selected header must set it again.
  c->Font()->Assign(&group_font_);
  if (state & gui::odSelected) {
    c->Font()->SetColor(gui::clHighlightText);
    c->FillRect(rect);
  } else if (!use_gradients_ || !ScreenHasFullColor()) {
    c->Brush()->SetColor(group_color_);
    c->FillRect(rect);
  } else {
    GradientFill(c, rect, gdVerticalEnd, group_color_, Color(), 1);
  }
  c->Brush()->SetStyle(gui::bsClear);
  // The offset is measured in the group font, which is already on the canvas. With a row height of
  // 20 and a text height of 16 the header text starts 2 pixels down.
  gui::ExtTextOut(c->Handle(), rect.Left + 2, rect.Top + TextOffset(c), gui::ETO_CLIPPED, &rect, HeaderText(index),
                  nullptr);
  c->Brush()->SetStyle(gui::bsSolid);
}

int TVnCustomListBox::ItemExtent(gui::HDC dc, const std::string& text) {
  gui::TSize size{};
  gui::GetTextExtentPoint32(dc, text, &size);
  return size.cx;
}

void TVnCustomListBox::UpdateHorzExtent() {
  // The screen's device context is enough for measuring, so this works before the control has a
  // window.
  gui::HDC dc = gui::GetDC(nullptr);
  gui::SelectObject(dc, Font()->Handle());
  int widest = 0;
  // The added "x" leaves about one character of space after the widest item.
  for (int i = 0; i < Count(); ++i) widest = std::max(widest, ItemExtent(dc, Items()->Get(i) + "x"));
  gui::ReleaseDC(nullptr, dc);
  // An empty list gets extent 0 without the indent. With a widest text of 120 and an indent of 16
  // the extent is 136.
  SetHorzExtent(widest + (widest > 0 ? OwnerDrawIndent() : 0));
}

}  // namespace ui
