/*
 * Runs the label on a real form and checks what a user would notice. Mouse and hint input is sent
 * as window messages through Perform, and the label's callbacks write to the lists opened and
 * events, which the tests compare as a whole. Drawing is checked by reading pixels from the form's
 * surface after the message queue has run. The label sits at (0, 0) of the form, so label
 * coordinates are used directly on that surface.
 */
#include "ui/markup_label.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"
#include "ui/shell_open.h"

namespace ui {
namespace {

// The application owns the form and the form owns the label. app is declared after the two lists,
// so it is destroyed before them, and callbacks fired during that teardown still find their lists.
class MarkupLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 400, 200);
    label = new TMarkupLabel(form);
    label->SetParent(form);
    label->SetBounds(0, 0, 380, 60);
    label->Font()->SetName("Arial");
    // Replaces the real opening of links with a recorder, so a press on a web anchor starts no
    // program. The former handler is kept for TearDown.
    old = SetShellOpenHandler([this](const std::string& t) {
      opened.push_back(t);
      return true;
    });
    label->OnAnchorClick = [this](gui::TObject*, const std::string& a) { events.push_back("click " + a); };
    label->OnAnchorEnter = [this](gui::TObject*, const std::string& a) { events.push_back("enter " + a); };
    label->OnAnchorExit = [this](gui::TObject*, const std::string& a) { events.push_back("exit " + a); };
    // The form must be shown and its messages handled before there is a painted surface to read.
    form->Show();
    app.ProcessMessages();
  }
  // The recorder captures the fixture, so it must not outlive the test.
  void TearDown() override { SetShellOpenHandler(old); }
  // A point on the middle of the n-th anchor text of a one-line markup.
  gui::TPoint OnText(const std::string& before, const std::string& text) {
    // Measures with the label's own font; one pixel of bitmap is enough for that. If "See " is 24
    // wide and "site" 20, x is 1 + 24 + 10 = 35. The text before the anchor is given without tags,
    // and the result holds for a label aligned to the top without border or bevel.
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
  // Carriage returns and line feeds are dropped, not turned into blanks, and the two lines added
  // earlier are replaced.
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
  // The expected lists are compared in full, so a case also fails if an anchor is both opened and
  // reported. The two mail cases differ just in letter case, which decides between them.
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
    // The press alone triggers the action; the release completes the click and must add nothing.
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
  // Repeated points check that staying in place fires nothing. The step from first to second gives
  // "enter b" with no exit before it, and the exit carries an empty anchor, hence "exit " with a
  // trailing blank.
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
  // Counts pure red pixels. The limit is low because smoothed glyph edges may be blended with the
  // white background.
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
  // Pending paint messages are handled first; otherwise the count would come from the previous
  // picture.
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
  // The image is 12 by 12 pixels, so drawing it once and in full gives exactly 144.
  EXPECT_EQ(count(gui::clLime), 144);
  // A change of the list repaints the label.
  square.Canvas()->Brush()->SetColor(gui::clAqua);
  square.Canvas()->FillRect({0, 0, 12, 12});
  // Replacing the image must repaint the label through its change link; the test makes no Repaint
  // call here.
  list->Replace(0, &square, nullptr);
  EXPECT_EQ(count(gui::clAqua), 144);
  // A freed list is forgotten.
  rtl::TComponent::Free(list);
  EXPECT_EQ(label->Images(), nullptr);
  // Painting after the list is gone shows that the label no longer draws from it.
  label->Repaint();
  EXPECT_EQ(count(gui::clAqua), 0);
}

// The box of the pixels of one colour in the label's area of the screen.
gui::TRect ColourBox(gui::TForm* form, gui::TColor colour, int w, int h) {
  gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
  // Starts as an inverted box so that the first match sets all four sides. If the colour is
  // absent, Right stays -1, which callers can test.
  gui::TRect box{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (s->Get(x, y) == colour) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        // Right and Bottom are exclusive, so a single pixel at x = 5 gives the range 5 to 6.
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box;
}

TEST_F(MarkupLabelTest, BorderWidthInsetsDrawingAndHitTestAlike) {
  label->SetColor(gui::clWhite);
  label->SetBorderWidth(10);
  label->SetHTMLText("<A href=\"go\">somewhere</A>");
  label->Repaint();
  app.ProcessMessages();
  const gui::TRect link = ColourBox(form, gui::clBlue, 380, 60);
  // Without any link pixels the click position below would mean nothing, so the test stops here.
  ASSERT_GE(link.Right, 0);
  EXPECT_GE(link.Left, 10);
  EXPECT_GE(link.Top, 10);
  // The click goes to the middle of the link as painted, not to a computed place, so it hits only
  // if painting and hit test use matching insets.
  const int x = (link.Left + link.Right) / 2, y = (link.Top + link.Bottom) / 2;
  label->Perform(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MAKELPARAM(x, y));
  label->Perform(gui::WM_LBUTTONUP, 0, gui::MAKELPARAM(x, y));
  EXPECT_EQ(events, (std::vector<std::string>{"click go"}));
}

TEST_F(MarkupLabelTest, LineGradientsAndSpaceBevels) {
  struct Case {
    TGradientType type;
    int row;  // a row of the 2-pixel band
  } cases[] = {{gtBottomLine, 59}, {gtCenterLine, 30}, {gtTopLine, 0}};
  for (const Case& c : cases) {
    label->SetColor(gui::clWhite);
    label->SetColorTo(gui::clBlue);
    label->SetGradientType(c.type);
    app.ProcessMessages();
    gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
    // The band runs from the label's colour on the left to ColorTo on the right: column 1 is still
    // white, while column 378 is in the last of the 95 steps and nearly blue.
    EXPECT_EQ(s->Get(1, c.row), gui::clWhite) << c.type;
    EXPECT_GT(gui::GetBValue(s->Get(378, c.row)), 200) << c.type;
    EXPECT_LT(gui::GetRValue(s->Get(378, c.row)), 60) << c.type;
    EXPECT_EQ(s->Get(378, c.row == 30 ? 20 : 40), gui::clWhite) << c.type;  // outside the band
  }
  // The gradient is switched off and the colour set to red, so the corner pixels can get their
  // colours only from the bevel.
  label->SetColorTo(gui::clNone);
  label->SetColor(gui::clRed);
  label->SetBevelOuter(bvSpace);
  app.ProcessMessages();
  gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
  // A space bevel is drawn like a raised one, light at the top left and dark at the bottom right.
  EXPECT_EQ(s->Get(0, 0), gui::ColorToRGB(gui::clBtnHighlight));
  EXPECT_EQ(s->Get(379, 59), gui::ColorToRGB(gui::clBtnShadow));
}

TEST_F(MarkupLabelTest, AnchorHintStandsRightOfAndAboveTheCursor) {
  label->SetAnchorHint(true);
  label->SetHTMLText("<A href=\"tip\">anchor</A>");
  const gui::TPoint p = OnText("", "anchor");
  gui::THintInfo info;
  info.HintControl = label;
  info.CursorPos = p;
  // No OnAnchorHint handler is set, so the anchor reaches the hint text unchanged. The cursor
  // position goes in as client coordinates and the hint position comes back in screen coordinates.
  label->Perform(gui::CM_HINTSHOW, 0, reinterpret_cast<gui::LPARAM>(&info));
  EXPECT_EQ(info.HintStr, "tip");
  const gui::TPoint screen = label->ClientToScreen(p);
  EXPECT_EQ(info.HintPos.X, screen.X + 10);
  EXPECT_EQ(info.HintPos.Y, screen.Y - 10);
}

}  // namespace
}  // namespace ui
