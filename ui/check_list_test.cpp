// The check list, with the list-box behaviour it stands on: toggling, item
// states and their text form, incremental search on the test clock, group
// headers, tab stops and the frame.
#include "ui/check_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/stream.h"
#include "ui/edit.h"
#include "ui/font_helpers.h"

namespace ui {
namespace {

// Each test gets a fresh fixture: a shown form with a focused list of six rows, numbered 0 to 5.
// Row 2, "//Friends", is a group header under the list's default prefix, and the tests rely on
// these positions. The two handlers write into events, so a test can check which notifications
// came and in what order.
class CheckListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window manager is reached through a shared instance, so its key state is reset before
    // the new application starts, or a key left down by an earlier test could change this one.
    gui::TWindowManager::Instance().ResetKeys();
    app = std::make_unique<gui::TApplication>(&backend);
    form = app->CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 300, 240);
    list = new TVnCheckList(form);
    list->SetParent(form);
    list->SetBounds(10, 10, 200, 150);
    for (const char* s : {"Alice", "Bob", "//Friends", "Carol", "Bus", "bundle"}) list->Items()->Add(s);
    // The entry is recorded before the veto is applied, so a refused change still leaves its
    // "changing" line. States are printed as their numbers: 0 unchecked, 1 checked, 2 grayed.
    list->OnChanging = [this](rtl::TPersistent*, int i, TCheckBoxState s, bool& allow) {
      events.push_back("changing " + std::to_string(i) + " " + std::to_string(s));
      allow = !veto;
    };
    list->OnChange = [this](rtl::TPersistent*, int i, TCheckBoxState s) {
      events.push_back("change " + std::to_string(i) + " " + std::to_string(s));
    };
    form->Show();
    list->SetFocus();
  }
  // The members events and veto are declared after app and would be destroyed before it. Ending
  // the application here keeps them alive for handlers that might still run while the form and
  // list go down.
  void TearDown() override { app.reset(); }
  // Gives the vertical middle of a row in the list's own coordinates. It is worked out anew at
  // each call, because the rectangle of a row depends on the rows above it and on scrolling.
  int RowY(int index) { return list->ItemRect(index).Top + list->ItemHeight() / 2; }

  gui::THeadlessBackend backend;
  std::unique_ptr<gui::TApplication> app;
  // Both raw pointers are owned elsewhere, the form by the application and the list by the form,
  // so neither may be used after TearDown resets app.
  gui::TForm* form = nullptr;
  TVnCheckList* list = nullptr;
  std::vector<std::string> events;
  bool veto = false;
};

// The cases run in order on one list, and each starts from the state the last one left: the first
// ticks item 1 and the second clears it again. Together x 16 and x 17 pin the edge of the glyph
// column, 16 being its last pixel.
TEST_F(CheckListTest, ClicksInTheGlyphColumnToggleAndClicksOnTheTextOnlySelect) {
  struct Case {
    const char* what;
    std::function<void()> act;
    TCheckBoxState state;  // of item 1 afterwards
    int focused;
  } cases[] = {
      {"glyph at x 0", [&] { gui::ClickAt(list, 0, RowY(1)); }, cbChecked, 1},
      {"glyph at x 16", [&] { gui::ClickAt(list, 16, RowY(1)); }, cbUnchecked, 1},
      {"text at x 17", [&] { gui::ClickAt(list, 17, RowY(1)); }, cbUnchecked, 1},
      {"aborted glyph press, then text", [&] {
         // The press on the box must be forgotten once the button comes up outside. Otherwise the
         // later click on the text could complete the toggle.
         gui::MouseDownAt(list, 5, RowY(1));
         gui::MouseUpAt(list, 5, list->ClientHeight() + 50);  // released outside: no toggle
         gui::ClickAt(list, 60, RowY(1));
       }, cbUnchecked, 1},
      {"press on item 0's box, release on item 1", [&] {
         // Focus follows the press, so item 0 is focused, while the release on another row must
         // not tick item 1.
         gui::MouseDownAt(list, 5, RowY(0));
         gui::MouseUpAt(list, 5, RowY(1));
       }, cbUnchecked, 0},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(list->ItemState(1), c.state) << c.what;
    EXPECT_EQ(list->ItemIndex(), c.focused) << c.what;
  }
}

TEST_F(CheckListTest, SpaceCyclesTheStatesThroughTheEvents) {
  list->SetItemIndex(0);
  std::vector<TCheckBoxState> seen;
  // Without grayed states the cycle has two steps, 0 to 1 to 0, and each step fires OnChanging
  // before OnChange.
  for (int i = 0; i < 2; ++i) {
    gui::PressKey(gui::VK_SPACE);
    seen.push_back(list->ItemState(0));
  }
  EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked}));
  EXPECT_EQ(events, (std::vector<std::string>{"changing 0 1", "change 0 1", "changing 0 0", "change 0 0"}));
  list->SetAllowGrayed(true);
  seen.clear();
  // With grayed allowed the cycle from unchecked runs grayed, checked, unchecked, so three presses
  // come back to the start.
  for (int i = 0; i < 3; ++i) {
    gui::PressKey(gui::VK_SPACE);
    seen.push_back(list->ItemState(0));
  }
  EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbGrayed, cbChecked, cbUnchecked}));
  // A veto keeps the state; headers and disabled items never toggle.
  events.clear();
  // Grayed is still allowed here, so the state offered after unchecked is 2. The veto leaves that
  // "changing" entry without a matching "change".
  veto = true;
  gui::PressKey(gui::VK_SPACE);
  EXPECT_EQ(list->ItemState(0), cbUnchecked);
  EXPECT_EQ(events, (std::vector<std::string>{"changing 0 2"}));
  veto = false;
  events.clear();
  list->SetItemEnabled(3, false);
  // Row 2 is the header and row 3 the disabled item. Both the key and a click in the glyph column
  // are tried on each, and not even OnChanging may fire.
  for (int i : {2, 3}) {
    list->SetItemIndex(i);
    gui::PressKey(gui::VK_SPACE);
    gui::ClickAt(list, 5, RowY(i));
    EXPECT_EQ(list->ItemState(i), cbUnchecked) << i;
  }
  EXPECT_TRUE(events.empty());
}

TEST_F(CheckListTest, CheckAllFiresNothingAndTheCountSkipsHeadersAndGrayedItems) {
  // A list with no owner, parent or items must accept CheckAll and count zero.
  TVnCheckList empty(nullptr);
  empty.CheckAll();
  EXPECT_EQ(empty.CheckedCount(), 0);
  list->SetItemEnabled(1, false);
  list->CheckAll();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(list->ItemChecked(2));  // the header too
  EXPECT_TRUE(list->ItemChecked(1));  // and the disabled item
  // Six rows are ticked but the header is left out of the count, which gives 5. The disabled row 1
  // does count.
  EXPECT_EQ(list->CheckedCount(), 5);
  // A grayed item is not checked, so the count drops from 5 to 4. Setting the state from code is
  // silent too, as the last check of events shows.
  list->SetItemState(0, cbGrayed);
  EXPECT_FALSE(list->ItemChecked(0));
  EXPECT_EQ(list->CheckedCount(), 4);
  list->UncheckAll();
  EXPECT_EQ(list->CheckedCount(), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(CheckListTest, TheTextFormSavesAndLoadsAndRefusesMalformedLines) {
  list->Items()->Clear();
  list->Items()->Add("Alice");
  list->Items()->Add("Bob");
  list->SetItemChecked(0, true);
  list->SetItemState(1, cbGrayed);
  list->SetItemEnabled(1, false);
  rtl::TStringStream out;
  list->Items()->SaveToStream(out);
  // A saved line is "&", the enabled flag, the state number and the text. Bob is disabled and
  // grayed, hence "&0 2 Bob".
  EXPECT_EQ(out.DataString(), "&1 1 Alice\r\n&0 2 Bob\r\n");
  // With no owner this list is destroyed at the end of the test body, before TearDown takes the
  // parent form away.
  TVnCheckList other(nullptr);
  other.SetParent(form);
  rtl::TStringStream in(out.DataString());
  other.Items()->LoadFromStream(in);
  ASSERT_EQ(other.Items()->Count(), 2);
  EXPECT_EQ(other.Items()->Get(1), "Bob");
  EXPECT_EQ(other.ItemState(0), cbChecked);
  EXPECT_EQ(other.ItemState(1), cbGrayed);
  EXPECT_FALSE(other.ItemEnabled(1));
  EXPECT_TRUE(other.ItemEnabled(0));

  // The bad lines have a state that is no number, a state past 2, missing fields and an enabled
  // flag past 1. A valid "Carol" line comes first each time, so a loader that replaced the items
  // before reading the whole stream would be caught by the count.
  for (const char* bad : {"&1 x Bob\r\n", "&1 3 Bob\r\n", "&1\r\n", "&2 1 Bob\r\n"}) {
    rtl::TStringStream stream(std::string("Carol\r\n") + bad);
    EXPECT_THROW(other.Items()->LoadFromStream(stream), rtl::EConvertError) << bad;
    EXPECT_EQ(other.Items()->Count(), 2) << bad;  // unchanged
    EXPECT_EQ(other.ItemState(1), cbGrayed) << bad;
  }
  // A plain line is an enabled, unchecked item.
  rtl::TStringStream plain("Dave\r\n");
  other.Items()->LoadFromStream(plain);
  EXPECT_EQ(other.Items()->Count(), 1);
  EXPECT_EQ(other.ItemState(0), cbUnchecked);
  EXPECT_TRUE(other.ItemEnabled(0));
}

TEST_F(CheckListTest, IndexesOutsideTheListAreErrorsWhateverTheObject) {
  // The two values are the nearest ones outside the range: one below the first index and one past
  // the last.
  for (int bad : {-1, list->Items()->Count()}) {
    const std::string message = "List index out of bounds (" + std::to_string(bad) + ")";
    for (const std::function<void()>& op : std::vector<std::function<void()>>{
             [&] { list->Items()->Get(bad); }, [&] { list->Items()->GetObject(bad); },
             [&] { list->SetItemState(bad, cbChecked); }, [&] { list->ItemEnabled(bad); }}) {
      try {
        op();
        // Reached only when the call did not throw, so a silent return counts as a failure too.
        ADD_FAILURE() << bad;
      } catch (const rtl::EListError& e) {
        EXPECT_EQ(e.Message(), message);
      }
    }
  }
  // An object value of -1 is an ordinary value.
  list->Items()->PutObject(0, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
  // In list-box messages -1 is also the error result LB_ERR, so a getter that judged by the
  // returned value alone would throw here.
  EXPECT_EQ(list->Items()->GetObject(0), reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
}

TEST_F(CheckListTest, StatesTravelWithTheirItemsAndSurviveANewWindow) {
  // Carol at 3 is ticked and Bus at 4 is disabled. Deleting row 0 moves them to 2 and 3, and the
  // exchange then puts Bus at 2 and Carol at 3, which is where the later checks look.
  list->SetItemChecked(3, true);
  list->SetItemEnabled(4, false);
  list->Items()->PutObject(3, reinterpret_cast<void*>(33));
  list->Items()->Put(3, "Caroline");  // a new text keeps the state
  EXPECT_TRUE(list->ItemChecked(3));
  list->Items()->Delete(0);  // the following states shift with their items
  EXPECT_TRUE(list->ItemChecked(2));
  EXPECT_FALSE(list->ItemEnabled(3));
  list->Items()->Exchange(2, 3);
  EXPECT_TRUE(list->ItemChecked(3));
  EXPECT_FALSE(list->ItemEnabled(2));
  list->SetItemIndex(3);
  list->SetFrameVisible(true);  // makes the window again
  EXPECT_TRUE(list->ItemChecked(3));
  EXPECT_FALSE(list->ItemEnabled(2));
  // The object was attached at row 3, moved to 2 with the deletion and came back to 3 with the
  // exchange, so it has stayed with Carol throughout.
  EXPECT_EQ(list->Items()->GetObject(3), reinterpret_cast<void*>(33));
  EXPECT_EQ(list->ItemIndex(), 3);
  // Disabling and enabling the control keeps each item's own flag.
  list->SetEnabled(false);
  list->SetEnabled(true);
  EXPECT_FALSE(list->ItemEnabled(2));
  EXPECT_TRUE(list->ItemEnabled(3));
}

TEST_F(CheckListTest, GroupHeadersNeedShowGroupsAndAPrefix) {
  list->Items()->Add("/single");
  list->Items()->Add("//Work");
  EXPECT_TRUE(list->IsGroupItem(2));
  EXPECT_FALSE(list->IsGroupItem(6));  // one slash
  // Groups are numbered from 0: "//Friends" is group 0 and "//Work" at row 7 is group 1.
  EXPECT_EQ(list->GroupNumberOf(7), 1);
  EXPECT_EQ(list->GroupHeaderOf(4), 2);
  // Rows above the first header belong to no group, which is reported as -1.
  EXPECT_EQ(list->GroupHeaderOf(1), -1);
  list->SetGroupPrefix("//f");
  EXPECT_FALSE(list->IsGroupItem(2));  // the prefix test keeps case
  // No prefix: no headers, so a contact named "//Friends" can be ticked.
  list->SetGroupPrefix("");
  EXPECT_FALSE(list->IsGroupItem(2));
  list->SetItemIndex(2);
  gui::PressKey(gui::VK_SPACE);
  EXPECT_TRUE(list->ItemChecked(2));
}

TEST_F(CheckListTest, IncrementalSearchOnTheTestClock) {
  int matches = 0;
  std::string keys;
  list->OnMatch = [&](rtl::TPersistent*) { ++matches; };
  list->OnKeyPress = [&](gui::TObject*, char& k) { keys += k; };
  app->TypeText("b");
  // A pause of 1000 ms is short enough for the search to go on, so the second key extends "b" to
  // "bU".
  app->AdvanceClock(1000);
  app->TypeText("U");
  EXPECT_EQ(list->ItemIndex(), 4);  // "Bus", not "Bob" or "bundle"
  EXPECT_EQ(list->SearchText(), "bU");
  // The first key matches Bob at row 1 and the second moves on to Bus at row 4. Case is ignored,
  // and Bus wins over "bundle" because it comes first.
  EXPECT_EQ(matches, 2);
  EXPECT_EQ(keys, "bU");
  // No match: one beep, the search text stays.
  app->TypeText("x");
  EXPECT_EQ(backend.BeepCount(), 1);
  EXPECT_EQ(list->SearchText(), "bU");
  EXPECT_EQ(list->ItemIndex(), 4);
  // 1500 ms later a new search starts.
  app->AdvanceClock(1500);
  // The text is already empty before another key arrives, so the passing of time clears it and not
  // the next key press.
  EXPECT_EQ(list->SearchText(), "");
  app->TypeText("a");
  EXPECT_EQ(list->ItemIndex(), 0);
  // Escape leaves no item focused; navigation keys clear the search.
  gui::PressKey(gui::VK_ESCAPE);
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST(TabbedListBox, AutomaticStopsColumnsAndErrors) {
  gui::THeadlessBackend backend;
  gui::TApplication app(&backend);
  auto* form = app.CreateForm<gui::TForm>();
  auto* box = new TVnCustomTabbedListBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 200, 100);
  box->Items()->Add("Bartholomew\tx");
  box->Items()->Add("Al\tyy");
  box->Items()->Add("no tabs");
  // The sums below divide by 6, so the test stops here if the font gives another dialog unit.
  ASSERT_EQ(box->DialogUnitWidth(), 6);
  box->SetTabStopsMode(tsmAutomatic);
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(box->Font());
  // A row without tabs counts as a first column as a whole, so "no tabs" competes for the widest
  // text. "Al" is plainly shorter and left out.
  const int widest = std::max(probe.Canvas()->TextWidth("Bartholomew"), probe.Canvas()->TextWidth("no tabs"));
  ASSERT_EQ(box->TabStops()->Count(), 1);
  EXPECT_EQ(box->TabStops()->Items(0), widest / 6 + 4);
  // Stops are kept in average characters and handed out in dialog units, four to a character. A
  // widest text of 66 pixels would give 66 / 6 + 4 = 15, and so 60.
  EXPECT_EQ(box->GetTabStops(), (std::vector<int>{(widest / 6 + 4) * 4}));
  // The higher row goes first so that the index of the other one does not shift.
  box->Items()->Delete(1);
  box->Items()->Delete(0);
  EXPECT_EQ(box->TabStops()->Count(), 0);  // rows without tabs give no stops

  box->Items()->Add("a\tb\tc");
  // The column comes before the row in these calls. The new text is row 1, below "no tabs".
  EXPECT_EQ(box->GetColumnText(2, 1), "c");
  box->SetColumnText(1, 1, "B");
  EXPECT_EQ(box->Items()->Get(1), "a\tB\tc");
  // Row 0 has no tab and so only column 0, which makes column 1 an error there. With two rows, row
  // 2 is the first one past the end.
  struct Bad {
    int column, row;
    const char* message;
  } bad[] = {{1, 0, "Column parameter out of range"}, {-1, 1, "Column parameter out of range"},
             {0, 2, "Row parameter out of range"},    {0, -1, "Row parameter out of range"}};
  for (const Bad& b : bad) {
    try {
      box->GetColumnText(b.column, b.row);
      ADD_FAILURE() << b.message;
    } catch (const rtl::EListError& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  // The stop list's own range: 1..10 refuses 11.
  TVnIntegerList ranged;
  ranged.SetMax(10);
  ranged.SetMin(1);
  try {
    ranged.Add(11);
    ADD_FAILURE();
  } catch (const EOutOfRange& e) {
    EXPECT_EQ(e.Message(), "Value must be within 1..10");
  }
  rtl::TPersistent not_a_header;
  EXPECT_THROW(box->UpdateFromHeader(&not_a_header), EHeaderError);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST_F(CheckListTest, HostileSizesStayWorkable) {
  // 100,000 items: filling, checking, counting, scrolling to the end and painting.
  list->Items()->Clear();
  // The bracket spares the list an update for each of the 100,000 additions.
  list->Items()->BeginUpdate();
  for (int i = 0; i < 100000; ++i) list->Items()->Add("Contact " + std::to_string(i));
  list->Items()->EndUpdate();
  list->CheckAll();
  EXPECT_EQ(list->CheckedCount(), 100000);
  list->SetItemIndex(99999);
  // The list is 150 pixels high, so bringing the last item into view must leave the top row close
  // to the end.
  EXPECT_GT(list->TopIndex(), 99000);
  gui::RenderWindow(form);
  // A text of 100,000 characters in the list and in a framed memo.
  const std::string long_text(100000, 'w');
  list->Items()->Put(99999, long_text);
  EXPECT_EQ(list->Items()->Get(99999).size(), 100000u);
  EXPECT_TRUE(list->ItemChecked(99999));
  auto* memo = new TVnMemo(form);
  memo->SetParent(form);
  memo->SetBounds(10, 170, 200, 60);
  memo->SetText(long_text);
  memo->SelectAll();
  EXPECT_EQ(memo->SelLength(), 100000);
  // More than 1000 lines for 100,000 characters means fewer than 100 characters to a line on
  // average, so a single unbroken word is wrapped too.
  EXPECT_GT(memo->Lines()->Count(), 1000);  // wrapped
  gui::RenderWindow(form);
}

}  // namespace
}  // namespace ui
