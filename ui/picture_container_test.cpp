/*
 * Tests markup pictures with small GIFs built in memory, so frame counts, offsets and colors are
 * known exactly. PackCodes makes the compressed pixel data and TwoFrameGif wraps it into a file
 * whose first frame is red and second green; a test then tells from a pixel which frame was drawn.
 * Further tests cover failing input, source references, the two lookups, and a named picture drawn
 * through HTML markup.
 */
#include "ui/picture_container.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/gui/bitmap.h"
#include "platform/gui/graphic.h"
#include "ui/html_markup.h"
#include "platform/rtl/scratch_folder.h"

namespace ui {
namespace {

// Packs (code, bits) pairs least significant bit first, as GIF's LZW data.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::string out;
  unsigned acc = 0;
  int n = 0;
  for (auto [code, bits] : codes) {
    // New bits go above those still waiting. For color 1 the codes 4, 1, 1, 1 in 3 bits and 1, 5
    // in 4 bits make 20 bits, which come out as 4C 12 05.
    acc |= static_cast<unsigned>(code) << n;
    n += bits;
    while (n >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      n -= 8;
    }
  }
  // The leftover bits, 4 of the 20 in that example, go out as a last byte padded with zeros.
  if (n > 0) out += static_cast<char>(acc & 0xFF);
  return out;
}

// An animated GIF on a screen of side x side whose frame k (from 1) is a 2 x 2
// square of palette entry k - 1; the second frame stands at (offset, offset).
std::string TwoFrameGif(int side = 2, int offset = 0) {
  std::string g = "GIF89a";
  // The zero bytes are appended as characters or with an explicit length, because a plain literal
  // would end at the first zero. The flag byte 81 announces a global table of four colors, the 12
  // bytes added next.
  g += std::string(1, static_cast<char>(side)) + '\0' + static_cast<char>(side) + '\0' + std::string("\x81\x00\x00", 3);
  g += std::string("\xFF\x00\x00" "\x00\xFF\x00" "\x00\x00\xFF" "\xFF\xFF\xFF", 12);
  for (int colour : {0, 1}) {
    const char at = static_cast<char>(colour == 1 ? offset : 0);
    // These eight bytes put the image separator exactly where FrameStartAt looks for it.
    g += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
    g += std::string("\x2C", 1) + at + '\0' + at + '\0' + std::string("\x02\x00\x02\x00\x00", 5);
    // Clear, four pixels, end: 3-bit codes until the table reaches 8 entries.
    std::string data = PackCodes({{4, 3}, {colour, 3}, {colour, 3}, {colour, 3}, {colour, 4}, {5, 4}});
    // A minimum code size of 2 makes 4 the clear code and 5 the end code, as used above.
    g += '\x02';
    g += static_cast<char>(data.size());
    g += data;
    g += '\x00';
  }
  g += '\x3B';
  return g;
}

// Draws the picture at the canvas origin and returns one pixel, enough to tell the frames apart
// because each is a single color.
gui::TColor TopLeftOf(TMarkupPicture& picture) {
  gui::TBitmap target(2, 2, gui::pf24bit);
  picture.Draw(target.Canvas(), {0, 0, 2, 2});
  return target.Canvas()->Pixel(0, 0);
}

TEST(MarkupPicture, AnimatedGifShowsTheChosenFrame) {
  const std::string gif = TwoFrameGif();
  EXPECT_EQ(CountGifFrames(gif), 2);
  TMarkupPicture picture;
  picture.LoadFromBytes(gif);
  EXPECT_EQ(picture.FrameCount(), 2);
  EXPECT_EQ(picture.LayoutWidth(), 2);
  EXPECT_EQ(TopLeftOf(picture), gui::RGB(255, 0, 0));
  int frame_changes = 0;
  picture.OnFrameChange = [&](gui::TObject*) { ++frame_changes; };
  picture.SetFrame(2);
  EXPECT_EQ(TopLeftOf(picture), gui::RGB(0, 255, 0));
  EXPECT_EQ(frame_changes, 1);
}

// On the 4 x 4 screen the second frame covers (2, 2) to (3, 3). If its offset were applied again
// while drawing, the green square would start at (4, 4), which the last check rules out.
TEST(MarkupPicture, FrameIsDrawnAtItsOwnOffsetOnce) {
  TMarkupPicture picture;
  picture.LoadFromBytes(TwoFrameGif(4, 2));
  picture.SetFrame(2);
  EXPECT_EQ(picture.LayoutWidth(), 4);
  gui::TBitmap target(8, 8, gui::pf24bit);
  target.Canvas()->Brush()->SetColor(gui::clWhite);
  target.Canvas()->FillRect({0, 0, 8, 8});
  picture.Draw(target.Canvas(), {0, 0, 8, 8});
  EXPECT_EQ(target.Canvas()->Pixel(2, 2), gui::RGB(0, 255, 0));
  EXPECT_EQ(target.Canvas()->Pixel(3, 3), gui::RGB(0, 255, 0));
  EXPECT_NE(target.Canvas()->Pixel(4, 4), gui::RGB(0, 255, 0));
}

// A plain bitmap is a graphic but not a markup picture, so Assign takes the branch that clears the
// bytes.
TEST(MarkupPicture, AssigningAnotherKindOfSourceEmptiesIt) {
  TMarkupPicture picture;
  picture.LoadFromBytes(TwoFrameGif());
  ASSERT_FALSE(picture.Empty());
  gui::TBitmap bitmap(2, 2);
  picture.Assign(&bitmap);
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(picture.SaveToBytes(), "");
  EXPECT_EQ(picture.Width(), 0);
}

// The same kind of failure is raised when loading from bytes but ends in an empty picture when
// loading from a file.
TEST(MarkupPicture, BadDataAndMissingFiles) {
  TMarkupPicture picture;
  try {
    picture.LoadFromBytes("this is not a picture");
    FAIL();
  } catch (const gui::EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Could not load image. Invalid format");
  }
  TMarkupPicture from_file;
  from_file.LoadFromFile("/nonexistent/picture.gif");
  EXPECT_TRUE(from_file.Empty());
  EXPECT_EQ(CountGifFrames("not a gif"), -1);
}

TEST(MarkupPicture, SourceReferences) {
  rtl::test_support::ScratchFolder scratch;
  const std::string folder = scratch.Path();
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is loaded.
  std::ofstream(folder + "two.gif", std::ios::binary) << TwoFrameGif();
  struct Case {
    std::string reference;
    bool loaded;
  } cases[] = {{"FILE://" + folder + "two.gif", true},
               {"file://" + folder + "two.gif", true},
               {"http://example.invalid/x.gif", false},
               {"RES://NO_SUCH_RESOURCE", false}};
  for (const Case& c : cases) {
    TMarkupPicture picture;
    // Switches off the asynchronous default, so the web reference is recorded at once and the
    // picture stays empty.
    picture.SetAsynchronous(false);
    picture.SetSource(c.reference);
    EXPECT_EQ(!picture.Empty(), c.loaded) << c.reference;
  }
}

TEST(PictureContainer, FindByNameIgnoresCaseAndTheCacheDoesNot) {
  TPictureContainer container(nullptr);
  container.Add()->Name = "Other";
  TPictureItem* logo = container.Add();
  logo->Name = "logo";
  EXPECT_EQ(container.FindByName("LOGO"), &logo->Picture);
  EXPECT_EQ(container.FindByName("missing"), nullptr);
  EXPECT_EQ(container.Version(), "1.0.0.0");
  TMarkupPictureCache cache;
  TMarkupPicture* p = cache.Add();
  // In asynchronous mode the reference would be kept as pending only, and FindById would not find
  // it.
  p->SetAsynchronous(false);
  p->SetSource("http://x/A.gif");
  EXPECT_EQ(cache.FindById("http://x/A.gif"), p);
  EXPECT_EQ(cache.FindById("http://x/a.gif"), nullptr);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
}

TEST(PictureContainer, MarkupDrawsANamedPicture) {
  TPictureContainer container(nullptr);
  TPictureItem* item = container.Add();
  item->Name = "dot";
  item->Picture.LoadFromBytes(TwoFrameGif());
  gui::TBitmap target(40, 20, gui::pf24bit);
  THtmlDrawParams p;
  p.PictureContainer = &container;
  THtmlDrawResult r = DrawHtml(target.Canvas(), "<IMG src=\"dot\" width=\"8\" height=\"8\">", {0, 0, 40, 20}, p);
  // The width follows the 8 asked for in the markup, not the picture's own 2.
  EXPECT_EQ(r.Width, 8 + 2);
  bool red = false;
  // Scans the whole target, so the test does not depend on where the layout puts the picture.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) red |= target.Canvas()->Pixel(x, y) == gui::RGB(255, 0, 0);
  EXPECT_TRUE(red);
}

}  // namespace
}  // namespace ui
