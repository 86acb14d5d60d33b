// Where DrawHtml places things: offsets and indents, list bullets, closing
// tags, anchor colours, paragraph gradients, and the entity pass.
#include <gtest/gtest.h>

#include "platform/gui/bitmap.h"
#include "platform/gui/image_list.h"
#include "ui/html_entities.h"
#include "ui/html_markup.h"
#include "ui/html_test_surface.h"

namespace ui {
namespace {

using gui::TColor;
using gui::TRect;

using markup_test::Surface;

// The leftmost column holding colour, or -1.
int LeftmostOf(Surface& s, TColor colour) {
  for (int x = 0; x < s.bmp.Width(); ++x)
    if (s.Has({x, 0, x + 1, s.bmp.Height()}, colour)) return x;
  return -1;
}

bool SamePixels(Surface& a, Surface& b) {
  for (int y = 0; y < a.bmp.Height(); ++y)
    for (int x = 0; x < a.bmp.Width(); ++x)
      if (a.At(x, y) != b.At(x, y)) return false;
  return true;
}

class HtmlLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    list.SetWidth(8);
    list.SetHeight(8);
    gui::TBitmap red(8, 8, gui::pf24bit);
    red.Canvas()->Brush()->SetColor(gui::clRed);
    red.Canvas()->FillRect({0, 0, 8, 8});
    list.Add(&red, nullptr);
    params.Images = &list;
  }
  gui::TImageList list{nullptr};
  THtmlDrawParams params;
};

// The red 8x8 picture "IDX:0" marks where drawing continues.  The rectangle
// starts at x = 5; a line starts one pixel in.
TEST_F(HtmlLayout, OffsetsAndIndentsPlaceTheText) {
  struct Case {
    const char* markup;
    int picture_left;
  } cases[] = {
      {"<IMG src=\"IDX:0\">", 6},
      {"<OF x=\"30\"><IMG src=\"IDX:0\">", 36},
      // OF moves the start of the lines that follow.
      {"<OF x=\"30\">a<BR><IMG src=\"IDX:0\">", 36},
      {"<OF x=\"30\">a<BR></O>b<BR><IMG src=\"IDX:0\">", 6},
      // IND continues at the rectangle's left + n, whatever the line's start.
      {"<IND x=\"40\"><IMG src=\"IDX:0\">", 45},
      {"<P INDENT=\"10\"><IND x=\"40\"><IMG src=\"IDX:0\">", 45},
  };
  for (const Case& c : cases) {
    Surface s(200, 80);
    DrawHtml(s.c(), c.markup, {5, 0, 200, 80}, params);
    EXPECT_EQ(LeftmostOf(s, gui::clRed), c.picture_left) << c.markup;
  }
}

TEST_F(HtmlLayout, ListItemsHaveABulletAtEveryLevel) {
  // The bullet stands 12 pixels left of the item; at level 0 that is left of
  // the line's start.
  Surface plain(200, 30), item(200, 30);
  DrawHtml(plain.c(), "x", {20, 0, 200, 30}, params);
  DrawHtml(item.c(), "<LI>x", {20, 0, 200, 30}, params);
  EXPECT_GE(LeftmostOf(plain, gui::clBlack), 21);
  const int bullet = LeftmostOf(item, gui::clBlack);
  EXPECT_GE(bullet, 9);
  EXPECT_LT(bullet, 21);
}

TEST_F(HtmlLayout, ClosingListAtLevelZeroEndsUnderline) {
  Surface list_closed(200, 30), underline_closed(200, 30);
  DrawHtml(list_closed.c(), "<U>a</UL>b", {0, 0, 200, 30}, params);
  DrawHtml(underline_closed.c(), "<U>a</U>b", {0, 0, 200, 30}, params);
  EXPECT_TRUE(SamePixels(list_closed, underline_closed));
}

TEST_F(HtmlLayout, AnchorColoursApplyWithoutHover) {
  for (bool hover : {false, true}) {
    Surface s(200, 30);
    THtmlDrawParams p = params;
    p.Hover = hover;
    p.HoverLink = 1;
    p.HoverColor = gui::clLime;
    DrawHtml(s.c(), "<A href=\"x\">link</A>", {0, 0, 200, 30}, p);
    EXPECT_GE(LeftmostOf(s, gui::clLime), 0) << hover;
  }
}

TEST_F(HtmlLayout, ParagraphBackgroundGradient) {
  Surface s(256, 30);
  DrawHtml(s.c(), "<P BGCOLOR=\"#FF0000\" BGCOLORTO=\"#0000FF\">text", {0, 0, 256, 30}, params);
  const TColor left = s.c()->Pixel(1, 2), right = s.c()->Pixel(254, 2);
  EXPECT_EQ(left, gui::clRed);
  EXPECT_GT(gui::GetBValue(right), 200);
  EXPECT_LT(gui::GetRValue(right), 60);
}

TEST(HtmlEntities, ReplacedUntilNoneIsLeft) {
  struct Case {
    const char* text;
    bool no_prefix;
    std::string replaced;
  } cases[] = {
      {"Tom&amp;Jerry", true, "Tom&Jerry"},
      {"Tom&amp;Jerry", false, "Tom&&Jerry"},
      {"&AMP;quot;", true, "\""},
      {"&amp;amp;", true, "&"},
      {"&amp;amp;", false, "&&&"},
      {"&quot;q&QUOT; &copy;&reg;&trade;&euro;&sect;&para;&permil;", true, "\"q\" \xA9\xAE\x99\x80\xA7\xB6\x89"},
      {"&nbsp;&lt;&gt;&bogus;&amp", true, "&nbsp;&lt;&gt;&bogus;&amp"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceMarkupEntities(c.text, c.no_prefix), c.replaced) << c.text;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "&quot;";
  EXPECT_EQ(ReplaceMarkupEntities(many, true), std::string(20000, '"'));
}

}  // namespace
}  // namespace ui
