/*
 * Measures and draws text on a device context with the font that its state names. Calls fetch the
 * realized font through FontOf, add up advances plus the per-character extra, and work in logical
 * coordinates until SX and SY turn them into surface pixels. TextOut and each segment of
 * TabbedTextOut go through ExtTextOut, which paints backgrounds, then glyphs, then underline and
 * strike-out, so later layers lie on top. Output is cut to the DC's clip and, with ETO_CLIPPED, to
 * the given rectangle. TabLayout holds the tab arithmetic for both drawing and measuring, so the
 * two agree.
 */
#include "platform/gui/text_out.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/font_engine.h"

namespace gui {

namespace {

TRealizedFont& FontOf(HDC dc) { return TFontEngine::Instance().Realize(dc->State().lfont); }

// s is in surface pixels with exclusive right and bottom edges. ForRun hands back the runs to
// paint in each row, and a non-null limit cuts them further. The surface is not tested here, so
// callers must have done that.
void FillSurfaceRect(HDC dc, const TRect& s, COLORREF c, const TRegion* limit) {
  for (int y = s.Top; y < s.Bottom; ++y)
    dc->ForRun(y, s.Left, s.Right, [&](int yy, int a, int b) {
      if (!limit) {
        dc->Surface()->FillRun(yy, a, b, c);
        return;
      }
      for (const TSpan& sp : limit->Row(yy)) {
        int l = std::max(a, sp.X0), r = std::min(b, sp.X1);
        if (l < r) dc->Surface()->FillRun(yy, l, r, c);
      }
    });
}

// pen_x and base_y are the glyph origin on the baseline, in surface pixels. g.top counts upwards
// from the baseline, so row 0 of the mask lands at base_y - g.top.
void DrawGlyph(HDC dc, const TGlyph& g, int pen_x, int base_y, COLORREF color, const TRegion* limit) {
  TPixelBuffer* px = dc->Surface();
  if (!px || g.width <= 0) return;
  const int left = pen_x + g.left, right = left + g.width;
  // The clip is looked up once per glyph; row by row, only the runs it (and
  // the limit) let through are plotted.
  const TRegion& clip = dc->Clip();
  for (int y = 0; y < g.height; ++y) {
    const int sy = base_y - g.top + y;
    const std::uint8_t* row = g.bits.data() + static_cast<size_t>(y) * g.width;
    // The mask pointer moves along with the clipped start: with left 10 and a run from 13,
    // plotting begins at mask byte 3. The a < b test drops the inverted ranges that come from
    // limit spans not touching the run.
    const auto plot = [&](int a, int b) {
      if (a < b) px->PlotMask(sy, a, b, row + (a - left), color);
    };
    for (const TSpan& s : clip.Row(sy)) {
      const int a = std::max(s.X0, left), b = std::min(s.X1, right);
      if (a >= b) continue;
      if (!limit) {
        plot(a, b);
        continue;
      }
      for (const TSpan& sp : limit->Row(sy)) plot(std::max(a, sp.X0), std::min(b, sp.X1));
    }
  }
}

// Advances of each character (with per-character spacing or explicit dx).
std::vector<int> Advances(HDC dc, TRealizedFont& f, std::string_view text, const int* dx) {
  // Explicit dx entries replace the font's advance and the extra spacing alike. dx must hold one
  // entry per byte of text.
  std::vector<int> adv(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    adv[i] = dx ? dx[i] : f.Advance(static_cast<unsigned char>(text[i])) + dc->State().char_extra;
  return adv;
}

}  // namespace

// Only 0x80 to 0x9F go through the table, so 0x80 takes entry 0 and gives 0x20AC. Other bytes
// equal their Unicode value, and the codes that have no character, such as 0x81, map to
// themselves.
char32_t AnsiToUnicode(unsigned char c) {
  static const char16_t k80[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (c >= 0x80 && c < 0xA0) return k80[c - 0x80];
  return c;
}

bool GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
  if (!dc || !tm) return false;
  TRealizedFont& f = FontOf(dc);
  *tm = TEXTMETRIC{};
  tm->tmHeight = f.Height();
  tm->tmAscent = f.Ascent();
  tm->tmDescent = f.Descent();
  tm->tmInternalLeading = f.InternalLeading();
  tm->tmExternalLeading = f.ExternalLeading();
  tm->tmAveCharWidth = f.AveCharWidth();
  tm->tmMaxCharWidth = f.MaxCharWidth();
  tm->tmWeight = f.Weight();
  tm->tmItalic = f.Italic();
  tm->tmUnderlined = f.Underline();
  tm->tmStruckOut = f.StrikeOut();
  // The pitch bit is inverted on purpose: a fixed-pitch font leaves it clear.
  tm->tmPitchAndFamily = static_cast<unsigned char>(TMPF_TRUETYPE | TMPF_VECTOR | (f.FixedPitch() ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = static_cast<unsigned char>(f.CharSet() == DEFAULT_CHARSET ? ANSI_CHARSET : f.CharSet());
  return true;
}

// The extra spacing is added after the last character too, the same as when drawing. Empty text
// has width 0 but still the full font height.
bool GetTextExtentPoint32(HDC dc, std::string_view text, TSize* size) {
  if (!dc || !size) return false;
  TRealizedFont& f = FontOf(dc);
  int w = 0;
  for (unsigned char c : text) w += f.Advance(c) + dc->State().char_extra;
  *size = {w, f.Height()};
  return true;
}

// dx receives running totals here, whereas ExtTextOut takes single advances. With advances 7, 7, 7
// and a max_extent of 15, dx is 7, 14, 21 and fit is 2. The size covers the whole text, not just
// the part that fits.
bool GetTextExtentExPoint(HDC dc, std::string_view text, int max_extent, int* fit, int* dx,
                          TSize* size) {
  if (!dc) return false;
  TRealizedFont& f = FontOf(dc);
  int w = 0, n = 0;
  // Once a character overflows, counting stays off, so fit is an unbroken prefix even if negative
  // spacing brings a later total back under the limit. A negative max_extent means no limit.
  bool counting = true;
  for (size_t i = 0; i < text.size(); ++i) {
    w += f.Advance(static_cast<unsigned char>(text[i])) + dc->State().char_extra;
    if (dx) dx[i] = w;
    if (counting && (max_extent < 0 || w <= max_extent))
      ++n;
    else
      counting = false;
  }
  if (fit) *fit = n;
  if (size) *size = {w, f.Height()};
  return true;
}

// Gives the face name that was asked for, not the family the engine mapped it to. A null face
// still gets the length.
int GetTextFace(HDC dc, std::string* face) {
  if (!dc) return 0;
  if (face) *face = dc->State().lfont.lfFaceName;
  return static_cast<int>(dc->State().lfont.lfFaceName.size());
}

bool TextOut(HDC dc, int x, int y, std::string_view text) {
  return ExtTextOut(dc, x, y, 0, nullptr, text, nullptr);
}

bool ExtTextOut(HDC dc, int x, int y, unsigned options, const TRect* rect, std::string_view text,
                const int* dx) {
  if (!dc || !dc->Surface()) return false;
  TDCState& st = dc->State();
  TRealizedFont& f = FontOf(dc);
  std::vector<int> adv = Advances(dc, f, text, dx);
  int width = 0;
  for (int a : adv) width += a;
  // With TA_UPDATECP the caller's x and y are ignored. This must come before the hook and the
  // placement, which both use them.
  if (st.text_align & TA_UPDATECP) {
    x = st.pos.X;
    y = st.pos.Y;
  }
  // The hook hears of the output before any drawing and regardless of clipping, with the position
  // in both logical and device coordinates.
  if (dc->OnText)
    dc->OnText(TTextRecord{std::string(text), {x, y}, {dc->DX(x), dc->DY(y)}, st.text_color, st.bk_color,
                           st.bk_mode, st.text_align, st.lfont});
  std::optional<TRegion> limit;
  TRect srect{};
  if (rect) {
    srect = *rect;
    OffsetRect(srect, dc->SX(0), dc->SY(0));
  }
  // An empty rectangle becomes an empty region, which lets nothing through; leaving limit unset
  // would mean no clipping at all.
  if (rect && (options & ETO_CLIPPED)) limit = IsRectEmpty(srect) ? TRegion() : TRegion(srect);
  if (rect && (options & ETO_OPAQUE)) FillSurfaceRect(dc, srect, st.bk_color, nullptr);

  // The alignment values share bits: TA_CENTER contains the TA_RIGHT bit and TA_BASELINE the
  // TA_BOTTOM bit. Masking with the wider value and comparing for equality tells them apart.
  unsigned h = st.text_align & TA_CENTER;
  unsigned v = st.text_align & TA_BASELINE;
  int esc = f.Escapement() % 3600;
  if (esc == 0) {
    int left = h == TA_RIGHT ? x - width : h == TA_CENTER ? x - width / 2 : x;
    int top = v == TA_BASELINE ? y - f.Ascent() : v == TA_BOTTOM ? y - f.Height() : y;
    int sl = dc->SX(left), stp = dc->SY(top);
    int base = stp + f.Ascent();
    const TRegion* lim = limit ? &*limit : nullptr;
    // The cell is not filled again when ETO_OPAQUE has already painted the caller's rectangle.
    if (st.bk_mode == OPAQUE && !(rect && (options & ETO_OPAQUE)))
      FillSurfaceRect(dc, {sl, stp, sl + width, stp + f.Height()}, st.bk_color, lim);
    int pen = sl;
    for (size_t i = 0; i < text.size(); ++i) {
      DrawGlyph(dc, f.Glyph(static_cast<unsigned char>(text[i])), pen, base, st.text_color, lim);
      pen += adv[i];
    }
    if (f.Underline())
      FillSurfaceRect(dc, {sl, base + f.UnderlinePosition(), sl + width,
                           base + f.UnderlinePosition() + f.UnderlineThickness()},
                      st.text_color, lim);
    if (f.StrikeOut())
      FillSurfaceRect(dc, {sl, base - f.StrikeOutPosition(), sl + width,
                           base - f.StrikeOutPosition() + f.StrikeOutThickness()},
                      st.text_color, lim);
  } else {
    // Rotated text: the baseline runs at the escapement angle from (x, y).
    double a = (esc / 10.0) * M_PI / 180.0;
    // Screen y grows downwards, hence the minus sign. At 900 tenths of a degree the baseline
    // vector is (0, -1), straight up, and the across vector is (1, 0), to the right.
    double ux = std::cos(a), uy = -std::sin(a);  // along the baseline (screen)
    double nx = std::sin(a), ny = std::cos(a);   // down, across the baseline
    double along = h == TA_RIGHT ? -width : h == TA_CENTER ? -width / 2.0 : 0;
    // Distance from the reference point to the baseline: top alignment goes down by the ascent,
    // bottom alignment goes back up by the descent.
    double down = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -f.Descent() : f.Ascent();
    double ox = dc->SX(x) + along * ux + down * nx;
    double oy = dc->SY(y) + along * uy + down * ny;
    const TRegion* lim = limit ? &*limit : nullptr;
    double pen_x = ox, pen_y = oy;
    for (size_t i = 0; i < text.size(); ++i) {
      const TGlyph& g = f.Glyph(static_cast<unsigned char>(text[i]));
      // The pen stays fractional and is rounded for each glyph, so rounding errors do not pile up
      // along the line.
      DrawGlyph(dc, g, static_cast<int>(std::lround(pen_x)), static_cast<int>(std::lround(pen_y)),
                st.text_color, lim);
      if (dx) {
        pen_x += dx[i] * ux;
        pen_y += dx[i] * uy;
      } else {
        // The glyph's advances are in 1/64 pixel with y pointing up, so y is negated. They already
        // follow the rotation; only the extra spacing is projected onto the baseline.
        pen_x += g.advance_x26 / 64.0 + st.char_extra * ux;
        pen_y += -g.advance_y26 / 64.0 + st.char_extra * uy;
      }
    }
    // Set plots a single pixel, so the clip and the limit are tested for each one.
    auto line = [&](double offset, int thickness) {
      for (int t = 0; t < thickness; ++t)
        for (int k = 0; k < width; ++k) {
          double px = ox + k * ux + (offset + t) * nx, py = oy + k * uy + (offset + t) * ny;
          int sx = static_cast<int>(std::lround(px)), sy = static_cast<int>(std::lround(py));
          if (dc->Visible(sx, sy) && (!lim || lim->Contains(sx, sy)))
            dc->Surface()->Set(sx, sy, st.text_color);
        }
    };
    if (f.Underline()) line(f.UnderlinePosition(), f.UnderlineThickness());
    if (f.StrikeOut()) line(-f.StrikeOutPosition(), f.StrikeOutThickness());
  }
  // Right-aligned text moves the current position back to its left edge, and centred text leaves
  // it alone.
  if (st.text_align & TA_UPDATECP) {
    if (h == TA_LEFT) st.pos.X = x + width;
    else if (h == TA_RIGHT) st.pos.X = x - width;
  }
  return true;
}

namespace {
// Lays out tabbed text; calls out(x_offset, segment) per segment and returns
// the total width.
template <class Out>
int TabLayout(HDC dc, std::string_view text, int stop_count, const int* stops, int tab_origin_dx,
              Out out) {
  TRealizedFont& f = FontOf(dc);
  int default_stop = 8 * f.AveCharWidth();
  // A single positive stop is an interval that repeats, not one position.
  if (stop_count == 1 && stops && stops[0] > 0) default_stop = stops[0];
  bool list = stop_count > 1 && stops;
  int x = 0;
  size_t start = 0;
  int stop_index = 0;
  bool right_pending = false;
  int right_edge = 0;
  // The pass at i == text.size() acts as a closing tab, so the last segment is emitted, even an
  // empty one.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\t') continue;
    std::string_view seg = text.substr(start, i - start);
    int w = 0;
    for (unsigned char c : seg) w += f.Advance(c) + dc->State().char_extra;
    if (right_pending) {
      // The segment ends at the stop, so a width of 30 at stop 200 starts at 170. If it is too
      // wide for that, it starts at x rather than overlap the text before it.
      int at = std::max(x, right_edge - w);
      out(at, seg);
      x = at + w;
      right_pending = false;
    } else {
      out(x, seg);
      x += w;
    }
    if (i == text.size()) break;
    // Next tab stop beyond x (stops are relative to the tab origin).
    int pos = x + tab_origin_dx;
    if (list) {
      while (stop_index < stop_count && std::abs(stops[stop_index]) <= pos) ++stop_index;
      if (stop_index < stop_count) {
        int s = stops[stop_index++];
        if (s < 0) {
          right_pending = true;
          right_edge = -s - tab_origin_dx;
        } else {
          x = s - tab_origin_dx;
        }
      } else {
        x = ((pos / default_stop) + 1) * default_stop - tab_origin_dx;
      }
    } else {
      // The next multiple strictly beyond pos: with stops every 48, position 50 goes to 96, and 96
      // itself goes to 144.
      x = ((pos / default_stop) + 1) * default_stop - tab_origin_dx;
    }
    start = i + 1;
  }
  return x;
}
}  // namespace

long TabbedTextOut(HDC dc, int x, int y, std::string_view text, int stop_count, const int* stops,
                   int tab_origin) {
  if (!dc) return 0;
  TRealizedFont& f = FontOf(dc);
  unsigned saved = dc->State().text_align;
  // The layout already gives each segment its left edge, so centre and right alignment are
  // cleared. Clearing TA_UPDATECP keeps ExtTextOut from replacing that position with the current
  // one. Vertical alignment stays in force.
  dc->State().text_align = (saved & ~(TA_CENTER | TA_UPDATECP));
  int width = TabLayout(dc, text, stop_count, stops, x - tab_origin, [&](int at, std::string_view seg) {
    ExtTextOut(dc, x + at, y, 0, nullptr, seg, nullptr);
  });
  dc->State().text_align = saved;
  // Only the low 16 bits of the width survive: 70000 comes back as 4464.
  return static_cast<long>((f.Height() << 16) | (width & 0xFFFF));
}

// Runs the same layout with a callback that draws nothing, with the text starting at the tab
// origin.
unsigned GetTabbedTextExtent(HDC dc, std::string_view text, int stop_count, const int* stops) {
  if (!dc) return 0;
  TRealizedFont& f = FontOf(dc);
  int width = TabLayout(dc, text, stop_count, stops, 0, [](int, std::string_view) {});
  return static_cast<unsigned>((f.Height() << 16) | (width & 0xFFFF));
}

}  // namespace gui
