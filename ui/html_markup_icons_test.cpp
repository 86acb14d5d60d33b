// DrawHtml's system icons ("SSYS:" and "LSYS:" sources) and the scaling of
// every picture size by the canvas's dots per inch.
#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/image_list.h"
#include "platform/gui/picture.h"
#include "platform/gui/system_icons.h"
#include "ui/html_markup.h"
#include "ui/html_test_surface.h"
#include "ui/picture_container.h"

namespace ui {
namespace {

using gui::TColor;
using gui::TRect;
using markup_test::Surface;

// The theme's file for a path, drawn on white at its own size.
gui::TBitmap ThemeIconOnWhite(const std::string& path, gui::TSystemIconSize size) {
  const int side = gui::SystemIconPixels(size);
  gui::TPNGImage icon;
  icon.LoadFromFile(gui::SystemIconFile(path, size));
  icon.SetTransparent(true);
  gui::TBitmap b(side, side, gui::pf24bit);
  b.Canvas()->Brush()->SetColor(gui::clWhite);
  b.Canvas()->FillRect({0, 0, side, side});
  icon.Draw(b.Canvas(), {0, 0, side, side});
  return b;
}

TEST(HtmlSystemIcons, SmallAndLargeIconsOfAPathStandInTheLine) {
  const std::string path = "/no/such/folder/readme.txt";  // typed by its name
  struct Case {
    const char* prefix;
    gui::TSystemIconSize size;
  } cases[] = {{"SSYS:", gui::TSystemIconSize::Small}, {"LSYS:", gui::TSystemIconSize::Large},
               {"ssys:", gui::TSystemIconSize::Small}};
  for (const Case& c : cases) {
    const int side = gui::SystemIconPixels(c.size);
    Surface s(200, 50);
    THtmlDrawParams p;
    THtmlDrawResult r = DrawHtml(s.c(), std::string("ab<IMG src=\"") + c.prefix + path + "\">cd", {0, 0, 200, 50}, p);
    EXPECT_EQ(r.Width, s.TextWidth("ab") + side + s.TextWidth("cd") + 2) << c.prefix;
    EXPECT_EQ(r.Height, std::max(side, s.c()->TextHeight("gh"))) << c.prefix;
    // The icon stands on the line's bottom right after "ab".
    const gui::TBitmap want = ThemeIconOnWhite(path, c.size);
    const int left = 1 + s.TextWidth("ab"), top = r.Height - side;
    int differing = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (s.At(left + x, top + y) != want.Pixels().Get(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << c.prefix;
  }
}

TEST(HtmlSystemIcons, UnknownNumbersAndEmptySourcesLeaveNoImage) {
  Surface probe(10, 10);
  const int text = probe.TextWidth("ab") + probe.TextWidth("cd");
  const int gh = probe.c()->TextHeight("gh");
  struct Case {
    const char* src;
    int side;  // 0: no image
  } cases[] = {{"SSYS:81", 0}, {"LSYS:1", 0}, {"SSYS:", 0}, {"LSYS:79", 32}, {"SSYS:80", 16}, {"LSYS:0", 32}};
  for (const Case& c : cases) {
    Surface s(200, 50);
    THtmlDrawParams p;
    THtmlDrawResult r = DrawHtml(s.c(), std::string("ab<IMG src=\"") + c.src + "\">cd", {0, 0, 200, 50}, p);
    EXPECT_EQ(r.Width, text + c.side + 2) << c.src;
    EXPECT_EQ(r.Height, std::max(gh, c.side)) << c.src;
    // Nothing but text below the text line, or an icon right after "ab".
    const int left = 1 + s.TextWidth("ab");
    int icon_ink = 0;
    for (int y = r.Height - c.side; y < r.Height; ++y)
      for (int x = left; x < left + c.side; ++x)
        if (s.At(x, y) != gui::clWhite) ++icon_ink;
    if (c.side == 0) EXPECT_LE(s.Ink().Bottom, gh) << c.src;
    else EXPECT_GT(icon_ink, c.side) << c.src;
  }
}

// One line with an image-list picture, a container picture, a small stock icon
// and a large folder icon inside an anchor.
class HtmlDpi : public ::testing::Test {
 protected:
  struct Line {
    THtmlDrawResult result;
    int text_height = 0;
    int ab_width = 0;
  };
  Line Run(int dpi, int x = -1, int y = -1) {
    gui::THeadlessBackend backend;
    backend.SetPixelsPerInch(dpi);
    gui::TApplication app(&backend);
    gui::TImageList list(nullptr);
    list.SetWidth(10);
    list.SetHeight(10);
    gui::TBitmap red = Square(10, gui::clRed);
    list.Add(&red, nullptr);
    TPictureContainer container{nullptr};
    TPictureItem* item = container.Add();
    item->Name = "lime";
    item->Picture.LoadFromBytes(gui::WriteBmp(Square(8, gui::clLime)));
    Surface s(400, 120);
    THtmlDrawParams p;
    p.Images = &list;
    p.PictureContainer = &container;
    if (x >= 0) {
      p.CheckOnly = true;
      p.X = x;
      p.Y = y;
    }
    Line line;
    line.result = DrawHtml(s.c(), kMarkup, {0, 0, 400, 120}, p);
    line.text_height = s.c()->TextHeight("gh");
    line.ab_width = s.TextWidth("ab");
    last = s.bmp;
    return line;
  }
  static gui::TBitmap Square(int side, TColor colour) {
    gui::TBitmap b(side, side, gui::pf24bit);
    b.Canvas()->Brush()->SetColor(colour);
    b.Canvas()->FillRect({0, 0, side, side});
    return b;
  }
  // Width of the run of colour on row y.
  int RunWidth(TColor colour, int y) {
    int n = 0;
    for (int x = 0; x < last.Width(); ++x)
      if (last.Pixels().Get(x, y) == colour) ++n;
    return n;
  }
  static constexpr const char* kMarkup =
      "ab<IMG src=\"IDX:0\"><IMG src=\"lime\"><IMG src=\"lime\" width=\"6\" height=\"4\">"
      "<IMG src=\"SSYS:79\"><A href=\"go\"><IMG src=\"LSYS:3\"></A>";
  gui::TBitmap last;
};

TEST_F(HtmlDpi, PictureSizesLineHeightAndHitTestingScaleWithTheDotsPerInch) {
  const Line at96 = Run(96);
  const int red96 = RunWidth(gui::clRed, at96.result.Height - 2), lime96 = RunWidth(gui::clLime, at96.result.Height - 2);
  const Line at144 = Run(144);
  const int red144 = RunWidth(gui::clRed, at144.result.Height - 2),
            lime144 = RunWidth(gui::clLime, at144.result.Height - 2);
  // Pictures: 10 + 8 + 6 + 16 + 32 wide at 96, one and a half times that at 144.
  EXPECT_EQ(at96.result.Width, at96.ab_width + 10 + 8 + 6 + 16 + 32 + 2);
  EXPECT_EQ(at144.result.Width, at144.ab_width + 15 + 12 + 9 + 24 + 48 + 2);
  EXPECT_EQ(red96, 10);
  EXPECT_EQ(red144, 15);
  EXPECT_EQ(lime96, 8 + 6);
  EXPECT_EQ(lime144, 12 + 9);
  // The line is as high as the large icon.
  EXPECT_EQ(at96.result.Height, std::max(32, at96.text_height));
  EXPECT_EQ(at144.result.Height, std::max(48, at144.text_height));
  EXPECT_GT(at144.text_height, at96.text_height) << "the font's points grow too";

  // The folder icon is the anchor: its scaled span answers the point.
  auto hit = [&](int dpi, int x, int y) { return Run(dpi, x, y).result.Hit; };
  const int folder96 = 1 + at96.ab_width + 10 + 8 + 6 + 16;
  const int folder144 = 1 + at144.ab_width + 15 + 12 + 9 + 24;
  EXPECT_TRUE(hit(96, folder96 + 16, at96.result.Height - 16));
  EXPECT_FALSE(hit(96, folder96 + 40, at96.result.Height - 16)) << "right of the icon at 96";
  EXPECT_TRUE(hit(144, folder144 + 40, at144.result.Height - 16)) << "still on the icon at 144";
  EXPECT_TRUE(hit(144, folder144 + 24, at144.result.Height - 44));
  EXPECT_FALSE(hit(144, folder144 + 24, at144.result.Height + 2)) << "below the line";
  EXPECT_FALSE(hit(144, folder144 - 3, at144.result.Height - 16)) << "on the stock icon, outside the anchor";
}

TEST(HtmlDpiBody, BodyPicturesTakeTheirSizeAtTheCanvasResolution) {
  gui::THeadlessBackend backend;
  backend.SetPixelsPerInch(144);
  gui::TApplication app(&backend);
  TPictureContainer container{nullptr};
  TPictureItem* item = container.Add();
  item->Name = "tile";
  gui::TBitmap tile(4, 4, gui::pf24bit);
  tile.Canvas()->Brush()->SetColor(gui::clLime);
  tile.Canvas()->FillRect({0, 0, 4, 4});
  item->Picture.LoadFromBytes(gui::WriteBmp(tile));
  Surface s(40, 40);
  THtmlDrawParams p;
  p.PictureContainer = &container;
  DrawHtml(s.c(), "<BODY bgtopright=\"tile\"></BODY>", {10, 10, 30, 30}, p);
  // A 4-pixel picture is 6 pixels at 144 dots per inch, at the top-right corner.
  EXPECT_EQ(s.Ink(), (TRect{24, 10, 30, 16}));
  EXPECT_EQ(s.At(24, 15), gui::clLime);
}

}  // namespace
}  // namespace ui
