/*
 * Exercises the labels through their public interface: the values that setters store, the size
 * computed from a caption, the pixels that reach the form's surface, and the reactions to mouse,
 * blink and click events. The fixture builds a fresh application and a white form for each test.
 * Tests that need only values create a label without a parent, while the drawing, fly-by and
 * blinking tests put one on the form. Blink ticks and mouse messages are sent by hand, so no test
 * waits for a timer or a real pointer.
 */
#include "ui/label.h"

#include <gtest/gtest.h>

#include "platform/gui/screen.h"

#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"
#include "ui/blink_list.h"
#include "ui/shell_open.h"

namespace ui {
namespace {

class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 200, 100);
    form->SetColor(gui::clWhite);
  }
  // Pending messages are handled first, so outstanding paints have reached the surface before it
  // is read. Only an exact colour match counts, so a test colour must appear somewhere undiluted.
  bool SurfaceHas(gui::TColor color) {
    app.ProcessMessages();
    gui::TPixelBuffer* s = gui::TWindowManager::Instance().Surface(form);
    for (int y = 0; y < s->Height(); ++y)
      for (int x = 0; x < s->Width(); ++x)
        if (s->Get(x, y) == gui::ColorToRGB(color)) return true;
    return false;
  }
  gui::TApplication app;
  gui::TForm* form = nullptr;
};

TEST_F(LabelTest, AnglesAreStoredWithinATurn) {
  TVnLabel label(nullptr);
  // A plain remainder is not enough for negative angles: -450 leaves -90 after whole turns are
  // removed, and one more turn makes it 270.
  struct Case {
    int set, stored;
  } cases[] = {{450, 90}, {-90, 270}, {-450, 270}, {-720, 0}, {359, 359}, {720, 0}, {-1, 359}};
  for (const Case& c : cases) {
    label.SetAngle(c.set);
    EXPECT_EQ(label.Angle(), c.stored) << c.set;
  }
  // The label began as roNone and SetRotation was not called, so setting an angle has to switch
  // flat rotation on by itself.
  EXPECT_EQ(label.Rotation(), roFlat);
}

TEST_F(LabelTest, TextStylesDrawTheirCopies) {
  // The three colours differ from each other and from the white form, so finding one proves that
  // its own copy of the caption was drawn.
  const gui::TColor shadow = gui::RGB(200, 0, 0), highlight = gui::RGB(0, 200, 0),
                    text = gui::RGB(0, 0, 200);
  // With the light style, raised and recessed text both keep the highlight copy and lose the
  // shadow copy.
  struct Case {
    TTextStyle style;
    bool light;
    bool shadow_copy, highlight_copy;
  } cases[] = {{tsRaised, false, true, true},
               {tsRaised, true, false, true},
               {tsRecessed, true, false, true},
               {tsRecessed, false, true, true},
               {tsNormal, false, false, false}};
  for (const Case& c : cases) {
    auto* label = new TVnLabel(form);
    label->SetParent(form);
    label->Font()->SetName("Arial");
    label->Font()->SetSize(14);
    label->Font()->SetColor(text);
    label->SetCaption("Wizard");
    label->SetShadowColor(shadow);
    label->SetHighlightColor(highlight);
    label->SetTextStyle(c.style);
    label->SetLightTextStyle(c.light);
    form->Show();
    EXPECT_EQ(SurfaceHas(shadow), c.shadow_copy) << c.style << c.light;
    EXPECT_EQ(SurfaceHas(highlight), c.highlight_copy) << c.style << c.light;
    EXPECT_TRUE(SurfaceHas(text));
    // Each label is freed before the next case, so its colours cannot be mistaken for those of the
    // following one.
    rtl::TComponent::Free(label);
  }
}

TEST_F(LabelTest, AutoSizeFollowsTheCaptionAndShadow) {
  TVnLabel label(nullptr);
  label.Font()->SetName("Arial");
  label.SetCaption("Some caption");
  // The one-pixel bitmap only lends a canvas with the label's font. DT_CALCRECT writes the text
  // size into r and draws nothing.
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(label.Font());
  gui::TRect r{0, 0, 0, 0};
  gui::DrawText(probe.Canvas()->Handle(), "Some caption", &r, gui::DT_CALCRECT | gui::DT_EXPANDTABS);
  EXPECT_EQ(label.Width(), r.Width());
  EXPECT_EQ(label.Height(), r.Height());
  label.SetTextStyle(tsShadow);
  // SetTextStyle only repaints, so the new size has to be asked for. The default shadow depth of 2
  // then adds 2 pixels in each direction.
  label.AdjustBounds();
  EXPECT_EQ(label.Width(), r.Width() + 2);
  EXPECT_EQ(label.Height(), r.Height() + 2);
  label.SetAlignment(taRightJustify);
  label.SetBounds(100, 0, label.Width(), label.Height());
  // Right-aligned text has to keep its right edge, so a longer caption must grow to the left.
  const int right = label.Left() + label.Width();
  label.SetCaption("A much longer caption");
  EXPECT_EQ(label.Left() + label.Width(), right);
  // A label that grows with its caption would leave nothing to shorten, so condensing is expected
  // to turn AutoSize off.
  label.SetCondenseCaption(ccAtEnd);
  EXPECT_FALSE(label.AutoSize());
}

TEST_F(LabelTest, FlyByPutsBackOnlyASavedColour) {
  auto* label = new TVnLabel(form);
  label->SetParent(form);
  label->Font()->SetColor(gui::clGreen);
  label->SetFlyByColor(gui::clRed);
  label->SetFlyByEnabled(true);
  label->Perform(gui::CM_MOUSELEAVE);  // never entered: the colour stays
  EXPECT_EQ(label->Font()->Color(), gui::clGreen);
  label->Perform(gui::CM_MOUSEENTER);
  EXPECT_EQ(label->Font()->Color(), gui::clRed);
  EXPECT_EQ(label->TextColor(), gui::clRed);
  label->Perform(gui::CM_MOUSELEAVE);
  EXPECT_EQ(label->Font()->Color(), gui::clGreen);
  // The saved colour was already put back on leaving, so switching fly-by off must not change the
  // font again.
  label->SetFlyByEnabled(false);
  EXPECT_EQ(label->Font()->Color(), gui::clGreen);
}

TEST_F(LabelTest, BlinkingAlternatesTheTextColour) {
  auto* label = new TVnLabel(form);
  label->SetParent(form);
  label->Font()->SetColor(gui::clBlack);
  label->SetBlinkColor(gui::clRed);
  // The second label never blinks and shows that a tick leaves it alone.
  auto* quiet = new TVnLabel(form);
  quiet->SetParent(form);
  quiet->Font()->SetColor(gui::clBlack);
  label->SetBlinking(true);
  ASSERT_NE(BlinkingControls(), nullptr);
  BlinkingControls()->BlinkTick();  // state 0: normal
  EXPECT_EQ(label->TextColor(), gui::clBlack);
  BlinkingControls()->BlinkTick();  // state 1: blink colour
  EXPECT_EQ(label->TextColor(), gui::clRed);
  EXPECT_EQ(quiet->TextColor(), gui::clBlack);
  // Blinking is stopped while the blink colour is showing, the phase in which the normal colour
  // has to be brought back.
  label->SetBlinking(false);
  EXPECT_EQ(label->TextColor(), gui::clBlack);
  // Both labels are freed here instead of being left to the form, because the last check expects
  // the shared list to be gone by then.
  rtl::TComponent::Free(label);
  rtl::TComponent::Free(quiet);
  EXPECT_EQ(BlinkingControls(), nullptr);
}

TEST_F(LabelTest, UrlLabelOpensItsTargetAndTurnsVisited) {
  std::vector<std::string> opened;
  bool succeed = true;
  // The handler records targets instead of opening them. It holds references to local variables,
  // so the old handler must be restored before the test returns.
  TShellOpenHandler old = SetShellOpenHandler([&](const std::string& t) {
    opened.push_back(t);
    return succeed;
  });
  // A URL of blanks counts as missing and the caption is used. With both blank nothing opens, yet
  // OnClick still fires once.
  struct Case {
    const char* url;
    const char* caption;
    const char* opened;  // nullptr: nothing
  } cases[] = {{"http://larkspan.example/", "Site", "http://larkspan.example/"},
               {"  ", "mailto:help@larkspan.example", "mailto:help@larkspan.example"},
               {"", " \t", nullptr}};
  for (const Case& c : cases) {
    opened.clear();
    TVnURLLabel link(nullptr);
    int clicks = 0;
    link.OnClick = [&](gui::TObject*) { ++clicks; };
    link.SetURL(c.url);
    link.SetCaption(c.caption);
    EXPECT_EQ(link.Font()->Color(), gui::clHighlight);
    link.Click();
    EXPECT_EQ(clicks, 1);
    if (c.opened == nullptr) {
      EXPECT_TRUE(opened.empty());
      EXPECT_FALSE(link.Visited());
    } else {
      EXPECT_EQ(opened, std::vector<std::string>{c.opened});
      EXPECT_TRUE(link.Visited());
      EXPECT_EQ(link.Font()->Color(), gui::clPurple);
    }
  }
  // The handler reads this variable by reference, so it now reports failure, and a failed opening
  // must not mark the link visited.
  succeed = false;
  TVnURLLabel failing(nullptr);
  failing.SetURL("http://x/");
  failing.Click();
  EXPECT_FALSE(failing.Visited());
  SetShellOpenHandler(old);
}

TEST_F(LabelTest, UrlLabelShowsItsRegisteredHandCursor) {
  TVnURLLabel link(nullptr);
  EXPECT_EQ(link.Cursor(), crVnHandCursor);
  // The cursor number is of use only if the screen has a cursor registered under it, so the
  // registration is checked as well.
  EXPECT_NE(gui::Screen()->Cursors(crVnHandCursor).find("HAND"), std::string::npos);
}

}  // namespace
}  // namespace ui
