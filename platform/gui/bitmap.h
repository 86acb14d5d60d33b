// TBitmap: a 24- or 32-bit (or monochrome) picture in memory with a canvas.
//
// Pixels are rows of B, G, R[, A] bytes reached through ScanLine.  A fresh or
// enlarged bitmap is white.  Transparent drawing leaves out TransparentColor,
// which by default (tmAuto) is the colour of the bottom-left pixel.  Bitmaps
// load BMP files; TPicture loads the other formats.  Named resources stand in
// for the program's bitmap resources: RegisterBitmapResource stores the bytes of
// an image file under a name that LoadFromResourceName finds.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/gdi_object.h"
#include "platform/gui/graphic.h"
#include "platform/gui/pixel_buffer.h"

namespace gui {

class TCanvas;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
enum TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TGraphic, public TGdiObject {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf32bit);
  TBitmap(const TBitmap& other) : TBitmap() { Assign(&other); }
  TBitmap& operator=(const TBitmap& other) {
    Assign(&other);
    return *this;
  }
  ~TBitmap() override;
  std::string ClassName() const override { return "TBitmap"; }
  void Assign(const rtl::TPersistent* source) override;

  int Width() const override { return pixels_.Width(); }
  int Height() const override { return pixels_.Height(); }
  void SetWidth(int w) override { SetSize(w, Height()); }
  void SetHeight(int h) override { SetSize(Width(), h); }
  void SetSize(int w, int h);
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat f);
  bool Monochrome() const { return pixels_.Monochrome(); }
  void SetMonochrome(bool m);
  void* ScanLine(int y);
  TCanvas* Canvas();
  TBitmap* Handle() { return this; }
  TPixelBuffer& Pixels() { return pixels_; }
  const TPixelBuffer& Pixels() const { return pixels_; }

  TColor TransparentColor() const;
  void SetTransparentColor(TColor c);
  TTransparentMode TransparentMode() const { return transparent_mode_; }
  void SetTransparentMode(TTransparentMode m) { transparent_mode_ = m; }

  void Draw(TCanvas* canvas, const TRect& rect) override;
  void LoadFromFile(const std::string& file_name) override;
  void LoadFromBytes(const std::string& bytes) override;
  void LoadFromResourceName(const std::string& name);
  void SaveToFile(const std::string& file_name) const;
  std::string SaveToBytes() const;
  // Tells the bitmap its pixels were changed through ScanLine or its canvas.
  void Modified() { Changed(); }

 private:
  TPixelBuffer pixels_;
  TPixelFormat format_ = pf32bit;
  std::unique_ptr<TCanvas> canvas_;
  TColor transparent_color_ = clDefault;
  TTransparentMode transparent_mode_ = tmAuto;
};

using HBITMAP = TBitmap*;

// Reads a BMP file image (1, 4, 8, 24 and 32 bits, uncompressed or RLE8/RLE4)
// into bitmap; raises EInvalidGraphic on a malformed file.
void ReadBmp(const std::string& bytes, TBitmap& bitmap);
std::string WriteBmp(const TBitmap& bitmap);

void RegisterBitmapResource(const std::string& name, const std::string& bytes);
const std::string* FindBitmapResource(const std::string& name);

}  // namespace gui
