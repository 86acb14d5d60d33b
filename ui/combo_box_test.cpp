// The framed combo box: incremental search on the test clock, Escape, read-only
// input, completion of the editable style, the wheel, leaving with a foreign
// text, colours, the frame and the item values.
#include "ui/combo_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/button.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"

namespace ui {
namespace {

// Drives the combo box through a headless application: keys, presses and the wheel go in, then the
// item index, the texts, the recorded events and rendered pixels are checked. SetUp builds a form
// with a button and a focused drop-down list box, and Make can add a box of another style. Boxes
// from Make append to the same events list, so a test clears it once its own setup is done. The
// search time-out runs on the application's clock, so a test moves it by hand with AdvanceClock.
class ComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window manager is reached through one shared instance, so key state left by an earlier
    // test is dropped before this one starts.
    gui::TWindowManager::Instance().ResetKeys();
    app = std::make_unique<gui::TApplication>(&backend);
    form = app->CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 300, 240);
    other = new gui::TButton(form);
    other->SetParent(form);
    other->SetBounds(200, 200, 75, 25);
    combo = Make(gui::csDropDownList, 10);
    form->Show();
    combo->SetFocus();
  }
  // The application is taken down here while the backend it was given a pointer to still exists.
  void TearDown() override { app.reset(); }
  TVnComboBox* Make(gui::TComboBoxStyle style, int top) {
    auto* c = new TVnComboBox(form);
    c->SetParent(form);
    c->SetBounds(10, top, 180, 21);
    c->SetStyle(style);
    // Item 0 is empty and item 1 is a prefix of item 2. Tests rely on both: the first tells item 0
    // from no item at all, the second shows that a search takes the first match and moves on only
    // when the text grows past it.
    for (const char* s : {"", "BusinessAddress", "BusinessAddressStreet", "HomeAddress"}) c->Items()->Add(s);
    c->OnClick = [this](rtl::TPersistent*) { events.push_back("click"); };
    c->OnChange = [this](rtl::TPersistent*) { events.push_back("change"); };
    c->OnKeyPress = [this](rtl::TPersistent*, char& k) { events.push_back(std::string("key ") + k); };
    c->OnMatch = [this](rtl::TPersistent*) { events.push_back("match"); };
    c->OnNotInList = [this](rtl::TPersistent*) { events.push_back("not in list"); };
    return c;
  }
  // Renders the form anew on each call. The coordinates are the form's, so (60, 20) is the point
  // (50, 10) inside the box placed at (10, 10).
  gui::COLORREF At(int x, int y) { return gui::RenderWindow(form).Pixels().Get(x, y); }

  gui::THeadlessBackend backend;
  std::unique_ptr<gui::TApplication> app;
  gui::TForm* form = nullptr;
  gui::TButton* other = nullptr;
  TVnComboBox* combo = nullptr;
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(ComboBoxTest, TypingSearchesTheItemsUntilTheTimeOut) {
  // Both letters lead to item 3, yet the second fires click and change again: the events follow
  // each extension of the search, not a change of the index. In the list style the key event comes
  // last.
  app->TypeText("ho");
  EXPECT_EQ(combo->ItemIndex(), 3);
  EXPECT_EQ(combo->SearchText(), "ho");
  EXPECT_EQ(events, (Events{"click", "change", "key h", "click", "change", "key o"}));
  // A character that matches nothing beeps and changes nothing.
  events.clear();
  app->TypeText("x");
  EXPECT_EQ(backend.BeepCount(), 1);
  EXPECT_EQ(combo->ItemIndex(), 3);
  EXPECT_EQ(combo->SearchText(), "ho");
  EXPECT_TRUE(events.empty());
  // Within the time-out the search goes on; after it a new one starts.
  app->AdvanceClock(1499);
  EXPECT_EQ(combo->SearchText(), "ho");
  // The boundary is exact: at 1499 ms the text is still there, one millisecond later it is gone.
  app->AdvanceClock(1);
  EXPECT_EQ(combo->SearchText(), "");
  // The first 15 letters match item 1 first; only the 16th, the final s, rules it out and moves to
  // item 2. Taking that letter back leads to item 1 again.
  app->TypeText("bUSINESSADDRESSs");
  EXPECT_EQ(combo->ItemIndex(), 2);
  // Backspace shortens the search; emptied, item 0 is focused.
  gui::PressKey(gui::VK_BACK);
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->SetItemIndex(3);
  // Ends the search left by the earlier typing, so the b below starts a new text of one letter and
  // a single Backspace empties it.
  app->AdvanceClock(1500);
  app->TypeText("b");
  gui::PressKey(gui::VK_BACK);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(combo->SearchText(), "");
  // Navigation keys end the search.
  app->TypeText("h");
  gui::PressKey(gui::VK_UP);
  EXPECT_EQ(combo->SearchText(), "");
}

TEST_F(ComboBoxTest, EscapeFocusesTheFirstItemUnlessItOnlyClosedTheList) {
  combo->SetItemIndex(2);
  combo->SetDroppedDown(true);
  ASSERT_TRUE(combo->DroppedDown());
  gui::PressKey(gui::VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_TRUE(events.empty());
  gui::PressKey(gui::VK_ESCAPE);
  EXPECT_EQ(combo->ItemIndex(), 0);
  // Escape moves the index and fires click and change, but no key event is recorded.
  EXPECT_EQ(events, (Events{"click", "change"}));
}

TEST_F(ComboBoxTest, ReadOnlyIgnoresInputAndShowsTheReadOnlyColour) {
  combo->SetItemIndex(1);
  combo->SetReadOnly(true);
  // The colour is read without the focus, because a focused read-only box shows the focus colour
  // unless ReadOnlyColorOnFocus is set.
  other->SetFocus();
  EXPECT_EQ(At(60, 20), gui::RGB(255, 255, 225));
  combo->SetFocus();
  app->TypeText("ho");
  gui::PressKey(gui::VK_DOWN);
  gui::PressKey(gui::VK_F4);
  // x = 170 lies on the drop-down button, which spans 162 to 177 inside the box. Like F4 before
  // it, this press would open the list of a box that is not read-only.
  gui::ClickAt(combo, 170, 10);
  gui::WheelAt(combo, 50, 10, -120);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_TRUE(events.empty());
}

TEST_F(ComboBoxTest, TheWheelStepsThroughTheItemsAndStopsAtTheEnds) {
  struct Case {
    int from, delta, to;
    Events fired;
  } cases[] = {
      {1, -120, 2, {"click", "change"}},
      {3, -120, 3, {}},
      {2, 120, 1, {"click", "change"}},
      {0, 120, 0, {}},
      {-1, 120, 0, {}},
      {-1, -120, 0, {"click", "change"}},
  };
  // The index is set before the events are cleared, so only the wheel's own events count. From -1
  // a step down gives 0 with events; a step up also ends at 0, but silently.
  for (const Case& c : cases) {
    combo->SetItemIndex(c.from);
    events.clear();
    gui::WheelAt(combo, 50, 10, c.delta);
    EXPECT_EQ(combo->ItemIndex(), c.to) << c.from << " " << c.delta;
    EXPECT_EQ(events, c.fired) << c.from << " " << c.delta;
  }
}

TEST_F(ComboBoxTest, TypingCompletesTheTextInTheEditableStyle) {
  TVnComboBox* edit = Make(gui::csDropDown, 50);
  edit->SetFocus();
  events.clear();
  app->TypeText("bus");
  EXPECT_EQ(edit->Text(), "BusinessAddress");
  EXPECT_EQ(edit->ItemIndex(), 1);
  EXPECT_EQ(edit->EditPart()->SelStart(), 3);
  // The completed part is selected: 15 letters in the item less the 3 typed leaves 12, so the next
  // typed letter replaces it.
  EXPECT_EQ(edit->EditPart()->SelLength(), 12);
  // Unlike in the list styles, the key event comes before the completion.
  EXPECT_EQ(events.front(), "key b");
  EXPECT_NE(std::find(events.begin(), events.end(), "match"), events.end());
  // Backspace gives up the last typed character and completes again.
  gui::PressKey(gui::VK_BACK);
  EXPECT_EQ(edit->Text(), "BusinessAddress");
  // Deleting just the selection would leave "bus", which completes to the same text again. The
  // typed b, u, s is therefore cut to "bu", and the selection starts at 2.
  EXPECT_EQ(edit->EditPart()->SelStart(), 2);
  // A character that begins no item is typed as it is.
  edit->SetText("");
  app->TypeText("zed");
  EXPECT_EQ(edit->Text(), "zed");
  EXPECT_EQ(edit->ItemIndex(), -1);
  // Leaving with a text that is not an item is reported; an empty text is not.
  events.clear();
  other->SetFocus();
  EXPECT_EQ(events, (Events{"not in list"}));
  edit->SetFocus();
  // Item 0 of the fixture is empty too, so this text is also the text of an item.
  edit->SetText("");
  events.clear();
  other->SetFocus();
  EXPECT_TRUE(events.empty());
}

TEST_F(ComboBoxTest, CompletionKeepsTheTypedCaseOrRefusesWithoutAllowEdit) {
  TVnComboBox* edit = Make(gui::csDropDown, 50);
  edit->SetKeepSearchCase(true);
  edit->SetFocus();
  app->TypeText("home");
  // The four typed letters stay as typed and only the rest, "Address", comes from the item.
  EXPECT_EQ(edit->Text(), "homeAddress");
  EXPECT_EQ(edit->EditPart()->SelStart(), 4);
  edit->SetKeepSearchCase(false);
  edit->SetAllowEdit(false);
  edit->SetText("");
  app->TypeText("hq");
  EXPECT_EQ(edit->Text(), "HomeAddress");
  // The q is refused with the test's only beep: "hq" begins no item, so both the search text and
  // the completion stay as the h left them.
  EXPECT_EQ(edit->SearchText(), "h");
  EXPECT_EQ(backend.BeepCount(), 1);
}

TEST_F(ComboBoxTest, TheBackgroundFollowsTheState) {
  combo->SetFocusColor(gui::clYellow);
  struct Case {
    const char* what;
    bool enabled, read_only, focused, read_only_on_focus;
    gui::COLORREF shown;
  } cases[] = {
      {"resting", true, false, false, false, gui::RGB(255, 255, 255)},
      {"disabled", false, false, false, false, gui::RGB(212, 208, 200)},
      {"focused", true, false, true, false, gui::RGB(255, 255, 0)},
      {"read-only", true, true, false, false, gui::RGB(255, 255, 225)},
      {"read-only, focused, colour kept on focus", true, true, true, true, gui::RGB(255, 255, 225)},
  };
  // The box is carried from row to row, so each row sets its whole state. SetReadOnlyColorOnFocus
  // only stores its flag and therefore goes before the focus change, and the box is enabled again
  // before it is asked to take the focus.
  for (const Case& c : cases) {
    combo->SetReadOnlyColorOnFocus(c.read_only_on_focus);
    combo->SetEnabled(c.enabled);
    combo->SetReadOnly(c.read_only);
    if (c.focused) combo->SetFocus(); else other->SetFocus();
    EXPECT_EQ(gui::ColorToRGB(combo->Color()), c.shown) << c.what;
    // Without a frame controller, ColorStored comes down to Enabled(): the colour shown while
    // disabled is not written to the form file.
    EXPECT_EQ(combo->ColorStored(), c.enabled) << c.what;
  }
}

TEST_F(ComboBoxTest, AColourSetFromOutsideIsTheNewNormalColourAndTheFocusColourFollowsIt) {
  // Focus and normal colours are equal: both follow the colour set from outside.
  other->SetFocus();
  combo->SetColor(gui::clAqua);
  EXPECT_EQ(combo->NormalColor(), gui::clAqua);
  EXPECT_EQ(combo->FocusColor(), gui::clAqua);
  // A focus colour of its own stays; the control's own change on focus is not taken
  // as a colour from outside.
  combo->SetFocusColor(gui::clYellow);
  combo->SetColor(gui::clLime);
  combo->SetFocus();
  EXPECT_EQ(combo->Color(), gui::clYellow);
  // Color() is yellow now, but the normal colour must still be lime, or leaving the box could not
  // bring it back.
  EXPECT_EQ(combo->NormalColor(), gui::clLime);
  other->SetFocus();
  EXPECT_EQ(combo->Color(), gui::clLime);
}

TEST_F(ComboBoxTest, TheControllersFrameReplacesTheSunkenEdgeAndHidesTheButtonWhenFlat) {
  // The controller is local to the test and is destroyed before TearDown, while the box linked to
  // it still exists.
  TVnFrameController controller(form);
  controller.SetFrameVisible(true);
  combo->SetFrameController(&controller);
  EXPECT_FALSE(combo->Ctl3D());
  EXPECT_FALSE(combo->ParentCtl3D());
  // A setting that the attached controller supplies is not stored with the box.
  EXPECT_FALSE(combo->SettingStored(fcpFrameVisible));
  other->SetFocus();
  gui::TBitmap img = gui::RenderWindow(form);
  EXPECT_EQ(img.Pixels().Get(10, 20), gui::RGB(128, 128, 128));  // the frame at the very edge
  EXPECT_EQ(img.Pixels().Get(11, 20), gui::RGB(255, 255, 255));  // then a ring in the colour
  // The controller's flat buttons: at rest the button is the colour with a black arrow.
  const gui::TRect button{10 + 180 - 2 - 16, 10 + 2, 10 + 180 - 2, 10 + 19};
  int black = 0, face = 0;
  for (int y = button.Top; y < button.Bottom; ++y)
    for (int x = button.Left; x < button.Right; ++x) {
      const gui::COLORREF p = img.Pixels().Get(x, y);
      black += p == gui::RGB(0, 0, 0);
      face += p == gui::RGB(212, 208, 200);
    }
  EXPECT_GT(black, 0);
  // Not one pixel in the button face colour may remain, which a raised button would leave; the
  // black count above shows that the arrow is still painted.
  EXPECT_EQ(face, 0);
  combo->SetFrameVisible(false);
  EXPECT_TRUE(combo->Ctl3D());
}

TEST_F(ComboBoxTest, ValuesStandForTheirItemsAndItemsWithoutOneForThemselves) {
  combo->Values()->Add("");
  combo->Values()->Add("B1");
  combo->Values()->Add("B2");
  struct Case {
    int index;
    std::string value;
  } cases[] = {{1, "B1"}, {2, "B2"}, {3, "HomeAddress"}, {4, ""}};
  for (const Case& c : cases) EXPECT_EQ(combo->GetItemValue(c.index), c.value) << c.index;
  combo->SetValue("B2");
  EXPECT_EQ(combo->ItemIndex(), 2);
  // Setting a value from code selects the item without click or change.
  EXPECT_TRUE(events.empty());
  combo->SetValue("HomeAddress");
  EXPECT_EQ(combo->ItemIndex(), 3);
  combo->SetValue("nothing");
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Starts from index -1. The search focuses item 1, and Value() follows to B1, so typing keeps
  // the value in step as SetValue does.
  app->TypeText("bu");
  EXPECT_EQ(combo->Value(), "B1");
}

TEST_F(ComboBoxTest, HostileInputStaysLinear) {
  combo->Items()->BeginUpdate();
  for (int i = 0; i < 100000; ++i) combo->Items()->Add("item " + std::to_string(i));
  combo->Items()->EndUpdate();
  combo->Items()->Add(std::string(100000, 'z'));
  app->TypeText("zz");
  // The four fixture items and the 100000 numbered ones come first, so the long item has index
  // 100004, and the wheel step up lands on 100003, "item 99999".
  EXPECT_EQ(combo->ItemIndex(), combo->Items()->Count() - 1);
  gui::WheelAt(combo, 50, 10, 120);
  EXPECT_EQ(combo->ItemIndex(), combo->Items()->Count() - 2);
}

TEST_F(ComboBoxTest, ItemHeightIsTakenOnlyInTheOwnerDrawStyles) {
  const int font_height = combo->ItemHeight();
  combo->SetItemHeight(30);
  EXPECT_EQ(combo->ItemHeight(), font_height);
  EXPECT_EQ(combo->Height(), 21);
  TVnComboBox* drawn = Make(gui::csOwnerDrawFixed, 60);
  drawn->SetItemHeight(30);
  EXPECT_EQ(drawn->ItemHeight(), 30);
  // The box grows with its items: 30 for the item and 6 around it, in place of the 21 given by
  // Make.
  EXPECT_EQ(drawn->Height(), 36);
  EXPECT_EQ(drawn->Perform(gui::CB_GETITEMHEIGHT, 0, 0), 30);
  EXPECT_EQ(drawn->ListPart()->ItemRect(2).Top - drawn->ListPart()->ItemRect(1).Top, 30);
}

TEST_F(ComboBoxTest, OwnerDrawnItemsGetTheHighlightAndADottedFocusRectangle) {
  TVnComboBox* drawn = Make(gui::csOwnerDrawFixed, 60);
  drawn->SetItemHeight(20);
  struct Call {
    int index;
    gui::TOwnerDrawState state;
    gui::TColor brush;
  };
  std::vector<Call> calls;
  drawn->OnDrawItem = [&](gui::TWinControl*, int index, gui::TRect r, gui::TOwnerDrawState state) {
    calls.push_back({index, state, drawn->ItemCanvas()->Brush()->Color()});
    // The handler fills its rectangle with one plain colour, so the dots counted later are painted
    // by the box itself.
    drawn->ItemCanvas()->FillRect(r);
  };
  drawn->SetItemIndex(3);
  drawn->SetFocus();
  gui::TBitmap shown = gui::RenderWindow(form);
  ASSERT_FALSE(calls.empty());
  const Call& field = calls.back();
  EXPECT_EQ(field.index, 3);
  EXPECT_EQ(field.state, gui::odSelected | gui::odFocused | gui::odComboBoxEdit);
  EXPECT_EQ(field.brush, gui::clHighlight);
  // The field is highlighted inside a dotted rectangle: every other pixel of
  // its top row is a dot, the inside is plain.
  const gui::TPoint at = form->ScreenToClient(drawn->ClientToScreen({1, 1}));
  const gui::COLORREF highlight = gui::ColorToRGB(gui::clHighlight);
  int dots = 0;
  // Alternating dots give 10 in 20 pixels whether the row starts with a dot or a gap.
  for (int x = 0; x < 20; ++x) dots += shown.Pixels().Get(at.X + x, at.Y) != highlight;
  EXPECT_EQ(dots, 10);
  EXPECT_EQ(shown.Pixels().Get(at.X + 4, at.Y + 4), highlight);

  // Without a focus the item keeps the normal colours; without an item nothing is drawn by the handler.
  other->SetFocus();
  calls.clear();
  gui::RenderWindow(form);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().state, gui::odComboBoxEdit);
  // Without the focus the brush handed to the handler has the box's own colour, even though item 3
  // is still the current one.
  EXPECT_EQ(calls.back().brush, drawn->Color());
  drawn->SetItemIndex(-1);
  calls.clear();
  gui::RenderWindow(form);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ComboBoxTest, AutoDropDownOpensOnTypingAndAutoCloseUpTakesTheKeyedItem) {
  TVnComboBox* edit = Make(gui::csDropDown, 60);
  edit->SetAutoDropDown(true);
  edit->SetFocus();
  app->TypeText("z");  // completes nothing: the platform inserts it
  EXPECT_TRUE(edit->DroppedDown());
  gui::PressKey(gui::VK_ESCAPE);
  EXPECT_FALSE(edit->DroppedDown());

  combo->SetFocus();
  combo->SetAutoCloseUp(true);
  combo->SetItemIndex(1);
  combo->SetDroppedDown(true);
  // Drops what the focus change and the opening of the list recorded, so the check below sees only
  // the key's events.
  events.clear();
  gui::PressKey(gui::VK_DOWN);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_FALSE(events.empty());
  // Without it the keys only move the highlight in the open list.
  combo->SetAutoCloseUp(false);
  combo->SetDroppedDown(true);
  gui::PressKey(gui::VK_DOWN);
  EXPECT_TRUE(combo->DroppedDown());
  // The index stays at 2 because the moved highlight has not been accepted.
  EXPECT_EQ(combo->ItemIndex(), 2);
}

}  // namespace
}  // namespace ui
