// Colour arithmetic of the framed controls: hue/saturation/luminance on a 0..240
// scale, shades and tints, mixing and the Windows XP scheme colours.
//
// Results are plain RGB TColor values (system colours are resolved first), except
// that ShiftColorLuminance by 0 hands the colour back unchanged.  Reals are
// rounded to the nearest integer with ties to the even neighbour.
#pragma once

#include <cstdint>

#include "platform/gui/color.h"

namespace ui {

using gui::TColor;

struct THsl240 {
  int H = 0;
  int S = 0;
  int L = 0;
  friend bool operator==(const THsl240&, const THsl240&) = default;
};

THsl240 ColorToHsl240(TColor color);
int HueOfColor(TColor color);
// Hue is divided by 239 (so 160 gives RGB(4,0,255) for full blue); a luminance
// above 240 is clipped towards white.
TColor ColorFromHsl240(int hue, int saturation, int luminance);
TColor ShadeColor(TColor color, int amount);
TColor TintColor(TColor color, int amount);
TColor ShiftColorLuminance(TColor color, int amount);
// weight 255 gives first, 0 gives second.
TColor MixColors(TColor first, TColor second, int weight);
bool ColorsNearlyEqual(TColor a, TColor b);
TColor OppositeHueColor(TColor color, int luminance);

enum TVnGradientColorStyle { gcsSystem, gcsMSOffice, gcsCustom };
enum TXpColorScheme { XpColorSchemeBlue = 0, XpColorSchemeOlive = 1, XpColorSchemeSilver = 2 };

// Themes never report on here, so the scheme colours only serve gcsMSOffice
// under themes, which does not occur; the table is kept for completeness.
struct TXpSchemeColors {
  TColor GradientStart;
  TColor GradientStop;
  TColor Frame;
};
TXpSchemeColors XpSchemeColors(TXpColorScheme scheme);
// The scheme named by the theme manager's "ColorName" in the registry stand-in.
TXpColorScheme XpColorScheme();
TXpColorScheme CurrentXpColorScheme();
void RefreshXpColorScheme();

struct TColorPair {
  TColor Start;
  TColor Stop;
};
TColorPair XpGradientColors(TVnGradientColorStyle style);
TColor XpFrameColor(TVnGradientColorStyle style);
struct TColorTriple {
  TColor First;
  TColor Second;
  TColor Third;
};
TColorTriple XpGradientAndFrameColors(TVnGradientColorStyle style);
TColor ThemedElementColor(int kind);

// Mixes two colours by weight (0..255) on the packed value:
// each channel is (W x a + (255 - W) x b) div 256.  System colours are resolved;
// a weight of 256 or more fails the assertion "Assertion failure".
TColor BlendColors(TColor a, TColor b, int weight);

}  // namespace ui
