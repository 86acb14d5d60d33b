/*
 * Checks the notebook through a log that its change handlers and the pages' show and hide handlers
 * write to, so the tests can compare both which events fired and their order. Each test starts
 * with a form, a notebook filling it and three pages, none of them active. Tests clear the log
 * after their own preparation and turn allow_change off to have switches refused. The later tests
 * cover the button strip, painting and which components the notebook agrees to own.
 */
#include "ui/notebook.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/button.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"

namespace ui {
namespace {

class NotebookTest : public ::testing::Test {
 protected:
  // The form owns both the notebook and the pages; SetNotebook is what puts a page into the list.
  // The handlers record from the first switch a test makes.
  void SetUp() override {
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 320, 260);
    nb = new TPnNotebook(form);
    nb->SetParent(form);
    nb->SetAlign(gui::alClient);
    for (const char* name : {"tabA", "tabB", "tabC"}) {
      auto* page = new TPnTabSheet(form);
      page->SetName(name);
      page->SetNotebook(nb);
      Watch(page);
    }
    nb->OnChanging = [this](gui::TObject*, int index, bool& allow) {
      log.push_back("changing " + std::to_string(index));
      // Read at each switch, so a test can start or stop refusing at any point.
      allow = allow_change;
    };
    nb->OnChange = [this](gui::TObject*) { log.push_back("change"); };
  }
  void Watch(TPnTabSheet* page) {
    page->OnShow = [this, page](gui::TObject*) { log.push_back("show " + page->Name()); };
    page->OnHide = [this, page](gui::TObject*) { log.push_back("hide " + page->Name()); };
  }
  TPnTabSheet* Page(int i) { return nb->Pages(i); }

  // Declared before app because members are destroyed in reverse order: the log still exists if
  // freeing the form fires a handler.
  std::vector<std::string> log;
  bool allow_change = true;
  gui::TApplication app;
  gui::TForm* form = nullptr;
  TPnNotebook* nb = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(NotebookTest, SwitchFiresEventsInOrder) {
  EXPECT_EQ(nb->ActivePage(), nullptr);
  nb->SetActivePage(Page(0));
  // No hide entry, since no page was active before.
  EXPECT_EQ(log, (Log{"changing 0", "show tabA", "change"}));
  log.clear();
  nb->SetActivePageIndex(2);
  EXPECT_EQ(log, (Log{"changing 2", "hide tabA", "show tabC", "change"}));
  EXPECT_EQ(nb->ActivePage(), Page(2));
  EXPECT_EQ(nb->ActivePageIndex(), 2);
  EXPECT_FALSE(Page(0)->Visible());
  EXPECT_TRUE(Page(2)->Visible());
}

// Each case must return before OnChanging, so even the question to the handler would show up in
// the log. Index 3 is the first one past the three pages.
TEST_F(NotebookTest, SwitchesThatDoNothing) {
  nb->SetActivePage(Page(1));
  TPnNotebook other(nullptr);
  TPnTabSheet foreign(nullptr);
  foreign.SetNotebook(&other);
  log.clear();
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"same page", [&] { nb->SetActivePage(Page(1)); }},
      {"index below", [&] { nb->SetActivePageIndex(-1); }},
      {"index above", [&] { nb->SetActivePageIndex(3); }},
      {"foreign page", [&] { nb->SetActivePage(&foreign); }},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_TRUE(log.empty()) << c.what;
    EXPECT_EQ(nb->ActivePage(), Page(1)) << c.what;
  }
  // A notebook frees the pages left in its list, and foreign lives on the stack, so it is taken
  // out before either object is destroyed.
  foreign.SetNotebook(nullptr);
}

TEST_F(NotebookTest, RefusedChangeKeepsTheOldPage) {
  nb->SetActivePage(Page(0));
  log.clear();
  allow_change = false;
  nb->SetActivePage(Page(1));
  // The handler is asked before the old page is hidden, so a refusal leaves this single entry.
  EXPECT_EQ(log, (Log{"changing 1"}));
  EXPECT_EQ(nb->ActivePage(), Page(0));
  EXPECT_TRUE(Page(0)->Visible());
  EXPECT_FALSE(Page(1)->Visible());
}

TEST_F(NotebookTest, HiddenPageBecomesActiveWithoutShowing) {
  nb->SetActivePage(Page(0));
  Page(1)->SetPageVisible(false);
  log.clear();
  nb->SetActivePage(Page(1));
  // PageVisible off skips only the show step; the page is still made active and its index stored.
  EXPECT_EQ(log, (Log{"changing 1", "hide tabA", "change"}));
  EXPECT_EQ(nb->ActivePage(), Page(1));
  EXPECT_EQ(nb->ActivePageIndex(), 1);
  EXPECT_FALSE(Page(1)->Visible());
}

TEST_F(NotebookTest, NoneHidesTheActivePageAndKeepsTheIndex) {
  nb->SetActivePage(Page(2));
  log.clear();
  nb->SetActivePage(nullptr);
  // Having no page is a switch like others and is announced with -1.
  EXPECT_EQ(log, (Log{"changing -1", "hide tabC", "change"}));
  EXPECT_EQ(nb->ActivePage(), nullptr);
  EXPECT_EQ(nb->ActivePageIndex(), 2);
}

TEST_F(NotebookTest, FreeingTheActivePageMovesToTheFirst) {
  nb->SetActivePage(Page(1));
  log.clear();
  rtl::TComponent::Free(Page(1));
  // The 0 refers to the list without tabB, which has left it before the switch begins. The hide
  // event still names tabB because the page is whole at that point.
  EXPECT_EQ(log, (Log{"changing 0", "hide tabB", "show tabA", "change"}));
  EXPECT_EQ(nb->PageCount(), 2);
  EXPECT_EQ(nb->ActivePage(), Page(0));
  log.clear();
  rtl::TComponent::Free(Page(1));  // not active: no switch
  EXPECT_TRUE(log.empty());
  // The last page is gone, so the notebook switches to none.
  rtl::TComponent::Free(Page(0));
  EXPECT_EQ(nb->PageCount(), 0);
  EXPECT_EQ(nb->ActivePage(), nullptr);
}

// The refusal cannot keep a page that is being destroyed: PageRemoved hides it and clears the
// active page itself.
TEST_F(NotebookTest, FreeingTheActivePageWhenTheSwitchIsRefused) {
  nb->SetActivePage(Page(0));
  allow_change = false;
  TPnTabSheet* going = Page(0);
  rtl::TComponent::Free(going);
  EXPECT_EQ(nb->ActivePage(), nullptr);  // never a freed page
  allow_change = true;
  // Index 0 is now tabB, and the notebook can be switched again.
  nb->SetActivePageIndex(0);
  EXPECT_EQ(nb->ActivePage(), Page(0));
}

TEST_F(NotebookTest, JoiningTwiceKeepsOneEntry) {
  TPnTabSheet* page = Page(0);
  // SetNotebook returns early for the notebook the page already belongs to.
  page->SetNotebook(nb);
  EXPECT_EQ(nb->PageCount(), 3);
  EXPECT_EQ(page->PageIndex(), 0);
}

TEST_F(NotebookTest, MovingAPageKeepsTheStoredIndex) {
  nb->SetActivePage(Page(0));
  TPnTabSheet* a = Page(0);
  a->SetPageIndex(2);
  EXPECT_EQ(a->PageIndex(), 2);
  // The stored index dates from the switch, so it stays 0 while the page itself now sits at 2.
  EXPECT_EQ(nb->ActivePageIndex(), 0);
  EXPECT_THROW(a->SetPageIndex(3), rtl::EListError);
  EXPECT_EQ(a->PageIndex(), 2);
}

// The first BringToFront changes only the order, because tabB has never been shown and its
// ignore_z_order_ is still true. Activating it once clears the flag, after which the same call
// switches pages.
TEST_F(NotebookTest, BringToFrontSwitchesOnlyOnceActivated) {
  TPnTabSheet* b = Page(1);
  nb->SetActivePage(Page(0));
  log.clear();
  b->BringToFront();
  EXPECT_TRUE(log.empty());
  nb->SetActivePage(b);
  nb->SetActivePage(Page(0));
  log.clear();
  b->BringToFront();
  EXPECT_EQ(nb->ActivePage(), b);
  EXPECT_EQ(log, (Log{"changing 1", "hide tabA", "show tabB", "change"}));
}

TEST_F(NotebookTest, RefusedBringToFrontHidesThePageAgain) {
  TPnTabSheet* b = Page(1);
  // Activated once and left again, so that tabB reacts to BringToFront at all.
  nb->SetActivePage(b);
  nb->SetActivePage(Page(0));
  allow_change = false;
  // Made visible by hand, so the check below proves that the refused switch hides it.
  b->SetVisible(true);
  b->BringToFront();
  EXPECT_EQ(nb->ActivePage(), Page(0));
  EXPECT_FALSE(b->Visible());
  EXPECT_TRUE(Page(0)->Visible());
  // The last control is the frontmost, so the active page was brought back over tabB.
  EXPECT_EQ(nb->Controls(nb->ControlCount() - 1), Page(0));
}

TEST_F(NotebookTest, LoadingSuppressesChangingAndChange) {
  nb->BeginLoading();
  nb->SetActivePage(Page(1));
  nb->Loaded();
  // Loading silences the notebook's own two events but not the page's OnShow.
  EXPECT_EQ(log, (Log{"show tabB"}));
}

TEST_F(NotebookTest, DestroyingTheNotebookFreesItsPages) {
  nb->SetActivePage(Page(0));
  log.clear();
  int before = form->ComponentCount();
  rtl::TComponent::Free(nb);
  // Four fewer: the notebook and its three pages, all owned by the form. The active page goes
  // without a hide event, since nothing switches during destruction.
  EXPECT_EQ(form->ComponentCount(), before - 4);
  EXPECT_TRUE(log.empty());
}

TEST_F(NotebookTest, DesignButtonsSwitchPagesAndShortenPages) {
  form->Show();
  nb->SetDesignButtons(true);
  nb->SetActivePage(Page(0));
  EXPECT_EQ(Page(0)->Height(), nb->ClientHeight() - 25);
  const int h = nb->ClientHeight();
  // x = 5 lies within the left arrow's 2 to 18, and h - 10 within its h - 23 to h - 2.
  EXPECT_EQ(nb->DesignHitTest(5, h - 10), -2);
  EXPECT_EQ(nb->DesignHitTest(nb->ClientWidth() - 5, h - 10), -3);
  // The first button starts at x = 20.
  EXPECT_EQ(nb->DesignHitTest(22, h - 26), 0);
  // Button widths depend on the font, so the second button is found by scanning instead of being
  // computed.
  int second = -1;
  for (int x = 22; x < nb->ClientWidth() - 20 && second < 0; ++x)
    if (nb->DesignHitTest(x, h - 10) == 1) second = x;
  ASSERT_GT(second, 0);
  // The click is sent to the form, so the point has to be in the form's coordinates. It then
  // reaches the notebook's MouseDown as a real press would.
  gui::TPoint p = nb->ClientToParent({second, h - 10}, form);
  app.MouseButton(form, gui::mbLeft, true, p.X, p.Y);
  app.MouseButton(form, gui::mbLeft, false, p.X, p.Y);
  app.ProcessMessages();
  EXPECT_EQ(nb->ActivePage(), Page(1));
}

TEST_F(NotebookTest, EmptyNotebookPaintsItsColour) {
  gui::TForm* f = new gui::TForm(&app);
  f->SetBounds(0, 0, 100, 80);
  auto* empty = new TPnNotebook(f);
  empty->SetParent(f);
  empty->SetBounds(10, 10, 50, 40);
  empty->SetColor(gui::RGB(10, 200, 30));
  f->Show();
  app.ProcessMessages();
  gui::TPixelBuffer* surface = gui::TWindowManager::Instance().Surface(f);
  ASSERT_NE(surface, nullptr);
  // The notebook covers 10 to 60 across and 10 to 50 down, so (30, 30) on the form's surface falls
  // inside it.
  EXPECT_EQ(surface->Get(30, 30), gui::RGB(10, 200, 30));
}

// Every component starts out owned by the form, and InsertComponent tries to move it to the
// notebook. An accepted one leaves the form, hence one fewer there; a refused one must leave both
// counts and owner alone.
TEST_F(NotebookTest, OwnsPagesOnly) {
  struct Case {
    rtl::TComponent* component;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {new gui::TButton(form), "Cannot insert TButton into TPnNotebook"},
      {new rtl::TComponent(form), "Cannot insert TComponent into TPnNotebook"},
      {new TPnNotebook(form), "Cannot insert TPnNotebook into TPnNotebook"},
      {new TPnTabSheet(form), nullptr},
  };
  for (const Case& c : cases) {
    int before = form->ComponentCount();
    if (c.message == nullptr) {
      nb->InsertComponent(c.component);
      EXPECT_EQ(c.component->Owner(), nb);
      EXPECT_EQ(form->ComponentCount(), before - 1);
      continue;
    }
    try {
      nb->InsertComponent(c.component);
      ADD_FAILURE() << "accepted " << c.component->ClassName();
    } catch (const gui::EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // The refused component stays with the form.
    EXPECT_EQ(c.component->Owner(), form);
    EXPECT_EQ(form->ComponentCount(), before);
  }
  EXPECT_EQ(nb->PageCount(), 3);  // owning a page does not make it join the list
}

// Here the component is created with the notebook as its owner, not moved to it later. A refused
// creation must leave nothing behind in the owned components or in the page list.
TEST_F(NotebookTest, ComponentsCreatedWithTheNotebookAsOwnerAreChecked) {
  struct Case {
    std::function<rtl::TComponent*()> create;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {[this] { return rtl::Create<gui::TButton>(nb); }, "Cannot insert TButton into TPnNotebook"},
      {[this] { return rtl::Create<rtl::TComponent>(nb); }, "Cannot insert TComponent into TPnNotebook"},
      {[this] { return rtl::Create<TPnNotebook>(nb); }, "Cannot insert TPnNotebook into TPnNotebook"},
      {[this] { return rtl::Create<TPnTabSheet>(nb); }, nullptr},
  };
  for (const Case& c : cases) {
    const int owned = nb->ComponentCount(), pages = nb->PageCount();
    if (c.message == nullptr) {
      rtl::TComponent* made = c.create();
      EXPECT_EQ(made->Owner(), nb);
      EXPECT_EQ(nb->ComponentCount(), owned + 1);
      continue;
    }
    try {
      c.create();
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const gui::EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(nb->ComponentCount(), owned);
    EXPECT_EQ(nb->PageCount(), pages);
  }
  // Constructing a button straight onto the notebook cannot slip past the check.
  EXPECT_THROW(new gui::TButton(nb), rtl::EComponentError);
  // The one component left is the page from the accepted case.
  EXPECT_EQ(nb->ComponentCount(), 1);
}

}  // namespace
}  // namespace ui
