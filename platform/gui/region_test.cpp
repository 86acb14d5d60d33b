// Span-list regions: construction, combination and hit testing.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gui/region.h"

namespace gui {
namespace {

// Runs and the Top to Bottom range are half-open, so X1 - X0 is a run's pixel count, and an empty
// region, whose Top and Bottom are both 0, gives 0.
int Area(const TRegion& r) {
  int n = 0;
  for (int y = r.Top(); y < r.Bottom(); ++y)
    for (const TSpan& s : r.Row(y)) n += s.X1 - s.X0;
  return n;
}

TEST(Region, CombineModes) {
  // The two 10 by 10 squares share a 5 by 5 corner: AND keeps 25 pixels, OR 100 + 100 - 25 = 175,
  // XOR 175 - 25 = 150 and DIFF 100 - 25 = 75. The DIFF box stays full size because the L left
  // over still reaches all four sides of a.
  struct Case {
    TRegionMode mode;
    int area;
    TRect box;
    TRegionKind kind;
  } cases[] = {
      {RGN_AND, 25, {5, 5, 10, 10}, SIMPLEREGION},
      {RGN_OR, 175, {0, 0, 15, 15}, COMPLEXREGION},
      {RGN_XOR, 150, {0, 0, 15, 15}, COMPLEXREGION},
      {RGN_DIFF, 75, {0, 0, 10, 10}, COMPLEXREGION},
  };
  for (const Case& c : cases) {
    TRegion a(Rect(0, 0, 10, 10)), b(Rect(5, 5, 15, 15)), out;
    out.Combine(a, b, c.mode);
    EXPECT_EQ(Area(out), c.area) << c.mode;
    EXPECT_EQ(out.Box(), c.box) << c.mode;
    EXPECT_EQ(out.Kind(), c.kind) << c.mode;
  }
}

TEST(Region, PolygonRegionHitTesting) {
  // The slanted edge is x + y = 20 and counts as a right and bottom edge, so (10, 10) on it is out
  // while (9, 9) is in. Row 19 holds only x = 0, yet the box still spans 20 by 20.
  TPoint tri[] = {{0, 0}, {20, 0}, {0, 20}};
  HRGN rgn = CreatePolygonRgn(tri, 3, ALTERNATE);
  struct Case {
    int x, y;
    bool in;
  } cases[] = {{0, 0, true}, {19, 0, true}, {20, 0, false}, {5, 5, true}, {10, 10, false},
               {9, 9, true}, {0, 19, true}, {0, 20, false}, {-1, 5, false}};
  for (const Case& c : cases) EXPECT_EQ(PtInRegion(rgn, c.x, c.y), c.in) << c.x << "," << c.y;
  TRect box;
  EXPECT_EQ(GetRgnBox(rgn, &box), COMPLEXREGION);
  EXPECT_EQ(box, Rect(0, 0, 20, 20));
  DeleteObject(rgn);
}

// Scanning from -2 to 33 down and -2 to 65 across leaves a margin outside each shape, so stray
// pixels beyond an edge are caught too. The star makes the fill modes differ: its centre is wound
// twice and is in only under WINDING.
TEST(Region, PointInPolygonAgreesWithThePolygonRegionOnEveryPixel) {
  const std::vector<TPoint> triangle = {{0, 0}, {20, 0}, {0, 20}};
  const std::vector<TPoint> tab = {{3, 30}, {3, 2}, {5, 0}, {60, 0}, {62, 2}, {62, 30}};
  const std::vector<TPoint> slant = {{0, 17}, {17, 0}, {40, 0}, {57, 17}};
  const std::vector<TPoint> star = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};  // crosses itself
  for (const auto* shape : {&triangle, &tab, &slant, &star})
    for (TFillMode mode : {ALTERNATE, WINDING}) {
      HRGN rgn = CreatePolygonRgn(shape->data(), static_cast<int>(shape->size()), mode);
      for (int y = -2; y < 34; ++y)
        for (int x = -2; x < 66; ++x)
          ASSERT_EQ(PtInPolygon(shape->data(), static_cast<int>(shape->size()), mode, x, y), PtInRegion(rgn, x, y))
              << x << "," << y << " mode " << mode;
      DeleteObject(rgn);
    }
  EXPECT_FALSE(PtInPolygon(triangle.data(), 1, ALTERNATE, 0, 0));
}

TEST(Region, TheSamePixelsGiveTheSameRegionHoweverTheyWereBuilt) {
  TRegion rows;
  // Rows arrive from the bottom up, and rows is both operand and result. Equality compares bands,
  // so the eight one-row rectangles must merge into a single band to match.
  for (int y = 9; y >= 2; --y) rows.Combine(rows, TRegion(Rect(3, y, 8, y + 1)), RGN_OR);
  EXPECT_EQ(rows, TRegion(Rect(3, 2, 8, 10)));
  EXPECT_EQ(rows.Kind(), SIMPLEREGION);
  // A hole and its filling.
  TRegion holed(Rect(0, 0, 10, 10));
  holed.Exclude(Rect(3, 3, 6, 6));
  EXPECT_EQ(holed.Kind(), COMPLEXREGION);
  EXPECT_EQ(holed.Row(4), (std::vector<TSpan>{{0, 3}, {6, 10}}));
  EXPECT_EQ(holed.Row(2), (std::vector<TSpan>{{0, 10}}));
  EXPECT_TRUE(holed.Row(10).empty());
  // Filling the hole must join runs [0, 3), [3, 6) and [6, 10) into one, and then the bands above,
  // beside and below the hole into one.
  holed.Combine(holed, TRegion(Rect(3, 3, 6, 6)), RGN_OR);
  EXPECT_EQ(holed, TRegion(Rect(0, 0, 10, 10)));
  // Two stripes with a gap between them keep the gap.
  TRegion stripes(Rect(0, 0, 4, 2));
  stripes.Combine(stripes, TRegion(Rect(0, 5, 4, 7)), RGN_OR);
  EXPECT_TRUE(stripes.Row(3).empty());
  EXPECT_EQ(stripes.Box(), Rect(0, 0, 4, 7));
  stripes.Combine(stripes, stripes, RGN_XOR);
  EXPECT_TRUE(stripes.IsEmpty());
}

TEST(Region, OffsetAndEquality) {
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(3, 2, 7, 6);
  EXPECT_FALSE(EqualRgn(a, b));
  OffsetRgn(a, 3, 2);
  EXPECT_TRUE(EqualRgn(a, b));
  // b covers the moved a exactly, so nothing is left; the null box below asks for the kind alone.
  CombineRgn(a, a, b, RGN_DIFF);
  EXPECT_EQ(GetRgnBox(a, nullptr), NULLREGION);
  DeleteObject(a);
  DeleteObject(b);
}

TEST(Region, BoxAndKindFollowEveryChange) {
  TRegion r(Rect(0, 0, 10, 10));
  const TPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  struct Step {
    const char* what;
    std::function<void()> change;
    TRect box;
    TRegionKind kind;
  } steps[] = {
      {"rectangle", [] {}, Rect(0, 0, 10, 10), SIMPLEREGION},
      {"offset", [&] { r.Offset(5, 5); }, Rect(5, 5, 15, 15), SIMPLEREGION},
      {"or", [&] { r.Combine(r, TRegion(Rect(20, 20, 30, 30)), RGN_OR); }, Rect(5, 5, 30, 30), COMPLEXREGION},
      {"exclude", [&] { r.Exclude(Rect(20, 20, 30, 30)); }, Rect(5, 5, 15, 15), SIMPLEREGION},
      {"intersect", [&] { r.Intersect(Rect(0, 0, 8, 8)); }, Rect(5, 5, 8, 8), SIMPLEREGION},
      {"empty", [&] { r.SetEmpty(); }, TRect{}, NULLREGION},
      {"polygon", [&] { r.SetPolygon(triangle, 3, ALTERNATE); }, Rect(0, 0, 10, 10), COMPLEXREGION},
      {"copy", [&] { r.Combine(TRegion(Rect(1, 2, 3, 4)), r, RGN_COPY); }, Rect(1, 2, 3, 4), SIMPLEREGION},
  };
  // The steps act in turn on the same r. Asking for Box and Kind after each one fills the cached
  // measurements, so a change that failed to drop them would show up in the next step.
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(r.Box(), s.box) << s.what;
    EXPECT_EQ(r.Kind(), s.kind) << s.what;
  }
}

TEST(Region, EllipticRegionIsSymmetric) {
  // Odd sizes put the centre on pixel (10, 5), so column x mirrors to 20 - x and row y to 10 - y.
  HRGN e = CreateEllipticRgn(0, 0, 21, 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 21; ++x) {
      ASSERT_EQ(PtInRegion(e, x, y), PtInRegion(e, 20 - x, y));
      ASSERT_EQ(PtInRegion(e, x, y), PtInRegion(e, x, 10 - y));
    }
  EXPECT_TRUE(PtInRegion(e, 10, 5));
  EXPECT_FALSE(PtInRegion(e, 0, 0));
  DeleteObject(e);
}

}  // namespace
}  // namespace gui
