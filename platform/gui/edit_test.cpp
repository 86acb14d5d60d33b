// The edit and memo controls under injected keyboard and mouse input.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/button.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/edit.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"

namespace gui {
namespace {

// Each test starts with a shown form holding one focused, empty TEdit at (10, 10), 150 pixels
// wide, so injected keys reach that edit unless a test moves the focus. Controls that tests create
// with new take the form as their owner and are not deleted by the test.
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window manager and the clipboard are shared by the whole process, so key state and
    // clipboard text left by one test would otherwise reach the next. PasswordCharHidesTheText
    // relies on the clipboard starting empty.
    TWindowManager::Instance().ResetKeys();
    Clipboard()->Clear();
    app = std::make_unique<TApplication>(&backend);
    form = app->CreateForm<TForm>();
    form->SetBounds(0, 0, 300, 200);
    edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 150, 21);
    edit->OnChange = [this](TObject*) { ++changes; };
    form->Show();
    edit->SetFocus();
  }
  void TearDown() override { app.reset(); }
  // Declared before app because the application is given a pointer to it and must be gone first.
  THeadlessBackend backend;
  std::unique_ptr<TApplication> app;
  TForm* form = nullptr;
  TEdit* edit = nullptr;
  int changes = 0;
};

// The steps form one running session: each starts from the text, caret and selection the previous
// one left, so inserting or reordering a step changes the expectations after it. For example,
// Ctrl+Shift+Left moves the caret from 10 to 6 and selects "worl", which typing "there" then
// replaces.
TEST_F(EditTest, TypingEditingAndSelection) {
  struct Step {
    std::function<void()> act;
    std::string text;
    int sel_start, sel_len;
  } steps[] = {
      {[&] { app->TypeText("Hello world"); }, "Hello world", 11, 0},
      {[] { PressKey(VK_BACK); }, "Hello worl", 10, 0},
      {[] { PressKey(VK_LEFT, ssShift | ssCtrl); }, "Hello worl", 6, 4},
      {[&] { app->TypeText("there"); }, "Hello there", 11, 0},
      {[] { PressKey(VK_HOME); }, "Hello there", 0, 0},
      {[] { PressKey(VK_DELETE); }, "ello there", 0, 0},
      {[] { PressKey(VK_END, ssShift); }, "ello there", 0, 10},
      {[] { PressKey('C', ssCtrl); }, "ello there", 0, 10},
      {[] { PressKey(VK_RIGHT); }, "ello there", 10, 0},
      {[] { PressKey('V', ssCtrl); }, "ello thereello there", 20, 0},
      {[] { PressKey('Z', ssCtrl); }, "ello there", 10, 0},
  };
  for (auto& s : steps) {
    s.act();
    EXPECT_EQ(edit->Text(), s.text);
    EXPECT_EQ(edit->SelStart(), s.sel_start) << s.text;
    EXPECT_EQ(edit->SelLength(), s.sel_len) << s.text;
  }
  EXPECT_EQ(Clipboard()->AsText(), "ello there");
  EXPECT_TRUE(edit->Modified());
  // The sum is 11 for "Hello world", 1 for Backspace, 5 for "there", and 1 each for Delete, paste
  // and undo. Replacing the selection with the "t" counts as a single change, and caret moves and
  // the copy add nothing.
  EXPECT_EQ(changes, 20);  // every keystroke that changes the text
}

TEST_F(EditTest, MaxLengthReadOnlyAndCase) {
  edit->SetMaxLength(5);
  app->TypeText("abcdefgh");
  EXPECT_EQ(edit->Text(), "abcde");
  // Zero lifts the limit; the sixth character typed further down would be refused if 5 still
  // applied.
  edit->SetMaxLength(0);
  edit->SetReadOnly(true);
  app->TypeText("xyz");
  PressKey(VK_BACK);
  EXPECT_EQ(edit->Text(), "abcde");
  edit->SetReadOnly(false);
  edit->SetCharCase(ecUpperCase);
  EXPECT_EQ(edit->Text(), "ABCDE");
  PressKey(VK_END);
  app->TypeText("\xe9");  // é
  EXPECT_EQ(edit->Text(), "ABCDE\xc9");
  // Pasting a line break into a single-line edit keeps what comes before it.
  edit->SetCharCase(ecNormal);
  edit->SetText("");
  // The case is back to ecNormal by now, otherwise the pasted text would arrive in capitals.
  Clipboard()->SetAsText("first\r\nsecond");
  PressKey(VK_INSERT, ssShift);
  EXPECT_EQ(edit->Text(), "first");
}

TEST_F(EditTest, PasswordCharHidesTheText) {
  edit->SetPasswordChar('*');
  edit->SetText("secret");
  TEdit* plain = new TEdit(form);
  plain->SetParent(form);
  plain->SetBounds(10, 50, 150, edit->Height());
  plain->SetText("******");
  plain->SetHideSelection(true);
  // Neither edit may have the focus while rendering, since a caret or a shown selection in one of
  // them would break the pixel comparison.
  form->SetActiveControl(nullptr);
  SetFocus(form);
  TBitmap img = RenderWindow(form);
  // The plain edit has the same size, six literal asterisks and the same x, but sits 40 pixels
  // lower, so every pixel of one has its counterpart at y + 40 in the other.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 150; ++x)
      ASSERT_EQ(img.Pixels().Get(10 + x, 10 + y), img.Pixels().Get(10 + x, 50 + y)) << x << "," << y;
  // Copying a password is refused.
  edit->SelectAll();
  edit->CopyToClipboard();
  EXPECT_FALSE(Clipboard()->HasText());
}

TEST_F(EditTest, AutoSizeAutoSelectAndDialogKeys) {
  TEXTMETRIC tm;
  HDC dc = GetDC(nullptr);
  SelectObject(dc, edit->Font()->Handle());
  GetTextMetrics(dc, &tm);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(edit->Height(), tm.tmHeight + 8);
  auto* second = new TEdit(form);
  second->SetParent(form);
  second->SetText("preset");
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), second);
  EXPECT_EQ(second->SelLength(), 6);  // AutoSelect on entry by Tab
  // Enter in a single-line edit goes to the default button, whose modal result lands on the form.
  // The selected "preset" must survive, showing the key was not taken as typing.
  PressKey(VK_RETURN);
  EXPECT_EQ(form->ModalResult(), mrOk);
  EXPECT_EQ(second->Text(), "preset");
}

TEST_F(EditTest, ClickPlacesTheCaret) {
  edit->SetText("abcdef");
  TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(edit->Font());
  // The 1 is the edit's left margin, so x falls on the boundary between "c" and "d", which is
  // caret index 3. The drag below starts at index 0 and ends on that same boundary.
  int x = 1 + probe.Canvas()->TextWidth("abc");
  ClickAt(edit, x, 5);
  EXPECT_EQ(edit->SelStart(), 3);
  EXPECT_EQ(edit->SelLength(), 0);
  MouseDownAt(edit, 1, 5);
  MouseMoveTo(edit, x, 5);
  MouseUpAt(edit, x, 5);
  EXPECT_EQ(edit->SelText(), "abc");
}

TEST_F(EditTest, MemoLinesWrapAndKeys) {
  auto* memo = new TMemo(form);
  memo->SetParent(form);
  memo->SetBounds(10, 50, 120, 100);
  memo->SetFocus();
  app->TypeText("one");
  PressKey(VK_RETURN);
  app->TypeText("two");
  EXPECT_EQ(memo->Text(), "one\r\ntwo");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Lines()->Strings(1), "two");
  EXPECT_EQ(memo->CaretPos(), Point(3, 1));
  PressKey(VK_UP);
  EXPECT_EQ(memo->CaretPos(), Point(3, 0));
  // The text does not end in a line break at this point, so Add has to supply one before "three"
  // as well as after it. The final break does not count as a further line, hence a count of 3.
  memo->Lines()->Add("three");
  EXPECT_EQ(memo->Text(), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(memo->Lines()->Count(), 3);
  memo->Lines()->Delete(0);
  EXPECT_EQ(memo->Text(), "two\r\nthree\r\n");
  // Word wrap keeps every line inside the width.
  memo->SetText("The quick brown fox jumps over the lazy dog and keeps on running far away");
  TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(memo->Font());
  int lines = memo->Lines()->Count();
  EXPECT_GT(lines, 2);
  for (int i = 0; i < lines; ++i) EXPECT_LE(probe.Canvas()->TextWidth(memo->Lines()->Strings(i)), memo->ClientWidth());
  // An index just past the last character still belongs to the last displayed line.
  EXPECT_EQ(memo->Perform(EM_LINEFROMCHAR, static_cast<WPARAM>(memo->Text().size()), 0), lines - 1);
  memo->SetWordWrap(false);
  EXPECT_EQ(memo->Lines()->Count(), 1);
}

TEST_F(EditTest, MemoScrollsByWheelAndScrollBar) {
  auto* memo = new TMemo(form);
  memo->SetParent(form);
  memo->SetBounds(10, 50, 150, 60);
  memo->SetScrollBars(ssVertical);
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  memo->SetText(text);
  // The client area loses 2 pixels of edge on each side and the 16-pixel bar, leaving 130.
  EXPECT_EQ(memo->ClientWidth(), 150 - 4 - 16);
  WheelAt(memo, 5, 5, -WHEEL_DELTA);
  EXPECT_EQ(memo->TopLine(), 0);  // the wheel goes to the focused edit
  memo->SetFocus();
  WheelAt(memo, 5, 5, -WHEEL_DELTA);
  EXPECT_EQ(memo->TopLine(), 3);
  WheelAt(memo, 5, 5, WHEEL_DELTA);
  EXPECT_EQ(memo->TopLine(), 0);
  // The bar lies in the frame, so client coordinates beyond ClientWidth reach it.
  ClickAt(memo, memo->ClientWidth() + 5, memo->ClientHeight() - 3);  // down arrow
  EXPECT_EQ(memo->TopLine(), 1);
  TBitmap img = RenderWindow(form);
  // The point is the memo's origin, plus the 2-pixel edge, plus 8 pixels into the bar; a colour
  // other than the window's shows that the bar was painted.
  EXPECT_NE(img.Pixels().Get(10 + 2 + memo->ClientWidth() + 8, 50 + 2 + 8), ColorToRGB(clWindow));
}


TEST_F(EditTest, MemoThumbDragsEmScrollStepsAndCaretPosFollowsTheCaret) {
  auto* memo = new TMemo(form);
  memo->SetParent(form);
  memo->SetBounds(10, 50, 150, 100);
  memo->SetScrollBars(ssVertical);
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  memo->SetText(text);
  // EM_SCROLL: lines moved in the low word, whether anything moved in the high.
  struct Case {
    unsigned command;
    int top_before, top_after;
    bool moved;
  } cases[] = {{SB_LINEUP, 0, 0, false}, {SB_LINEDOWN, 0, 1, true}, {SB_PAGEDOWN, 1, 1 + memo->ClientHeight() / 15, true},
               {SB_LINEUP, 5, 4, true}};
  for (const Case& c : cases) {
    // EM_LINESCROLL moves by a relative amount, so the difference brings the memo to top_before
    // wherever the last case left it.
    memo->Perform(EM_LINESCROLL, 0, c.top_before - memo->TopLine());
    LRESULT r = memo->Perform(EM_SCROLL, c.command, 0);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(r)) != 0, c.moved) << c.command;
    if (c.command != SB_PAGEDOWN) {
      EXPECT_EQ(memo->TopLine(), c.top_after) << c.command;
    }
    EXPECT_EQ(static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(r))), memo->TopLine() - c.top_before);
  }
  // Dragging the thumb from the top of the track to its bottom scrolls to the end.
  memo->Perform(EM_LINESCROLL, 0, -memo->TopLine());
  const int x = memo->ClientWidth() + 8, arrow = GetSystemMetrics(SM_CYVSCROLL);
  // With the memo at the top, the thumb begins right under the up arrow, so 2 pixels below the
  // arrow grabs it.
  MouseDownAt(memo, x, arrow + 2);
  MouseMoveTo(memo, x, memo->ClientHeight() / 2);
  const int halfway = memo->TopLine();
  EXPECT_GT(halfway, 20);
  EXPECT_LT(halfway, 80);
  MouseMoveTo(memo, x, memo->ClientHeight() + 40);  // beyond the bar: the end
  MouseUpAt(memo, x, memo->ClientHeight() + 40);
  const int last_top = memo->TopLine();
  // With a client height of 96 the bound is 100 - 6 - 1 = 93.
  EXPECT_GE(last_top, 100 - memo->ClientHeight() / 15 - 1);
  MouseMoveTo(memo, x, arrow + 2);  // released: moving no longer scrolls
  EXPECT_EQ(memo->TopLine(), last_top);

  // The caret of the focused memo, in client pixels.
  TPoint p{-1, -1};
  memo->SetFocus();
  // Column 2 of the second visible line is already in view. The position is then turned back into
  // a character index and line, which must match; the text is under 1000 characters, so the index
  // fits the low word.
  memo->SetSelStart(static_cast<int>(memo->Perform(EM_LINEINDEX, last_top + 1, 0)) + 2);
  ASSERT_TRUE(GetCaretPos(&p));
  LRESULT at = memo->Perform(EM_CHARFROMPOS, 0, MAKELPARAM(p.X, p.Y));
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(at)), memo->SelStart());
  EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(at)), last_top + 1);
}

TEST_F(EditTest, Ctl3DChoosesBetweenTheSunkenEdgeAndAFlatBorder) {
  EXPECT_TRUE(edit->Ctl3D());
  EXPECT_EQ(edit->ClientWidth(), 150 - 4);
  // The flat border takes 1 pixel per side instead of 2. Setting Ctl3D directly also stops the
  // edit from following its parent, until ParentCtl3D is set again.
  edit->SetCtl3D(false);
  EXPECT_EQ(edit->ClientWidth(), 150 - 2);
  EXPECT_FALSE(edit->ParentCtl3D());
  TBitmap img = RenderWindow(form);
  EXPECT_EQ(img.Pixels().Get(10, 15), ColorToRGB(clWindowFrame));
  // Following the parent again.
  edit->SetParentCtl3D(true);
  EXPECT_TRUE(edit->Ctl3D());
  form->SetCtl3D(false);
  EXPECT_FALSE(edit->Ctl3D());
  EXPECT_EQ(edit->ClientWidth(), 150 - 2);
}

}  // namespace
}  // namespace gui
