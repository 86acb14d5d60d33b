// The stock controls: label, panel.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/label.h"
#include "platform/gui/list_box.h"
#include "platform/gui/panel.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"

namespace gui {
namespace {

// A list box that asks for horizontal scrolling, as a descendant does.
class THScrollList : public TListBox {
 public:
  using TListBox::TListBox;
  using TListBox::ItemRect;
  // Measures the average character width of the list's font on a 1 x 1 bitmap, which is there only
  // to supply a canvas. The sideways scrolling test expects one arrow click to move by this
  // amount.
  int HorizontalRangeLine() {
    TBitmap b(1, 1);
    b.Canvas()->Font()->Assign(Font());
    TEXTMETRIC tm;
    GetTextMetrics(b.Canvas()->Handle(), &tm);
    return tm.tmAveCharWidth;
  }

 protected:
  // The style bit is added after the inherited call, so that whatever the base class puts into p
  // is kept.
  void CreateParams(TCreateParams& p) override {
    TListBox::CreateParams(p);
    p.Style |= WS_HSCROLL;
  }
};

// Gives each test a fresh headless backend, an application on it and a 300 x 200 form that is not
// yet shown. Tests build their controls on the form, show it, send keys and clicks, and read back
// state or rendered pixels. The window manager is one shared instance that outlives a test, so its
// keys are reset before anything else is set up.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TWindowManager::Instance().ResetKeys();
    app = std::make_unique<TApplication>(&backend);
    form = app->CreateForm<TForm>();
    form->SetBounds(0, 0, 300, 200);
  }
  // The application holds a pointer to backend, so it is destroyed here while the backend still
  // exists.
  void TearDown() override { app.reset(); }
  int TextWidth(TControl* c, const std::string& s) {
    TBitmap b(1, 1);
    b.Canvas()->Font()->Assign(c->Font());
    return b.Canvas()->TextWidth(s);
  }
  THeadlessBackend backend;
  std::unique_ptr<TApplication> app;
  TForm* form = nullptr;
};

// Checks that an auto-sized label takes the size of its text as measured with the same font. The
// ampersand only marks the accelerator, so "&Username:" must be as wide as "Username:", whatever
// the 200 x 50 bounds were.
TEST_F(WidgetTest, LabelAutoSizesToItsText) {
  auto* l = new TLabel(form);
  l->SetParent(form);
  l->SetBounds(10, 10, 200, 50);
  l->SetCaption("&Username:");
  TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(l->Font());
  EXPECT_EQ(l->Width(), probe.Canvas()->TextWidth("Username:"));
  EXPECT_EQ(l->Height(), probe.Canvas()->TextHeight("U"));
  // Right-aligned labels keep their right edge.
  l->SetAutoSize(false);
  // Auto-sizing is off while the bounds are set, so the width of 200 stands until it is switched
  // on again. The label then shrinks from the left, and its right edge stays at 10 + 200 = 210.
  l->SetBounds(10, 10, 200, 20);
  l->SetAlignment(taRightJustify);
  l->SetAutoSize(true);
  EXPECT_EQ(l->Left() + l->Width(), 210);
  // An empty caption still has the height of a line.
  l->SetCaption("");
  EXPECT_EQ(l->Height(), probe.Canvas()->TextHeight("U"));
}

// Tab order 0 makes the other control take the focus when the form is shown. The later move to
// edit can then only come from Alt+P on the label, which cannot hold the focus itself.
TEST_F(WidgetTest, LabelAcceleratorFocusesItsControl) {
  auto* edit = new TCustomControl(form);
  edit->SetParent(form);
  edit->SetTabStop(true);
  auto* other = new TCustomControl(form);
  other->SetParent(form);
  other->SetTabStop(true);
  other->SetTabOrder(0);
  auto* l = new TLabel(form);
  l->SetParent(form);
  l->SetCaption("&Password");
  l->SetFocusControl(edit);
  form->Show();
  EXPECT_EQ(GetFocus(), other);
  PressKey('P', ssAlt);
  EXPECT_EQ(GetFocus(), edit);
}

// On a white form with a transparent label, shadow-coloured pixels can only come from the text.
// More than ten of them show that the caption was drawn, and the absence of black shows that it
// did not get its enabled look.
TEST_F(WidgetTest, LabelPaintsEmbossedWhenDisabled) {
  form->SetColor(clWhite);
  auto* l = new TLabel(form);
  l->SetParent(form);
  l->SetCaption("Disabled");
  l->SetTransparent(true);
  l->SetEnabled(false);
  form->Show();
  TBitmap img = RenderWindow(form);
  int shadow = 0, black = 0;
  for (int y = 0; y < l->Height() + 1; ++y)
    for (int x = 0; x < l->Width() + 1; ++x) {
      COLORREF c = img.Pixels().Get(x, y);
      // The comparison yields 0 or 1, so adding it counts the matching pixels.
      shadow += c == ColorToRGB(clBtnShadow);
      black += c == 0;
    }
  EXPECT_GT(shadow, 10);
  EXPECT_EQ(black, 0);
}

// A child aligned to the client area reveals the panel's inner rectangle. Each visible bevel takes
// the bevel width from every side, and the border width comes on top. In the second case that is 2
// + 2 + 3 = 7, so 100 x 50 leaves (7, 7, 93, 43). A bevel of bvNone takes nothing, although the
// width is 1.
TEST_F(WidgetTest, PanelClientAreaLiesInsideBevelsAndBorder) {
  struct Case {
    TBevelCut outer, inner;
    int bevel_width, border_width;
    TRect client;
  } cases[] = {{bvRaised, bvNone, 1, 0, Rect(1, 1, 99, 49)},
               {bvRaised, bvLowered, 2, 3, Rect(7, 7, 93, 43)},
               {bvNone, bvNone, 1, 0, Rect(0, 0, 100, 50)}};
  for (const Case& c : cases) {
    auto* p = new TPanel(form);
    p->SetParent(form);
    p->SetBounds(0, 0, 100, 50);
    p->SetBevelOuter(c.outer);
    p->SetBevelInner(c.inner);
    p->SetBevelWidth(c.bevel_width);
    p->SetBorderWidth(c.border_width);
    auto* child = new TCustomControl(form);
    child->SetParent(p);
    child->SetAlign(alClient);
    EXPECT_EQ(child->BoundsRect(), c.client);
    // The panels of all cases share the same place on the form, so each goes before the next is
    // made.
    rtl::TComponent::Free(p);
  }
}

// The panel covers x 10 to 109 and y 10 to 59. Its raised outer bevel is light at the left and top
// and dark at the right and bottom; the lowered inner one reverses this a pixel further in, at x
// 11 and 108. The two corners where light meets dark, (109, 10) and (10, 59), belong to the dark
// side.
TEST_F(WidgetTest, PanelBevelColours) {
  auto* p = new TPanel(form);
  p->SetParent(form);
  p->SetBounds(10, 10, 100, 50);
  // Without a caption the centre pixel (50, 30) shows the face colour and not a piece of text.
  p->SetCaption("");
  p->SetBevelInner(bvLowered);
  form->Show();
  TBitmap img = RenderWindow(form);
  struct Case {
    int x, y;
    TColor c;
  } cases[] = {{10, 10, clBtnHighlight}, {10, 30, clBtnHighlight}, {109, 30, clBtnShadow},
               {50, 59, clBtnShadow},    {11, 30, clBtnShadow},    {108, 30, clBtnHighlight},
               {50, 30, clBtnFace},      {109, 10, clBtnShadow},  {10, 59, clBtnShadow}};
  for (const Case& c : cases) EXPECT_EQ(img.Pixels().Get(c.x, c.y), ColorToRGB(c.c)) << c.x << "," << c.y;
}

}  // namespace
}  // namespace gui

#include "platform/gui/list_box.h"

namespace gui {
namespace {

// Runs one list through keys, typed characters and a mouse click in sequence, so each step starts
// from the selection the last one left. Typing "e" goes to Echo at 4 and "g" to Golf at 6. Every
// step must also raise OnClick exactly once, whether it came from the keyboard or the mouse.
TEST_F(WidgetTest, ListBoxSelectionByKeysMouseAndCharacters) {
  auto* lb = new TListBox(form);
  lb->SetParent(form);
  lb->SetBounds(10, 10, 120, 80);
  int clicks = 0;
  lb->OnClick = [&](TObject*) { ++clicks; };
  for (const char* s : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India"})
    lb->Items()->Add(s);
  form->Show();
  lb->SetFocus();
  EXPECT_EQ(lb->ItemIndex(), -1);
  struct Step {
    std::function<void()> act;
    int index;
  } steps[] = {{[] { PressKey(VK_DOWN); }, 0},
               {[] { PressKey(VK_END); }, 8},
               {[] { PressKey(VK_UP); }, 7},
               {[] { PressKey(VK_HOME); }, 0},
               {[&] { app->TypeText("e"); }, 4},
               {[&] { app->TypeText("g"); }, 6},
               {[&] { ClickAt(lb, 5, lb->ItemHeight() * 2 + 1); }, -1}};  // third visible item
  int expected_clicks = 0;
  for (auto& s : steps) {
    // An index of -1 stands for the third visible row, which depends on how far the earlier steps
    // scrolled the list. It is worked out before the action, while TopIndex is still the one the
    // click will meet.
    int want = s.index >= 0 ? s.index : lb->TopIndex() + 2;
    s.act();
    ++expected_clicks;
    EXPECT_EQ(lb->ItemIndex(), want);
    EXPECT_GE(lb->ItemIndex(), lb->TopIndex());
    // The extra 1 admits a last row that is only partly visible.
    EXPECT_LT(lb->ItemIndex(), lb->TopIndex() + lb->ClientHeight() / lb->ItemHeight() + 1);
  }
  EXPECT_EQ(clicks, expected_clicks);
  // Nine items do not fit: the frame holds a scroll bar.
  EXPECT_EQ(lb->ClientWidth(), 120 - 4 - 16);
  // A start of -1 searches from the top. LB_FINDSTRING matches a prefix and LB_FINDSTRINGEXACT the
  // whole item, both without regard to case, so "ch" finds Charlie at 2.
  EXPECT_EQ(lb->Perform(LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ch")), 2);
  EXPECT_EQ(lb->Perform(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("golf")), 6);
  EXPECT_EQ(lb->Perform(LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("zulu")), LB_ERR);
  // Deleting from the end keeps the remaining indices valid. The five items left fit, so the
  // scroll bar goes and the client area gets its 16 pixels back.
  lb->Items()->Delete(8);
  lb->Items()->Delete(7);
  lb->Items()->Delete(6);
  lb->Items()->Delete(5);
  EXPECT_EQ(lb->ClientWidth(), 120 - 4);
}

// With rows of 18 pixels, y = 20 falls in "two", 40 in "three" and 60 in "four". The test selects
// with plain, Shift and Ctrl clicks, then checks that the draw handler sees each row once, in
// order and with the right selected state.
TEST_F(WidgetTest, ListBoxMultiSelectAndOwnerDraw) {
  auto* lb = new TListBox(form);
  lb->SetParent(form);
  lb->SetBounds(10, 10, 120, 80);
  lb->SetMultiSelect(true);
  for (const char* s : {"one", "two", "three", "four"}) lb->Items()->Add(s);
  lb->SetStyle(lbOwnerDrawFixed);
  lb->SetItemHeight(18);
  std::vector<int> drawn;
  std::vector<bool> selected_state;
  lb->OnDrawItem = [&](TWinControl*, int index, TRect r, TOwnerDrawState st) {
    drawn.push_back(index);
    selected_state.push_back((st & odSelected) != 0);
    EXPECT_EQ(r.Height(), 18);
  };
  form->Show();
  ClickAt(lb, 5, 20);                   // two
  // Moving the clock on between clicks keeps the next press from counting as the second half of a
  // double click.
  app->AdvanceClock(1000);
  MouseDownAt(lb, 5, 60, mbLeft);       // four with Shift: two..four
  MouseUpAt(lb, 5, 60);
  // No Shift is held for this press, so "four" replaces "two" as the only selection and becomes
  // the anchor. The Shift click on "two" that follows then selects the range between them, three
  // items.
  EXPECT_EQ(lb->SelCount(), 1);
  app->AdvanceClock(1000);
  app->Key(VK_SHIFT, true);
  ClickAt(lb, 5, 20);
  app->Key(VK_SHIFT, false);
  EXPECT_EQ(lb->SelCount(), 3);
  EXPECT_FALSE(lb->Selected(0));
  EXPECT_TRUE(lb->Selected(2));
  app->AdvanceClock(1000);
  app->Key(VK_CONTROL, true);
  ClickAt(lb, 5, 40);  // Ctrl toggles "three" off
  app->Key(VK_CONTROL, false);
  EXPECT_EQ(lb->SelCount(), 2);
  // Showing the form and clicking have already drawn rows, so the records are emptied to hold just
  // the one repaint.
  drawn.clear();
  selected_state.clear();
  lb->Invalidate();
  RenderWindow(form);
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(selected_state, (std::vector<bool>{false, true, false, true}));
}

}  // namespace
}  // namespace gui

#include "platform/gui/button.h"
#include "platform/gui/combo_box.h"

namespace gui {
namespace {

// Follows the combo box through its closed and open states. The default button is there to show
// who gets Enter: the open list must consume it, and the closed one must let it through to the
// form.
TEST_F(WidgetTest, ComboBoxDropsChoosesAndCloses) {
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetBounds(10, 10, 150, 21);
  for (const char* s : {"First Name", "Last Name", "Company", "E-mail"}) combo->Items()->Add(s);
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetBounds(10, 150, 75, 25);
  ok->SetDefault(true);
  int ok_clicks = 0, selects = 0, closeups = 0;
  ok->OnClick = [&](TObject*) { ++ok_clicks; };
  combo->OnSelect = [&](TObject*) { ++selects; };
  combo->OnCloseUp = [&](TObject*) { ++closeups; };
  form->Show();
  combo->SetFocus();
  EXPECT_EQ(GetFocus(), combo->EditPart());
  // Arrows with the list closed select neighbours.
  PressKey(VK_DOWN);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(combo->Text(), "First Name");
  PressKey(VK_DOWN);
  EXPECT_EQ(combo->Text(), "Last Name");
  EXPECT_EQ(selects, 2);
  // Drop down with the button, choose with the mouse.
  ClickAt(combo, 150 - 4 - 5, 8);
  // An assertion that ends the test, because the lines below use the open list.
  ASSERT_TRUE(combo->DroppedDown());
  TCustomListBox* list = combo->ListPart();
  EXPECT_EQ(list->Width(), 150);
  // The list lines up with the outer edge of the combo box, which lies 2 pixels left of its client
  // origin because of the frame.
  EXPECT_EQ(list->Left(), combo->ClientToScreen({-2, 0}).X);
  int h = list->ItemHeight();
  // Two full rows down plus 2 pixels lands in the third item, "Company".
  ClickAt(list, 5, 2 * h + 2);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Text(), "Company");
  EXPECT_EQ(closeups, 1);
  // Escape closes without a change; Enter accepts and does not press OK.
  PressKey(VK_F4);
  EXPECT_TRUE(combo->DroppedDown());
  // Down moves the selection in the open list to "E-mail"; Escape must bring "Company" back.
  PressKey(VK_DOWN);
  PressKey(VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Text(), "Company");
  // Alt+Down opens the list, the plain Down moves on to "E-mail", and Enter accepts it.
  PressKey(VK_DOWN, ssAlt);
  PressKey(VK_DOWN);
  PressKey(VK_RETURN);
  EXPECT_EQ(combo->Text(), "E-mail");
  EXPECT_EQ(ok_clicks, 0);
  // With the list closed, Enter is the form's again.
  PressKey(VK_RETURN);
  EXPECT_EQ(ok_clicks, 1);
  // A click elsewhere closes the list.
  PressKey(VK_F4);
  ClickAt(form, 250, 100);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Perform(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("company")), 2);
}

// This style has no edit part, so characters go to the selection. Each one searches on from the
// current item instead of building up a prefix: the first "b" gives Banana, the second Blueberry.
// Setting the text selects the item that matches it.
TEST_F(WidgetTest, DropDownListSelectsByCharacter) {
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetStyle(csDropDownList);
  for (const char* s : {"Apple", "Banana", "Blueberry", "Cherry"}) combo->Items()->Add(s);
  form->Show();
  combo->SetFocus();
  EXPECT_EQ(combo->EditPart(), nullptr);
  app->TypeText("b");
  EXPECT_EQ(combo->Text(), "Banana");
  app->TypeText("b");
  EXPECT_EQ(combo->Text(), "Blueberry");
  app->TypeText("c");
  EXPECT_EQ(combo->ItemIndex(), 3);
  combo->SetText("Apple");
  EXPECT_EQ(combo->ItemIndex(), 0);
}

}  // namespace
}  // namespace gui

#include "platform/gui/scroll_bar.h"

namespace gui {
namespace {

// Each step starts at the position the last one left: the right arrow gives 0 + 2 = 2, a click on
// the track 2 + 10 = 12, the left arrow 12 - 2 = 10. With a page of 10 the highest position is 100
// - 10 + 1 = 91, where another Right has no effect.
TEST_F(WidgetTest, ScrollBarArrowsTrackAndKeys) {
  auto* sb = new TScrollBar(form);
  sb->SetParent(form);
  sb->SetBounds(10, 10, 200, 16);
  sb->SetParams(0, 0, 100);
  sb->SetPageSize(10);
  sb->SetLargeChange(10);
  sb->SetSmallChange(2);
  std::vector<TScrollCode> codes;
  int changes = 0;
  sb->OnScroll = [&](TObject*, TScrollCode code, int&) { codes.push_back(code); };
  sb->OnChange = [&](TObject*) { ++changes; };
  form->Show();
  struct Step {
    std::function<void()> act;
    int pos;
  } steps[] = {
      {[&] { ClickAt(sb, 195, 8); }, 2},             // right arrow
      {[&] { app->AdvanceClock(1000); ClickAt(sb, 150, 8); }, 12},  // track after the thumb
      {[&] { app->AdvanceClock(1000); ClickAt(sb, 3, 8); }, 10},    // left arrow
      {[] { PressKey(VK_END); }, 91},                // Max - PageSize + 1
      {[] { PressKey(VK_RIGHT); }, 91},
      {[] { PressKey(VK_HOME); }, 0},
  };
  for (auto& s : steps) {
    s.act();
    EXPECT_EQ(sb->Position(), s.pos);
  }
  // Six steps but five changes, since Right at the end leaves the position at 91.
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(codes.front(), scLineDown);
  // The arguments are position, minimum and maximum; a maximum of 5 below a minimum of 10 must be
  // refused.
  EXPECT_THROW(sb->SetParams(0, 10, 5), EInvalidOperation);
}

}  // namespace
}  // namespace gui

#include "platform/gui/popup_menu.h"

namespace gui {
namespace {

// Opens the same menu once for each way of answering it, and checks which item was clicked and
// that the menu window is gone afterwards. The menu has two items that can be chosen, with a
// separator line and a disabled item between them.
TEST_F(WidgetTest, PopupMenuTracksUntilChosenOrDismissed) {
  auto* box = new TCustomControl(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 100, 100);
  auto* menu = new TPopupMenu(form);
  std::vector<std::string> clicked;
  auto add = [&](const char* caption, bool enabled) {
    auto* item = new TMenuItem(menu);
    item->SetCaption(caption);
    item->SetEnabled(enabled);
    // The caption pointer is captured by value and points to a string literal, so it is still
    // valid when the handler runs after add has returned.
    item->OnClick = [&clicked, caption](TObject*) { clicked.push_back(caption); };
    menu->Items()->Add(item);
    return item;
  };
  add("&Open", true);
  add("-", true);
  add("&Disabled", false);
  add("&Close", true);
  box->SetPopupMenu(menu);
  form->Show();
  struct Case {
    std::function<void()> answer;
    std::vector<std::string> clicked;
  } cases[] = {
      {[] { PressKey(VK_DOWN); PressKey(VK_DOWN); PressKey(VK_RETURN); }, {"&Close"}},  // skips the line and the disabled item
      {[] { PressKey(VK_ESCAPE); }, {}},
      {[] { PressKey('O'); }, {"&Open"}},
      {[] { PressKey('D'); PressKey(VK_ESCAPE); }, {}},  // a disabled accelerator does nothing
      {[&] { ClickAt(form, 290, 190); }, {}},        // a click outside dismisses
  };
  for (auto& c : cases) {
    clicked.clear();
    // The answer has to be queued before the right click, because the mouse-up does not return
    // until the menu has closed.
    backend.Script([&] { c.answer(); });
    MouseDownAt(box, 20, 20, mbRight);
    MouseUpAt(box, 20, 20, mbRight);  // WM_CONTEXTMENU: tracks until closed
    EXPECT_EQ(clicked, c.clicked);
    EXPECT_EQ(menu->MenuWindow(), nullptr);
    EXPECT_EQ(menu->PopupComponent(), box);
    app->AdvanceClock(1000);
  }
  // Clicking an item with the mouse.
  clicked.clear();
  backend.Script([&] {
    // The menu window exists only while the menu is open, so it is fetched inside the script and
    // not before Popup.
    TCustomControl* w = menu->MenuWindow();
    ClickAt(w, 30, 2 + 9);
  });
  menu->Popup(200, 200);
  EXPECT_EQ(clicked, std::vector<std::string>{"&Open"});
}

}  // namespace
}  // namespace gui

#include "platform/gui/drag_drop.h"
#include "platform/gui/screen.h"

namespace gui {
namespace {

// Drags from one source to a target that accepts and to one that refuses, and records the events
// in a log. A press alone does not start the drag: a move of 2 pixels leaves it waiting, and the
// move onto the target starts it. Drop coordinates are those of the target, hence "drop 10,20".
TEST_F(WidgetTest, DragStartsAfterTheThresholdAndDropsOnAcceptingTargets) {
  auto* source = new TCustomControl(form);
  source->SetParent(form);
  source->SetBounds(10, 10, 50, 50);
  auto* accepting = new TCustomControl(form);
  accepting->SetParent(form);
  accepting->SetBounds(100, 10, 50, 50);
  auto* refusing = new TCustomControl(form);
  refusing->SetParent(form);
  refusing->SetBounds(200, 10, 50, 50);
  std::vector<std::string> log;
  // Passing false defers the drag until the mouse has moved far enough; the press only arms it.
  source->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { BeginDrag(source, false); };
  DragHandlers(accepting).OnDragOver = [&](TObject*, TObject* src, int, int, TDragState st, bool& accept) {
    accept = src == source;
    // Only entering is logged, so the number of moves over the target does not affect the expected
    // log.
    if (st == dsDragEnter) log.push_back("enter");
  };
  DragHandlers(accepting).OnDragDrop = [&](TObject*, TObject*, int x, int y) {
    log.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
  };
  DragHandlers(refusing).OnDragOver = [&](TObject*, TObject*, int, int, TDragState, bool& accept) { accept = false; };
  DragHandlers(source).OnEndDrag = [&](TObject*, TObject* target, int, int) {
    // The target is null when the drag was refused or cancelled, which is how the source learns
    // that nothing was dropped.
    log.push_back(target ? "end on target" : "end nowhere");
  };
  form->Show();
  struct Case {
    TControl* over;
    int dx;  // first small move
    std::vector<std::string> expect;
  } cases[] = {{accepting, 2, {"enter", "drop 10,20", "end on target"}},
               {refusing, 2, {"end nowhere"}}};
  for (const Case& c : cases) {
    log.clear();
    MouseDownAt(source, 20, 20);
    MouseMoveTo(source, 20 + c.dx, 20);
    EXPECT_FALSE(Dragging());  // below the threshold
    MouseMoveTo(c.over, 10, 20);
    EXPECT_TRUE(Dragging(source));
    EXPECT_EQ(Screen()->Cursor(), c.over == accepting ? crDrag : crNoDrop);
    MouseUpAt(c.over, 10, 20);
    EXPECT_FALSE(Dragging());
    EXPECT_EQ(Screen()->Cursor(), crDefault);
    EXPECT_EQ(log, c.expect);
    app->AdvanceClock(1000);
  }
  // Escape cancels.
  log.clear();
  MouseDownAt(source, 20, 20);
  MouseMoveTo(accepting, 10, 10);
  PressKey(VK_ESCAPE);
  EXPECT_FALSE(Dragging());
  // The release after Escape happens over the accepting target, yet it must add no drop to the
  // log.
  MouseUpAt(accepting, 10, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "end nowhere"}));
}

}  // namespace
}  // namespace gui

#include "platform/gui/action.h"

namespace gui {
namespace {

// Two buttons share one action and take their caption, enabled state and click behaviour from it.
// Later changes to the action must reach both of them without a new SetAction.
TEST_F(WidgetTest, ActionsDriveTheirControls) {
  auto* action = new TAction(form);
  action->SetCaption("&Next >");
  int executed = 0;
  action->OnExecute = [&](TObject*) { ++executed; };
  auto* a = new TButton(form);
  a->SetParent(form);
  a->SetBounds(10, 10, 75, 25);
  auto* b = new TButton(form);
  b->SetParent(form);
  b->SetBounds(100, 10, 75, 25);
  a->SetAction(action);
  b->SetAction(action);
  EXPECT_EQ(a->Caption(), "&Next >");
  form->Show();
  ClickAt(a, 5, 5);
  EXPECT_EQ(executed, 1);
  action->SetEnabled(false);
  EXPECT_FALSE(a->Enabled());
  EXPECT_FALSE(b->Enabled());
  action->SetEnabled(true);
  action->SetCaption("&Finish");
  EXPECT_EQ(b->Caption(), "&Finish");
  int own = 0;
  // A handler of the button's own takes the place of the action's: the click raises own to 1,
  // while executed stays at 1.
  b->OnClick = [&](TObject*) { ++own; };
  app->AdvanceClock(1000);
  ClickAt(b, 5, 5);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(executed, 1);
  // OnUpdate runs when the loop goes idle.
  action->OnUpdate = [&](TObject*) { action->SetEnabled(false); };
  backend.Script([] {});
  // The test never calls OnUpdate itself; turning the message loop has to reach the idle point
  // where it runs and disables the action.
  app->HandleMessage();
  app->HandleMessage();
  EXPECT_FALSE(a->Enabled());
  // Freeing the action while the buttons live must clear their reference to it, or they would be
  // left with a dangling pointer.
  rtl::TComponent::Free(action);
  EXPECT_EQ(a->Action(), nullptr);
}


// Covers the horizontal bar, dragging of the vertical thumb, and tab stops on one list of 50
// items. The horizontal bar appears only when the extent is wider than the client area, and it
// then takes its height from the rows.
TEST_F(WidgetTest, ListBoxScrollsSidewaysDragsItsThumbAndKeepsEveryTabStop) {
  auto* lb = new THScrollList(form);
  lb->SetParent(form);
  lb->SetBounds(10, 10, 120, 100);
  for (int i = 0; i < 50; ++i) lb->Items()->Add("a\tb\tc" + std::to_string(i));
  form->Show();
  // No extent wider than the client: no horizontal bar.
  EXPECT_EQ(lb->ClientHeight(), 100 - 4);
  lb->Perform(LB_SETHORIZONTALEXTENT, 400, 0);
  EXPECT_EQ(lb->ClientHeight(), 100 - 4 - GetSystemMetrics(SM_CYHSCROLL));
  // At this position the right end of the 400-pixel extent meets the right edge of the client
  // area, so scrolling stops here.
  const int x_max = 400 - lb->ClientWidth();
  struct Case {
    int x, y;  // a press on the horizontal bar
    int scroll_before, scroll_after;
  } cases[] = {{3, lb->ClientHeight() + 3, 10, 10 - lb->HorizontalRangeLine()},  // left arrow
               {lb->ClientWidth() - 3, lb->ClientHeight() + 3, 0, lb->HorizontalRangeLine()},
               {lb->ClientWidth() - 20, lb->ClientHeight() + 3, 0, lb->ClientWidth()}};  // track: a page
  for (const Case& c : cases) {
    // Each case sets its own starting position. The left arrow starts from 10, as from 0 it would
    // have nowhere to go.
    lb->SetScrollX(c.scroll_before);
    ClickAt(lb, c.x, c.y);
    EXPECT_EQ(lb->ScrollX(), c.scroll_after) << c.x;
  }
  lb->SetScrollX(100000);
  EXPECT_EQ(lb->ScrollX(), x_max);
  EXPECT_EQ(lb->ItemRect(0).Left, -x_max);
  lb->Perform(LB_SETHORIZONTALEXTENT, 50, 0);  // narrower again: the bar goes
  EXPECT_EQ(lb->ScrollX(), 0);
  EXPECT_EQ(lb->ClientHeight(), 100 - 4);

  // Dragging the vertical thumb to the bottom shows the last items.
  const int vx = lb->ClientWidth() + 8, arrow = GetSystemMetrics(SM_CYVSCROLL);
  // The press lies just below the top arrow, where the thumb sits while the list is at its first
  // item. The drag ends 50 pixels past the bottom, which must give the last full page and no more.
  MouseDownAt(lb, vx, arrow + 2);
  MouseMoveTo(lb, vx, lb->ClientHeight() + 50);
  MouseUpAt(lb, vx, lb->ClientHeight() + 50);
  EXPECT_EQ(lb->TopIndex(), 50 - lb->ClientHeight() / lb->ItemHeight());
  // The button is up by now, so this move must not scroll the list back.
  MouseMoveTo(lb, vx, arrow + 2);
  EXPECT_EQ(lb->TopIndex(), 50 - lb->ClientHeight() / lb->ItemHeight());

  // Every stop is kept, negative ones too, and drawing uses them.
  int stops[] = {20, 44, -80};
  lb->Perform(LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops));
  EXPECT_EQ(lb->TabStops(), (std::vector<int>{20, 44, -80}));
  // Both pictures must start at the first item, so that they differ by their tab stops and not by
  // scrolling.
  lb->SetTopIndex(0);
  TBitmap two = RenderWindow(form);
  int one_stop[] = {20};
  lb->Perform(LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(one_stop));
  EXPECT_EQ(lb->TabStops(), (std::vector<int>{20}));
  TBitmap one = RenderWindow(form);
  // With stops at 20 and 44 dialog units "b" starts further right than with
  // stops every 20: the first row differs beyond the first column.
  int differ = 0;
  // The list starts at (10, 10) with a 2-pixel frame, so x = 12 is its first client pixel and y =
  // 15 cuts through the first row. One differing pixel along that line is enough.
  for (int x = 12; x < 12 + lb->ClientWidth(); ++x) differ += two.Pixels().Get(x, 15) != one.Pixels().Get(x, 15);
  EXPECT_GT(differ, 0);
}

// The fixture builds a new backend for every test, so the count starts at 0 whatever ran before.
TEST_F(WidgetTest, BeepsAreCountedHeadless) {
  EXPECT_EQ(backend.BeepCount(), 0);
  MessageBeep(0);
  MessageBeep(0);
  EXPECT_EQ(backend.BeepCount(), 2);
}

}  // namespace
}  // namespace gui
