// TCustomEdit (single line), TCustomMaskEdit, TEdit, TCustomMemo and TMemo: the
// edit controls this layer supplies itself.
//
// The text is Windows-1252.  Selection runs from an anchor to the caret;
// SelStart/SelLength/SelText read and replace it.  Typing replaces the
// selection (not when ReadOnly; never beyond MaxLength); Backspace, Delete,
// arrows (Shift extends, Ctrl moves by words), Home/End, and the clipboard keys
// (Ctrl+C/X/V, Ctrl+Insert, Shift+Insert, Shift+Delete) work as in the classic
// control; Ctrl+Z undoes the last change.  Every change of the text calls
// Change (OnChange) and sets Modified.  An edit with a frame (BorderStyle
// bsSingle) has a 2-pixel sunken client edge; AutoSize makes it the font's
// height plus 8.  PasswordChar shows every character as that character.
// AutoSelect selects everything when the focus enters by the keyboard.  The
// EM_* and WM_CUT/COPY/PASTE/CLEAR/UNDO messages are answered.
//
// The memo breaks its text into lines at CR LF and, with WordWrap, at spaces to
// fit its width; Lines gives the text line by line; Up/Down/PageUp/PageDown
// move between lines; Enter inserts a line break (WantReturns) and Tab a tab
// (WantTabs); the wheel scrolls three lines per notch; ScrollBars adds
// scroll bars in the frame.  CaretPos gives the caret's column and line.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gui/custom_control.h"
#include "platform/gui/font_engine.h"
#include "platform/gui/frame3d.h"
#include "platform/gui/frame_scroll_bar.h"
#include "platform/rtl/strings.h"

namespace gui {

enum : UINT {
  EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_SCROLL = 0x00B5, EM_LINESCROLL = 0x00B6,
  EM_SCROLLCARET = 0x00B7, EM_GETMODIFY = 0x00B8, EM_SETMODIFY = 0x00B9, EM_GETLINECOUNT = 0x00BA,
  EM_LINEINDEX = 0x00BB, EM_LINELENGTH = 0x00C1, EM_REPLACESEL = 0x00C2, EM_GETLINE = 0x00C4,
  EM_LIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7, EM_LINEFROMCHAR = 0x00C9,
  EM_SETPASSWORDCHAR = 0x00CC, EM_EMPTYUNDOBUFFER = 0x00CD, EM_GETFIRSTVISIBLELINE = 0x00CE,
  EM_SETREADONLY = 0x00CF, EM_SETMARGINS = 0x00D3, EM_POSFROMCHAR = 0x00D6, EM_CHARFROMPOS = 0x00D7,
  WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302, WM_CLEAR = 0x0303, WM_UNDO = 0x0304,
};

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(rtl::TComponent* owner);
  std::string ClassName() const override { return "TCustomEdit"; }

  std::string GetText() const override { return text_; }
  void SetText(const std::string& s) override;
  int SelStart() const { return std::min(anchor_, caret_); }
  void SetSelStart(int pos);
  int SelLength() const { return std::abs(caret_ - anchor_); }
  void SetSelLength(int len);
  std::string SelText() const;
  void SetSelText(const std::string& s);
  void SelectAll();
  void ClearSelection() { SetSelText(""); }
  int CaretIndex() const { return caret_; }

  int MaxLength() const { return max_length_; }
  void SetMaxLength(int n) { max_length_ = std::max(0, n); }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v);
  char PasswordChar() const { return password_char_; }
  void SetPasswordChar(char c);
  bool AutoSelect() const { return auto_select_; }
  void SetAutoSelect(bool v) { auto_select_ = v; }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  bool HideSelection() const { return hide_selection_; }
  void SetHideSelection(bool v);
  TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase c);
  TBorderStyleKind BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyleKind b);
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  bool CanUndo() const { return has_undo_; }
  void Undo();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  void Clear() { SetText(""); }

  void Dispatch(TMessage& m) override;
  TNotifyEvent OnChange;

  struct TLine {
    int start;
    int length;
  };
  virtual void Change();
  // Text layout: lines of the text as shown (the edit has one).  After a
  // change only the paragraphs from the changed one on are laid out again.
  const std::vector<TLine>& DisplayLines() {
    if (layout_from_ != kLayoutValid) RefreshLayout();
    return layout_;
  }
  int LineOf(int index);
  // The text without a copy.
  const std::string& EditText() const { return text_; }
  // Replaces [start, end) with s as a program does (no undo step), leaving the
  // caret after it in view.
  void ReplaceRange(int start, int end, const std::string& s);
  // The caret's top-left in client pixels while the control has the focus.
  bool CaretPosition(TPoint* p) override;

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Paint() override;
  // The control's own handling of keys, characters and the edit messages,
  // after the key events have had their say.
  void DefaultHandler(TMessage& m) override;
  void EditKeyDown(unsigned key, TShiftState shift);
  void EditChar(char key);
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // Appends the lines of the paragraphs from start (a paragraph's first
  // character) on to out.
  virtual void LayoutFrom(int start, std::vector<TLine>& out);
  // Advance of one character as shown (password character, tabs).
  int CharAdvance(TRealizedFont& font, unsigned char c) const;
  // The advances of all 256 characters as shown in font, worked out again
  // only when the font or the password character changes.
  const int* AdvanceTable(TRealizedFont& font);
  int LineHeight();
  // The font as realized for the text, looked up again only after a font change.
  TRealizedFont& ShownFont();
  int TextWidth(int from, int to);
  TPoint PosFromChar(int index);
  int CharFromPos(TPoint p);
  void ScrollCaretIntoView();
  void MoveCaret(int pos, bool extend);
  // Replaces the selection with s (filtered for case, length and line breaks).
  void ReplaceSelection(const std::string& s, bool user, bool record_undo = true);
  std::string DisplayText(int from, int to) const;
  void InvalidateLayout() {
    layout_from_ = 0;
    Invalidate();
  }
  void InvalidateLayoutFrom(int pos) { layout_from_ = std::min(layout_from_, pos); }
  void AdjustHeight();
  void FontChanged() override;

  bool multi_line_ = false;
  bool word_wrap_ = false;
  bool want_returns_ = false;
  bool want_tabs_ = false;
  int top_line_ = 0;
  int scroll_x_ = 0;
  TScrollStyle scroll_bars_ = ssNone;

 private:
  int WordLeft(int pos) const;
  int WordRight(int pos) const;
  std::string text_;
  int anchor_ = 0;
  int caret_ = 0;
  int max_length_ = 0;
  bool read_only_ = false;
  char password_char_ = 0;
  int advances_[256] = {};
  const TRealizedFont* advances_font_ = nullptr;
  TRealizedFont* shown_font_ = nullptr;
  char advances_password_char_ = 0;
  bool auto_select_ = true;
  bool auto_size_ = true;
  bool hide_selection_ = true;
  TEditCharCase char_case_ = ecNormal;
  TBorderStyleKind border_style_ = bsSingle;
  bool modified_ = false;
  bool has_undo_ = false;
  std::string undo_text_;
  int undo_caret_ = 0;
  bool selecting_ = false;
  static constexpr int kLayoutValid = 0x7FFFFFFF;
  void RefreshLayout();
  int layout_from_ = 0;
  std::vector<TLine> layout_;
  int left_margin_ = 1;
  int right_margin_ = 1;
};

class TCustomMaskEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  std::string ClassName() const override { return "TCustomMaskEdit"; }
  // Masks are not used by the program; an empty mask edits plain text.
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(const std::string& m) { edit_mask_ = m; }

 private:
  std::string edit_mask_;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  std::string ClassName() const override { return "TEdit"; }
};

class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(rtl::TComponent* owner);
  ~TCustomMemo() override;
  std::string ClassName() const override { return "TCustomMemo"; }
  rtl::TStrings* Lines() { return lines_.get(); }
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v);
  bool WantReturns() const { return want_returns_; }
  void SetWantReturns(bool v) { want_returns_ = v; }
  bool WantTabs() const { return want_tabs_; }
  void SetWantTabs(bool v) { want_tabs_ = v; }
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle s);
  // Caret column (X) and line (Y), counted in displayed lines.
  TPoint CaretPos();
  int TopLine() const { return top_line_; }
  void Dispatch(TMessage& m) override;

 protected:
  void CreateParams(TCreateParams& params) override;
  void LayoutFrom(int start, std::vector<TLine>& out) override;
  bool DoMouseWheel(TShiftState shift, int delta, TPoint pos) override;

 private:
  std::unique_ptr<rtl::TStrings> lines_;
  TFrameScrollBar vbar_{sbVertical};
  TFrameScrollRange VerticalRange();
  void PaintScrollBars();
};

class TMemo : public TCustomMemo {
 public:
  using TCustomMemo::TCustomMemo;
  std::string ClassName() const override { return "TMemo"; }
};

}  // namespace gui
