// Pictures: TIcon, TJPEGImage, TGIFImage and TPNGImage (each a TGraphic that
// draws a decoded bitmap, with its transparency), and TPicture, which holds
// one graphic of any of these kinds and loads files by extension (bmp, ico,
// jpg/jpeg, gif, png) or, failing that, by their first bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/image_decoders.h"

namespace gui {

// A decoded picture with an optional transparency mask.
class TMaskedImage : public TGraphic {
 public:
  int Width() const override { return image_.Width(); }
  int Height() const override { return image_.Height(); }
  void SetWidth(int w) override { image_.SetWidth(w); }
  void SetHeight(int h) override { image_.SetHeight(h); }
  void Draw(TCanvas* canvas, const TRect& rect) override;
  void LoadFromFile(const std::string& file_name) override;
  void Assign(const rtl::TPersistent* source) override;
  const TBitmap& Image() const { return image_; }
  TBitmap& Image() { return image_; }
  const TBitmap& Mask() const { return mask_; }
  bool HasMask() const { return !mask_.Empty(); }

 protected:
  TBitmap image_;
  TBitmap mask_;
};

class TIcon : public TMaskedImage {
 public:
  TIcon() { SetTransparent(true); }
  std::string ClassName() const override { return "TIcon"; }
  void LoadFromBytes(const std::string& bytes) override;
};

class TJPEGImage : public TMaskedImage {
 public:
  std::string ClassName() const override { return "TJPEGImage"; }
  void LoadFromBytes(const std::string& bytes) override;
};

class TPNGImage : public TMaskedImage {
 public:
  std::string ClassName() const override { return "TPNGImage"; }
  void LoadFromBytes(const std::string& bytes) override;
};

class TGIFImage : public TMaskedImage {
 public:
  TGIFImage() { SetTransparent(true); }
  std::string ClassName() const override { return "TGIFImage"; }
  void LoadFromBytes(const std::string& bytes) override;
  // The frames at their own sizes; Image() and Mask() hold the first frame
  // composed onto the logical screen.
  int FrameCount() const { return static_cast<int>(animation_.frames.size()); }
  const TGifFrame& Frame(int i) const { return animation_.frames.at(static_cast<size_t>(i)); }
  const TGifAnimation& Animation() const { return animation_; }

 private:
  TGifAnimation animation_;
};

class TPicture : public rtl::TPersistent {
 public:
  std::string ClassName() const override { return "TPicture"; }
  TGraphic* Graphic() const { return graphic_.get(); }
  // Takes a copy of the graphic (nullptr clears).
  void SetGraphic(const TGraphic* g);
  // The picture as a bitmap (converting the graphic when it is not one).
  TBitmap* Bitmap();
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  void LoadFromFile(const std::string& file_name);
  void LoadFromBytes(const std::string& bytes, const std::string& extension = "");
  void Assign(const rtl::TPersistent* source) override;
  TNotifyEvent OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange(this);
  }
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace gui
