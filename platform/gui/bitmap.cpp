/*
 * Keeps a picture in a pixel buffer and offers drawing, copying, transparency and BMP storage on
 * top of it. The canvas is created on first demand and draws straight into that buffer, so
 * operations that replace the pixels wholesale, Assign and loading, hand the buffer to the
 * canvas's device context again. Changes end in Changed, whether made by a method here or through
 * the canvas. Named images are kept as file bytes in a process-wide table and decoded anew at each
 * load.
 */
#include "platform/gui/bitmap.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/gui/canvas.h"
#include "platform/gui/file_bytes.h"
#include "platform/gui/gdi_blit.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

namespace {
std::map<std::string, std::string>& Resources() {
  // Created at first use and never destroyed, so it also serves static constructors and code that
  // runs during shutdown.
  static auto* resources = new std::map<std::string, std::string>;
  return *resources;
}
}  // namespace



TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
  format_ = format;
  if (format == pf1bit) pixels_.SetMonochrome(true);
  // Only pf24bit has three bytes a pixel; every other format, pf1bit included, is stored with
  // four.
  pixels_.Resize(width, height, format == pf24bit ? 3 : 4);
}

TBitmap::~TBitmap() = default;

void TBitmap::Assign(const rtl::TPersistent* source) {
  if (auto* b = dynamic_cast<const TBitmap*>(source)) {
    // Copying a bitmap onto itself would only raise a needless change notification.
    if (b == this) return;
    pixels_ = b->pixels_;
    format_ = b->format_;
    transparent_color_ = b->transparent_color_;
    transparent_mode_ = b->transparent_mode_;
    TGraphic::SetTransparent(b->Transparent());
    if (canvas_) canvas_->Handle()->SetSurface(&pixels_);
    Changed();
    return;
  }
  if (auto* g = dynamic_cast<const TGraphic*>(source)) {
    // Any other picture is rendered onto a bitmap of its size.
    auto* graphic = const_cast<TGraphic*>(g);
    SetSize(g->Width(), g->Height());
    graphic->Draw(Canvas(), Rect(0, 0, Width(), Height()));
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

void TBitmap::SetSize(int w, int h) {
  if (w == Width() && h == Height()) return;
  pixels_.Resize(w, h, pixels_.BytesPerPixel());
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
  if (f == format_) return;
  format_ = f;
  pixels_.SetMonochrome(f == pf1bit);
  pixels_.Resize(Width(), Height(), f == pf24bit ? 3 : 4);
  Changed();
}

void TBitmap::SetMonochrome(bool m) {
  if (m == Monochrome()) return;
  pixels_.SetMonochrome(m);
  if (m) format_ = pf1bit;
  else if (format_ == pf1bit) format_ = pf32bit;
  Changed();
}

void* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= Height()) throw EInvalidGraphic("Scan line index out of range");
  // Writes through this pointer go unnoticed, so the caller has to report them with Modified.
  return pixels_.Row(y);
}

TCanvas* TBitmap::Canvas() {
  if (!canvas_) {
    auto* dc = new TDC(&pixels_);
    dc->State().bitmap = this;
    canvas_ = std::make_unique<TCanvas>(dc);
    // Drawing on the canvas changes the bitmap.
    canvas_->OnChange = [this](TObject*) { Changed(); };
  }
  return canvas_.get();
}

TColor TBitmap::TransparentColor() const {
  if (transparent_mode_ == tmFixed && transparent_color_ != clDefault) return transparent_color_;
  // Without this an empty bitmap would be asked for a pixel in row -1.
  if (Empty()) return clDefault;
  return pixels_.Get(0, Height() - 1);
}

void TBitmap::SetTransparentColor(TColor c) {
  transparent_color_ = c;
  // Setting clDefault returns to the automatic choice of the bottom-left pixel.
  transparent_mode_ = c == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) {
  if (!canvas || Empty()) return;
  HDC src = Canvas()->Handle();
  if (Transparent()) {
    // The colour may be a symbolic one, so it is resolved to RGB before pixels are compared with
    // it.
    TransparentBlt(canvas->Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), src, 0, 0,
                   Width(), Height(), ColorToRGB(TransparentColor()));
  } else {
    StretchBlt(canvas->Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), src, 0, 0,
               Width(), Height(), canvas->CopyMode());
  }
}

void TBitmap::LoadFromFile(const std::string& file_name) { LoadFromBytes(ReadWholeFile(file_name)); }

void TBitmap::LoadFromBytes(const std::string& bytes) {
  ReadBmp(bytes, *this);
  if (canvas_) canvas_->Handle()->SetSurface(&pixels_);
  Changed();
}

void TBitmap::LoadFromResourceName(const std::string& name) {
  const std::string* bytes = FindBitmapResource(name);
  if (!bytes) throw EInvalidGraphic("Resource " + name + " not found");
  LoadFromBytes(*bytes);
}

void TBitmap::SaveToFile(const std::string& file_name) const {
  std::ofstream out(file_name, std::ios::binary);
  std::string bytes = WriteBmp(*this);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Testing after the write also catches a file that could not be opened.
  if (!out) throw EInvalidGraphic("Cannot write " + file_name);
}

std::string TBitmap::SaveToBytes() const { return WriteBmp(*this); }

void RegisterBitmapResource(const std::string& name, const std::string& bytes) {
  // Names ignore case, and registering one again replaces its bytes.
  Resources()[rtl::AnsiUpperCase(name)] = bytes;
}

const std::string* FindBitmapResource(const std::string& name) {
  auto it = Resources().find(rtl::AnsiUpperCase(name));
  // The pointer stays valid while other names are added, because map nodes do not move.
  return it == Resources().end() ? nullptr : &it->second;
}

}  // namespace gui
