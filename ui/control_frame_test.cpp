// The framed controls' frame painter and the small drawing and font helpers.
#include "ui/control_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/form.h"
#include "platform/gui/text_out.h"
#include "ui/font_helpers.h"
#include "ui/system_helpers.h"

namespace ui {
namespace {

using gui::TColor;

// Pixels along a row at y of a 10 x 10 frame painted over black.
std::string Row(TFrameStyle style, TColor color, TColor frame, TSides sides, bool keep, int y) {
  // Each call paints into a fresh bitmap filled with black, so 'k' in the result means that the
  // painter left the pixel alone.
  gui::TBitmap bmp(10, 10, gui::pf24bit);
  bmp.Canvas()->Brush()->SetColor(gui::clBlack);
  bmp.Canvas()->FillRect({0, 0, 10, 10});
  PaintControlFrame(bmp.Canvas(), 10, 10, style, color, frame, sides, keep);
  std::string out;
  // Four pixels are enough: x = 0 is the outer ring, x = 1 the inner ring, and x = 2 and 3 lie
  // inside the frame, where a middle row must stay black.
  for (int x = 0; x < 4; ++x) {
    // System colours are symbolic values, so each is resolved with ColorToRGB before it is
    // compared with a real pixel. The first match wins, and '?' stands for a colour outside the
    // list, such as a computed shade.
    const gui::COLORREF c = bmp.Canvas()->Pixel(x, y);
    out += c == gui::ColorToRGB(gui::clBlack)       ? 'k'
           : c == gui::ColorToRGB(gui::clWindow)    ? 'w'
           : c == gui::ColorToRGB(gui::clBtnShadow) ? 's'
           : c == gui::ColorToRGB(gui::clRed)       ? 'r'
           : c == gui::ColorToRGB(gui::cl3DDkShadow) ? 'd'
           : c == gui::ColorToRGB(gui::clBtnFace)   ? 'f'
                                                    : '?';
  }
  return out;
}

// Row 5 crosses the left side halfway down, while row 0 runs along the top. With only the top side
// chosen, row 5 gives "wwkk", both rings erased and no line on the left, and row 0 gives "ssss",
// the line itself.
TEST(ControlFrame, ErasesWithTheColourThenDrawsTheStyle) {
  const TSides all = sdAllSides, top = SideOf(sdTop);
  struct Case {
    TFrameStyle style;
    TColor color, frame;
    TSides sides;
    bool keep;
    int y;
    const char* row;
  } cases[] = {
      {fsFlat, gui::clWindow, gui::clBtnShadow, all, false, 5, "swkk"},     // outer ring frame, inner ring colour
      {fsFlat, gui::clWindow, gui::clBtnShadow, all, true, 5, "skkk"},      // background kept
      {fsFlat, gui::clWindow, gui::clBtnShadow, top, false, 5, "wwkk"},     // left side only erased
      {fsFlat, gui::clWindow, gui::clBtnShadow, top, false, 0, "ssss"},     // top line drawn
      {fsFlatBold, gui::clWindow, gui::clRed, all, false, 5, "rrkk"},       // two rings of the frame colour
      {fsLowered, gui::clWindow, gui::clRed, all, false, 5, "sdkk"},        // system colours on clWindow
      {fsFlat, gui::clBtnFace, gui::clRed, all, false, 5, "rfkk"},          // inner ring of the control's colour
  };
  for (const Case& c : cases) EXPECT_EQ(Row(c.style, c.color, c.frame, c.sides, c.keep, c.y), c.row) << c.style;
  // Any other colour shades the face colour: not the system colours.
  EXPECT_EQ(Row(fsLowered, gui::clRed, gui::clRed, all, false, 5).find('s'), std::string::npos);
}

// Checks both outcomes of RefreshWindowFrame: a control without a window is passed over without
// failing, and a shown one ends up with its frame marked for repainting.
TEST(ControlFrame, RefreshAsksForTheFrameOfAVisibleWindowOnly) {
  gui::THeadlessBackend backend;
  gui::TApplication app(&backend);
  auto* form = app.CreateForm<gui::TForm>();
  form->SetBounds(0, 0, 200, 100);
  auto* child = new gui::TCustomControl(form);
  child->SetParent(form);
  child->SetBounds(10, 10, 50, 50);
  RefreshWindowFrame(child, child->ClientRect());  // no window yet: nothing
  form->Show();
  gui::RenderWindow(form);
  // Rendering must have cleared the mark first; otherwise the final check would pass without the
  // refresh having done anything.
  ASSERT_FALSE(child->FrameNeeded());
  RefreshWindowFrame(child, child->ClientRect());
  EXPECT_TRUE(child->FrameNeeded());
}

// The escapement is in tenths of a degree, so 45 becomes 450 and -30 becomes -300, while the
// orientation stays 0. Height, face, pitch and style flags must come through unchanged; bold shows
// up as the weight.
TEST(FontHelpers, RotatedFontsKeepTheStyleAndTurn) {
  gui::TFont font;
  font.SetName("Arial");
  font.SetHeight(-13);
  struct Case {
    gui::TFontStyles style;
    gui::TFontPitch pitch;
    int angle;
    int weight, pitch_and_family;
  } cases[] = {{0, gui::fpDefault, 90, gui::FW_NORMAL, gui::DEFAULT_PITCH},
               {gui::fsBold | gui::fsItalic, gui::fpVariable, 45, gui::FW_BOLD, gui::VARIABLE_PITCH},
               {gui::fsUnderline | gui::fsStrikeOut, gui::fpFixed, -30, gui::FW_NORMAL, gui::FIXED_PITCH}};
  for (const Case& c : cases) {
    font.SetStyle(c.style);
    font.SetPitch(c.pitch);
    // The caller owns the returned handle; the deleter frees it at the end of each pass, also when
    // an expectation fails.
    std::unique_ptr<gui::TFontHandle, void (*)(gui::TFontHandle*)> h(CreateRotatedFont(&font, c.angle),
                                                                    [](gui::TFontHandle* f) { gui::DeleteObject(f); });
    const gui::LOGFONT& lf = h->font;
    EXPECT_EQ(lf.lfEscapement, c.angle * 10);
    EXPECT_EQ(lf.lfOrientation, 0);
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(lf.lfItalic, (c.style & gui::fsItalic) != 0);
    EXPECT_EQ(lf.lfUnderline, (c.style & gui::fsUnderline) != 0);
    EXPECT_EQ(lf.lfStrikeOut, (c.style & gui::fsStrikeOut) != 0);
    EXPECT_EQ(lf.lfPitchAndFamily, c.pitch_and_family);
    EXPECT_EQ(lf.lfFaceName, "Arial");
  }
}

// Ties both helpers to what the canvas measures for the same font, so the test needs no fixed
// pixel numbers.
TEST(FontHelpers, LineHeightAndAverageWidthFollowTheFont) {
  gui::TFont font;
  font.SetName("Arial");
  gui::TBitmap probe(1, 1);
  for (int height : {-11, -13, -20}) {
    font.SetHeight(height);
    // The bitmap only supplies a canvas to measure with. The font has to be assigned before the
    // metrics are read, or they would describe another font.
    probe.Canvas()->Font()->Assign(&font);
    gui::TEXTMETRIC tm;
    gui::GetTextMetrics(probe.Canvas()->Handle(), &tm);
    EXPECT_EQ(FontLineHeight(&font), tm.tmHeight + 2) << height;
    // The mean advance of the 52 letters, rounded: between the narrowest and
    // the widest of them, and close to the extent of any 52-letter text.
    const int avg = AverageCharWidth(&font);
    EXPECT_GE(avg, probe.Canvas()->TextWidth("l"));
    EXPECT_LE(avg, probe.Canvas()->TextWidth("W"));
    const int extent = probe.Canvas()->TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Rounding the mean to a whole pixel is off by at most half a pixel a letter, and 52 letters
    // times 0.5 gives the 26 allowed here.
    EXPECT_LE(std::abs(avg * 52 - extent), 26) << height;
  }
  EXPECT_TRUE(FontIsTrueType(&font));
}

TEST(SystemHelpers, CountsMinMaxAndVersions) {
  // Neighbouring tabs count separately: one after a and two after b make 3.
  EXPECT_EQ(CountChar('\t', "a\tb\t\tc"), 3);
  EXPECT_EQ(CountChar('x', ""), 0);
  EXPECT_EQ(SmallerOf(-3, 2), -3);
  EXPECT_EQ(LargerOf(-3, 2), 2);
  // The platform takes part in the match: 4.0 is version 0 on platform 1 but version 1 on platform
  // 2. Numbers outside 0 to 6, here -1 and 7, match nothing.
  struct Case {
    int version, platform, major, minor;
    bool expected;
  } cases[] = {{0, 1, 4, 0, true},   {0, 1, 4, 10, false}, {1, 2, 4, 0, true},  {1, 2, 3, 51, true},
               {1, 1, 4, 0, false},  {2, 1, 4, 10, true},  {3, 1, 4, 90, true}, {4, 2, 5, 0, true},
               {5, 2, 5, 1, true},   {6, 2, 5, 2, true},   {5, 2, 6, 1, false}, {7, 2, 5, 1, false},
               {-1, 1, 4, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsWindowsVersion(c.version, c.platform, c.major, c.minor), c.expected) << c.version << " " << c.minor;
  // The form with one argument takes no system numbers from the caller, and here it must deny
  // every known version.
  for (int v = 0; v <= 6; ++v) EXPECT_FALSE(IsWindowsVersion(v)) << v;
}

}  // namespace
}  // namespace ui
