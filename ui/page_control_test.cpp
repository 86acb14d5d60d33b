// The page control as the wizard streams it: loading, the look of its tabs and
// card, switching pages by mouse, program and keyboard, hidden tabs, moving
// and closing pages, and the errors of sheets.
#include "ui/page_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/edit.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"

namespace ui {
namespace {

using Events = std::vector<std::string>;

class PageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::TWindowManager::Instance().ResetKeys();
    app = std::make_unique<gui::TApplication>(&backend);
    form = app->CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 520, 300);
    form->SetColor(gui::clWhite);
    // As the form resource has it: the sheets' colours before their page
    // control, the active page and the tab index stored, Loaded last.
    pages = new TVnPageControl(form);
    pages->BeginLoading();
    pages->SetParent(form);
    pages->SetBounds(8, 72, 473, 193);
    pages->SetTabStyle(tsRoundCorners);
    pages->SetSoftCorners(true);
    pages->SetShowShadow(false);
    pages->SetParentColor(true);
    pages->SetFixedDimension(19);
    for (const char* caption : {"Details", "Business Address", "Postal Address", "Home Address"}) {
      auto* sheet = new TVnTabSheet(form);
      sheet->BeginLoading();
      sheet->SetText(caption);
      sheet->SetColor(gui::clWhite);
      sheet->SetPageControl(pages);
      sheets.push_back(sheet);
    }
    pages->SetActivePage(sheets[0]);
    pages->SetActivePageDefault(sheets[0]);
    pages->SetTabIndex(0);
    for (TVnTabSheet* sheet : sheets) sheet->Loaded();
    pages->Loaded();
    form->Show();
    app->ProcessMessages();
    Watch();
  }
  void TearDown() override { app.reset(); }
  void Watch() {
    pages->OnChanging = [this](rtl::TPersistent*, int i, bool& allow) {
      events.push_back("changing " + std::to_string(i));
      allow = !veto;
    };
    pages->OnChange = [this](rtl::TPersistent*) { events.push_back("change"); };
    pages->OnPageChange = [this](rtl::TPersistent*) { events.push_back("page change"); };
    pages->OnTabClick = [this](rtl::TPersistent*) { events.push_back("tab click"); };
    for (TVnTabSheet* sheet : sheets) {
      sheet->OnShow = [this, sheet](rtl::TPersistent*) { events.push_back("show " + sheet->Text()); };
      sheet->OnHide = [this, sheet](rtl::TPersistent*) { events.push_back("hide " + sheet->Text()); };
    }
  }
  gui::TPoint TabCentre(int tab) {
    const gui::TRect r = pages->TabClientRect(tab);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void ClickTab(int tab) {
    const gui::TPoint p = TabCentre(tab);
    gui::ClickAt(pages, p.X, p.Y);
  }
  std::vector<bool> Shown() {
    std::vector<bool> shown;
    for (TVnTabSheet* sheet : sheets) shown.push_back(sheet->Visible());
    return shown;
  }

  gui::THeadlessBackend backend;
  std::unique_ptr<gui::TApplication> app;
  gui::TForm* form = nullptr;
  TVnPageControl* pages = nullptr;
  std::vector<TVnTabSheet*> sheets;
  Events events;
  bool veto = false;
};

TEST_F(PageControlTest, LoadingShowsTheFirstPageWithoutEvents) {
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_EQ(pages->TabIndex(), 0);
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(pages->UseColoredTabs());
  EXPECT_EQ(pages->BackgroundColor(), gui::clWhite);
}

TEST_F(PageControlTest, TheCardStartsBelowTheRowAndTheSelectedTabStandsOut) {
  const int f = pages->FixedDimension();
  EXPECT_EQ(pages->CardRect(0).Top, f + 3);
  EXPECT_EQ(pages->DisplayRect().Top, f + 4);
  EXPECT_EQ(sheets[0]->Top(), f + 4);
  // The selected tab is 2 pixels larger on its left, right and outer sides.
  const gui::TRect selected = pages->TabClientRect(0), plain = gui::TRect{
      pages->Tab(0).Rect.Left - pages->ScrollOffset(), pages->Tab(0).Rect.Top, pages->Tab(0).Rect.Right - pages->ScrollOffset(),
      pages->Tab(0).Rect.Bottom};
  EXPECT_EQ(selected.Left, plain.Left - 2);
  EXPECT_EQ(selected.Right, plain.Right + 2);
  EXPECT_EQ(selected.Top, plain.Top - 2);
  EXPECT_EQ(plain.Top, 3);
  EXPECT_EQ(selected.Left, 0);  // the first tab starts 2 pixels in, less the 2 it stands out
  gui::TBitmap img = gui::RenderWindow(form);
  auto at = [&](int x, int y) { return img.Pixels().Get(8 + x, 72 + y); };
  // The selected tab is white inside; another tab runs from clWindow at its top
  // to clBtnFace at the card.
  const gui::TPoint c0 = TabCentre(0);
  EXPECT_EQ(at(c0.X, f), gui::RGB(255, 255, 255));
  const gui::TRect r1 = pages->TabClientRect(1);
  const int x1 = (r1.Left + r1.Right) / 2;
  const gui::COLORREF top = at(x1, r1.Top + 1);
  EXPECT_GE(gui::GetRValue(top), 245);
  EXPECT_GE(gui::GetBValue(top), 245);
  EXPECT_EQ(at(x1, r1.Bottom - 1), gui::RGB(212, 208, 200));
  // The card's frame is open under the selected tab and closed under the others.
  const gui::TColor frame = gui::RGB(128, 128, 128);
  EXPECT_EQ(at(c0.X, f + 3), gui::RGB(255, 255, 255));
  EXPECT_EQ(at(x1, f + 3), frame);
  EXPECT_EQ(at(0, f + 20), frame);
}

TEST_F(PageControlTest, ClickingATabShowsItsPageThroughTheEventsInOrder) {
  ClickTab(2);
  EXPECT_EQ(events, (Events{"changing 2", "show Postal Address", "hide Details", "change", "page change",
                            "tab click"}));
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true, false}));
  // A veto stops everything after OnChanging.
  events.clear();
  veto = true;
  ClickTab(3);
  EXPECT_EQ(events, (Events{"changing 3"}));
  EXPECT_EQ(pages->TabIndex(), 2);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true, false}));
}

TEST_F(PageControlTest, ARefusedActivePageIsHiddenAgain) {
  veto = true;
  pages->SetActivePage(sheets[1]);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false, false}));
  veto = false;
  pages->SetActivePage(sheets[1]);
  EXPECT_EQ(pages->ActivePage(), sheets[1]);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false, false}));
}

TEST_F(PageControlTest, HiddenTabsSeparateTabAndPageIndexes) {
  sheets[1]->SetTabVisible(false);
  EXPECT_EQ(pages->TabCount(), 3);
  EXPECT_EQ(sheets[2]->TabIndex(), 1);
  EXPECT_EQ(sheets[2]->PageIndex(), 2);
  EXPECT_EQ(pages->PageForTab(1), sheets[2]);
  EXPECT_EQ(pages->PageForTab(3), nullptr);
  // Hiding the active page's tab keeps the page and clears the selection.
  sheets[0]->SetTabVisible(false);
  EXPECT_EQ(pages->TabIndex(), -1);
  EXPECT_TRUE(sheets[0]->Visible());
  sheets[0]->SetTabVisible(true);
  EXPECT_EQ(pages->TabIndex(), 0);
  // A dropped tab moves the active page to that tab's page, past hidden ones.
  std::vector<std::pair<int, int>> moves;
  pages->OnTabOrderChange = [&](rtl::TPersistent*, int from, int to) { moves.push_back({from, to}); };
  pages->MoveActiveTab(2);  // the tab of "Home Address", page 3
  EXPECT_EQ(sheets[0]->PageIndex(), 3);
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 3}}));
}

TEST_F(PageControlTest, CtrlTabMovesToTheNextPageWithAVisibleTab) {
  auto* edit = new gui::TEdit(form);
  edit->SetParent(sheets[0]);
  edit->SetBounds(10, 10, 100, 21);
  edit->SetFocus();
  sheets[1]->SetTabVisible(false);
  struct Case {
    gui::TShiftState shift;
    TVnTabSheet* shown;
  } cases[] = {{gui::ssCtrl, sheets[2]}, {gui::ssCtrl, sheets[3]}, {gui::ssCtrl, sheets[0]},
               {gui::ssCtrl | gui::ssShift, sheets[3]}};
  for (const Case& c : cases) {
    gui::PressKey(gui::VK_TAB, c.shift);
    EXPECT_EQ(pages->ActivePage(), c.shown) << c.shown->Text();
    pages->SetFocus();
  }
}

TEST_F(PageControlTest, SheetErrorsAndClosing) {
  try {
    sheets[1]->SetPageIndex(7);
    FAIL();
  } catch (const EVnTabControlError& e) {
    EXPECT_STREQ(e.what(), "7 is an invalid PageIndex value. PageIndex must be between 0 and 3");
  }
  try {
    sheets[1]->SetVisible(true);
    FAIL();
  } catch (const EVnTabControlError& e) {
    EXPECT_STREQ(e.what(), "You cannot change the Visible property of a page");
  }
  EXPECT_FALSE(sheets[1]->Visible());
  // Closing needs a handler that allows it; the tab before becomes current.
  pages->SetActivePage(sheets[2]);
  pages->CloseCurrent();
  EXPECT_EQ(pages->PageCount(), 4);
  pages->OnClose = [](rtl::TPersistent*, bool& allow) { allow = true; };
  pages->CloseCurrent();
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->ActivePage(), sheets[1]);
  EXPECT_EQ(pages->TabIndex(), 1);
}

TEST_F(PageControlTest, ASheetColourOtherThanTheControlsTurnsColouredTabsOn) {
  sheets[1]->SetColor(gui::clYellow);
  EXPECT_TRUE(pages->UseColoredTabs());
  pages->SetUseColoredTabs(false);
  for (TVnTabSheet* sheet : sheets) EXPECT_EQ(sheet->Color(), pages->Color()) << sheet->Text();
}

}  // namespace
}  // namespace ui
