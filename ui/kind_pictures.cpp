// The pictures of the button kinds, drawn in code: a small shape per kind in
// its colour (normal cell) and the same shape embossed in the button-shadow
// and button-highlight colours (disabled cell).  The ground is clOlive, which
// the bottom-left pixel keeps, so the picture's automatic transparent colour
// leaves it out.
#include <array>
#include <memory>
#include <vector>

#include "platform/gui/canvas.h"
#include "ui/button.h"

namespace ui {

namespace {

using gui::TCanvas;
using gui::TColor;
using gui::TPoint;

// Draws one kind's shape with its top-left at (x, y) in colour c.
void DrawShape(TCanvas* cv, TBitBtnKind kind, int x, int y, TColor c) {
  auto line = [&](std::vector<TPoint> pts, int width) {
    for (TPoint& p : pts) p = {p.X + x, p.Y + y};
    cv->Pen()->SetColor(c);
    cv->Pen()->SetWidth(width);
    cv->Polyline(pts);
    cv->Pen()->SetWidth(1);
  };
  auto disc = [&](int l, int t, int r, int b) {
    cv->Pen()->SetColor(c);
    cv->Brush()->SetColor(c);
    cv->Brush()->SetStyle(gui::bsSolid);
    cv->Ellipse(l + x, t + y, r + x, b + y);
  };
  auto box = [&](int l, int t, int r, int b) {
    cv->Brush()->SetColor(c);
    cv->FillRect({l + x, t + y, r + x, b + y});
  };
  switch (kind) {
    case bkOK: line({{3, 9}, {7, 13}, {15, 4}}, 2); break;
    case bkYes: line({{2, 8}, {6, 13}, {15, 3}}, 3); break;
    case bkCancel:
      line({{4, 4}, {14, 14}}, 2);
      line({{14, 4}, {4, 14}}, 2);
      break;
    case bkNo:
      line({{5, 3}, {12, 3}, {15, 6}, {15, 12}, {12, 15}, {5, 15}, {2, 12}, {2, 6}, {5, 3}}, 2);
      line({{4, 13}, {13, 4}}, 2);
      break;
    case bkHelp:
      line({{5, 6}, {6, 4}, {8, 3}, {11, 3}, {13, 5}, {12, 8}, {9, 10}, {9, 12}}, 2);
      box(8, 13, 11, 16);
      break;
    case bkClose:
      line({{4, 2}, {13, 2}, {13, 15}, {4, 15}, {4, 2}}, 1);
      box(10, 8, 12, 10);
      break;
    case bkAbort: disc(3, 3, 15, 15); break;
    case bkRetry:
      line({{13, 5}, {11, 3}, {6, 3}, {3, 6}, {3, 11}, {6, 14}, {11, 14}, {14, 11}}, 2);
      line({{9, 5}, {13, 5}, {13, 1}}, 1);
      break;
    case bkIgnore:
      line({{2, 9}, {14, 9}}, 2);
      line({{10, 5}, {14, 9}, {10, 13}}, 2);
      break;
    case bkAll:
      line({{1, 8}, {4, 12}, {9, 4}}, 2);
      line({{7, 10}, {10, 14}, {16, 5}}, 2);
      break;
    case bkCustom: break;
  }
}

TColor KindColor(TBitBtnKind kind) {
  switch (kind) {
    case bkOK: case bkYes: case bkAll: return gui::clGreen;
    case bkCancel: case bkNo: case bkAbort: return gui::clRed;
    case bkClose: return gui::clMaroon;
    default: return gui::clNavy;
  }
}

std::unique_ptr<gui::TBitmap> MakeKindPicture(TBitBtnKind kind) {
  const int n = kKindPictureSize;
  auto bmp = std::make_unique<gui::TBitmap>(2 * n, n, gui::pf24bit);
  TCanvas* cv = bmp->Canvas();
  cv->Brush()->SetColor(gui::clOlive);
  cv->FillRect({0, 0, 2 * n, n});
  DrawShape(cv, kind, 0, 0, KindColor(kind));
  DrawShape(cv, kind, n + 1, 1, gui::clBtnHighlight);
  DrawShape(cv, kind, n, 0, gui::clBtnShadow);
  return bmp;
}

}  // namespace

const gui::TBitmap* KindPicture(TBitBtnKind kind) {
  static std::array<std::unique_ptr<gui::TBitmap>, bkAll + 1> cache;
  if (kind <= bkCustom || kind > bkAll) return nullptr;
  auto& slot = cache[kind];
  if (!slot) slot = MakeKindPicture(kind);
  return slot.get();
}

}  // namespace ui
