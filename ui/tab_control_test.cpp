// The tab control on its own: the region cache, caption measuring, rows,
// scrolling a row that does not fit, hit testing, keyboard selection, hot
// tracking on the test clock and scrolling while a tab is dragged.
#include "ui/tab_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"
#include "platform/gui/region.h"
#include "platform/gui/window_manager.h"
#include "ui/color_math.h"
#include "ui/tab_buttons.h"
#include "ui/tab_scroller.h"

namespace ui {
namespace {

// Checks the region cache by itself, then drives a real tab control on a form over a headless
// backend. The fixture builds the application, form and control afresh for each test that uses it.
// Those tests fill the tab list, send mouse and key input through the window layer, and compare
// indices, rectangles and rendered pixels. Captions and visibility edited directly in the list are
// followed by TabsChanged, and by a layout or a render before positions are read. Timers run on
// AdvanceClock, so a check can sit one millisecond before a tick and another right on it.
TEST(TabRegionCache, KeepsTheMostRecentlyUsedRegionsUpToItsCapacity) {
  TVnTabRegionCache cache;
  auto rect = [](int i) { return gui::Rect(i, 0, i + 10, 10); };
  auto add = [&](int i) {
    // Lookup also counts as a use, so adding a region that is already cached only moves it to the
    // front and makes no second entry.
    if (cache.Lookup(rect(i)) == nullptr) cache.Add(rect(i), gui::CreateRectRgn(i, 0, i + 10, 10));
  };
  // The cache starts with room for one region: 1 pushes out 0, then 0 pushes out 1, so one entry
  // is left and it is region 0.
  for (int i : {0, 1, 0}) add(i);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_NE(cache.Lookup(rect(0)), nullptr);
  // A capacity of -1 lifts the limit, so regions 1 to 4 join region 0 and nothing is dropped: five
  // entries.
  cache.SetCapacity(-1);
  for (int i = 1; i <= 4; ++i) add(i);
  EXPECT_EQ(cache.Count(), 5);
  add(2);  // already there: it moves to the front
  // From latest to oldest use the order is now 2, 4, 3, 1, 0, so cutting the capacity to 3 drops 1
  // and 0.
  cache.SetCapacity(3);
  EXPECT_EQ(cache.Count(), 3);
  for (int i : {2, 4, 3}) EXPECT_NE(cache.Lookup(rect(i)), nullptr) << i;
  // Zero and numbers below -1 must throw and leave the capacity untouched, which is why it is
  // still 3 after the loop. FAIL is reached only if nothing was thrown.
  for (int bad : {0, -2}) {
    try {
      cache.SetCapacity(bad);
      FAIL() << bad;
    } catch (const EVnTabControlError& e) {
      EXPECT_STREQ(e.what(), "Capacity must be -1 (to cache all regions) or > 0");
    }
  }
  EXPECT_EQ(cache.Capacity(), 3);
}

// A 500 by 300 form with a 400 by 150 tab control at (20, 20). Form coordinates in the tests are
// therefore 20 larger than those of the control, and the form has free space on all sides for
// moving the pointer off the control.
class TabControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window manager is one shared instance, so key state from an earlier test has to be
    // cleared here.
    gui::TWindowManager::Instance().ResetKeys();
    app = std::make_unique<gui::TApplication>(&backend);
    form = app->CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 500, 300);
    tabs = new TVnCustomTabControl(form);
    tabs->SetParent(form);
    tabs->SetBounds(20, 20, 400, 150);
    form->Show();
  }
  // The application holds a pointer to the backend and has to go while the backend still exists.
  // The raw form and tabs pointers must not be used afterwards.
  void TearDown() override { app.reset(); }
  // Captions are the prefix plus the index, so a caption tells which tab it belongs to. The list
  // is filled behind the control's back; TabsChanged reports that, and UpdateLayout makes the
  // rectangles current before the test reads them.
  void AddTabs(int n, const std::string& prefix = "Tab ") {
    for (int i = 0; i < n; ++i) {
      auto tab = std::make_unique<TVnTabData>();
      tab->Caption = prefix + std::to_string(i);
      tabs->Tabs().push_back(std::move(tab));
    }
    tabs->TabsChanged();
    tabs->UpdateLayout();
  }
  // Works for tabs that are scrolled out of view too: the rectangle is still given, but TabAtPos
  // finds nothing at its centre.
  gui::TPoint Centre(int tab) {
    const gui::TRect r = tabs->TabClientRect(tab);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }

  gui::THeadlessBackend backend;
  std::unique_ptr<gui::TApplication> app;
  gui::TForm* form = nullptr;
  TVnCustomTabControl* tabs = nullptr;
};

TEST_F(TabControlTest, TheFrontCardCastsASoftShadowOnTheParent) {
  form->SetColor(gui::clAqua);
  gui::TBitmap img = gui::RenderWindow(form);
  // Takes coordinates of the control and adds its offset of 20 in the form's image.
  auto at = [&](int x, int y) { return img.Pixels().Get(20 + x, 20 + y); };
  const gui::COLORREF aqua = gui::RGB(0, 255, 255);
  const gui::COLORREF inner = gui::ColorToRGB(MixColors(gui::clBlack, aqua, 30));
  const gui::COLORREF outer = gui::ColorToRGB(MixColors(gui::clBlack, aqua, 15));
  // The shadow is two pixels wide. In a control 400 wide and 150 high it fills columns 398 and 399
  // and rows 148 and 149, with 30 parts black inside and 15 outside.
  EXPECT_EQ(at(398, 75), inner);
  EXPECT_EQ(at(399, 75), outer);
  EXPECT_EQ(at(200, 148), inner);
  EXPECT_EQ(at(200, 149), outer);
  EXPECT_EQ(at(397, 75), gui::RGB(128, 128, 128));  // the frame runs 2 pixels in
  // Without the shadow the frame moves out to the last column, 399, where the outer shadow was.
  tabs->SetShowShadow(false);
  img = gui::RenderWindow(form);
  EXPECT_EQ(at(399, 75), gui::RGB(128, 128, 128));
}

TEST_F(TabControlTest, CaptionsMeasureWithoutTheirAcceleratorMark) {
  const gui::TSize plain = tabs->TextExtent("Home", true);
  // A lone ampersand marks no letter and is measured as a visible character, which gives the width
  // to add in the cases below.
  const gui::TSize amp = tabs->TextExtent("&", true);
  // A single mark takes no room, a doubled one shows one ampersand, and one at the very end is
  // shown because no letter follows it.
  struct Case {
    const char* caption;
    gui::TSize expected;
  } cases[] = {
      {"&Home", plain},
      {"Ho&&me", {plain.cx + amp.cx, plain.cy}},
      {"Home&", {plain.cx + amp.cx, plain.cy}},
      {"", {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(tabs->TextExtent(c.caption, true), c.expected) << c.caption;
  const gui::TSize wide = tabs->TextExtent("Business", true);
  // Two lines take the width of the wider one and the sum of both heights.
  EXPECT_EQ(tabs->TextExtent("Home\r\nBusiness", true), (gui::TSize{wide.cx, plain.cy + wide.cy}));
  EXPECT_EQ(tabs->TextExtent("Home\r\n", true), plain);  // no empty last line
  // With false the text runs vertically, so width and height change places.
  EXPECT_EQ(tabs->TextExtent("Home", false), (gui::TSize{plain.cy, plain.cx}));
}

TEST_F(TabControlTest, SelectionAsksOnChangingAndOutOfRangeClears) {
  AddTabs(3);
  std::vector<std::string> events;
  bool veto = false;
  tabs->OnChanging = [&](rtl::TPersistent*, int i, bool& allow) {
    events.push_back("changing " + std::to_string(i));
    allow = !veto;
  };
  tabs->OnChange = [&](rtl::TPersistent*) { events.push_back("change"); };
  // The first call asks and then reports the change. The second names the tab that is already
  // current and must raise no event at all.
  tabs->SetTabIndex(1);
  tabs->SetTabIndex(1);
  veto = true;
  tabs->SetTabIndex(2);
  EXPECT_EQ(tabs->TabIndex(), 1);
  // Index 3 is past the last of three tabs and clears the selection. The veto is still on, yet it
  // does not stop this, and neither event is raised.
  tabs->SetTabIndex(3);
  EXPECT_EQ(tabs->TabIndex(), -1);
  EXPECT_EQ(events, (std::vector<std::string>{"changing 1", "change", "changing 2"}));
  // A disabled current tab gives way, at the next layout, to the next enabled one.
  veto = false;
  tabs->SetTabIndex(1);
  tabs->Tabs()[1]->Enabled = false;
  tabs->TabsChanged();
  tabs->UpdateLayout();
  EXPECT_EQ(tabs->TabIndex(), 2);
  // Tabs 1 and 2 are now both disabled, so the search for the next enabled tab runs past the end
  // and comes round to 0.
  tabs->Tabs()[2]->Enabled = false;
  tabs->TabsChanged();
  tabs->UpdateLayout();
  EXPECT_EQ(tabs->TabIndex(), 0);
}

TEST_F(TabControlTest, ArrowsWrapSkipDisabledTabsAndVisitEachTabOnce) {
  AddTabs(4);
  // Keys go to the focused control, so without this PressKey would not reach the tabs.
  tabs->SetFocus();
  tabs->SetTabIndex(0);
  tabs->Tabs()[1]->Enabled = false;
  // The cases build on each other, starting from tab 0 with tab 1 disabled: right goes 2, 3 and
  // round to 0, left goes back round to 3, and Down acts as Right.
  struct Case {
    unsigned key;
    int expected;
  } cases[] = {{gui::VK_RIGHT, 2}, {gui::VK_RIGHT, 3}, {gui::VK_RIGHT, 0}, {gui::VK_LEFT, 3},
               {gui::VK_HOME, 0},  {gui::VK_END, 3},   {gui::VK_DOWN, 0}};
  for (const Case& c : cases) {
    gui::PressKey(c.key);
    EXPECT_EQ(tabs->TabIndex(), c.expected) << c.key;
  }
  // Nothing may be selected and nothing is selected: the key returns.
  for (auto& tab : tabs->Tabs()) tab->Enabled = false;
  // With no current tab the key loop never meets its starting point again, so only its limit of
  // one step per tab ends it.
  tabs->SetTabIndex(-1);
  gui::PressKey(gui::VK_RIGHT);
  gui::PressKey(gui::VK_LEFT);
  EXPECT_EQ(tabs->TabIndex(), -1);
}

TEST_F(TabControlTest, LeftTabsRunUpwards) {
  tabs->SetTabOrientation(toLeft);
  AddTabs(3);
  tabs->SetFocus();
  tabs->SetTabIndex(0);
  EXPECT_GT(Centre(0).Y, Centre(1).Y);  // tab 0 at the bottom
  // Tab 1 lies above tab 0, so Up moves to the next index, and Home picks the topmost tab, which
  // is the last one, 2.
  gui::PressKey(gui::VK_UP);
  EXPECT_EQ(tabs->TabIndex(), 1);
  gui::PressKey(gui::VK_HOME);
  EXPECT_EQ(tabs->TabIndex(), 2);
}

TEST_F(TabControlTest, TheSelectedTabWinsWhereTabsOverlapAndHiddenTabsCannotBeHit) {
  tabs->SetTabStyle(tsDoubleSlant);
  AddTabs(3);
  tabs->SetTabIndex(1);
  tabs->UpdateLayout();
  const gui::TRect r0 = tabs->TabClientRect(0), r1 = tabs->TabClientRect(1);
  ASSERT_GT(r0.Right, r1.Left);  // they overlap
  // Slanted tabs overlap most near their foot, so the row is probed two pixels above the bottom
  // edge. The three pixels left out at either end keep the probe off the slanted outlines.
  const int y = r0.Bottom - 2;
  for (int x = r1.Left + 3; x < r0.Right - 3; ++x) EXPECT_EQ(tabs->TabAtPos(x, y), 1) << x;
  EXPECT_EQ(tabs->TabAtPos(Centre(0).X, Centre(0).Y), 0);
  EXPECT_EQ(tabs->TabAtPos(Centre(1).X, 140), -1);  // on the card
}

TEST_F(TabControlTest, AnOverlongRowScrollsToTheSelectedTab) {
  // Thirty tabs cannot fit in 400 pixels, so the row has to scroll and the first tab shown becomes
  // part of the state.
  AddTabs(30, "Contacts ");
  ASSERT_TRUE(tabs->ScrollerNeeded());
  EXPECT_EQ(tabs->FirstTab(), 0);
  tabs->SetTabIndex(29);
  EXPECT_TRUE(tabs->FullyShown(29));
  EXPECT_FALSE(tabs->FullyShown(0));
  // Tab 0 is scrolled away and must not be hit, although its rectangle can still be asked for.
  EXPECT_EQ(tabs->TabAtPos(Centre(0).X, Centre(0).Y), -1);
  const int first = tabs->FirstTab();
  // Going back to a tab before the first one shown makes that tab the first; ScrollTabs(false)
  // then moves the row one tab further back.
  tabs->SetTabIndex(2);
  EXPECT_EQ(tabs->FirstTab(), 2);
  tabs->ScrollTabs(false);
  EXPECT_EQ(tabs->FirstTab(), 1);
  EXPECT_GT(first, 2);
  // The scroller sits at the end of the row; its left half scrolls back.
  gui::RenderWindow(form);
  TVnTabScroller* scroller = tabs->Scroller();
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->Left() + scroller->Width(), tabs->TabAreaRect().Right - 1);
  // The first click goes from tab 1 to tab 0. The second finds the row at its start and changes
  // nothing.
  gui::ClickAt(scroller, 2, 2);
  EXPECT_EQ(tabs->FirstTab(), 0);
  gui::ClickAt(scroller, 2, 2);
  EXPECT_EQ(tabs->FirstTab(), 0);
  // Holding the right half repeats after 400 ms, then every 100 ms.
  gui::MouseDownAt(scroller, scroller->Width() - 3, 2);
  app->AdvanceClock(399);
  EXPECT_EQ(tabs->FirstTab(), 0);
  app->AdvanceClock(1);
  EXPECT_EQ(tabs->FirstTab(), 1);
  app->AdvanceClock(100);
  EXPECT_EQ(tabs->FirstTab(), 2);
  // The release counts as a click of its own and scrolls once more: two steps from the timer and
  // one from the button give 3.
  gui::MouseUpAt(scroller, scroller->Width() - 3, 2);
  EXPECT_EQ(tabs->FirstTab(), 3);
}

TEST_F(TabControlTest, CloseAndMenuButtonsStandAtTheEndOfTheRow) {
  // With the shadow on, the buttons would stand further in from the right edge, and the comparison
  // with ClientWidth would not hold.
  tabs->SetShowShadow(false);
  tabs->SetShowCloseButton(true);
  tabs->SetShowMenuButton(true);
  AddTabs(30, "Contacts ");
  tabs->Tabs()[3]->Visible = false;
  tabs->Tabs()[4]->Enabled = false;
  tabs->TabsChanged();
  gui::RenderWindow(form);
  TVnTabCloseButton* close = tabs->CloseButton();
  TVnTabMenuButton* menu = tabs->MenuButton();
  TVnTabScroller* scroller = tabs->Scroller();
  ASSERT_TRUE(close && menu && scroller);
  const int card = tabs->CardRect(0).Top;
  // From the end of the row inwards come close, menu and scroller, each two pixels from the one
  // before.
  EXPECT_EQ(close->Left() + close->Width(), tabs->ClientWidth());
  EXPECT_EQ(menu->Left() + menu->Width(), close->Left() - 2);
  EXPECT_EQ(scroller->Left() + scroller->Width(), menu->Left() - 2);
  for (gui::TControl* c : std::initializer_list<gui::TControl*>{close, menu, scroller})
    EXPECT_EQ(c->Top() + c->Height(), card - 2) << c->ClassName();
  // Closing asks OnClose; without a current tab it is not asked.
  int asked = 0;
  // This click comes before a handler is set and with no current tab; it must simply do nothing
  // harmful. Of the later clicks only the one with tab 1 current may ask, hence a count of 1.
  gui::ClickAt(close, 3, 3);
  tabs->OnClose = [&](rtl::TPersistent*, bool& allow) {
    ++asked;
    allow = true;
  };
  tabs->SetTabIndex(1);
  gui::ClickAt(close, 3, 3);
  tabs->SetTabIndex(-1);
  gui::ClickAt(close, 3, 3);
  EXPECT_EQ(asked, 1);
  // The menu lists the visible tabs, the current one checked, and selects
  // through the TabIndex rules.
  tabs->SetTabIndex(2);
  std::vector<int> refused;
  tabs->OnChanging = [&](rtl::TPersistent*, int i, bool& allow) {
    if (i == 5) refused.push_back(i), allow = false;
  };
  // The script is handed over before the click because its checks have to run while the menu is
  // open.
  backend.Script([&] {
    gui::TPopupMenu* m = menu->Menu();
    // Thirty tabs less the hidden tab 3 make 29 items. Items after the gap are shifted by one:
    // item 3 is tab 4, which is disabled, and item 4 is tab 5, whose selection OnChanging refuses.
    // The count also shows that the approved close left tab 1 in the list.
    EXPECT_EQ(m->Items()->Count(), 29);
    EXPECT_TRUE(m->Items()->Items(2)->Checked());
    EXPECT_FALSE(m->Items()->Items(3)->Enabled());
    EXPECT_EQ(m->Items()->Items(3)->Caption(), "Contacts 4");
    m->Items()->Items(4)->Click();
    gui::PressKey(gui::VK_ESCAPE);
  });
  gui::ClickAt(menu, 3, 3);
  EXPECT_EQ(refused, std::vector<int>{5});
  EXPECT_EQ(tabs->TabIndex(), 2);
}

TEST_F(TabControlTest, MultiLineRowsTurnSoThatTheSelectedRowTouchesTheCard) {
  tabs->SetMultiLine(true);
  AddTabs(12, "Contacts ");
  // Three rows or more are needed to tell a turn of all rows from a plain swap of two.
  ASSERT_GE(tabs->RowCount(), 3);
  EXPECT_EQ(tabs->Tab(0).Row, 0);
  const int last = tabs->TabCount() - 1;
  const int far_row = tabs->Tab(last).Row;
  EXPECT_EQ(far_row, tabs->RowCount() - 1);
  const int m = tabs->RowCount() - 1;
  tabs->SetTabIndex(last);
  EXPECT_EQ(tabs->Tab(last).Row, 0);
  // All rows turn together by m - far_row + 1. With three rows, m and far_row are both 2, so the
  // shift is 1: row 2 becomes 0, row 0 becomes 1 and row 1 becomes 2.
  EXPECT_EQ(tabs->Tab(0).Row, (0 + (m - far_row + 1)) % (m + 1));
  // Each row further out is indented and stands one row step higher.
  for (int i = 0; i <= last; ++i) {
    const TVnTabData& t = tabs->Tab(i);
    EXPECT_EQ(t.Rect.Top, tabs->TabAreaDepth() - tabs->FixedDimension() -
                              t.Row * (tabs->FixedDimension() - tabs->RowOverlap()))
        << i;
  }
}

TEST_F(TabControlTest, HotTrackingEndsOnTheTickAfterThePointerLeaves) {
  AddTabs(3);
  gui::RenderWindow(form);
  const gui::TPoint p = Centre(1);
  gui::MouseMoveTo(tabs, p.X, p.Y);
  EXPECT_EQ(tabs->HotTab(), 1);
  EXPECT_TRUE(tabs->HotTrackTimerRunning());
  // The pointer jumps to the form, so the control gets no further move of its own and has to
  // notice the departure on its 60 ms timer.
  gui::MouseMoveTo(form, 490, 290);
  app->AdvanceClock(59);
  EXPECT_EQ(tabs->HotTab(), 1);
  app->AdvanceClock(1);
  EXPECT_EQ(tabs->HotTab(), -1);
  EXPECT_FALSE(tabs->HotTrackTimerRunning());
}

TEST_F(TabControlTest, TabHintsReplaceTheControlsHintOverTabs) {
  AddTabs(2);
  tabs->Tabs()[1]->Hint = "the second";
  tabs->SetTabHints(true);
  tabs->SetHint("own");
  // The control's own text is set before Loaded, so that it is the one that returns once the
  // pointer is over the card.
  tabs->Loaded();
  gui::RenderWindow(form);
  gui::MouseMoveTo(tabs, Centre(1).X, Centre(1).Y);
  EXPECT_EQ(tabs->Hint(), "the second");
  gui::MouseMoveTo(tabs, 390, 3);  // the empty end of the strip
  EXPECT_EQ(tabs->Hint(), "");
  gui::MouseMoveTo(tabs, 200, 120);  // the card
  EXPECT_EQ(tabs->Hint(), "own");
}

TEST_F(TabControlTest, DraggingBeyondTheRowScrollsUntilTheDragEnds) {
  AddTabs(30, "Contacts ");
  tabs->SetAllowTabDragging(true);
  tabs->SetTabIndex(10);
  gui::RenderWindow(form);
  // The test scrolls back two tabs, so the row must start beyond tab 2 for both steps to be
  // possible.
  const int first = tabs->FirstTab();
  ASSERT_GT(first, 2);
  const gui::TPoint p = Centre(10);
  gui::MouseDownAt(tabs, p.X, p.Y);
  gui::MouseMoveTo(tabs, p.X, 90);
  gui::MouseMoveTo(tabs, p.X, 100);  // over the card: the drag starts, no tab under it
  ASSERT_TRUE(gui::Dragging(tabs));
  EXPECT_TRUE(tabs->DragScrollRunning());
  // In the control's coordinates this is x = 5 - 20 = -15, before its left edge, which scrolls the
  // row back. The first step comes after 400 ms, the following ones every 300 ms.
  gui::MouseMoveTo(form, 5, 100);  // left of the tab control
  app->AdvanceClock(399);
  EXPECT_EQ(tabs->FirstTab(), first);
  app->AdvanceClock(1);
  EXPECT_EQ(tabs->FirstTab(), first - 1);
  app->AdvanceClock(300);
  EXPECT_EQ(tabs->FirstTab(), first - 2);
  gui::MouseUpAt(form, 5, 100);  // dropped elsewhere
  EXPECT_FALSE(gui::Dragging());
  // The drop happened outside the control, so the timer runs until its next tick, sees that the
  // drag is over and stops without scrolling.
  app->AdvanceClock(300);
  EXPECT_FALSE(tabs->DragScrollRunning());
  EXPECT_EQ(tabs->FirstTab(), first - 2);
}

TEST_F(TabControlTest, DropMarkersPointAtTheSideTheTabWouldGo) {
  AddTabs(4);
  tabs->SetTabIndex(2);
  tabs->UpdateLayout();
  const gui::TRect m0 = tabs->DropMarkerRect(0), m3 = tabs->DropMarkerRect(3);
  const gui::TRect r0 = tabs->TabClientRect(0), r3 = tabs->TabClientRect(3);
  // Tab 0 lies before the current tab 2, so its marker straddles its left edge, 8 pixels outside
  // and 7 inside. Tab 3 lies after it and is marked at its right edge, moved in by half the tab
  // depth because that side slants.
  EXPECT_EQ(m0.Left, r0.Left - 8 + 0);
  EXPECT_EQ(m0.Right - m0.Left, 15);
  EXPECT_EQ(m3.Right, r3.Right + 8 - tabs->FixedDimension() / 2);
  EXPECT_EQ(m0.Top, r0.Top - 2);
  EXPECT_EQ(m0.Bottom - m0.Top, 8);
}

TEST_F(TabControlTest, FiveHundredTabsLayOutInOneRowOrMany) {
  AddTabs(500);
  EXPECT_TRUE(tabs->ScrollerNeeded());
  tabs->SetTabIndex(499);
  EXPECT_TRUE(tabs->FullyShown(499));
  // The centre of the last tab must lead back to the same index, which shows that drawing
  // positions and hit testing agree after a long scroll.
  EXPECT_EQ(tabs->TabAtPos(Centre(499).X, Centre(499).Y), 499);
  tabs->SetMultiLine(true);
  tabs->UpdateLayout();
  EXPECT_GT(tabs->RowCount(), 10);
  EXPECT_EQ(tabs->Tab(499).Row, 0);
}

TEST_F(TabControlTest, ADraggedTabShowsTheDropMarkerOnTheScreenAndErasesIt) {
  AddTabs(4);
  tabs->SetAllowTabDragging(true);
  tabs->SetTabIndex(2);
  gui::RenderWindow(form);
  gui::TPixelBuffer* surface = gui::TWindowManager::Instance().Surface(form);
  ASSERT_NE(surface, nullptr);
  // A copy, not a reference: the surface itself changes as the marker is drawn and erased.
  const gui::TPixelBuffer before = *surface;
  const gui::TPoint from = Centre(2), over = Centre(0);
  gui::MouseDownAt(tabs, from.X, from.Y);
  // This short move starts the drag; the next one then arrives over tab 0 as part of it.
  gui::MouseMoveTo(tabs, from.X + 10, from.Y);
  gui::MouseMoveTo(tabs, over.X, over.Y);
  ASSERT_TRUE(gui::Dragging(tabs));
  ASSERT_TRUE(tabs->DropMarkerShown());
  const gui::TRect marker = tabs->DropMarkerRectShown();
  EXPECT_EQ(marker, tabs->DropMarkerRect(0));
  // Within the marker the shadow-coloured part inverts the screen and the
  // two black triangles leave it alone: an arrow between tab 0 and the left.
  const gui::TPoint at = form->ScreenToClient(tabs->ClientToScreen({marker.Left, marker.Top}));
  const gui::TPoint origin = gui::TWindowManager::Instance().ClientOriginOnSurface(form);
  auto pixel = [&](const gui::TPixelBuffer& px, int x, int y) { return px.Get(at.X + origin.X + x, at.Y + origin.Y + y); };
  const gui::COLORREF shadow = gui::ColorToRGB(gui::clBtnShadow);
  EXPECT_EQ(pixel(*surface, 7, 1), pixel(before, 7, 1) ^ shadow);   // between the triangles
  EXPECT_EQ(pixel(*surface, 1, 6), pixel(before, 1, 6));            // the left triangle
  EXPECT_EQ(pixel(*surface, 14, 6), pixel(before, 14, 6));          // the right triangle
  // Back over the dragged tab itself: no marker, the screen as it was.
  gui::MouseMoveTo(tabs, from.X, from.Y);
  EXPECT_FALSE(tabs->DropMarkerShown());
  // The whole marker area is compared, since one exclusive or too many or too few would leave its
  // pattern on the screen.
  for (int y = 0; y < marker.Bottom - marker.Top; ++y)
    for (int x = 0; x < marker.Right - marker.Left; ++x) ASSERT_EQ(pixel(*surface, x, y), pixel(before, x, y)) << x << "," << y;
  gui::MouseMoveTo(tabs, over.X, over.Y);
  EXPECT_TRUE(tabs->DropMarkerShown());
  gui::MouseUpAt(tabs, over.X, over.Y);  // the drop erases it
  EXPECT_FALSE(tabs->DropMarkerShown());
  for (int y = 0; y < marker.Bottom - marker.Top; ++y)
    for (int x = 0; x < marker.Right - marker.Left; ++x) ASSERT_EQ(pixel(*surface, x, y), pixel(before, x, y)) << x << "," << y;
}

TEST_F(TabControlTest, PaintsThroughAnOffscreenBitmapOfItsSize) {
  AddTabs(3);
  tabs->SetTabIndex(1);
  gui::TBitmap shown = gui::RenderWindow(form);
  const gui::TBitmap& offscreen = tabs->OffscreenBitmap();
  ASSERT_EQ(offscreen.Width(), tabs->Width());
  ASSERT_EQ(offscreen.Height(), tabs->Height());
  // What reaches the control is the bitmap's client rectangle.
  const gui::TPoint at = form->ScreenToClient(tabs->ClientToScreen({0, 0}));
  // Every third pixel in both directions is compared, which keeps the loop short.
  for (int y = 0; y < tabs->ClientHeight(); y += 3)
    for (int x = 0; x < tabs->ClientWidth(); x += 3)
      ASSERT_EQ(shown.Pixels().Get(at.X + x, at.Y + y), offscreen.Pixels().Get(x, y)) << x << "," << y;
  // A new size gives a new bitmap at the next paint.
  tabs->SetBounds(tabs->Left(), tabs->Top(), 250, 90);
  gui::RenderWindow(form);
  EXPECT_EQ(tabs->OffscreenBitmap().Width(), 250);
  EXPECT_EQ(tabs->OffscreenBitmap().Height(), 90);
}

TEST_F(TabControlTest, ACaptionOfAHundredThousandCharactersStaysWorkable) {
  AddTabs(3);
  tabs->Tabs()[1]->Caption = std::string(100000, 'W');
  tabs->TabsChanged();
  tabs->SetTabIndex(0);
  gui::RenderWindow(form);
  EXPECT_TRUE(tabs->ScrollerNeeded());  // one tab wider than the strip
  EXPECT_EQ(tabs->TabAtPos(Centre(0).X, Centre(0).Y), 0);
  tabs->SetFocus();
  // The long tab can be reached and left like the others, and the third step wraps to tab 0.
  // Painting after each step makes the control draw with the huge caption in every scroll
  // position.
  for (int expected : {1, 2, 0}) {
    gui::PressKey(gui::VK_RIGHT);
    EXPECT_EQ(tabs->TabIndex(), expected);
    gui::RenderWindow(form);
  }
}

}  // namespace
}  // namespace ui
