/*
 * Implements a single-line edit control and a memo built on it, both holding their text as one
 * string and the selection as two indexes into it, anchor_ and caret_. Keys, mouse, clipboard and
 * messages arrive through Dispatch and DefaultHandler, and typed or pasted changes go through
 * ReplaceSelection, which applies the limits, keeps one undo step and marks the layout stale from
 * the first changed character. RefreshLayout then rebuilds the line table from there through
 * LayoutFrom, which the memo replaces with word wrapping. Caret movement, hit testing, scrolling
 * and painting read that table, so it must be marked stale before they run.
 */
#include "platform/gui/edit.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/font_engine.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

// The instance is built on the first call and shared by later callers, who must not delete it.
TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

namespace {
// Anything but blanks and line breaks counts as part of a word, so "a,b" is one word.
bool IsWordChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }
}  // namespace

TCustomEdit::TCustomEdit(rtl::TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csFixedHeight);
  StoreBounds(Left(), Top(), 121, 21);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  SetCursor(crIBeam);
}

void TCustomEdit::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  if (border_style_ == bsSingle) {
    if (Ctl3D())
      p.ExStyle |= WS_EX_CLIENTEDGE;
    else
      p.Style |= WS_BORDER;
  }
  p.WinClassName = "EDIT";
}

void TCustomEdit::CreateWnd() {
  TCustomControl::CreateWnd();
  AdjustHeight();
}

void TCustomEdit::AdjustHeight() {
  // Height follows the font just for a bordered single-line edit with auto size on; otherwise the
  // height that was set stays.
  if (!auto_size_ || multi_line_ || border_style_ != bsSingle) return;
  TEXTMETRIC tm;
  // Measured on the screen's device context, so the control's own window is not needed.
  HDC dc = GetDC(nullptr);
  SelectObject(dc, Font()->Handle());
  GetTextMetrics(dc, &tm);
  ReleaseDC(nullptr, dc);
  // A font 13 pixels high gives 21, the height the constructor starts with.
  SetHeight(tm.tmHeight + 8);
}

void TCustomEdit::SetAutoSize(bool v) {
  if (v == auto_size_) return;
  auto_size_ = v;
  AdjustHeight();
}

void TCustomEdit::FontChanged() {
  // Must be dropped before anything measures again, because ShownFont keeps returning the cached
  // font until this is null. New widths also make the whole layout stale, hence the 0 below.
  shown_font_ = nullptr;
  TCustomControl::FontChanged();
  layout_from_ = 0;
  AdjustHeight();
}

void TCustomEdit::SetBorderStyle(TBorderStyleKind b) {
  if (b == border_style_) return;
  border_style_ = b;
  // The border is a window style picked in CreateParams, so it takes effect by creating the window
  // again.
  RecreateWnd();
  AdjustHeight();
}

void TCustomEdit::SetReadOnly(bool v) {
  read_only_ = v;
  Invalidate();
}

void TCustomEdit::SetPasswordChar(char c) {
  if (c == password_char_) return;
  password_char_ = c;
  InvalidateLayout();
}

void TCustomEdit::SetHideSelection(bool v) {
  hide_selection_ = v;
  Invalidate();
}

void TCustomEdit::SetCharCase(TEditCharCase c) {
  if (c == char_case_) return;
  char_case_ = c;
  // Converting goes through SetText, so if the text really changes, the selection, the undo step
  // and the modified flag are reset and OnChange fires.
  if (c == ecUpperCase) SetText(rtl::AnsiUpperCase(text_));
  if (c == ecLowerCase) SetText(rtl::AnsiLowerCase(text_));
}

void TCustomEdit::SetText(const std::string& s) {
  std::string t = s;
  if (char_case_ == ecUpperCase) t = rtl::AnsiUpperCase(t);
  if (char_case_ == ecLowerCase) t = rtl::AnsiLowerCase(t);
  if (!multi_line_) {
    size_t br = t.find_first_of("\r\n");
    (void)br;  // a single-line edit shows line breaks as characters, like the control
  }
  // Compared after the case conversion. Setting the same text again leaves caret, scroll position
  // and undo alone and does not fire OnChange.
  if (t == text_) return;
  text_ = t;
  // New text starts a fresh state: the caret at 0, unmodified and nothing to undo. The length
  // limit is not applied here; ReplaceSelection applies it.
  anchor_ = caret_ = 0;
  scroll_x_ = 0;
  top_line_ = 0;
  modified_ = false;
  has_undo_ = false;
  InvalidateLayout();
  Change();
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetSelStart(int pos) {
  pos = std::clamp(pos, 0, static_cast<int>(text_.size()));
  anchor_ = caret_ = pos;
  ScrollCaretIntoView();
  Invalidate();
}

void TCustomEdit::SetSelLength(int len) {
  // Read before either end moves. In a text of 6 characters, a start of 2 and a length of 10 put
  // the caret at 6.
  int start = SelStart();
  anchor_ = start;
  caret_ = std::clamp(start + len, 0, static_cast<int>(text_.size()));
  ScrollCaretIntoView();
  Invalidate();
}

std::string TCustomEdit::SelText() const { return text_.substr(SelStart(), SelLength()); }

void TCustomEdit::SetSelText(const std::string& s) { ReplaceSelection(s, false); }

void TCustomEdit::SelectAll() {
  anchor_ = 0;
  caret_ = static_cast<int>(text_.size());
  // Does not scroll, unlike the other selection setters, so the view stays put although the caret
  // is now at the end.
  Invalidate();
}

void TCustomEdit::ReplaceRange(int start, int end, const std::string& s) {
  const int n = static_cast<int>(text_.size());
  anchor_ = std::clamp(start, 0, n);
  // The end is held at or after the start, so a reversed range becomes an insertion at start. The
  // previous selection is lost, and the call leaves nothing to undo.
  caret_ = std::clamp(end, anchor_, n);
  ReplaceSelection(s, false, false);
}

void TCustomEdit::ReplaceSelection(const std::string& s, bool user, bool record_undo) {
  // Read-only stops the user's edits, not the program's: SetSelText and ReplaceRange pass false
  // and still work.
  if (user && read_only_) return;
  // The text goes in as given unless case, line breaks or the length limit change it.
  std::string changed;
  // ins only points into s or changed and owns nothing, so both must stay alive and unaltered
  // until the text is replaced.
  std::string_view ins = s;
  if (char_case_ == ecUpperCase) ins = changed = rtl::AnsiUpperCase(s);
  if (char_case_ == ecLowerCase) ins = changed = rtl::AnsiLowerCase(s);
  if (!multi_line_) {
    // A single-line edit takes what comes before the first line break.
    size_t br = ins.find_first_of("\r\n");
    if (br != std::string_view::npos) ins = ins.substr(0, br);
  }
  int start = SelStart(), len = SelLength();
  if (max_length_ > 0) {
    // The selection is about to go, so its characters count as free: a limit of 10 with 8
    // characters, 3 of them selected, leaves room for 5. A text already over the limit leaves 0,
    // and the selection is then just deleted.
    int room = max_length_ - (static_cast<int>(text_.size()) - len);
    if (room < 0) room = 0;
    if (static_cast<int>(ins.size()) > room) ins = ins.substr(0, static_cast<size_t>(room));
  }
  // Nothing to remove or insert, as with Backspace at the start of the text: no undo step and no
  // OnChange.
  if (len == 0 && ins.empty()) return;
  if (record_undo) {
    // One step is kept, as a copy of the whole text from before the edit.
    undo_text_ = text_;
    undo_caret_ = caret_;
    has_undo_ = true;
  } else {
    // An older snapshot would also take back this unrecorded change, so it is discarded.
    has_undo_ = false;
    undo_text_.clear();
  }
  text_.replace(static_cast<size_t>(start), static_cast<size_t>(len), ins);
  anchor_ = caret_ = start + static_cast<int>(ins.size());
  modified_ = true;
  // Has to come before ScrollCaretIntoView, which looks the caret up in the lines.
  InvalidateLayoutFrom(start);
  ScrollCaretIntoView();
  Invalidate();
  Change();
}

void TCustomEdit::Undo() {
  if (!has_undo_ || read_only_) return;
  std::string t = undo_text_;
  int c = undo_caret_;
  // The current text takes the snapshot's place and has_undo_ stays set, so a second Undo restores
  // what the first one took back.
  undo_text_ = text_;
  undo_caret_ = caret_;
  text_ = t;
  anchor_ = caret_ = std::min(c, static_cast<int>(text_.size()));
  modified_ = true;
  layout_from_ = 0;
  Invalidate();
  Change();
}

void TCustomEdit::CutToClipboard() {
  // With a password character set, the hidden text is kept out of the clipboard, and cutting does
  // nothing at all.
  if (SelLength() == 0 || password_char_) return;
  CopyToClipboard();
  // In a read-only edit this call is refused after the copy, so cutting acts as copying.
  ReplaceSelection("", true);
}

void TCustomEdit::CopyToClipboard() {
  if (SelLength() == 0 || password_char_) return;
  Clipboard()->SetAsText(SelText());
}

void TCustomEdit::PasteFromClipboard() {
  if (Clipboard()->HasText()) ReplaceSelection(Clipboard()->AsText(), true);
}

std::string TCustomEdit::DisplayText(int from, int to) const {
  if (to <= from) return "";
  // One mask character for each real one, so indexes into the text stay valid for what is shown.
  if (password_char_) return std::string(static_cast<size_t>(to - from), password_char_);
  return text_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// The font's height as its text metrics give it, without a device context.
int TCustomEdit::LineHeight() { return ShownFont().Height(); }

TRealizedFont& TCustomEdit::ShownFont() {
  if (shown_font_ == nullptr) shown_font_ = &TFontEngine::Instance().Realize(Font()->LogFont());
  return *shown_font_;
}

int TCustomEdit::CharAdvance(TRealizedFont& f, unsigned char c) const {
  if (password_char_) c = static_cast<unsigned char>(password_char_);
  // A tab has a fixed width of 8 average characters wherever it stands; it does not run to a tab
  // stop.
  return c == '\t' ? 8 * f.AveCharWidth() : f.Advance(c);
}

const int* TCustomEdit::AdvanceTable(TRealizedFont& font) {
  // Holds one width per byte value so that wrapping need not ask the font for each character. Both
  // things the widths depend on are checked, the font by its address.
  if (advances_font_ != &font || advances_password_char_ != password_char_) {
    for (int c = 0; c < 256; ++c) advances_[c] = CharAdvance(font, static_cast<unsigned char>(c));
    advances_font_ = &font;
    advances_password_char_ = password_char_;
  }
  return advances_;
}

int TCustomEdit::TextWidth(int from, int to) {
  TRealizedFont& f = ShownFont();
  int w = 0;
  for (int i = std::max(from, 0); i < to && i < static_cast<int>(text_.size()); ++i)
    w += CharAdvance(f, static_cast<unsigned char>(text_[static_cast<size_t>(i)]));
  return w;
}

// One line spans the whole text. It is added for an empty text too, so code that reads the last
// line or clamps to it finds one.
void TCustomEdit::LayoutFrom(int, std::vector<TLine>& out) { out.push_back({0, static_cast<int>(text_.size())}); }

void TCustomEdit::RefreshLayout() {
  const int n = static_cast<int>(text_.size());
  // The text may have become shorter since the index was stored, so it is brought back into range.
  int from = std::clamp(layout_from_, 0, n);
  layout_from_ = kLayoutValid;
  if (!multi_line_ || from == 0 || layout_.empty()) {
    layout_.clear();
    LayoutFrom(0, layout_);
    return;
  }
  // The paragraph holding the character before the change starts after the
  // last line break before it; everything before that keeps its lines.
  int start = 0;
  // Rebuilding from the changed line would not do: a shortened word may now fit at the end of the
  // line above. Wrapping starts anew after a break, so the paragraph is the smallest part that can
  // be redone. In "ab\r\ncd" a change at 5 gives start 4.
  for (int i = from - 1; i >= 0; --i)
    if (text_[static_cast<size_t>(i)] == '\n' || text_[static_cast<size_t>(i)] == '\r') {
      start = i + 1;
      break;
    }
  // A CR LF pair is one break: never start between its two characters.
  if (start > 0 && start < n && text_[static_cast<size_t>(start - 1)] == '\r' && text_[static_cast<size_t>(start)] == '\n')
    ++start;
  // Appending to the text changes only its last line: found without a search.
  auto keep = layout_.back().start < start ? layout_.end()
              : layout_.size() >= 2 && layout_[layout_.size() - 2].start < start
                  ? layout_.end() - 1
                  : std::lower_bound(layout_.begin(), layout_.end(), start,
                                     [](const TLine& l, int s) { return l.start < s; });
  // Lines from the paragraph on are removed, and LayoutFrom appends their replacements behind
  // those kept.
  layout_.erase(keep, layout_.end());
  LayoutFrom(start, layout_);
}

int TCustomEdit::LineOf(int index) {
  const auto& lines = DisplayLines();
  // The caret at the end of the text, as after an append, is on the last line.
  if (!lines.empty() && index >= lines.back().start) return static_cast<int>(lines.size()) - 1;
  auto it = std::upper_bound(lines.begin(), lines.end(), index, [](int i, const TLine& l) { return i < l.start; });
  return it == lines.begin() ? 0 : static_cast<int>(it - lines.begin()) - 1;
}

TPoint TCustomEdit::PosFromChar(int index) {
  const auto& lines = DisplayLines();
  int line = LineOf(index);
  int x = left_margin_ + TextWidth(lines[line].start, index) - scroll_x_;
  // A single-line edit draws its text one pixel down. CharFromPos and Paint use the same offset
  // and must change with it. Lines scrolled off the top get a negative y.
  int y = (multi_line_ ? 0 : 1) + (line - top_line_) * LineHeight();
  return {x, y};
}

int TCustomEdit::CharFromPos(TPoint p) {
  const auto& lines = DisplayLines();
  int lh = std::max(1, LineHeight());
  int line = top_line_ + (p.Y - (multi_line_ ? 0 : 1)) / lh;
  // Division rounds toward zero, so a y of -3 would still give the top line. Going one line higher
  // lets a drag above the client area scroll up.
  if (p.Y < 0) line = top_line_ - 1;
  line = std::clamp(line, 0, static_cast<int>(lines.size()) - 1);
  const TLine& l = lines[line];
  int x = p.X + scroll_x_ - left_margin_;
  int acc = 0;
  for (int i = 0; i < l.length; ++i) {
    int w = TextWidth(l.start + i, l.start + i + 1);
    // Picks the nearer edge of a character: for one 10 wide that begins at 20, an x of 24 gives
    // the index before it and 25 the one after.
    if (x < acc + w / 2) return l.start + i;
    acc += w;
  }
  return l.start + l.length;
}

bool TCustomEdit::CaretPosition(TPoint* p) {
  if (!Focused()) return false;
  *p = PosFromChar(caret_);
  return true;
}

void TCustomEdit::ScrollCaretIntoView() {
  // Without a window there is no client area to scroll within.
  if (!HandleAllocated()) return;
  int width = ClientWidth() - left_margin_ - right_margin_;
  if (multi_line_) {
    int line = LineOf(caret_);
    int visible = std::max(1, ClientHeight() / std::max(1, LineHeight()));
    if (line < top_line_) top_line_ = line;
    if (line >= top_line_ + visible) top_line_ = line - visible + 1;
    // Wrapped lines are made to fit the width, so there is no sideways scrolling.
    if (word_wrap_) {
      scroll_x_ = 0;
      return;
    }
  }
  const auto& lines = DisplayLines();
  int x = TextWidth(lines[LineOf(caret_)].start, caret_);
  // Jumps a quarter of the width further than needed, so that typing does not scroll at every
  // character. With a width of 100 and the caret at 130, the scroll becomes 55 and the caret shows
  // at 75.
  if (x - scroll_x_ > width) scroll_x_ = x - width + width / 4;
  if (x < scroll_x_) scroll_x_ = std::max(0, x - width / 4);
}

void TCustomEdit::MoveCaret(int pos, bool extend) {
  pos = std::clamp(pos, 0, static_cast<int>(text_.size()));
  // Never stop inside a CR LF pair.
  if (pos > 0 && pos < static_cast<int>(text_.size()) && text_[pos - 1] == '\r' && text_[pos] == '\n')
    pos += pos > caret_ ? 1 : -1;
  // Set after the pair test, which needs the old caret to tell the direction: in "a\r\nb", moving
  // right from 1 ends at 3 and moving left from 3 ends at 1.
  caret_ = pos;
  if (!extend) anchor_ = pos;
  ScrollCaretIntoView();
  Invalidate();
}

// Skips blanks first and then the word: in "one two" it goes from 7 to 4 and then to 0. WordRight
// skips in the other order, so it too stops at the start of a word.
int TCustomEdit::WordLeft(int pos) const {
  while (pos > 0 && !IsWordChar(text_[pos - 1])) --pos;
  while (pos > 0 && IsWordChar(text_[pos - 1])) --pos;
  return pos;
}

int TCustomEdit::WordRight(int pos) const {
  int n = static_cast<int>(text_.size());
  while (pos < n && IsWordChar(text_[pos])) ++pos;
  while (pos < n && !IsWordChar(text_[pos])) ++pos;
  return pos;
}

void TCustomEdit::EditKeyDown(unsigned key, TShiftState shift) {
  bool ext = shift & ssShift, ctrl = shift & ssCtrl;
  // Refers to the live layout, so it must not be read once a key has changed the text.
  const auto& lines = DisplayLines();
  int line = LineOf(caret_);
  // Moves by pixels, not by character count, so the caret keeps its place across the line in a
  // proportional font. Half a line height is added to aim at the middle of the target row.
  auto vertical = [&](int delta) {
    int target = std::clamp(line + delta, 0, static_cast<int>(lines.size()) - 1);
    TPoint p = PosFromChar(caret_);
    int lh = LineHeight();
    MoveCaret(CharFromPos({p.X, p.Y + (target - line) * lh + lh / 2}), ext);
  };
  switch (key) {
    // Without Shift, an arrow key collapses a selection to its near end instead of moving one
    // character.
    case VK_LEFT: MoveCaret(ctrl ? WordLeft(caret_) : (!ext && SelLength() ? SelStart() : caret_ - 1), ext); break;
    case VK_RIGHT:
      MoveCaret(ctrl ? WordRight(caret_) : (!ext && SelLength() ? SelStart() + SelLength() : caret_ + 1), ext);
      break;
    case VK_HOME: MoveCaret(ctrl ? 0 : lines[line].start, ext); break;
    case VK_END: MoveCaret(ctrl ? static_cast<int>(text_.size()) : lines[line].start + lines[line].length, ext); break;
    case VK_UP:
      if (multi_line_) vertical(-1);
      break;
    case VK_DOWN:
      if (multi_line_) vertical(1);
      break;
    case VK_PRIOR:
      if (multi_line_) vertical(-std::max(1, ClientHeight() / std::max(1, LineHeight())));
      break;
    case VK_NEXT:
      if (multi_line_) vertical(std::max(1, ClientHeight() / std::max(1, LineHeight())));
      break;
    case VK_DELETE:
      if (ext) {
        CutToClipboard();
      } else if (!read_only_) {
        // With nothing selected, the next character, or a whole CR LF pair, is selected first and
        // then removed. At the end of the text the selection stays empty and nothing happens.
        if (SelLength() == 0) {
          int end = caret_ + 1;
          if (caret_ + 1 < static_cast<int>(text_.size()) && text_[caret_] == '\r' && text_[caret_ + 1] == '\n') end++;
          caret_ = std::min(end, static_cast<int>(text_.size()));
        }
        ReplaceSelection("", true);
      }
      break;
    case VK_INSERT:
      if (ctrl) CopyToClipboard();
      else if (ext) PasteFromClipboard();
      break;
    default: break;
  }
}

void TCustomEdit::EditChar(char key) {
  // Unsigned, because a byte from 128 up could be negative as a char and would fail the test for
  // 32 below.
  auto c = static_cast<unsigned char>(key);
  switch (c) {
    // Ctrl with a letter arrives as that letter's place in the alphabet: 3 is C, 22 is V, 24 is X
    // and 26 is Z.
    case 3: CopyToClipboard(); return;
    case 22: PasteFromClipboard(); return;
    case 24: CutToClipboard(); return;
    case 26: Undo(); return;
    case 8:
      // Tested before anchor_ moves; otherwise a refused Backspace would leave a character
      // selected.
      if (read_only_) return;
      if (SelLength() == 0 && caret_ > 0) {
        int start = caret_ - 1;
        if (start > 0 && text_[start - 1] == '\r' && text_[start] == '\n') --start;
        anchor_ = start;
      }
      ReplaceSelection("", true);
      return;
    case '\r':
      if (multi_line_ && want_returns_) ReplaceSelection("\r\n", true);
      return;
    case '\t':
      if (multi_line_ && want_tabs_) ReplaceSelection("\t", true);
      return;
    default:
      if (c >= 32) ReplaceSelection(std::string(1, key), true);
  }
}

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    int pos = CharFromPos({x, y});
    if (shift & ssDouble) {
      // Searching from pos + 1 makes a click on a word's first letter pick that word and not the
      // one before. In "one two" a click at 4 selects 4 to 7. WordRight runs on over the blanks,
      // which the loop below takes off again.
      anchor_ = WordLeft(std::min(pos + 1, static_cast<int>(text_.size())));
      caret_ = WordRight(anchor_);
      while (caret_ > anchor_ && !IsWordChar(text_[caret_ - 1])) --caret_;
      Invalidate();
    } else {
      MoveCaret(pos, (shift & ssShift) != 0);
      // From here MouseMove extends the selection, keeping the anchor set by this click, until the
      // left button is released.
      selecting_ = true;
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomEdit::MouseMove(TShiftState shift, int x, int y) {
  if (selecting_) MoveCaret(CharFromPos({x, y}), true);
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) selecting_ = false;
  TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomEdit::Paint() {
  TCanvas* c = Canvas();
  HDC dc = c->Handle();
  TRect client = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(client);
  c->Font()->Assign(Font());
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  const auto& lines = DisplayLines();
  int lh = LineHeight();
  bool show_sel = SelLength() > 0 && (Focused() || !hide_selection_);
  int s0 = SelStart(), s1 = SelStart() + SelLength();
  // The clipping, colours and background mode set below are undone by RestoreDC at the end, so the
  // drawing must not return early.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, client.Left, client.Top, client.Right, client.Bottom);
  for (int i = top_line_; i < static_cast<int>(lines.size()); ++i) {
    int y = (multi_line_ ? 0 : 1) + (i - top_line_) * lh;
    if (y >= client.Bottom) break;
    const TLine& l = lines[i];
    int x = left_margin_ - scroll_x_;
    int a = l.start, b = l.start + l.length;
    // Cuts the line into the parts before, inside and after the selection. A line from 10 to 20
    // with 15 to 40 selected gives 10, 15, 20, 20, and the empty last part is skipped.
    int cuts[4] = {a, std::clamp(s0, a, b), std::clamp(s1, a, b), b};
    for (int k = 0; k < 3; ++k) {
      int from = cuts[k], to = cuts[k + 1];
      if (to <= from) continue;
      bool sel = show_sel && k == 1;
      std::string seg = DisplayText(from, to);
      bool tabs = seg.find('\t') != std::string::npos;
      if (tabs)
        for (char& ch : seg)
          if (ch == '\t') ch = ' ';
      int w = TextWidth(from, to);
      if (sel) {
        SetBkColor(dc, ColorToRGB(clHighlight));
        SetTextColor(dc, ColorToRGB(clHighlightText));
        TRect r = Rect(x, y, x + w, y + lh);
        ExtTextOut(dc, x, y, ETO_OPAQUE, &r, seg, nullptr);
      } else {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ColorToRGB(c->Font()->Color()));
        if (!tabs) {
          ExtTextOut(dc, x, y, 0, nullptr, seg, nullptr);
        } else {
          // Tabs were widened: draw character by character at their positions.
          int px = x;
          for (int k2 = from; k2 < to; ++k2) {
            std::string one = DisplayText(k2, k2 + 1);
            if (one[0] != '\t') ExtTextOut(dc, px, y, 0, nullptr, one, nullptr);
            px += TextWidth(k2, k2 + 1);
          }
        }
      }
      x += w;
    }
    // A selected line break shows as a small highlighted cell.
    if (show_sel && s0 <= b && s1 > b && multi_line_) {
      TRect r = Rect(x, y, x + 4, y + lh);
      FillRect(dc, r, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
  }
  if (Focused() && Enabled()) {
    TPoint p = PosFromChar(caret_);
    TRect caret = Rect(p.X, p.Y, p.X + 1, p.Y + lh);
    // Inverting keeps the caret visible on any background; inverting the same column again would
    // erase it.
    InvertRect(dc, caret);
  }
  RestoreDC(dc, saved);
}

void TCustomEdit::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      EditKeyDown(static_cast<unsigned>(m.WParam), KeyDataToShiftState(m.LParam));
      return;
    case WM_CHAR:
      EditChar(static_cast<char>(m.WParam));
      return;
    case WM_GETDLGCODE:
      // Asks the dialog handling for characters and arrows. Enter and Tab are claimed just when
      // the memo would insert them, so that otherwise they can serve the dialog.
      m.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
      if (multi_line_ && want_returns_) m.Result |= DLGC_WANTALLKEYS;
      if (multi_line_ && want_tabs_) m.Result |= DLGC_WANTTAB;
      return;
    case WM_GETTEXTLENGTH:
      m.Result = static_cast<LRESULT>(text_.size());
      return;
    case WM_SETTEXT:
      SetText(m.LParam ? reinterpret_cast<const char*>(m.LParam) : "");
      m.Result = 1;
      return;
    case EM_GETSEL:
      if (m.WParam) *reinterpret_cast<int*>(m.WParam) = SelStart();
      if (m.LParam) *reinterpret_cast<int*>(m.LParam) = SelStart() + SelLength();
      // The result packs both ends into 16 bits each, so larger positions come through whole only
      // by the two pointers.
      m.Result = MAKELPARAM(SelStart(), SelStart() + SelLength());
      return;
    case EM_SETSEL: {
      int a = static_cast<int>(static_cast<std::intptr_t>(m.WParam)), b = static_cast<int>(m.LParam);
      int n = static_cast<int>(text_.size());
      // A negative start drops the selection at the caret. A negative end means the end of the
      // text, so 0 and -1 select everything. The view does not scroll; EM_SCROLLCARET does that.
      if (a < 0) {
        anchor_ = caret_;
      } else {
        if (b < 0 || b > n) b = n;
        anchor_ = std::clamp(a, 0, n);
        caret_ = std::clamp(b, 0, n);
      }
      Invalidate();
      return;
    }
    case EM_REPLACESEL:
      ReplaceSelection(m.LParam ? reinterpret_cast<const char*>(m.LParam) : "", false);
      return;
    case EM_GETMODIFY: m.Result = modified_; return;
    case EM_SETMODIFY: modified_ = m.WParam != 0; return;
    // Zero lifts the limit, and text that is already longer is left alone.
    case EM_LIMITTEXT: max_length_ = static_cast<int>(m.WParam); return;
    case EM_SETREADONLY: SetReadOnly(m.WParam != 0); m.Result = 1; return;
    case EM_SETPASSWORDCHAR: SetPasswordChar(static_cast<char>(m.WParam)); return;
    case EM_CANUNDO: m.Result = has_undo_; return;
    case EM_UNDO:
    case WM_UNDO: Undo(); m.Result = 1; return;
    case EM_EMPTYUNDOBUFFER: has_undo_ = false; return;
    case WM_CUT: CutToClipboard(); return;
    case WM_COPY: CopyToClipboard(); return;
    case WM_PASTE: PasteFromClipboard(); return;
    case WM_CLEAR: ReplaceSelection("", true); return;
    case EM_GETLINECOUNT: m.Result = static_cast<LRESULT>(DisplayLines().size()); return;
    case EM_LINEFROMCHAR: {
      int idx = static_cast<int>(static_cast<std::intptr_t>(m.WParam));
      m.Result = LineOf(idx < 0 ? caret_ : idx);
      return;
    }
    case EM_LINEINDEX: {
      int line = static_cast<int>(static_cast<std::intptr_t>(m.WParam));
      if (line < 0) line = LineOf(caret_);
      const auto& lines = DisplayLines();
      m.Result = line < static_cast<int>(lines.size()) ? lines[line].start : -1;
      return;
    }
    case EM_LINELENGTH: {
      int idx = static_cast<int>(static_cast<std::intptr_t>(m.WParam));
      m.Result = DisplayLines()[LineOf(idx < 0 ? caret_ : idx)].length;
      return;
    }
    case EM_GETFIRSTVISIBLELINE: m.Result = top_line_; return;
    case EM_LINESCROLL: {
      int n = static_cast<int>(DisplayLines().size());
      // The count is relative and signed. The last line may be scrolled up to the top, but not
      // beyond.
      top_line_ = std::clamp(top_line_ + static_cast<int>(m.LParam), 0, std::max(0, n - 1));
      Invalidate();
      m.Result = 1;
      return;
    }
    case EM_SCROLLCARET: ScrollCaretIntoView(); Invalidate(); m.Result = 1; return;
    case EM_SCROLL: {
      // A line or a page up or down; the answer holds the lines moved (low
      // word) and, in the high word, whether anything moved.
      if (!multi_line_) return;
      const int n = static_cast<int>(DisplayLines().size());
      const int page = std::max(1, ClientHeight() / std::max(1, LineHeight()));
      int delta = 0;
      switch (m.WParam) {
        case SB_LINEUP: delta = -1; break;
        case SB_LINEDOWN: delta = 1; break;
        case SB_PAGEUP: delta = -page; break;
        case SB_PAGEDOWN: delta = page; break;
        default: return;
      }
      const int top = std::clamp(top_line_ + delta, 0, std::max(0, n - 1));
      const int moved = top - top_line_;
      if (moved != 0) {
        top_line_ = top;
        Invalidate();
        FrameNeeded() = true;
      }
      m.Result = MAKELPARAM(static_cast<std::uint16_t>(moved), moved != 0 ? 1 : 0);
      return;
    }
    case EM_POSFROMCHAR: {
      TPoint p = PosFromChar(static_cast<int>(m.WParam));
      m.Result = MAKELPARAM(p.X, p.Y);
      return;
    }
    case EM_CHARFROMPOS: {
      int idx = CharFromPos({GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
      m.Result = MAKELPARAM(idx, LineOf(idx));
      return;
    }
    case EM_SETMARGINS:
      // Bits 1 and 2 of WParam say which margin to set; the left one is in the low word and the
      // right one in the high word.
      if (m.WParam & 1) left_margin_ = LOWORD(static_cast<std::uintptr_t>(m.LParam));
      if (m.WParam & 2) right_margin_ = HIWORD(static_cast<std::uintptr_t>(m.LParam));
      InvalidateLayout();
      return;
    default:
      TCustomControl::DefaultHandler(m);
  }
}

void TCustomEdit::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_ENTER:
      // Entering by keyboard selects everything. With the left button down, the click is left to
      // place the caret.
      if (auto_select_ && !(ControlState() & csLButtonDown) && !multi_line_) SelectAll();
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
      Invalidate();
      break;
    case WM_SIZE:
      // The wrapping width depends on the client area.
      InvalidateLayout();
      break;
    case CM_TEXTCHANGED:
      Invalidate();
      return;
    case WM_ERASEBKGND:
      // Paint fills the whole client area with the same colour first.
      m.Result = 1;
      return;
    default:
      break;
  }
  TCustomControl::Dispatch(m);
}

// ---- memo ----

namespace {
// The memo's lines as a string list: the displayed lines, as the control gives them.
class TMemoStrings : public rtl::TStrings {
 public:
  // The memo owns this list and is only borrowed here. Indexes are displayed lines, so one wrapped
  // paragraph takes several.
  explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}
  int Count() const override {
    const auto& lines = memo_->DisplayLines();
    int n = static_cast<int>(lines.size());
    // The empty line after a final break is not counted: "a\r\nb\r\n" shows three lines and has a
    // Count of 2.
    if (n > 0 && lines.back().length == 0) --n;
    return n;
  }
  std::string Get(int index) const override {
    Check(index);
    const auto& l = memo_->DisplayLines()[index];
    return memo_->EditText().substr(static_cast<size_t>(l.start), static_cast<size_t>(l.length));
  }
  void Put(int index, const std::string& s) override {
    Check(index);
    const auto& l = memo_->DisplayLines()[index];
    // The two selection calls leave the text alone, so l stays valid until SetSelText replaces the
    // line. Its break is outside the selection and survives.
    memo_->SetSelStart(l.start);
    memo_->SetSelLength(l.length);
    memo_->SetSelText(s);
  }
  void Insert(int index, const std::string& s) override {
    if (index < 0 || index > Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
    const std::string& text = memo_->EditText();
    const int size = static_cast<int>(text.size());
    if (index == Count()) {
      // Appending edits only the end: the lines before keep their layout.
      std::string& ins = scratch_;
      ins.clear();
      // Text that does not end in a break gets one first, so appending "b" to "a" gives
      // "a\r\nb\r\n".
      if (!text.empty() && !(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)) ins = "\r\n";
      ins.append(s).append("\r\n");
      memo_->ReplaceRange(size, size, ins);
    } else {
      const int at = memo_->DisplayLines()[index].start;
      memo_->ReplaceRange(at, at, s + "\r\n");
    }
  }
  void Delete(int index) override {
    Check(index);
    const auto& lines = memo_->DisplayLines();
    // Both ends are copied out before the edit makes the lines stale. Ending at the next line's
    // start removes the break as well.
    const int start = lines[index].start;
    const int end = index + 1 < static_cast<int>(lines.size()) ? lines[index + 1].start
                                                              : static_cast<int>(memo_->EditText().size());
    memo_->ReplaceRange(start, end, "");
  }
  void Clear() override { memo_->SetText(""); }

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  TCustomMemo* memo_;
  std::string scratch_;  // the appended text, kept to spare an allocation per line
};
}  // namespace

TCustomMemo::TCustomMemo(rtl::TComponent* owner) : TCustomEdit(owner), lines_(std::make_unique<TMemoStrings>(this)) {
  multi_line_ = true;
  word_wrap_ = true;
  want_returns_ = true;
  SetAutoSize(false);
  SetControlStyle(ControlStyle() & ~csFixedHeight);
  StoreBounds(Left(), Top(), 185, 89);
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::CreateParams(TCreateParams& p) {
  TCustomEdit::CreateParams(p);
  if (scroll_bars_ == ssVertical || scroll_bars_ == ssBoth) p.Style |= WS_VSCROLL;
  if (scroll_bars_ == ssHorizontal || scroll_bars_ == ssBoth) p.Style |= WS_HSCROLL;
}

void TCustomMemo::SetWordWrap(bool v) {
  if (v == word_wrap_) return;
  word_wrap_ = v;
  scroll_x_ = 0;
  InvalidateLayout();
}

void TCustomMemo::SetScrollBars(TScrollStyle s) {
  if (s == scroll_bars_) return;
  scroll_bars_ = s;
  bool v = s == ssVertical || s == ssBoth, h = s == ssHorizontal || s == ssBoth;
  ModifyStyle(WS_VSCROLL | WS_HSCROLL, (v ? WS_VSCROLL : 0) | (h ? WS_HSCROLL : 0));
  InvalidateLayout();
}

TPoint TCustomMemo::CaretPos() {
  int line = LineOf(CaretIndex());
  // X is the column within the displayed line and Y the line, both counted from 0.
  return {CaretIndex() - DisplayLines()[line].start, line};
}

// from must be the start of a paragraph, and the lines are appended to those already in out. The
// outer loop takes one paragraph per pass, the inner one its wrapped lines.
void TCustomMemo::LayoutFrom(int from, std::vector<TLine>& out) {
  const std::string& t = EditText();
  TRealizedFont& font = ShownFont();
  const int* advance = AdvanceTable(font);
  const int width = ClientWidth() - 2;
  size_t start = static_cast<size_t>(from);
  for (;;) {
    size_t br = start;
    while (br < t.size() && t[br] != '\r' && t[br] != '\n') ++br;
    if (br == t.size()) br = std::string::npos;
    const size_t end = br == std::string::npos ? t.size() : br;
    // Wrap [start, end) at spaces, measuring each character once per line.
    int a = static_cast<int>(start);
    const int b = static_cast<int>(end);
    while (word_wrap_ && width > 0 && a < b) {
      // fit: the characters that fit; after_space: the last break after a space.
      int fit = a, w = 0, after_space = a;
      while (fit < b) {
        const unsigned char ch = static_cast<unsigned char>(t[static_cast<size_t>(fit)]);
        const int cw = advance[ch];
        if (w + cw > width) break;
        w += cw;
        ++fit;
        if (ch == ' ') after_space = fit;
      }
      if (fit >= b) break;  // the rest fits
      // Break at the last space: before a space that does not fit, else after
      // the last one that does.
      int cut = t[static_cast<size_t>(fit)] == ' ' ? fit : after_space;
      // At least one character is taken, so a very narrow memo cannot loop forever. With room for
      // five characters, "abcdefg hi" becomes "abcde" and "fg hi".
      if (cut == a) cut = std::max(fit, a + 1);  // one long word: break it
      int next = cut;
      while (next < b && t[static_cast<size_t>(next)] == ' ') ++next;
      // The spaces at the break belong to the line before it.
      out.push_back({a, cut - a});
      a = next;
    }
    // Takes what is left of the paragraph: all of it when not wrapping, and an empty line for an
    // empty paragraph. A text that ends in a break gets such a line, where the caret stands after
    // Enter.
    out.push_back({a, b - a});
    if (br == std::string::npos) break;
    start = br + ((t[br] == '\r' && br + 1 < t.size() && t[br + 1] == '\n') ? 2 : 1);
  }
}

bool TCustomMemo::DoMouseWheel(TShiftState shift, int delta, TPoint pos) {
  if (TCustomEdit::DoMouseWheel(shift, delta, pos)) return true;
  unsigned lines = 3;
  SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  // A positive delta means the wheel was turned away from the user, which scrolls up, hence the
  // minus: one notch with 3 lines gives -3.
  Perform(EM_LINESCROLL, 0, -(delta / WHEEL_DELTA) * static_cast<int>(lines));
  return true;
}

TFrameScrollRange TCustomMemo::VerticalRange() {
  TFrameScrollRange r;
  // The range is in lines, not pixels. Painting and mouse handling both use it, so the thumb is
  // drawn where it is hit.
  r.Count = static_cast<int>(DisplayLines().size());
  r.Page = std::max(1, ClientHeight() / std::max(1, LineHeight()));
  r.Pos = top_line_;
  return r;
}

void TCustomMemo::PaintScrollBars() {
  if (Params().Style & WS_VSCROLL) vbar_.Paint(this, VerticalRange());
  if (Params().Style & WS_HSCROLL) {
    HDC dc = GetWindowDC(this);
    TRect c = ClientInWindow();
    // The strip lies below the client area, so it is drawn in window coordinates through the
    // window's own device context.
    TRect bar = Rect(c.Left, c.Bottom, c.Right, c.Bottom + GetSystemMetrics(SM_CYHSCROLL));
    FillRect(dc, bar, GetSysColorBrush(COLOR_SCROLLBAR));
    ReleaseDC(this, dc);
  }
}

void TCustomMemo::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_NCPAINT:
      TCustomEdit::Dispatch(m);
      // Painted after the inherited frame, which would otherwise cover the bars.
      PaintScrollBars();
      return;
    case WM_LBUTTONDOWN: {
      int pos = 0;
      // The scroll bar sees the click first. It answers with a line to show at the top, which is
      // turned into a relative move because EM_LINESCROLL takes a distance.
      if ((Params().Style & WS_VSCROLL) && vbar_.MouseDown(this, {m.XPos(), m.YPos()}, VerticalRange(), &pos)) {
        // Capture keeps the mouse messages coming when the thumb is dragged outside the window;
        // releasing the button ends it.
        if (vbar_.Dragging()) SetCapture(this);
        Perform(EM_LINESCROLL, 0, pos - top_line_);
        return;
      }
      break;
    }
    case WM_MOUSEMOVE: {
      int pos = 0;
      if (vbar_.MouseMove(this, {m.XPos(), m.YPos()}, VerticalRange(), &pos)) {
        Perform(EM_LINESCROLL, 0, pos - top_line_);
        return;
      }
      break;
    }
    case WM_LBUTTONUP:
      if (vbar_.MouseUp()) {
        ReleaseCapture();
        return;
      }
      break;
    case EM_LINESCROLL:
      TCustomEdit::Dispatch(m);
      FrameNeeded() = true;
      return;
    default:
      break;
  }
  TCustomEdit::Dispatch(m);
}

}  // namespace gui
