// The screen's dots per inch come from the back end, and canvases, font sizes
// and the screen object all report the same value.
#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/dc.h"
#include "platform/gui/font.h"
#include "platform/gui/screen.h"

namespace gui {
namespace {

TEST(ScreenDpi, HeadlessBackendReports96UnlessATestSetsAnother) {
  EXPECT_EQ(ScreenPixelsPerInch(), 96) << "no back end";
  THeadlessBackend backend;
  TApplication app(&backend);
  TBitmap bitmap(4, 4, pf24bit);
  struct Case {
    int dpi;
    int height_of_12_points;
  } cases[] = {{96, -16}, {144, -24}, {120, -20}};
  for (const Case& c : cases) {
    if (c.dpi != 96) backend.SetPixelsPerInch(c.dpi);
    EXPECT_EQ(ScreenPixelsPerInch(), c.dpi);
    EXPECT_EQ(Screen()->PixelsPerInch(), c.dpi);
    EXPECT_EQ(GetDeviceCaps(bitmap.Canvas()->Handle(), LOGPIXELSX), c.dpi);
    EXPECT_EQ(GetDeviceCaps(bitmap.Canvas()->Handle(), LOGPIXELSY), c.dpi);
    TFont font;
    EXPECT_EQ(font.PixelsPerInch(), c.dpi);
    font.SetSize(12);
    EXPECT_EQ(font.Height(), c.height_of_12_points) << c.dpi;
    EXPECT_EQ(font.Size(), 12) << c.dpi;
  }
}

}  // namespace
}  // namespace gui
