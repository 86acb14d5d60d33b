/*
 * Draws aligned text and alpha bitmaps; both bitmap functions blend into a private copy, which
 * leaves the caller's bitmap unchanged, and then draw that copy.
 */
#include "ui/page_drawing.h"

#include "platform/gui/draw_text.h"
#include "ui/color_math.h"

namespace ui {

void DrawTextAligned(gui::TCanvas* c, gui::TRect rect, int alignment, const std::string& text,
                     bool no_prefix) {
  unsigned flags = gui::DT_SINGLELINE | gui::DT_VCENTER | gui::DT_EXTERNALLEADING | gui::DT_END_ELLIPSIS;
  // Any value other than right or centre draws at the left.
  if (alignment == taRightJustify) flags |= gui::DT_RIGHT;
  else if (alignment == taCenter) flags |= gui::DT_CENTER;
  if (no_prefix) flags |= gui::DT_NOPREFIX;
  // A clear brush keeps the text from painting a box behind itself. Both ways out leave the brush
  // solid, whatever its style was before.
  c->Brush()->SetStyle(gui::bsClear);
  try {
    gui::DrawText(c->Handle(), text, &rect, flags);
  } catch (...) {
    c->Brush()->SetStyle(gui::bsSolid);
    throw;
  }
  c->Brush()->SetStyle(gui::bsSolid);
}

namespace {

gui::TColor PixelColor(const std::uint8_t* p) {  // B, G, R bytes to a TColor
  // Red goes in the low byte: bytes 10, 20, 30 (hex) become 102030.
  return static_cast<gui::TColor>(p[2] | p[1] << 8 | p[0] << 16);
}

// The fourth byte is not written, so the copy keeps the source's alpha.
void PutColor(std::uint8_t* p, gui::TColor c) {
  p[0] = static_cast<std::uint8_t>(c >> 16);
  p[1] = static_cast<std::uint8_t>(c >> 8);
  p[2] = static_cast<std::uint8_t>(c);
}

}  // namespace

void DrawAlphaOverColor(gui::TCanvas* canvas, int x, int y, gui::TBitmap* bitmap,
                        gui::TColor back_color) {
  // Other formats have no alpha byte to blend with, so they are drawn as they are.
  if (bitmap->PixelFormat() != gui::pf32bit) {
    canvas->Draw(x, y, bitmap);
    return;
  }
  gui::TBitmap copy;
  copy.Assign(bitmap);
  for (int row = 0; row < bitmap->Height(); ++row) {
    const auto* src = static_cast<const std::uint8_t*>(bitmap->ScanLine(row));
    auto* dst = static_cast<std::uint8_t*>(copy.ScanLine(row));
    // Four bytes per pixel with alpha last: column 2 uses bytes 8 to 11, with its alpha at 11.
    for (int col = 0; col < bitmap->Width(); ++col)
      PutColor(dst + col * 4, BlendColors(PixelColor(src + col * 4), back_color, src[col * 4 + 3]));
  }
  copy.Modified();
  canvas->Draw(x, y, &copy);
}

void DrawAlphaOverCanvas(gui::TCanvas* canvas, int x, int y, gui::TBitmap* bitmap) {
  if (bitmap->PixelFormat() != gui::pf32bit) {
    canvas->Draw(x, y, bitmap);
    return;
  }
  const int w = bitmap->Width(), h = bitmap->Height();
  gui::TBitmap copy;
  copy.Assign(bitmap);
  gui::TBitmap background(w, h, gui::pf32bit);
  // Takes what the canvas shows under the target before anything is drawn there, as the backdrop
  // for each pixel.
  background.Canvas()->CopyRect({0, 0, w, h}, canvas, {x, y, x + w, y + h});
  for (int row = 0; row < h; ++row) {
    const auto* src = static_cast<const std::uint8_t*>(bitmap->ScanLine(row));
    const auto* back = static_cast<const std::uint8_t*>(background.ScanLine(row));
    auto* dst = static_cast<std::uint8_t*>(copy.ScanLine(row));
    for (int col = 0; col < w; ++col)
      PutColor(dst + col * 4,
               BlendColors(PixelColor(src + col * 4), PixelColor(back + col * 4), src[col * 4 + 3]));
  }
  copy.Modified();
  canvas->Draw(x, y, &copy);
}

}  // namespace ui
