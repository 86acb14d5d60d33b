/*
 * Keeps picture files as raw bytes and decodes one frame of them for the HTML label. Loading by
 * bytes, file or resource ends in LoadFromData, which rebuilds the bitmap from the stored bytes;
 * SetFrame runs it again, so the bytes must stay as long as the picture is in use. GIF frames are
 * found by scanning for a byte pattern, and earlier frames are cut out before decoding. The
 * container and the cache own such pictures and find them by name or by source reference.
 */
#include "ui/picture_container.h"

#include <fstream>
#include <sstream>

#include "platform/gui/canvas.h"
#include "platform/gui/dc.h"
#include "platform/gui/picture.h"
#include "platform/rtl/ansi_case.h"

namespace ui {
namespace {

bool IsGif(const std::string& d) { return d.size() >= 5 && d.compare(0, 4, "GIF8") == 0; }

// Reads a little-endian 16-bit number, as GIF stores them: bytes 04 00 give 4. A position past the
// end gives 0, so short data needs no check by the caller.
int U16(const std::string& d, std::size_t at) {
  if (at + 1 >= d.size()) return 0;
  return static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8;
}

// A frame is recognized by a graphic control extension (21 F9 04) directly followed by an image
// separator (2C) eight bytes on. Images without that extension are not counted.
bool FrameStartAt(const std::string& d, std::size_t i) {
  return i + 9 < d.size() && static_cast<unsigned char>(d[i]) == 0x21 &&
         static_cast<unsigned char>(d[i + 1]) == 0xF9 && static_cast<unsigned char>(d[i + 2]) == 0x04 &&
         static_cast<unsigned char>(d[i + 8]) == 0x2C;
}

// Decodes a picture file image (any format the picture loader reads) into a
// bitmap; raises on bytes it cannot read.
std::unique_ptr<gui::TBitmap> Decode(const std::string& bytes) {
  gui::TPicture picture;
  picture.LoadFromBytes(bytes);
  gui::TBitmap* decoded = picture.Bitmap();
  if (decoded == nullptr || decoded->Empty()) throw gui::EInvalidGraphic("Could not load image");
  auto bitmap = std::make_unique<gui::TBitmap>();
  // The decoded bitmap comes from the local picture, so the caller gets a separate copy that
  // outlives it.
  bitmap->Assign(decoded);
  return bitmap;
}

}  // namespace

int CountGifFrames(const std::string& data) {
  if (!IsGif(data)) return -1;
  int count = 0;
  for (std::size_t i = 0; i < data.size(); ++i)
    if (FrameStartAt(data, i)) ++count;
  return count;
}

TMarkupPicture::TMarkupPicture() = default;
TMarkupPicture::~TMarkupPicture() = default;

void TMarkupPicture::Assign(const rtl::TPersistent* source) {
  picture_.reset();
  // The cached count belongs to the old bytes; LoadFromData below counts again.
  frame_count_ = -1;
  frame_ = 1;
  if (source == nullptr) {
    data_.clear();
    empty_ = true;
    return;
  }
  const auto* other = dynamic_cast<const TMarkupPicture*>(source);
  if (other == nullptr) {  // any other source leaves the picture empty
    data_.clear();
    empty_ = true;
    return;
  }
  stretch_ = other->stretch_;
  frame_ = other->frame_;
  source_ = other->source_;
  data_ = other->data_;
  empty_ = other->empty_;
  if (!data_.empty()) LoadFromData();
  Changed();
}

int TMarkupPicture::Width() const { return picture_ ? picture_->Width() : 0; }
int TMarkupPicture::Height() const { return picture_ ? picture_->Height() : 0; }
int TMarkupPicture::LayoutWidth() const { return picture_ ? (screen_width_ ? screen_width_ : Width()) : 0; }
int TMarkupPicture::LayoutHeight() const { return picture_ ? (screen_height_ ? screen_height_ : Height()) : 0; }

void TMarkupPicture::Draw(gui::TCanvas* canvas, const gui::TRect& rect) {
  if (empty_ || !picture_) return;
  // The decoded picture already holds the frame at its place on the
  // animation's screen.
  if (stretch_) canvas->StretchDraw(rect, picture_.get());
  else {
    // Width and Height are at 96 dots per inch; the canvas may have more.
    const gui::HDC dc = canvas->Handle();
    // Here rect gives just the top left corner. A picture 20 pixels wide on a 144 dpi canvas is
    // drawn 20 * 144 / 96 = 30 wide.
    canvas->StretchDraw(gui::Bounds(rect.Left, rect.Top, gui::MulDiv(Width(), gui::GetDeviceCaps(dc, gui::LOGPIXELSX), 96),
                                    gui::MulDiv(Height(), gui::GetDeviceCaps(dc, gui::LOGPIXELSY), 96)),
                        picture_.get());
  }
}

void TMarkupPicture::LoadFromBytes(const std::string& bytes) {
  data_ = bytes;
  empty_ = false;
  // Must be reset before LoadFromData, which asks FrameCount whether the new bytes hold frames.
  frame_count_ = -1;
  LoadFromData();
  Changed();
}

void TMarkupPicture::LoadFromFile(const std::string& file_name) {
  try {
    std::ifstream in(file_name, std::ios::binary);
    if (!in) throw gui::EInvalidGraphic("Could not load image. Invalid format");
    std::stringstream s;
    s << in.rdbuf();
    LoadFromBytes(s.str());
  } catch (const rtl::Exception&) {
    // LoadFromBytes stores the bytes and clears the empty flag before it decodes, so a failure has
    // to undo both here.
    picture_.reset();
    data_.clear();
    empty_ = true;
  }
}

void TMarkupPicture::LoadRcDataResource(const std::string& name) {
  // An unknown resource name leaves the current picture as it is.
  if (const std::string* bytes = gui::FindBitmapResource(name)) LoadFromBytes(*bytes);
}

void TMarkupPicture::SetSource(const std::string& reference) {
  std::string upper = rtl::AnsiUpperCase(reference);
  if (upper.rfind("RES://", 0) == 0) {
    source_ = reference;
    LoadRcDataResource(reference.substr(6));
  } else if (upper.rfind("FILE://", 0) == 0) {
    source_ = reference;
    LoadFromFile(reference.substr(7));
  } else if (!asynchronous_) {
    // Nothing is loaded, but the reference becomes the source, which lets the cache find this
    // picture by it.
    source_ = reference;
    pending_url_ = reference;
  } else if (!busy_) {
    // Downloads are not supported: the request is recorded and the picture
    // stays empty, as a download that never completes would leave it.
    pending_url_ = reference;
    busy_ = true;
  }
}

void TMarkupPicture::SetFrame(int value) {
  // Kept even without data, so a later load starts with this frame.
  frame_ = value;
  if (!data_.empty()) {
    LoadFromData();
    if (OnFrameChange) OnFrameChange(this);
  }
}

int TMarkupPicture::FrameCount() {
  // -1 means both not counted yet and not a GIF; for other data the scan is tried again but ends
  // at the signature test.
  if (frame_count_ == -1) frame_count_ = CountGifFrames(data_);
  return frame_count_;
}

void TMarkupPicture::LoadFromData() {
  picture_.reset();
  screen_width_ = screen_height_ = frame_left_ = frame_top_ = 0;
  std::string chosen = data_;
  if (IsGif(data_) && FrameCount() > 0) {
    // Bytes 6 to 9 of a GIF hold the width and height of the logical screen.
    screen_width_ = U16(data_, 6);
    screen_height_ = U16(data_, 8);
    std::string reduced;
    int frame = 0;
    std::size_t first_start = std::string::npos;
    for (std::size_t i = 0; i < data_.size(); ++i) {
      if (FrameStartAt(data_, i)) {
        ++frame;
        if (frame == 1) first_start = i;
        if (frame == frame_) {
          frame_left_ = U16(data_, i + 9);
          frame_top_ = U16(data_, i + 11);
        }
      }
      // Drops the bytes from the first frame's start up to the chosen frame's start. For frame 2
      // the header is copied while the counter is 0, frame 1 is skipped, and the counter reaches 2
      // before this test, so the first byte of frame 2 is kept. The chosen frame is then the first
      // image the decoder meets.
      bool skipped = first_start != std::string::npos && frame >= 1 && frame < frame_;
      if (!skipped) reduced += data_[i];
    }
    chosen = reduced;
  }
  try {
    picture_ = Decode(chosen);
  } catch (const rtl::Exception&) {
    picture_.reset();
    // Callers get the same message whatever the decoder reported.
    throw gui::EInvalidGraphic("Could not load image. Invalid format");
  }
}

TPictureItem* TPictureContainer::Add() {
  // Items are held by pointer, so those handed out earlier stay valid when the vector grows.
  items_.push_back(std::make_unique<TPictureItem>());
  return items_.back().get();
}

TMarkupPicture* TPictureContainer::FindByName(const std::string& name) const {
  for (const auto& item : items_)
    if (rtl::SameText(item->Name, name)) return &item->Picture;
  return nullptr;
}

TMarkupPicture* TMarkupPictureCache::Add() {
  pictures_.push_back(std::make_unique<TMarkupPicture>());
  return pictures_.back().get();
}

// The match is exact, case included, unlike the container's lookup by name.
TMarkupPicture* TMarkupPictureCache::FindById(const std::string& reference) const {
  for (const auto& p : pictures_)
    if (p->SourceReference() == reference) return p.get();
  return nullptr;
}

}  // namespace ui
