/*
 * Loads, copies and draws pictures of several formats. The masked image classes decode bytes into
 * a colour bitmap plus a mask, and drawing picks a masked or a plain blit from these. TPicture
 * owns one graphic of whichever class fits, chosen from the source object, the file extension or
 * the data itself. Replacements are built completely before the old graphic is released, and
 * Changed follows each replacement.
 */
#include "platform/gui/picture.h"

#include "platform/gui/canvas.h"
#include "platform/gui/file_bytes.h"
#include "platform/gui/gdi_blit.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

void TMaskedImage::Draw(TCanvas* canvas, const TRect& rect) {
  if (!canvas || Empty()) return;
  HDC src = image_.Canvas()->Handle();
  if (Transparent() && HasMask()) {
    // The mask is white where transparent; the blit copies where it is black.
    TransparentStretchBlt(canvas->Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), src, 0, 0,
                          Width(), Height(), mask_.Canvas()->Handle(), 0, 0);
  } else {
    // CopyMode applies only to this opaque path; the masked blit above does not use it.
    StretchBlt(canvas->Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), src, 0, 0, Width(), Height(),
               canvas->CopyMode());
  }
}

void TMaskedImage::LoadFromFile(const std::string& file_name) { LoadFromBytes(ReadWholeFile(file_name)); }

void TMaskedImage::Assign(const rtl::TPersistent* source) {
  if (auto* m = dynamic_cast<const TMaskedImage*>(source)) {
    image_.Assign(&m->image_);
    mask_.Assign(&m->mask_);
    SetTransparent(m->Transparent());
    Changed();
    return;
  }
  if (auto* b = dynamic_cast<const TBitmap*>(source)) {
    image_.Assign(b);
    // A plain bitmap brings no mask, so the one left from the previous image must go or it would
    // cut holes in the new picture.
    mask_.SetSize(0, 0);
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

void TIcon::LoadFromBytes(const std::string& bytes) {
  DecodeIco(bytes, image_, mask_);
  Changed();
}

void TJPEGImage::LoadFromBytes(const std::string& bytes) {
  DecodeJpeg(bytes, image_);
  // JPEG has no transparency; this clears any mask a previous Assign left behind.
  mask_.SetSize(0, 0);
  Changed();
}

void TPNGImage::LoadFromBytes(const std::string& bytes) {
  DecodePng(bytes, image_, &mask_);
  // Set from the file just loaded, overriding any earlier choice of the caller.
  SetTransparent(HasMask());
  Changed();
}

void TGIFImage::LoadFromBytes(const std::string& bytes) {
  animation_ = DecodeGif(bytes);
  // Shows frame 0; the decoded animation is kept for composing other frames.
  ComposeGifFrame(animation_, 0, image_, mask_);
  Changed();
}

// Stores a copy, so the caller keeps ownership of g; null empties the picture. An unknown class
// throws before graphic_ is touched.
void TPicture::SetGraphic(const TGraphic* g) {
  if (!g) {
    graphic_.reset();
    Changed();
    return;
  }
  std::unique_ptr<TGraphic> copy;
  if (dynamic_cast<const TBitmap*>(g)) copy = std::make_unique<TBitmap>();
  else if (dynamic_cast<const TIcon*>(g)) copy = std::make_unique<TIcon>();
  else if (dynamic_cast<const TJPEGImage*>(g)) copy = std::make_unique<TJPEGImage>();
  else if (dynamic_cast<const TGIFImage*>(g)) copy = std::make_unique<TGIFImage>();
  else if (dynamic_cast<const TPNGImage*>(g)) copy = std::make_unique<TPNGImage>();
  else throw EInvalidGraphic("Unknown picture class " + g->ClassName());
  copy->Assign(g);
  copy->SetTransparent(g->Transparent());
  graphic_ = std::move(copy);
  Changed();
}

// Not a plain getter: any other graphic is converted and replaced, and an empty picture gets an
// empty bitmap. Both cases fire Changed and invalidate pointers to the former graphic. The picture
// owns the result.
TBitmap* TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) return b;
  auto bmp = std::make_unique<TBitmap>();
  if (graphic_) bmp->Assign(graphic_.get());
  graphic_ = std::move(bmp);
  Changed();
  return static_cast<TBitmap*>(graphic_.get());
}

void TPicture::LoadFromFile(const std::string& file_name) {
  size_t dot = file_name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : file_name.substr(dot + 1);
  LoadFromBytes(ReadWholeFile(file_name), ext);
}

void TPicture::LoadFromBytes(const std::string& bytes, const std::string& extension) {
  std::string ext = rtl::LowerCase(extension);
  TPictureFormat f = TPictureFormat::Unknown;
  if (ext == "bmp") f = TPictureFormat::Bmp;
  else if (ext == "ico") f = TPictureFormat::Ico;
  else if (ext == "jpg" || ext == "jpeg") f = TPictureFormat::Jpeg;
  else if (ext == "gif") f = TPictureFormat::Gif;
  else if (ext == "png") f = TPictureFormat::Png;
  TPictureFormat sniffed = SniffPictureFormat(bytes);
  // A known extension wins over the content; sniffing decides only when the extension is missing
  // or unfamiliar.
  if (f == TPictureFormat::Unknown) f = sniffed;
  std::unique_ptr<TGraphic> g;
  switch (f) {
    case TPictureFormat::Bmp: g = std::make_unique<TBitmap>(); break;
    case TPictureFormat::Ico: g = std::make_unique<TIcon>(); break;
    case TPictureFormat::Jpeg: g = std::make_unique<TJPEGImage>(); break;
    case TPictureFormat::Gif: g = std::make_unique<TGIFImage>(); break;
    case TPictureFormat::Png: g = std::make_unique<TPNGImage>(); break;
    default: throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  }
  // Decodes before graphic_ is replaced, so an exception leaves the current picture in place.
  g->LoadFromBytes(bytes);
  graphic_ = std::move(g);
  Changed();
}

// Accepts null (clears), another picture or a bare graphic; both of the latter are copied through
// SetGraphic.
void TPicture::Assign(const rtl::TPersistent* source) {
  if (!source) {
    SetGraphic(nullptr);
    return;
  }
  if (auto* p = dynamic_cast<const TPicture*>(source)) {
    SetGraphic(p->Graphic());
    return;
  }
  if (auto* g = dynamic_cast<const TGraphic*>(source)) {
    SetGraphic(g);
    return;
  }
  rtl::TPersistent::Assign(source);
}

}  // namespace gui
