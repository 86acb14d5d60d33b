/*
 * Checks the colour arithmetic against worked values: conversion both ways, shading and tinting,
 * mixing, comparing and blending. The expected numbers include the rounding quirks of the
 * formulas, so a tidier formula would fail here. The blend tests also swap the process-wide
 * assertion handler for a while and put the old one back.
 */
#include "ui/color_math.h"

#include <gtest/gtest.h>

#include "platform/rtl/assertion.h"
#include "ui/assertion.h"

namespace ui {
namespace {

using gui::RGB;

TEST(ColorMath, Hsl240Conversions) {
  struct Case {
    TColor color;
    THsl240 hsl;
    // The way back need not reach the starting colour. For pure green, hue 80 / 239 x 6 is 2.008,
    // just past the start of sextant 2, and the remainder leaves 2 in the blue channel.
    TColor back;  // ColorFromHsl240 of hsl
  } cases[] = {
      {RGB(255, 0, 0), {0, 240, 120}, RGB(255, 0, 0)},
      {RGB(128, 128, 128), {0, 0, 120}, RGB(128, 128, 128)},
      {RGB(0, 0, 255), {160, 240, 120}, RGB(4, 0, 255)},  // hue divided by 239
      {RGB(0, 0, 0), {0, 0, 0}, RGB(0, 0, 0)},
      {RGB(255, 255, 255), {0, 0, 240}, RGB(255, 255, 255)},
      {RGB(0, 255, 0), {80, 240, 120}, RGB(0, 255, 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorToHsl240(c.color), c.hsl) << std::hex << c.color;
    EXPECT_EQ(ColorFromHsl240(c.hsl.H, c.hsl.S, c.hsl.L), c.back) << std::hex << c.color;
  }
}

TEST(ColorMath, HueAtTheTopOfTheScalePaintsAsTheRedSextant) {
  // Hue 239 is exactly six sextants and 240 a little more, so both test the branch beyond the last
  // numbered sextant.
  for (int hue : {239, 240}) {
    TColor c = ColorFromHsl240(hue, 240, 120);
    EXPECT_EQ(gui::GetRValue(c), 255) << hue;
    EXPECT_EQ(gui::GetBValue(c), 0) << hue;
  }
  EXPECT_EQ(ColorFromHsl240(0, 240, 120), RGB(255, 0, 0));
}

TEST(ColorMath, ShadesAndTints) {
  // The first row can be followed by hand: RGB(212, 208, 200) is {27, 29, 194}, luminance drops to
  // 144, and the way back gives 165, 157, 141. The black and white rows hold the limits at both
  // ends.
  struct Case {
    const char* what;
    TColor result;
    TColor expected;
  } cases[] = {
      {"shade face", ShadeColor(RGB(212, 208, 200), 50), RGB(165, 157, 141)},
      {"shade black", ShadeColor(RGB(0, 0, 0), 100), RGB(0, 0, 0)},
      {"tint white 1", TintColor(RGB(255, 255, 255), 1), RGB(255, 255, 255)},
      {"tint white 200", TintColor(RGB(255, 255, 255), 200), RGB(255, 255, 255)},
      {"shift 0 keeps system colour", ShiftColorLuminance(gui::clBtnFace, 0), gui::clBtnFace},
      {"shift -50 is shade", ShiftColorLuminance(RGB(212, 208, 200), -50), RGB(165, 157, 141)},
      {"shift +30 is tint", ShiftColorLuminance(RGB(10, 20, 30), 30), TintColor(RGB(10, 20, 30), 30)},
      {"shade resolves system", ShadeColor(gui::clBtnFace, 50),
       ShadeColor(gui::ColorToRGB(gui::clBtnFace), 50)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(ColorMath, MixAndCompare) {
  TColor a = RGB(10, 200, 30), b = RGB(250, 4, 100);
  EXPECT_EQ(MixColors(a, b, 255), a);
  EXPECT_EQ(MixColors(a, b, 0), b);
  EXPECT_EQ(MixColors(RGB(255, 255, 255), RGB(0, 0, 0), 128), RGB(128, 128, 128));
  EXPECT_TRUE(ColorsNearlyEqual(RGB(200, 200, 200), RGB(210, 210, 210)));
  EXPECT_FALSE(ColorsNearlyEqual(RGB(255, 255, 255), RGB(0, 0, 0)));
  // Red and blue have the same luminance, 120, so the hue difference of 160 alone separates them.
  EXPECT_FALSE(ColorsNearlyEqual(RGB(255, 0, 0), RGB(0, 0, 255)));
  EXPECT_EQ(HueOfColor(OppositeHueColor(RGB(255, 0, 0), 120)), 120);
  EXPECT_EQ(HueOfColor(OppositeHueColor(RGB(0, 0, 255), 120)), 40);
}

TEST(ColorMath, BlendColors) {
  // The weights sum to 255 but the division is by 256, so even a full weight loses one: 255 x 255
  // / 256 gives 254.
  struct Case {
    TColor a, b;
    int weight;
    TColor expected;
  } cases[] = {
      {RGB(255, 255, 255), RGB(0, 0, 0), 255, RGB(254, 254, 254)},
      {RGB(0, 0, 0), RGB(255, 255, 255), 0, RGB(254, 254, 254)},
      {RGB(0, 0, 0), RGB(100, 200, 50), 0, RGB(99, 199, 49)},
      {RGB(200, 100, 0), RGB(0, 100, 200), 128, RGB(100, 99, 99)},
      {gui::clBtnFace, RGB(0, 0, 0), 255, BlendColors(gui::GetSysColor(gui::COLOR_BTNFACE), 0, 255)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlendColors(c.a, c.b, c.weight), c.expected) << std::hex << c.a << " " << c.b;
  EXPECT_THROW(BlendColors(0, 0, 256), EAssertionFailed);
  // A negative weight has to fail as well, although it is below the upper limit.
  EXPECT_THROW(BlendColors(0, 0, -1), EAssertionFailed);
  // A weight out of range goes to the process's assertion handler with this
  // file and line; without one it raises the runtime's assertion exception.
  try {
    BlendColors(0, 0, 300);
    ADD_FAILURE() << "no exception";
  } catch (const rtl::EAssertionFailed& e) {
    EXPECT_THAT(e.Message(), ::testing::MatchesRegex("Assertion failed \\(.*color_math\\.cpp, line [0-9]+\\)"));
    EXPECT_NE(e.ErrorAddr(), nullptr);
  }
  // The variables are static because the handler is a lambda without captures and could not reach
  // ordinary locals.
  static std::string seen_file;
  static int seen_line = 0;
  const rtl::TAssertErrorProc previous = rtl::SetAssertErrorProc(
      [](const std::string&, const std::string& file, int line, const void*) {
        seen_file = file;
        seen_line = line;
      });
  BlendColors(0, 0, 256);  // the handler returns: the blend goes on
  // The handler belongs to the whole process. Left in place, it would keep later tests from seeing
  // the assertion exception.
  rtl::SetAssertErrorProc(previous);
  EXPECT_TRUE(seen_file.ends_with("color_math.cpp")) << seen_file;
  EXPECT_GT(seen_line, 0);
}

TEST(ColorMath, SchemeFallbacksWithoutThemes) {
  EXPECT_EQ(XpGradientColors(gcsMSOffice).Start, gui::clWindow);
  EXPECT_EQ(XpGradientColors(gcsSystem).Stop, ShadeColor(gui::clBtnFace, 10));
  EXPECT_EQ(XpFrameColor(gcsMSOffice), TintColor(gui::clBtnShadow, 30));
  EXPECT_EQ(XpGradientAndFrameColors(gcsCustom).Third, ShadeColor(gui::clBtnFace, 40));
  // The scheme table is asked directly, since the functions above do not reach it while themes are
  // off.
  EXPECT_EQ(XpSchemeColors(XpColorSchemeOlive).Frame, RGB(127, 161, 119));
}

}  // namespace
}  // namespace ui
