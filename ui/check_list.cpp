/*
 * Implements a list box with a check box per item. The item strings pass texts and objects on to
 * the base list box and keep a vector of packets beside them, where entry i belongs to the list
 * box's item i, so an insertion, removal or move has to change both. A left press or Space only
 * marks a toggle as pending; the release runs ToggleFocusedItem, which asks OnChanging, sets the
 * state and fires OnChange. Painting goes from DrawItem to ShownGlyph, which returns a cached
 * bitmap and calls GetItemGlyph when it has none.
 */
#include "ui/check_list.h"

#include <algorithm>

#include "platform/gui/canvas.h"
#include "platform/gui/dc.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/update_scope.h"
#include "ui/font_helpers.h"

namespace ui {

// ---- items ----

namespace {

std::string OutOfBounds(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }

// A line of the text form: "&E S text" with E 0 or 1 and S 0, 1 or 2.
struct TParsedLine {
  std::string text;
  bool marked = false;  // began with "&"
  TPacket packet;
};

// For example, "&0 2 abc" gives a disabled, grayed item "abc", and "&1 1 " an enabled, checked one
// with an empty text. A line without "&" comes back whole with the default packet, unchecked and
// enabled.
TParsedLine ParseLine(const std::string& line) {
  TParsedLine out;
  if (line.empty() || line[0] != '&') {
    out.text = line;
    return out;
  }
  // Only the exact form is taken: nothing is read past the line's end and
  // states other than 0, 1 and 2 are refused.
  if (line.size() < 5 || (line[1] != '0' && line[1] != '1') || line[2] != ' ' || line[4] != ' ') {
    throw rtl::EConvertError("'" + line + "' is not a valid check list line");
  }
  if (line[3] < '0' || line[3] > '9') throw rtl::EConvertError("'" + std::string(1, line[3]) + "' is not a valid integer value");
  if (line[3] > '2') throw rtl::EConvertError("'" + std::string(1, line[3]) + "' is not a valid check state");
  out.marked = true;
  out.packet.Enabled = line[1] == '1';
  out.packet.State = static_cast<TCheckBoxState>(line[3] - '0');
  out.text = line.substr(5);
  return out;
}

}  // namespace

void TVnCheckListStrings::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(OutOfBounds(index));
}

// The qualified call is needed: TVnCheckList::Items() hides the base one and returns this very
// object, so list_->Items()->Count() would call itself without end.
int TVnCheckListStrings::Count() const { return list_->gui::TCustomListBox::Items()->Count(); }

std::string TVnCheckListStrings::Get(int index) const {
  CheckIndex(index);
  return list_->gui::TCustomListBox::Items()->Get(index);
}

void* TVnCheckListStrings::GetObject(int index) const {
  // The index is checked, not the object: any object value reads back.
  CheckIndex(index);
  return list_->gui::TCustomListBox::Items()->GetObject(index);
}

void TVnCheckListStrings::PutObject(int index, void* object) {
  CheckIndex(index);
  list_->gui::TCustomListBox::Items()->PutObject(index, object);
}

// The reference points into packets_, so it must not be kept across an insertion or removal of
// items.
TPacket& TVnCheckListStrings::Packet(int index) {
  CheckIndex(index);
  return packets_[static_cast<size_t>(index)];
}

const TPacket& TVnCheckListStrings::Packet(int index) const {
  CheckIndex(index);
  return packets_[static_cast<size_t>(index)];
}

// While adding_ is set DrawItem paints nothing, because between the two insertions the list box
// already has an item for which packets_ has no entry. The local struct sets the flag and clears
// it on every way out, an exception included.
int TVnCheckListStrings::AddObject(const std::string& s, void* object) {
  struct Adding {
    bool& flag;
    ~Adding() { flag = false; }
  } adding{list_->adding_ = true};
  int at;
  try {
    at = list_->gui::TCustomListBox::Items()->AddObject(s, object);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources("Unable to insert a line");
  }
  // The packet goes in at the index the list box returned, which need not be the end. If the list
  // box throws, this line is not reached and packets_ keeps its length.
  packets_.insert(packets_.begin() + at, TPacket{});
  list_->Invalidate();
  return at;
}

void TVnCheckListStrings::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) throw EStringListError(OutOfBounds(index));
  struct Adding {
    bool& flag;
    ~Adding() { flag = false; }
  } adding{list_->adding_ = true};
  list_->gui::TCustomListBox::Items()->Insert(index, s);
  packets_.insert(packets_.begin() + index, TPacket{});
  list_->Invalidate();
}

void TVnCheckListStrings::Delete(int index) {
  CheckIndex(index);
  list_->gui::TCustomListBox::Items()->Delete(index);
  packets_.erase(packets_.begin() + index);
}

void TVnCheckListStrings::Clear() {
  packets_.clear();
  list_->gui::TCustomListBox::Items()->Clear();
}

// The packet and the item index are saved before the text is replaced and written back after it,
// so a new text leaves state, flag and focus as they were.
void TVnCheckListStrings::Put(int index, const std::string& s) {
  CheckIndex(index);
  const TPacket packet = packets_[static_cast<size_t>(index)];
  const int focused = list_->ItemIndex();
  list_->gui::TCustomListBox::Items()->Put(index, s);
  packets_[static_cast<size_t>(index)] = packet;
  list_->SetItemIndex(focused);
}

void TVnCheckListStrings::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  BeginUpdate();
  list_->gui::TCustomListBox::Items()->Exchange(index1, index2);
  std::swap(packets_[static_cast<size_t>(index1)], packets_[static_cast<size_t>(index2)]);
  EndUpdate();
  list_->Invalidate();
}

void TVnCheckListStrings::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  CheckIndex(cur_index);
  CheckIndex(new_index);
  list_->gui::TCustomListBox::Items()->Move(cur_index, new_index);
  // new_index is the place after the removal: with items A, B, C, D, Move(0, 2) erases A, giving
  // B, C, D, and inserts it at 2, giving B, C, A, D.
  const TPacket p = packets_[static_cast<size_t>(cur_index)];
  packets_.erase(packets_.begin() + cur_index);
  packets_.insert(packets_.begin() + new_index, p);
  list_->Invalidate();
}

void TVnCheckListStrings::AddCheckStrings(const rtl::TStrings& source) {
  // Parse everything first: a malformed line leaves the list as it was.
  std::vector<TParsedLine> lines;
  // Texts from another check list are taken as they are, even if they begin with "&"; only other
  // strings go through ParseLine.
  auto* checks = dynamic_cast<const TVnCheckListStrings*>(&source);
  for (int i = 0; i < source.Count(); ++i) {
    if (checks) {
      lines.push_back({source.Get(i), true, checks->Packet(i)});
    } else {
      lines.push_back(ParseLine(source.Get(i)));
    }
  }
  rtl::TUpdateScope update(*this);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const int at = AddObject(lines[static_cast<size_t>(i)].text, source.GetObject(i));
    // AddObject has just put in a default packet, so an unmarked line needs nothing more. The
    // index at can differ from i, as the list may already hold items.
    if (lines[static_cast<size_t>(i)].marked) packets_[static_cast<size_t>(at)] = lines[static_cast<size_t>(i)].packet;
  }
}

void TVnCheckListStrings::LoadFromStream(rtl::TStream& stream) {
  rtl::TStringList read;
  read.LoadFromStream(stream);
  std::vector<TParsedLine> lines;
  for (int i = 0; i < read.Count(); ++i) lines.push_back(ParseLine(read.Get(i)));
  BeginUpdate();
  Clear();
  for (const TParsedLine& line : lines) {
    const int at = AddObject(line.text, nullptr);
    packets_[static_cast<size_t>(at)] = line.packet;
  }
  EndUpdate();
}

void TVnCheckListStrings::SaveToStream(rtl::TStream& stream) const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const TPacket& p = packets_[static_cast<size_t>(i)];
    // Each item gets the prefix, so a text that itself begins with "&" reads back unchanged: an
    // enabled, unchecked "&File" is written as "&1 0 &File".
    out += "&" + std::to_string(p.Enabled ? 1 : 0) + " " + std::to_string(static_cast<int>(p.State)) + " " + Get(i) +
           "\r\n";
  }
  stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

std::vector<bool> TVnCheckListStrings::ItemEnabledList() const {
  std::vector<bool> out;
  for (const TPacket& p : packets_) out.push_back(p.Enabled);
  return out;
}

std::vector<int> TVnCheckListStrings::ItemStateList() const {
  std::vector<int> out;
  for (const TPacket& p : packets_) out.push_back(static_cast<int>(p.State));
  return out;
}

// Fills packets that exist already, so the items must be in place first. Surplus values are
// dropped, and with too few the remaining items keep their flags.
void TVnCheckListStrings::ReadItemEnabled(const std::vector<bool>& values) {
  for (size_t i = 0; i < values.size() && i < packets_.size(); ++i) packets_[i].Enabled = values[i];
}

void TVnCheckListStrings::ReadItemState(const std::vector<int>& values) {
  for (size_t i = 0; i < values.size() && i < packets_.size(); ++i)
    if (values[i] >= cbUnchecked && values[i] <= cbGrayed) packets_[i].State = static_cast<TCheckBoxState>(values[i]);
}

// ---- the control ----

TVnCheckList::TVnCheckList(rtl::TComponent* owner)
    : TVnCustomTabbedListBox(owner), check_items_(std::make_unique<TVnCheckListStrings>(this)) {
  SetStyle(gui::lbOwnerDrawFixed);
  AdjustItemHeight();
  SetShowGroups(true);
}

TVnCheckList::~TVnCheckList() = default;

void TVnCheckList::SetItems(const rtl::TStrings* strings) {
  check_items_->BeginUpdate();
  check_items_->Clear();
  if (strings) check_items_->AddCheckStrings(*strings);
  check_items_->EndUpdate();
}

void TVnCheckList::CheckAll() {
  for (int i = 0; i < check_items_->Count(); ++i) SetItemChecked(i, true);
}

void TVnCheckList::UncheckAll() {
  for (int i = 0; i < check_items_->Count(); ++i) SetItemChecked(i, false);
}

// Grayed items do not count. Headers are left out here because CheckAll gives them the checked
// state as well.
int TVnCheckList::CheckedCount() {
  int n = 0;
  for (int i = 0; i < check_items_->Count(); ++i)
    if (check_items_->Packet(i).State == cbChecked && !IsGroupItem(i)) ++n;
  return n;
}

void TVnCheckList::SetItemState(int index, TCheckBoxState v) {
  TPacket& p = check_items_->Packet(index);
  if (p.State == v) return;
  p.State = v;
  // The state shows only in the glyph, so its cell is enough; SetItemEnabled repaints everything
  // because the text colour changes too.
  InvalidateGlyph(index);
}

void TVnCheckList::SetItemEnabled(int index, bool v) {
  TPacket& p = check_items_->Packet(index);
  if (p.Enabled == v) return;
  p.Enabled = v;
  Invalidate();
}

// This colour and the four below are part of the key in ShownGlyph, so a repaint finds or draws
// the right glyph without emptying the cache.
void TVnCheckList::SetHighlightColor(gui::TColor v) {
  if (Change(highlight_color_, v)) Invalidate();
}
void TVnCheckList::SetItemFillColor(gui::TColor v) {
  if (Change(item_fill_color_, v)) Invalidate();
}
void TVnCheckList::SetItemFocusColor(gui::TColor v) {
  if (Change(item_focus_color_, v)) Invalidate();
}
void TVnCheckList::SetItemFrameColor(gui::TColor v) {
  if (Change(item_frame_color_, v)) Invalidate();
}
void TVnCheckList::SetTransparentColor(gui::TColor v) {
  if (Change(transparent_color_, v)) Invalidate();
}

void TVnCheckList::SetCustomGlyphs(const gui::TBitmap* bitmap) {
  custom_glyphs_.Assign(bitmap);
  // The bitmap's pixels are not in the cache key, so the counter is raised to keep glyphs drawn
  // from the old strip from being found.
  ++glyph_generation_;
  if (!HasState(rtl::csLoading)) {
    SetUseCustomGlyphs(!custom_glyphs_.Empty());
    Invalidate();
  }
}

void TVnCheckList::SetUseCustomGlyphs(bool v) {
  use_custom_glyphs_ = v;
  ++glyph_generation_;
  if (v && !custom_glyphs_.Empty()) {
    // The strip holds six cells side by side, so one 78 pixels wide gives a glyph width of 13.
    // This comes before AdjustItemHeight, which reads the glyph height.
    glyph_width_ = custom_glyphs_.Width() / kGlyphCells;
    glyph_height_ = custom_glyphs_.Height();
  } else {
    glyph_width_ = glyph_height_ = 13;
  }
  AdjustItemHeight();
  Invalidate();
}

void TVnCheckList::AdjustItemHeight() { SetItemHeight(std::max(glyph_height_ + 4, FontLineHeight(Font()))); }

void TVnCheckList::FontChanged() {
  TVnCustomTabbedListBox::FontChanged();
  AdjustItemHeight();
}

int TVnCheckList::FocusedIndex() { return ItemIndex(); }

gui::TRect TVnCheckList::GlyphColumn(int index) {
  gui::TRect r = ItemRect(index);
  return {r.Left, r.Top, r.Left + glyph_width_ + 4, r.Bottom};
}

void TVnCheckList::InvalidateGlyph(int index) {
  if (!HandleAllocated()) return;
  gui::TRect r = ItemRect(index);
  // The cell is centred in the row: height 21 and glyph 13 give d = 4, so rows 4 to 16 are
  // repainted.
  const int d = (ItemHeight() - glyph_height_) / 2;
  gui::TRect cell{r.Left, r.Top + d, r.Left + glyph_width_ + 4, r.Top + ItemHeight() - d};
  gui::InvalidateRect(this, &cell, false);
}

// ---- toggling ----

void TVnCheckList::ToggleFocusedItem() {
  const int i = FocusedIndex();
  if (i < 0 || i >= check_items_->Count() || !ItemEnabled(i) || IsGroupItem(i)) return;
  const TCheckBoxState next = NextCheckState(ItemState(i), allow_grayed_);
  bool allow = true;
  if (OnChanging) OnChanging(this, i, next, allow);
  // Cleared before the refusal is looked at, so a refused toggle does not stay pending.
  toggle_pending_ = false;
  if (!allow) return;
  SetItemState(i, next);
  if (OnChange) OnChange(this, i, next);
}

void TVnCheckList::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  // Every press starts afresh: a gesture that was given up must not let a
  // later press elsewhere toggle.
  if (button == gui::mbLeft) toggle_pending_ = false;
  const int i = ItemAtPos({x, y}, true);
  TVnCustomTabbedListBox::MouseDown(button, shift, x, y);  // moves the focus to the item
  if (i < 0) return;
  if (button == gui::mbLeft) {
    if (toggle_on_item_click_ || gui::PtInRect(GlyphColumn(i), {x, y})) {
      toggle_pending_ = true;
      // Read after the base handler has moved the focus. MouseUp compares the focus with it, and
      // if the focus has moved on by then, nothing toggles.
      remembered_index_ = FocusedIndex();
    }
  } else if (button == gui::mbRight && i != FocusedIndex()) {
    SetItemIndex(i);
    Click();
  }
}

void TVnCheckList::MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  if (button == gui::mbLeft && toggle_pending_ && FocusedIndex() == remembered_index_ &&
      gui::PtInRect(ClientRect(), {x, y}))
    ToggleFocusedItem();
  TVnCustomTabbedListBox::MouseUp(button, shift, x, y);
}

void TVnCheckList::KeyDown(std::uint16_t& key, gui::TShiftState shift) {
  // Only marks the toggle: repeated key downs while Space is held set the same flag again, and the
  // change comes on release.
  if (key == gui::VK_SPACE) toggle_pending_ = true;
  remembered_index_ = FocusedIndex();
  TVnCustomTabbedListBox::KeyDown(key, shift);
}

void TVnCheckList::KeyUp(std::uint16_t& key, gui::TShiftState shift) {
  if (key == gui::VK_SPACE && toggle_pending_) ToggleFocusedItem();
  TVnCustomTabbedListBox::KeyUp(key, shift);
}

void TVnCheckList::KeyPress(char& key) {
  if (key == ' ') {
    // Space belongs to the toggle, so its character is swallowed and the base class does not act
    // on it as well.
    key = 0;
    return;
  }
  TVnCustomTabbedListBox::KeyPress(key);
}

// ---- drawing ----

void TVnCheckList::GetItemGlyph(int index, gui::TBitmap* bitmap) {
  const bool enabled = ItemEnabled(index) && Enabled();
  const TCheckBoxState state = ItemState(index);
  if (use_custom_glyphs_ && !custom_glyphs_.Empty()) {
    // Cells 0 to 2 are the enabled states and 3 to 5 the same when disabled: a disabled checked
    // item uses cell 1 + 3 = 4, from x = 52 with 13-pixel cells.
    const int cell = static_cast<int>(state) + (enabled ? 0 : 3);
    if (state < cbUnchecked || state > cbGrayed) return;
    for (int y = 0; y < glyph_height_; ++y)
      for (int x = 0; x < glyph_width_; ++x)
        bitmap->Pixels().Set(x, y, custom_glyphs_.Pixels().Get(cell * glyph_width_ + x, y));
    return;
  }
  TCheckMarkBox box;
  box.State = state;
  box.DrawState = enabled ? 0 : 3;
  box.Focused = Focused();
  box.HotTrackStyle = htsInterior;
  box.FrameColor = item_frame_color_;
  box.MarkColor = highlight_color_;
  box.FillColor = item_fill_color_;
  box.FocusColor = item_focus_color_;
  box.DisabledColor = DisabledColor();
  box.HotGradientColor = gui::RGB(0, 255, 0);
  box.HotFrameColor = gui::RGB(255, 0, 0);
  box.ReadOnlyColor = gui::clWindow;
  PaintCheckMarkBox(bitmap->Canvas(), {0, 0, glyph_width_, glyph_height_}, box);
}

void TVnCheckList::DrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) {
  if (adding_ || index >= check_items_->Count()) return;
  gui::TCanvas* c = Canvas();
  c->FillRect(rect);
  // The glyph lies left of rect: with rect.Left at 21 and a width of 13 it starts at 4. It has to
  // be drawn before the clip to rect is set, which would cut it off.
  c->Draw(rect.Left - glyph_width_ - 4, rect.Top + (ItemHeight() - glyph_height_) / 2, ShownGlyph(index));
  // The previous item may have left a highlight or disabled colour in the canvas font, so it is
  // reset to the control's font.
  if (!(*c->Font() == *Font())) c->Font()->Assign(Font());
  if (!ItemEnabled(index) || !Enabled())
    c->Font()->SetColor(gui::ColorToRGB(Color()) == gui::ColorToRGB(gui::clBtnShadow) ? gui::clBtnFace : gui::clBtnShadow);
  // Clip to the rectangle only when something may cross it: a handler's own
  // drawing, tabs, or a text wider than the room.
  const std::string& text = check_items_->Get(index);
  gui::TSize extent{};
  bool clip = OnDrawItem || text.find('\t') != std::string::npos;
  if (!clip) {
    gui::GetTextExtentPoint32(c->Handle(), text, &extent);
    clip = rect.Left + 2 + extent.cx > rect.Right || ItemHeight() < extent.cy;
  }
  const int saved = clip ? gui::SaveDC(c->Handle()) : 0;
  if (clip) gui::IntersectClipRect(c->Handle(), rect.Left, rect.Top, rect.Right, rect.Bottom);
  // Comes after the disabled colour, so a selected item has the highlight colours even when
  // disabled.
  if (state & gui::odSelected) {
    c->Brush()->SetColor(gui::clHighlight);
    c->Font()->SetColor(gui::clHighlightText);
  }
  if (OnDrawItem)
    OnDrawItem(this, index, rect, state);
  else
    DrawItemText(index, rect, state);
  if (clip) gui::RestoreDC(c->Handle(), saved);
}

gui::TBitmap* TVnCheckList::ShownGlyph(int index) {
  // Glyphs depend on the item's state and flag, the focus and the colours:
  // each combination is drawn once.
  TGlyphKey key{static_cast<int>(ItemState(index)), ItemEnabled(index) && Enabled(), Focused(), Color(),
                item_frame_color_, highlight_color_, item_fill_color_, item_focus_color_, DisabledColor(),
                transparent_color_, glyph_generation_};
  auto it = glyph_cache_.find(key);
  if (it != glyph_cache_.end()) return &it->second;
  // Clearing invalidates pointers returned earlier, so a caller must use the bitmap at once, as
  // DrawItem does. It also drops glyphs of older generations.
  if (glyph_cache_.size() > 64) glyph_cache_.clear();
  gui::TBitmap glyph(glyph_width_, glyph_height_, gui::pf24bit);
  // An override of GetItemGlyph may depend only on what the key holds; with anything else, such as
  // the index itself, an item could show a glyph cached for another.
  GetItemGlyph(index, &glyph);
  // The glyph's transparent colour shows the control's colour.
  const gui::COLORREF see_through = gui::ColorToRGB(transparent_color_), back = gui::ColorToRGB(Color());
  for (int y = 0; y < glyph_height_; ++y)
    for (int x = 0; x < glyph_width_; ++x)
      if (glyph.Pixels().Get(x, y) == see_through) glyph.Pixels().Set(x, y, back);
  return &glyph_cache_.emplace(key, std::move(glyph)).first->second;
}

// The draw state is unused, since DrawItem has already set the canvas colours and clip.
void TVnCheckList::DrawItemText(int index, gui::TRect rect, gui::TOwnerDrawState) {
  WriteTabbed(Canvas(), index, rect, check_items_->Get(index));
}

}  // namespace ui
