// Frame styles and side sets shared by every framed control.
#pragma once

#include <cstdint>

namespace ui {

enum TFrameStyle {
  fsNone,
  fsFlat,
  fsGroove,
  fsBump,
  fsLowered,
  fsButtonDown,
  fsRaised,
  fsButtonUp,
  fsStatus,
  fsPopup,
  fsFlatBold,
  fsFlatRounded
};
using TFrameStyleEx = TFrameStyle;

enum TSide { sdLeft, sdTop, sdRight, sdBottom };
// A set of TSide, one bit per side.
using TSides = std::uint8_t;
constexpr TSides SideOf(TSide s) { return static_cast<TSides>(1u << s); }
inline constexpr TSides sdAllSides = 0x0F;
constexpr bool HasSide(TSides sides, TSide s) { return (sides & SideOf(s)) != 0; }

enum TAlignmentVertical { avTop, avCenter, avBottom };
enum TTextStyle { tsNormal, tsRaised, tsRecessed, tsShadow };
// How a hot colour is shown: its complement or the colour itself.
enum TVnHotTrackColorType { htctComplement, htctActual };
enum TOrientation { orHorizontal, orVertical };

// Pixel width of a border style: 0 none, 1 flat, bevel width for status and
// popup, 2 for the others.
int FrameStyleWidth(TFrameStyle style, int bevel_width);

}  // namespace ui
