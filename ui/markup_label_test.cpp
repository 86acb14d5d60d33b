#include "ui/markup_label.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"
#include "ui/shell_open.h"

namespace ui {
namespace {

class MarkupLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 400, 200);
    label = new TMarkupLabel(form);
    label->SetParent(form);
    label->SetBounds(0, 0, 380, 60);
    label->Font()->SetName("Arial");
    old = SetShellOpenHandler([this](const std::string& t) {
      opened.push_back(t);
      return true;
    });
    label->OnAnchorClick = [this](gui::TObject*, const std::string& a) { events.push_back("click " + a); };
    label->OnAnchorEnter = [this](gui::TObject*, const std::string& a) { events.push_back("enter " + a); };
    label->OnAnchorExit = [this](gui::TObject*, const std::string& a) { events.push_back("exit " + a); };
    form->Show();
    app.ProcessMessages();
  }
  void TearDown() override { SetShellOpenHandler(old); }
  // A point on the middle of the n-th anchor text of a one-line markup.
  gui::TPoint OnText(const std::string& before, const std::string& text) {
    gui::TBitmap probe(1, 1);
    probe.Canvas()->Font()->Assign(label->Font());
    int x = 1 + probe.Canvas()->TextWidth(before) + probe.Canvas()->TextWidth(text) / 2;
    return {x, probe.Canvas()->TextHeight("gh") / 2 + 1};
  }

  std::vector<std::string> opened, events;
  TShellOpenHandler old;
  gui::TApplication app;
  gui::TForm* form = nullptr;
  TMarkupLabel* label = nullptr;
};

TEST_F(MarkupLabelTest, LinesAreJoinedWithoutBlank) {
  label->HTMLText()->Add("Hello");
  label->HTMLText()->Add("World");
  EXPECT_EQ(label->GetMarkup(), "HelloWorld");
  label->SetHTMLText("a\r\nb\nc");
  EXPECT_EQ(label->HTMLText()->Count(), 1);
  EXPECT_EQ(label->GetMarkup(), "abc");
  EXPECT_EQ(label->Version(), "1.7.5.6");
}

TEST_F(MarkupLabelTest, AutoSizingGrowsToTheText) {
  label->SetHTMLText("one<BR>two<BR>three");
  label->SetAutoSizing(true);
  app.ProcessMessages();
  label->Repaint();
  EXPECT_EQ(label->Height(), label->TextHeight() + 6);
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(label->Font());
  EXPECT_EQ(label->TextHeight(), 3 * probe.Canvas()->TextHeight("gh"));
}

TEST_F(MarkupLabelTest, PressOpensWebAnchorsAndReportsOthers) {
  struct Case {
    const char* markup;
    const char* before;
    const char* text;
    std::vector<std::string> opened, events;
  } cases[] = {
      {"See <A href=\"http://larkspan.example/\">site</A>", "See ", "site", {"http://larkspan.example/"}, {}},
      {"Mail <A href=\"mailto:x@y\">us</A>", "Mail ", "us", {"mailto:x@y"}, {}},
      {"Mail <A href=\"MAILTO:x@y\">us</A>", "Mail ", "us", {}, {"click MAILTO:x@y"}},
      {"Go <A href=\"page2\">next</A>", "Go ", "next", {}, {"click page2"}},
  };
  for (const Case& c : cases) {
    opened.clear();
    events.clear();
    label->SetHTMLText(c.markup);
    gui::TPoint p = OnText(c.before, c.text);
    label->Perform(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MAKELPARAM(p.X, p.Y));
    label->Perform(gui::WM_LBUTTONUP, 0, gui::MAKELPARAM(p.X, p.Y));
    EXPECT_EQ(opened, c.opened) << c.markup;
    EXPECT_EQ(events, c.events) << c.markup;
  }
}

TEST_F(MarkupLabelTest, EnterAndExitAsTheMouseMoves) {
  label->SetHTMLText("<A href=\"a\">first</A> and <A href=\"b\">second</A> end");
  gui::TPoint first = OnText("", "first");
  gui::TPoint second = OnText("first and ", "second");
  gui::TPoint outside = OnText("first and second ", "end");
  for (gui::TPoint p : {first, first, second, outside, outside})
    label->Perform(gui::WM_MOUSEMOVE, 0, gui::MAKELPARAM(p.X, p.Y));
  EXPECT_EQ(events, (std::vector<std::string>{"enter a", "enter b", "exit "}));
  EXPECT_EQ(label->Cursor(), gui::crDefault);
}

TEST_F(MarkupLabelTest, FontColourRunOnScreen) {
  label->SetColor(gui::clWhite);
  label->SetHTMLText("Login has <FONT color=\"#FF0000\">failed</FONT>.  ");
  label->Repaint();
  app.ProcessMessages();
  gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
  int red = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 380; ++x)
      if (s->Get(x, y) == gui::clRed) ++red;
  EXPECT_GT(red, 10);
}

TEST_F(MarkupLabelTest, IdxPicturesFollowTheImageList) {
  auto* list = new gui::TImageList(form);
  list->SetWidth(12);
  list->SetHeight(12);
  gui::TBitmap square(12, 12, gui::pf24bit);
  square.Canvas()->Brush()->SetColor(gui::clLime);
  square.Canvas()->FillRect({0, 0, 12, 12});
  list->Add(&square, nullptr);
  label->SetColor(gui::clWhite);
  label->SetHTMLText("see <IMG src=\"IDX:0\"> here");
  auto count = [&](gui::TColor colour) {
    app.ProcessMessages();
    gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
    int n = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 380; ++x)
        if (s->Get(x, y) == colour) ++n;
    return n;
  };
  EXPECT_EQ(count(gui::clLime), 0) << "no list yet";
  label->SetImages(list);
  EXPECT_EQ(count(gui::clLime), 144);
  // A change of the list repaints the label.
  square.Canvas()->Brush()->SetColor(gui::clAqua);
  square.Canvas()->FillRect({0, 0, 12, 12});
  list->Replace(0, &square, nullptr);
  EXPECT_EQ(count(gui::clAqua), 144);
  // A freed list is forgotten.
  rtl::TComponent::Free(list);
  EXPECT_EQ(label->Images(), nullptr);
  label->Repaint();
  EXPECT_EQ(count(gui::clAqua), 0);
}

}  // namespace
}  // namespace ui
