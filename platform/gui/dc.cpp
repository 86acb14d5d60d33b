/*
 * Implements the device context and the free functions that read and change its state. Drawing
 * goes through Clip(), which intersects the surface bounds, the system clip and the application
 * clip and caches the result in surface coordinates. Code that changes one of the clips must
 * therefore invalidate the cache, through ClipChanged() or one of the setters. The free functions
 * take logical or device coordinates and convert them with the DC's origins, and most of them
 * return the previous value so that a caller can put it back.
 */
#include "platform/gui/dc.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/screen.h"

namespace gui {

namespace {
LOGPEN DefaultPen() { return static_cast<HPEN>(GetStockObject(BLACK_PEN))->pen; }
}  // namespace

TDC::TDC(TPixelBuffer* surface, TPoint origin, std::optional<TRegion> visible)
    : surface_(surface), origin_(origin), visible_(std::move(visible)) {
  // Stock objects are selected from the start, so the first SelectObject of a pen, brush or font
  // has an old handle to return. The bitmap stays null unless MakeMemoryDC runs.
  state_.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  state_.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  state_.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  state_.lpen = DefaultPen();
  state_.lbrush = state_.brush->brush;
  state_.lfont = state_.font->font;
}

// Only the default bitmap belongs to the DC; bitmaps selected later are not deleted here. For a DC
// that is not a memory DC the pointer is null and the delete does nothing.
TDC::~TDC() { delete default_bitmap_; }

void TDC::SetSurface(TPixelBuffer* surface) {
  surface_ = surface;
  clip_valid_ = false;
}

void TDC::SetVisible(TPoint origin, std::optional<TRegion> visible) {
  origin_ = origin;
  visible_ = std::move(visible);
  clip_valid_ = false;
}

// The returned level is the stack depth after the push, so the first save gives 1 and 0 is free to
// mean failure in SaveDC.
int TDC::Save() {
  stack_.push_back(state_);
  return static_cast<int>(stack_.size());
}

bool TDC::Restore(int level) {
  int n = static_cast<int>(stack_.size());
  // Negative levels count back from the newest save: with three saves, -1 becomes 3 and -3 becomes
  // 1. Zero and levels beyond the stack are refused.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return false;
  // Without an application clip before or after, the effective clip stays.
  const bool same_clip = !state_.clip && !stack_[level - 1].clip;
  state_ = stack_[level - 1];
  // The restored level and all saves above it are dropped, so restoring level 1 of 3 empties the
  // stack.
  stack_.resize(level - 1);
  if (!same_clip) clip_valid_ = false;
  return true;
}

// Builds the effective clip lazily. The returned reference points at the cache, so its contents
// change when a later call rebuilds it.
const TRegion& TDC::Clip() {
  // A surface can change size without telling the DC, so its dimensions are compared with those
  // the cache was built for.
  if (surface_ && (surface_->Width() != clip_w_ || surface_->Height() != clip_h_)) clip_valid_ = false;
  if (clip_valid_) return clip_;
  clip_w_ = surface_ ? surface_->Width() : 0;
  clip_h_ = surface_ ? surface_->Height() : 0;
  clip_.SetRect({0, 0, clip_w_, clip_h_});
  if (visible_) clip_.Combine(clip_, *visible_, RGN_AND);
  if (state_.clip) {
    TRegion app = *state_.clip;
    // The application clip is in device coordinates and has to be moved onto the surface: with
    // origin (10, 10), a clip of (0, 0)-(50, 50) becomes (10, 10)-(60, 60). A copy is moved, so
    // the stored clip stays in device coordinates.
    app.Offset(origin_.X, origin_.Y);
    clip_.Combine(clip_, app, RGN_AND);
  }
  clip_valid_ = true;
  return clip_;
}

// Combines the pen colour p with the existing pixel d by the current raster operation. Copying
// needs no read of the surface and is handled first; an unknown operation also acts as a copy.
void TDC::PlotRop2(int sx, int sy, COLORREF pen) {
  if (!surface_ || !Visible(sx, sy)) return;
  if (state_.rop2 == R2_COPYPEN) {
    surface_->Set(sx, sy, pen);
    return;
  }
  COLORREF d = surface_->Get(sx, sy), r = d;
  COLORREF p = pen & 0xFFFFFF;
  switch (state_.rop2) {
    case R2_BLACK: r = 0; break;
    case R2_WHITE: r = 0xFFFFFF; break;
    case R2_NOP: r = d; break;
    case R2_NOT: r = ~d; break;
    case R2_NOTCOPYPEN: r = ~p; break;
    case R2_XORPEN: r = d ^ p; break;
    case R2_NOTXORPEN: r = ~(d ^ p); break;
    case R2_MASKPEN: r = d & p; break;
    case R2_NOTMASKPEN: r = ~(d & p); break;
    case R2_MERGEPEN: r = d | p; break;
    case R2_NOTMERGEPEN: r = ~(d | p); break;
    case R2_MASKNOTPEN: r = d & ~p; break;
    case R2_MASKPENNOT: r = p & ~d; break;
    case R2_MERGENOTPEN: r = d | ~p; break;
    case R2_MERGEPENNOT: r = p | ~d; break;
    default: r = p; break;
  }
  // The inversions also set bits above the 24 colour bits, and the mask removes them: R2_NOT on
  // 0x00FF00 ends as 0xFF00FF.
  surface_->Set(sx, sy, r & 0xFFFFFF);
}

// Fills the half-open run [x0, x1) of one surface row. ForRun trims it to the clip and makes no
// call without a surface, so the lambdas can use surface_ unchecked.
void TDC::BrushRun(int sy, int x0, int x1, const LOGBRUSH& brush) {
  if (brush.lbStyle == BS_NULL) return;
  if (brush.lbStyle == BS_SOLID) {
    ForRun(sy, x0, x1, [&](int y, int a, int b) { surface_->FillRun(y, a, b, brush.lbColor); });
    return;
  }
  // Patterns are aligned to the device origin plus the brush origin.
  int ox = origin_.X + state_.brush_org.X, oy = origin_.Y + state_.brush_org.Y;
  // A pattern brush paints its background pixels whatever the background mode; for other non-solid
  // styles the gaps are filled only in OPAQUE mode.
  bool opaque_bg = brush.lbStyle == BS_PATTERN ? true : state_.bk_mode == OPAQUE;
  ForRun(sy, x0, x1, [&](int y, int a, int b) {
    for (int x = a; x < b; ++x) {
      COLORREF c;
      if (BrushPixel(brush, x, y, ox, oy, state_.text_color, c))
        surface_->Set(x, y, c);
      else if (opaque_bg)
        surface_->Set(x, y, state_.bk_color);
    }
  });
}

void TDC::BrushRegion(const TRegion& rgn, const LOGBRUSH& brush) {
  for (int y = rgn.Top(); y < rgn.Bottom(); ++y)
    for (const TSpan& s : rgn.Row(y)) BrushRun(y, s.X0, s.X1, brush);
}

// Redirects drawing to the bitmap's pixels without taking ownership, so the bitmap must outlive
// its selection. Null leaves the DC without a surface, and drawing then does nothing.
void TDC::SelectBitmap(TBitmap* bitmap) {
  selected_bitmap_ = bitmap;
  SetSurface(bitmap ? &bitmap->Pixels() : nullptr);
}

void TDC::MakeMemoryDC() {
  // A memory DC starts on a 1 by 1 monochrome bitmap of its own. It is also recorded in
  // state_.bitmap, so the first SelectObject of a real bitmap returns it and the caller can select
  // it back.
  default_bitmap_ = new TBitmap(1, 1);
  default_bitmap_->SetMonochrome(true);
  SelectBitmap(default_bitmap_);
  state_.bitmap = default_bitmap_;
}

// ---- free functions ----

HDC CreateCompatibleDC(HDC) {
  HDC dc = new TDC(nullptr);
  dc->MakeMemoryDC();
  return dc;
}

bool DeleteDC(HDC dc) {
  delete dc;
  return dc != nullptr;
}

// Finds the kind of object by its dynamic type and returns the handle it replaces, or null if
// nothing was selected. The DC stores the handle and a copy of its description, so code that
// assigns only one of the two leaves them out of step.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  TDCState& s = dc->State();
  if (auto* p = dynamic_cast<TPenHandle*>(object)) {
    HGDIOBJ old = s.pen;
    s.pen = p;
    s.lpen = p->pen;
    return old;
  }
  if (auto* b = dynamic_cast<TBrushHandle*>(object)) {
    HGDIOBJ old = s.brush;
    s.brush = b;
    s.lbrush = b->brush;
    return old;
  }
  if (auto* f = dynamic_cast<TFontHandle*>(object)) {
    HGDIOBJ old = s.font;
    s.font = f;
    s.lfont = f->font;
    return old;
  }
  if (auto* bm = dynamic_cast<TBitmap*>(object)) {
    HGDIOBJ old = s.bitmap;
    s.bitmap = bm;
    dc->SelectBitmap(bm);
    return old;
  }
  // A region is copied into the clip instead of being held, so there is no old handle to give back
  // and the region itself is returned.
  if (auto* r = dynamic_cast<TRegion*>(object)) {
    SelectClipRgn(dc, r);
    return object;
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, int kind) {
  if (!dc) return nullptr;
  switch (kind) {
    case OBJ_PEN: return dc->State().pen;
    case OBJ_BRUSH: return dc->State().brush;
    case OBJ_FONT: return dc->State().font;
    case OBJ_BITMAP: return dc->State().bitmap;
    default: return nullptr;
  }
}

int SaveDC(HDC dc) { return dc ? dc->Save() : 0; }
bool RestoreDC(HDC dc, int saved) { return dc && dc->Restore(saved); }

namespace {
int ClipKind(HDC dc) {
  const TRegion& c = dc->Clip();
  return c.IsEmpty() ? NULLREGION : c.Kind();
}
TRegion DeviceRect(HDC dc, int l, int t, int r, int b) {
  // The corners may come in either order. With a viewport origin of (5, 5), l = 20 and r = 10 give
  // the device range 15 to 25.
  TRect rc{dc->DX(std::min(l, r)), dc->DY(std::min(t, b)), dc->DX(std::max(l, r)),
           dc->DY(std::max(t, b))};
  return TRegion(rc);
}
// The current clip in device coordinates (the whole visible area when unset).
TRegion DeviceClip(HDC dc) {
  if (dc->State().clip) return *dc->State().clip;
  TRegion r = dc->Clip();
  // Undoes the origin shift made in Clip(): with origin (30, 40), a visible area starting at (30,
  // 40) on the surface starts at (0, 0) here.
  r.Offset(-dc->Origin().X, -dc->Origin().Y);
  return r;
}
}  // namespace

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
  if (!dc) return RGN_ERROR;
  TDCState& s = dc->State();
  if (!rgn) {
    // A null region is accepted only with RGN_COPY, where it removes the application clip.
    if (mode != RGN_COPY) return RGN_ERROR;
    s.clip.reset();
  } else if (mode == RGN_COPY) {
    s.clip = *rgn;
  } else {
    // The other modes need a region to combine with, so an unset clip is first replaced by the
    // visible area. From then on the DC has an application clip.
    TRegion cur = DeviceClip(dc);
    cur.Combine(cur, *rgn, static_cast<TRegionMode>(mode));
    s.clip = cur;
  }
  dc->ClipChanged();
  return ClipKind(dc);
}

int ExcludeClipRect(HDC dc, int l, int t, int r, int b) {
  if (!dc) return RGN_ERROR;
  TRegion cur = DeviceClip(dc);
  cur.Combine(cur, DeviceRect(dc, l, t, r, b), RGN_DIFF);
  dc->State().clip = cur;
  dc->ClipChanged();
  return ClipKind(dc);
}

int IntersectClipRect(HDC dc, int l, int t, int r, int b) {
  if (!dc) return RGN_ERROR;
  TRegion rect = DeviceRect(dc, l, t, r, b);
  TDCState& s = dc->State();
  // Without a clip the rectangle can be stored as it is, because Clip() still cuts it to the
  // visible area.
  if (s.clip)
    s.clip->Combine(*s.clip, rect, RGN_AND);
  else
    s.clip = rect;
  dc->ClipChanged();
  return ClipKind(dc);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
  if (!dc) return RGN_ERROR;
  if (dc->State().clip) dc->State().clip->Offset(dx, dy);
  dc->ClipChanged();
  return ClipKind(dc);
}

int GetClipBox(HDC dc, TRect* box) {
  if (!dc) return RGN_ERROR;
  const TRegion& c = dc->Clip();
  TRect b = c.Box();
  // SX(0) and SY(0) give the surface position of logical zero. With a DC origin of 10 and a
  // viewport origin of 5, surface x 15 becomes logical 0.
  int dx = dc->SX(0), dy = dc->SY(0);
  OffsetRect(b, -dx, -dy);
  if (c.IsEmpty()) b = {};
  if (box) *box = b;
  return ClipKind(dc);
}

int GetClipRgn(HDC dc, HRGN rgn) {
  if (!dc || !rgn) return -1;
  if (!dc->State().clip) return 0;
  *rgn = *dc->State().clip;
  return 1;
}

bool PtVisible(HDC dc, int x, int y) { return dc && dc->Visible(dc->SX(x), dc->SY(y)); }

bool RectVisible(HDC dc, const TRect& r) {
  if (!dc) return false;
  TRect s = r;
  OffsetRect(s, dc->SX(0), dc->SY(0));
  return dc->Clip().ContainsRect(s);
}

// The clip cache stays valid here, because the application clip is kept in device coordinates:
// moving the origin shifts later drawing but not a clip already set.
bool SetViewportOrgEx(HDC dc, int x, int y, TPoint* old) {
  if (!dc) return false;
  if (old) *old = dc->State().viewport_org;
  dc->State().viewport_org = {x, y};
  return true;
}
bool GetViewportOrgEx(HDC dc, TPoint* org) {
  if (!dc || !org) return false;
  *org = dc->State().viewport_org;
  return true;
}
bool OffsetViewportOrgEx(HDC dc, int dx, int dy, TPoint* old) {
  if (!dc) return false;
  TPoint o = dc->State().viewport_org;
  return SetViewportOrgEx(dc, o.X + dx, o.Y + dy, old);
}
bool SetWindowOrgEx(HDC dc, int x, int y, TPoint* old) {
  if (!dc) return false;
  if (old) *old = dc->State().window_org;
  dc->State().window_org = {x, y};
  return true;
}
bool GetWindowOrgEx(HDC dc, TPoint* org) {
  if (!dc || !org) return false;
  *org = dc->State().window_org;
  return true;
}
bool LPtoDP(HDC dc, TPoint* points, int count) {
  if (!dc) return false;
  for (int i = 0; i < count; ++i) points[i] = {dc->DX(points[i].X), dc->DY(points[i].Y)};
  return true;
}
bool DPtoLP(HDC dc, TPoint* points, int count) {
  if (!dc) return false;
  // The mapping is a pure translation, so the image of logical zero is the whole offset. With
  // DX(0) = 7, device x 10 becomes logical 3.
  int dx = dc->DX(0), dy = dc->DY(0);
  for (int i = 0; i < count; ++i) points[i] = {points[i].X - dx, points[i].Y - dy};
  return true;
}
bool SetBrushOrgEx(HDC dc, int x, int y, TPoint* old) {
  if (!dc) return false;
  if (old) *old = dc->State().brush_org;
  dc->State().brush_org = {x, y};
  return true;
}

int SetBkMode(HDC dc, int mode) {
  // Zero is neither of the two modes, so it tells a refused call from a previous mode.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->State().bk_mode;
  dc->State().bk_mode = mode;
  return old;
}
int GetBkMode(HDC dc) { return dc ? dc->State().bk_mode : 0; }
COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (!dc) return static_cast<COLORREF>(CLR_INVALID);
  COLORREF old = dc->State().bk_color;
  // The colour is stored converted and cut to 24 bits, so GetBkColor may return a value other than
  // the one passed in.
  dc->State().bk_color = ColorToRGB(color) & 0xFFFFFF;
  return old;
}
COLORREF GetBkColor(HDC dc) { return dc ? dc->State().bk_color : static_cast<COLORREF>(CLR_INVALID); }
COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return static_cast<COLORREF>(CLR_INVALID);
  COLORREF old = dc->State().text_color;
  dc->State().text_color = ColorToRGB(color) & 0xFFFFFF;
  return old;
}
COLORREF GetTextColor(HDC dc) { return dc ? dc->State().text_color : static_cast<COLORREF>(CLR_INVALID); }
unsigned SetTextAlign(HDC dc, unsigned align) {
  if (!dc) return 0xFFFFFFFFu;
  unsigned old = dc->State().text_align;
  dc->State().text_align = align;
  return old;
}
unsigned GetTextAlign(HDC dc) { return dc ? dc->State().text_align : 0xFFFFFFFFu; }
int SetROP2(HDC dc, int rop2) {
  if (!dc) return 0;
  int old = dc->State().rop2;
  dc->State().rop2 = rop2;
  return old;
}
int GetROP2(HDC dc) { return dc ? dc->State().rop2 : 0; }
int SetPolyFillMode(HDC dc, int mode) {
  if (!dc) return 0;
  int old = dc->State().poly_fill_mode;
  dc->State().poly_fill_mode = mode;
  return old;
}
int SetStretchBltMode(HDC dc, int mode) {
  if (!dc) return 0;
  int old = dc->State().stretch_mode;
  dc->State().stretch_mode = mode;
  return old;
}
int SetTextCharacterExtra(HDC dc, int extra) {
  if (!dc) return 0;
  int old = dc->State().char_extra;
  dc->State().char_extra = extra;
  return old;
}
// The DC may be null: resolution and plane queries do not use it, the depth falls back to 32 and
// the sizes to 0.
int GetDeviceCaps(HDC dc, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return ScreenPixelsPerInch();
    case NUMCOLORS: return -1;
    case PLANES: return 1;
    case BITSPIXEL:
      return dc && dc->Surface() ? (dc->Surface()->Monochrome() ? 1 : dc->Surface()->BytesPerPixel() * 8) : 32;
    case HORZRES: return dc && dc->Surface() ? dc->Surface()->Width() : 0;
    case VERTRES: return dc && dc->Surface() ? dc->Surface()->Height() : 0;
    default: return 0;
  }
}

}  // namespace gui
