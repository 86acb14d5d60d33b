// DrawHtml's pictures that do not come from IMG file sources: "IDX:" images of
// an image list, the BODY background pictures, and the R tag's turned font.
#include <gtest/gtest.h>

#include <set>

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/image_list.h"
#include "ui/html_markup.h"
#include "ui/picture_container.h"
#include "ui/html_test_surface.h"

namespace ui {
namespace {

using gui::TColor;
using gui::TRect;

using markup_test::Surface;

// Fills a size by size 24-bit bitmap with one colour. FillRect stops before its right and bottom
// edges, so {0, 0, size, size} covers each pixel, and the tests can look for the exact colour
// afterwards.
gui::TBitmap Square(int size, TColor colour) {
  gui::TBitmap b(size, size, gui::pf24bit);
  b.Canvas()->Brush()->SetColor(colour);
  b.Canvas()->FillRect({0, 0, size, size});
  return b;
}

TEST(HtmlImages, IdxPicturesComeFromTheImageList) {
  gui::TImageList list(nullptr);
  list.SetWidth(8);
  list.SetHeight(8);
  // The order of this loop sets the indices the cases rely on: red becomes image 0 and blue image
  // 1, which makes "IDX:2" the first index past the end.
  for (TColor colour : {gui::clRed, gui::clBlue}) {
    gui::TBitmap sq = Square(8, colour);
    list.Add(&sq, nullptr);
  }
  // The sources cover a valid index, a lower-case prefix, an index past the end, a negative one
  // and one that is no number. The last case passes a null Images, so even a valid index has
  // nothing to draw from.
  struct Case {
    const char* src;
    bool with_list;
    TColor shown;  // clNone: no picture
  } cases[] = {
      {"IDX:0", true, gui::clRed},  {"idx:1", true, gui::clBlue}, {"IDX:2", true, gui::clNone},
      {"IDX:-1", true, gui::clNone}, {"IDX:x", true, gui::clNone}, {"IDX:0", false, gui::clNone},
  };
  for (const Case& c : cases) {
    Surface s(200, 30);
    THtmlDrawParams p;
    p.Images = c.with_list ? &list : nullptr;
    const std::string markup = std::string("ab<IMG src=\"") + c.src + "\">cd";
    THtmlDrawResult r = DrawHtml(s.c(), markup, {0, 0, 200, 30}, p);
    const int text = s.TextWidth("ab") + s.TextWidth("cd");
    if (c.shown == gui::clNone) {
      // The laid-out width is the text plus 2 even without a picture, so a rejected source must
      // add no columns at all.
      EXPECT_EQ(r.Width, text + 2) << c.src;
      EXPECT_FALSE(s.Has({0, 0, 200, 30}, gui::clRed)) << c.src;
      EXPECT_FALSE(s.Has({0, 0, 200, 30}, gui::clBlue)) << c.src;
      continue;
    }
    EXPECT_EQ(r.Width, text + 8 + 2) << c.src;
    // The picture stands between the two pieces of text, on the line's bottom.
    const int x = 1 + s.TextWidth("ab");
    // Together these three checks fix the picture's columns: the colour must appear in x to x + 7
    // and nowhere to the left or right. With a picture 8 wide, a shift of one pixel would fail one
    // of the last two.
    EXPECT_TRUE(s.Has({x, 0, x + 8, 30}, c.shown)) << c.src;
    EXPECT_FALSE(s.Has({0, 0, x, 30}, c.shown)) << c.src;
    EXPECT_FALSE(s.Has({x + 8, 0, 200, 30}, c.shown)) << c.src;
    EXPECT_GE(r.Height, 8);
  }
}

// Hit-tests twice, because the line's height has to be known before a point on the picture can be
// chosen. The first call leaves Y at -1 and serves only to get the height.
TEST(HtmlImages, IdxPictureIsAnAnchorTarget) {
  gui::TImageList list(nullptr);
  list.SetWidth(10);
  list.SetHeight(10);
  gui::TBitmap sq = Square(10, gui::clRed);
  list.Add(&sq, nullptr);
  Surface s(100, 20);
  THtmlDrawParams p;
  p.Images = &list;
  p.CheckOnly = true;
  // Content starts at x = 1, so the 10-pixel picture covers columns 1 to 10 and 6 lies inside it.
  p.X = 1 + 5;
  THtmlDrawResult r0 = DrawHtml(s.c(), "<A href=\"go\"><IMG src=\"IDX:0\"></A>", {0, 0, 100, 20}, p);
  // The picture stands on the line's bottom and is 10 high, so three rows up from the bottom is
  // still on it, even when the text makes the line taller than the picture.
  p.Y = r0.Height - 3;
  THtmlDrawResult r = DrawHtml(s.c(), "<A href=\"go\"><IMG src=\"IDX:0\"></A>", {0, 0, 100, 20}, p);
  EXPECT_TRUE(r.Hit);
  EXPECT_EQ(r.Anchor, "go");
  p.X = 1 + 30;  // right of the picture
  EXPECT_FALSE(DrawHtml(s.c(), "<A href=\"go\"><IMG src=\"IDX:0\"></A>", {0, 0, 100, 20}, p).Hit);
}

TEST(HtmlImages, AlignAndWrapOfAPicture) {
  gui::TImageList list(nullptr);
  list.SetWidth(30);
  list.SetHeight(30);
  gui::TBitmap sq = Square(30, gui::clRed);
  list.Add(&sq, nullptr);
  // Lowest row of black text ink right of the picture, and the laid-out height.
  auto run = [&](const std::string& attrs) {
    Surface s(200, 60);
    THtmlDrawParams p;
    p.Images = &list;
    THtmlDrawResult r = DrawHtml(s.c(), "<IMG src=\"IDX:0\"" + attrs + ">xgx", {0, 0, 200, 60}, p);
    int bottom = -1;
    for (int y = 0; y < 60; ++y)
      for (int x = 31; x < 200; ++x)
        if (s.At(x, y) == gui::clBlack) bottom = y;
    return std::make_pair(bottom, r.Height);
  };
  Surface probe(10, 10);
  const int gh = probe.c()->TextHeight("gh");
  const auto [plain_bottom, plain_height] = run("");
  EXPECT_EQ(plain_height, 30);
  EXPECT_GT(plain_bottom, 30 - gh / 2) << "text stands on the line's bottom";
  const auto [top_bottom, top_height] = run(" align=\"top\"");
  EXPECT_EQ(top_height, 30);
  EXPECT_LT(top_bottom, gh) << "text aligned with the picture's top";
  const auto [mid_bottom, mid_height] = run(" align=\"middle\"");
  EXPECT_EQ(mid_height, 30);
  // Middle is only required to lie strictly between the top and bottom positions, which keeps the
  // test free of the font's exact metrics.
  EXPECT_GT(mid_bottom, top_bottom);
  EXPECT_LT(mid_bottom, plain_bottom);
  const auto [wrap_bottom, wrap_height] = run(" wrap");
  EXPECT_EQ(wrap_height, gh);
  EXPECT_LT(wrap_bottom, gh);
}

// Draws with a point set but without CheckOnly, so one call both reports the hit and shows which
// picture was chosen. The images are 10 wide from x = 1: the first covers columns 1 to 10 and the
// second 11 to 20, so x = 16 is on the second alone.
TEST(HtmlImages, AltPictureUnderThePointInAnAnchor) {
  gui::TImageList list(nullptr);
  list.SetWidth(10);
  list.SetHeight(10);
  for (TColor colour : {gui::clRed, gui::clBlue}) {
    gui::TBitmap sq = Square(10, colour);
    list.Add(&sq, nullptr);
  }
  struct Case {
    const char* markup;
    int x;
    TColor shown;
    bool hit;
  } cases[] = {
      {"<A href=\"go\"><IMG src=\"IDX:0\" alt=\"IDX:1\"></A>", 6, gui::clBlue, true},
      {"<A href=\"go\"><IMG src=\"IDX:0\" alt=\"IDX:1\"></A>", 50, gui::clRed, false},
      {"<IMG src=\"IDX:0\" alt=\"IDX:1\">", 6, gui::clRed, false},  // no anchor
      {"<A href=\"go\"><IMG src=\"IDX:0\"></A>", 6, gui::clRed, true},  // no ALT
      // Only the image under the point changes.
      {"<A href=\"go\"><IMG src=\"IDX:0\" alt=\"IDX:1\"><IMG src=\"IDX:0\" alt=\"IDX:1\"></A>", 16,
       gui::clBlue, true},
  };
  Surface probe(10, 10);
  const int y = probe.c()->TextHeight("gh") - 3;  // on the image, which stands on the line's bottom
  for (const Case& c : cases) {
    Surface s(100, 20);
    THtmlDrawParams p;
    p.Images = &list;
    p.X = c.x;
    p.Y = y;
    THtmlDrawResult r = DrawHtml(s.c(), c.markup, {0, 0, 100, 20}, p);
    EXPECT_EQ(r.Hit, c.hit) << c.markup << " at " << c.x;
    EXPECT_TRUE(s.Has({0, 0, 100, 20}, c.shown)) << c.markup << " at " << c.x;
    // Only the two-picture case uses x = 16. Both colours are expected there, so it checks each
    // picture's own columns instead of requiring the other colour to be absent.
    if (c.x == 16) {
      EXPECT_TRUE(s.Has({1, 0, 11, 20}, gui::clRed)) << "the first image keeps its source";
      EXPECT_TRUE(s.Has({11, 0, 21, 20}, gui::clBlue));
    } else {
      EXPECT_FALSE(s.Has({0, 0, 100, 20}, c.shown == gui::clRed ? gui::clBlue : gui::clRed)) << c.markup;
    }
  }
}

class BodyPictures : public ::testing::Test {
 protected:
  // Puts a 4 by 4 lime picture into the container under the name the markup refers to. The item
  // comes from the container's Add, and its picture is loaded from BMP bytes.
  void SetUp() override {
    TPictureItem* item = container.Add();
    item->Name = "tile";
    gui::TBitmap sq = Square(4, gui::clLime);
    item->Picture.LoadFromBytes(gui::WriteBmp(sq));
  }
  Surface Draw(const std::string& markup) {
    Surface s(40, 40);
    THtmlDrawParams p;
    p.PictureContainer = &container;
    DrawHtml(s.c(), markup, area, p);
    return s;
  }
  TPictureContainer container{nullptr};
  // A 20 by 20 area set 10 pixels inside the 40 by 40 surface, so drawing past any edge lands on
  // visible pixels. Five whole 4-pixel tiles fit in each direction.
  const TRect area{10, 10, 30, 30};
};

// The expected corners follow from area and the tile's size: the top-right picture starts at 30 -
// 4 = 26. A {0, 0, 0, 0} rectangle makes its loops run zero times, which skips that check for the
// case.
TEST_F(BodyPictures, TiledTopLeftAndTopRight) {
  struct Case {
    const char* markup;
    TRect lime;        // where the picture shows
    TRect elsewhere;   // a part of the area it leaves alone
    TColor ground;     // colour of that part
  } cases[] = {
      {"<BODY background=\"tile\"></BODY>", {10, 10, 30, 30}, {0, 0, 0, 0}, gui::clWhite},
      {"<BODY bgtopleft=\"tile\"></BODY>", {10, 10, 14, 14}, {14, 14, 30, 30}, gui::clWhite},
      {"<BODY bgtopright=\"tile\"></BODY>", {26, 10, 30, 14}, {10, 14, 26, 30}, gui::clWhite},
      // The colour goes under the picture.
      {"<BODY bgcolor=\"#FF0000\" bgtopleft=\"tile\"></BODY>", {10, 10, 14, 14}, {14, 14, 30, 30},
       gui::clRed},
      {"<BODY background=\"nothing\"></BODY>", {0, 0, 0, 0}, {10, 10, 30, 30}, gui::clWhite},
  };
  for (const Case& c : cases) {
    Surface s = Draw(c.markup);
    // ASSERT ends the test at the first wrong pixel, so a misplaced picture does not report a
    // failure for each pixel.
    for (int y = c.lime.Top; y < c.lime.Bottom; ++y)
      for (int x = c.lime.Left; x < c.lime.Right; ++x) ASSERT_EQ(s.At(x, y), gui::clLime) << c.markup << " " << x << "," << y;
    for (int y = c.elsewhere.Top; y < c.elsewhere.Bottom; ++y)
      for (int x = c.elsewhere.Left; x < c.elsewhere.Right; ++x)
        ASSERT_EQ(s.At(x, y), c.ground) << c.markup << " " << x << "," << y;
    // Nothing outside the rectangle but the colour's two-pixel margin on the left.
    EXPECT_FALSE(s.Has({0, 0, 40, 10}, gui::clLime)) << c.markup;
    // These strips look for lime only, so a BODY colour reaching beyond the area does not fail
    // them.
    EXPECT_FALSE(s.Has({30, 0, 40, 40}, gui::clLime)) << c.markup;
    EXPECT_FALSE(s.Has({0, 30, 40, 40}, gui::clLime)) << c.markup;
    EXPECT_FALSE(s.Has({0, 0, 10, 40}, gui::clLime)) << c.markup;
  }
}

// Tries the two conditions one at a time: the first pass has CheckOnly set and Selected clear, the
// second the reverse. Either alone must keep the background picture away.
TEST_F(BodyPictures, NotInCheckModeOrWhenSelected) {
  for (bool check_only : {true, false}) {
    Surface s(40, 40);
    THtmlDrawParams p;
    p.PictureContainer = &container;
    p.CheckOnly = check_only;
    p.Selected = !check_only;
    DrawHtml(s.c(), "<BODY background=\"tile\"></BODY>", area, p);
    EXPECT_FALSE(s.Has({0, 0, 40, 40}, gui::clLime)) << check_only;
  }
}

TEST(HtmlRotation, RTagTurnsTheTextUntilItsClosingTag) {
  // Draws the markup on a fresh surface and returns the bounds of its ink, so runs can be compared
  // by shape. Each run also checks that the font's orientation is back at 0, since a turn left on
  // the canvas would affect later drawing.
  auto ink = [](const std::string& markup) {
    Surface s(200, 160);
    THtmlDrawParams p;
    p.LineSpacing = 110;  // room above the baseline for upright text
    DrawHtml(s.c(), markup, {0, 0, 200, 160}, p);
    EXPECT_EQ(s.c()->Font()->Orientation(), 0) << "the canvas font is given back unturned";
    return s.Ink();
  };
  // Six wide letters make a run clearly wider than high, so a quarter turn shows up as height
  // exceeding width.
  const TRect flat = ink("WWWWWW");
  ASSERT_GT(flat.Width(), flat.Height());
  const TRect turned = ink("<R a=\"90\">WWWWWW</R>");
  EXPECT_GT(turned.Height(), turned.Width());
  // The turned text must be about as tall as the flat text is wide; two pixels are allowed for
  // differences in how turned glyphs are drawn.
  EXPECT_GE(turned.Height(), flat.Width() - 2);
  // Without a number the tag does nothing; after </R> text runs flat again.
  const TRect bad = ink("<R a=\"x\">WWWWWW</R>");
  EXPECT_EQ(bad.Width(), flat.Width());
  EXPECT_EQ(bad.Height(), flat.Height());
  // The turn is opened and closed before any text, so matching the flat size shows that the
  // closing tag restored the font.
  const TRect closed = ink("<R a=\"90\"></R>WWWWWW");
  EXPECT_EQ(closed.Width(), flat.Width());
  EXPECT_EQ(closed.Height(), flat.Height());
}

}  // namespace
}  // namespace ui
