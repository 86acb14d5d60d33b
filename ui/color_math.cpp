/*
 * Converts colours to hue, saturation and luminance and back, and builds shading, tinting and
 * comparison on that pair of conversions. Mixing and blending work on the red, green and blue
 * channels directly instead. The scheme functions pick fixed colours by the Windows XP scheme,
 * which is read from the registry once and then kept until it is refreshed. Without visual themes
 * they fall back to colours derived from the system ones.
 */
#include "ui/color_math.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/assertion.h"
#include "ui/assertion.h"
#include "platform/os/registry_ini.h"

namespace ui {
namespace {

// Ties go to the even number, so 126.5 gives 126 and 127.5 gives 128. A rounded value outside
// 0..255 raises ERangeError and is not clipped, so callers that can overshoot must clip first.
int RoundToByte(double v) {
  double r = std::nearbyint(v);  // ties to even in the default rounding mode
  if (r < 0 || r > 255) throw ERangeError();
  return static_cast<int>(r);
}

// The registry is read on the first call only. RefreshXpColorScheme later assigns through the
// returned reference.
TXpColorScheme& SchemeSlot() {
  static TXpColorScheme scheme = XpColorScheme();
  return scheme;
}

}  // namespace

// RGB(212, 208, 200) has a largest channel of 0.831 and a smallest of 0.784. That gives luminance
// 0.808, saturation 0.122 and hue 0.111, or {27, 29, 194} on the 240 scale.
THsl240 ColorToHsl240(TColor color) {
  TColor rgb = gui::ColorToRGB(color);
  double r = gui::GetRValue(rgb) / 255.0;
  double g = gui::GetGValue(rgb) / 255.0;
  double b = gui::GetBValue(rgb) / 255.0;
  double mx = std::max(r, g);
  if (b > mx) mx = b;
  double mn = std::min(r, g);
  if (b < mn) mn = b;
  double l = (mx + mn) / 2;
  double h = 0, s = 0;
  // Greys keep hue and saturation 0, which also avoids dividing by a zero difference.
  if (mx != mn) {
    double d = mx - mn;
    s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx) h = (g - b) / d;
    else if (g == mx) h = 2 + (b - r) / d;
    else h = 4 + (r - g) / d;
    h /= 6;
    // Hue turns negative when red is largest and blue exceeds green. RGB(255, 0, 255) gives -1/6,
    // which becomes 5/6 and so 200.
    if (h < 0) h += 1;
  }
  return {RoundToByte(h * 240), RoundToByte(s * 240), RoundToByte(l * 240)};
}

int HueOfColor(TColor color) { return ColorToHsl240(color).H; }

TColor ColorFromHsl240(int hue, int saturation, int luminance) {
  double h = hue / 239.0;
  double s = saturation / 240.0;
  double l = luminance / 240.0;
  // v is the largest channel of the result and m below is the smallest. The sextant decides which
  // channel gets which, and the third one lies between them.
  double v = l < 0.5 ? l * (1 + s) : l + s - l * s;
  // Black leaves early, since v is the divisor two lines on.
  if (v <= 0) return 0;
  double m = 2 * l - v;
  double sv = (v - m) / v;
  h *= 6;
  // Hue 239 gives exactly 6 and 240 slightly more. Both reach the default branch, which paints
  // them as red just like sextant 0.
  int sextant = static_cast<int>(h);
  double f = h - sextant;
  double vsf = v * sv * f;
  double mid1 = m + vsf;
  double mid2 = v - vsf;
  double r, g, b;
  switch (sextant) {
    case 1: r = mid2; g = v; b = m; break;
    case 2: r = m; g = v; b = mid1; break;
    case 3: r = m; g = mid2; b = v; break;
    case 4: r = mid1; g = m; b = v; break;
    case 5: r = v; g = m; b = mid2; break;
    default: r = v; g = mid1; b = m; break;
  }
  // A luminance above 240 makes channels exceed 1, and without the cap RoundToByte would throw.
  auto channel = [](double c) { return RoundToByte(std::min(c, 1.0) * 255); };
  return gui::RGB(channel(r), channel(g), channel(b));
}

TColor ShadeColor(TColor color, int amount) {
  THsl240 hsl = ColorToHsl240(color);
  return ColorFromHsl240(hsl.H, hsl.S, std::max(hsl.L - amount, 0));
}

TColor TintColor(TColor color, int amount) {
  THsl240 hsl = ColorToHsl240(color);
  // The limit is 255 although the scale ends at 240. The excess only pushes the channels past 1,
  // where they are capped, so the result is white.
  return ColorFromHsl240(hsl.H, hsl.S, std::min(hsl.L + amount, 255));
}

TColor ShiftColorLuminance(TColor color, int amount) {
  if (amount == 0) return color;
  return amount < 0 ? ShadeColor(color, -amount) : TintColor(color, amount);
}

TColor MixColors(TColor first, TColor second, int weight) {
  TColor a = gui::ColorToRGB(first);
  TColor b = gui::ColorToRGB(second);
  const float w = static_cast<float>(weight) / 255.0f;
  const double wd = w;
  // A weight outside 0..255 can carry a channel out of range, and RoundToByte then throws.
  auto mix = [wd](int x, int y) { return RoundToByte(x * wd + (1 - wd) * y); };
  return gui::RGB(mix(gui::GetRValue(a), gui::GetRValue(b)),
                  mix(gui::GetGValue(a), gui::GetGValue(b)),
                  mix(gui::GetBValue(a), gui::GetBValue(b)));
}

bool ColorsNearlyEqual(TColor a, TColor b) {
  THsl240 x = ColorToHsl240(a);
  THsl240 y = ColorToHsl240(b);
  // Saturation plays no part. Greys all have hue 0, so they are compared by luminance alone: 200
  // and 210 give 188 and 198, which is near enough.
  return std::abs(x.H - y.H) < 20 && std::abs(x.L - y.L) < 60;
}

TColor OppositeHueColor(TColor color, int luminance) {
  int h = HueOfColor(color);
  // Half a turn is 120 steps, taken in the direction that stays inside 0..240. Blue at 160 goes to
  // 40.
  h = h >= 120 ? h - 120 : h + 120;
  return ColorFromHsl240(h, 240, luminance);
}

TXpSchemeColors XpSchemeColors(TXpColorScheme scheme) {
  switch (scheme) {
    case XpColorSchemeOlive:
      return {gui::RGB(255, 255, 237), gui::RGB(184, 199, 146), gui::RGB(127, 161, 119)};
    case XpColorSchemeSilver:
      return {gui::RGB(249, 249, 255), gui::RGB(189, 188, 208), gui::RGB(159, 159, 177)};
    default:
      return {gui::RGB(227, 239, 255), gui::RGB(153, 187, 234), gui::RGB(87, 127, 191)};
  }
}

// A missing key or value leaves the name empty or unknown, and that selects the blue scheme.
TXpColorScheme XpColorScheme() {
  os::TRegistryIniFile registry(os::KEY_READ);
  registry.SetRootKey(os::HKEY_CURRENT_USER);
  std::string name;
  if (registry.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion", false))
    name = rtl::AnsiUpperCase(registry.ReadString("ThemeManager", "ColorName", ""));
  if (name == "HOMESTEAD") return XpColorSchemeOlive;
  if (name == "METALLIC") return XpColorSchemeSilver;
  return XpColorSchemeBlue;
}

TXpColorScheme CurrentXpColorScheme() { return SchemeSlot(); }
void RefreshXpColorScheme() { SchemeSlot() = XpColorScheme(); }

TColorPair XpGradientColors(TVnGradientColorStyle style) {
  if (style == gcsMSOffice && gui::ThemeServicesEnabled()) {
    TXpSchemeColors c = XpSchemeColors(CurrentXpColorScheme());
    return {c.GradientStart, c.GradientStop};
  }
  return {gui::clWindow, ShadeColor(gui::clBtnFace, 10)};
}

TColor XpFrameColor(TVnGradientColorStyle style) {
  if (style == gcsMSOffice && gui::ThemeServicesEnabled())
    return XpSchemeColors(CurrentXpColorScheme()).Frame;
  return TintColor(gui::clBtnShadow, 30);
}

TColorTriple XpGradientAndFrameColors(TVnGradientColorStyle style) {
  if (style == gcsMSOffice && gui::ThemeServicesEnabled()) {
    TXpSchemeColors c = XpSchemeColors(CurrentXpColorScheme());
    return {c.GradientStop, c.GradientStart, c.GradientStop};
  }
  return {ShadeColor(gui::clBtnFace, 20), gui::clWindow, ShadeColor(gui::clBtnFace, 40)};
}

TColor ThemedElementColor(int kind) {
  // Visual themes never report on, so every element takes the face colour.
  (void)kind;
  return gui::clBtnFace;
}

TColor BlendColors(TColor a, TColor b, int weight) {
  // The cast turns a negative weight into a huge number, so one comparison rejects both ends.
  RTL_ASSERT(static_cast<unsigned>(weight) < 256u, "");
  std::uint32_t ca = (a & 0x80000000u) ? gui::GetSysColor(static_cast<int>(a & 0xFF)) : a;
  std::uint32_t cb = (b & 0x80000000u) ? gui::GetSysColor(static_cast<int>(b & 0xFF)) : b;
  std::uint32_t w = static_cast<std::uint32_t>(weight);
  std::uint32_t v = 255 - w;
  // Red and blue are blended in one multiplication. The weights add up to 255, so a channel's sum
  // is at most 65025 and fits its 16 bits without spilling into the other. Dividing by 256 then
  // makes equal inputs come out slightly darker: 100 blended with 100 gives 25500 / 256 = 99.
  std::uint32_t rb = (w * (ca & 0xFF00FF) + v * (cb & 0xFF00FF)) & 0xFF00FF00u;
  std::uint32_t g = ((ca & 0xFF00) * w + (cb & 0xFF00) * v) & 0xFF0000u;
  return ((rb | g) >> 8) & 0xFFFFFF;
}

}  // namespace ui
