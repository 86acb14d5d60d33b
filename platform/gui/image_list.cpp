/*
 * Cuts source bitmaps into cells of the list's size, stores each cell with a monochrome mask, and
 * paints them through a canvas. Add and AddMasked both go through Slice, so stored entries match
 * the current width and height; that is why a size change empties the list. Edits end in Changed,
 * which calls the list's own handler first and then the registered links. List and link hold plain
 * pointers to each other, and whichever is destroyed first clears the other's.
 */
#include "platform/gui/image_list.h"

#include <algorithm>

#include "platform/gui/gdi_blit.h"
#include "platform/gui/gdi_draw.h"

namespace gui {

TChangeLink::~TChangeLink() {
  if (sender_) sender_->UnRegisterChanges(this);
}

TImageList::~TImageList() {
  for (TChangeLink* l : links_) l->sender_ = nullptr;
}

void TImageList::SetWidth(int w) {
  if (w == width_ || w <= 0) return;
  width_ = w;
  images_.clear();
  Changed();
}

void TImageList::SetHeight(int h) {
  if (h == height_ || h <= 0) return;
  height_ = h;
  images_.clear();
  Changed();
}

// Copies cell number index, counted from the left, and needs a non-null image. Pixels beyond the
// source become black and transparent: a 10-pixel-wide image in a 16-wide list leaves columns 10
// to 15 clear. Without a mask, or outside a smaller one, pixels inside the image are opaque.
TImageList::Entry TImageList::Slice(const TBitmap* image, const TBitmap* mask, int index) const {
  Entry e;
  e.image.SetSize(width_, height_);
  e.mask.SetMonochrome(true);
  e.mask.SetSize(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      int sx = index * width_ + x;
      bool inside = sx < image->Width() && y < image->Height();
      e.image.Pixels().Set(x, y, inside ? image->Pixels().Get(sx, y) : clBlack);
      bool transparent = !inside;
      if (inside && mask && sx < mask->Width() && y < mask->Height())
        transparent = TPixelBuffer::MonoOf(mask->Pixels().Get(sx, y)) != 0;
      e.mask.Pixels().Set(x, y, transparent ? clWhite : clBlack);
    }
  return e;
}

int TImageList::Add(const TBitmap* image, const TBitmap* mask) {
  if (!image || image->Empty()) return -1;
  int first = Count();
  // Whole cells only, but at least one: with a width of 16, a 40-pixel strip gives two entries and
  // drops its last 8 columns.
  int pieces = std::max(1, image->Width() / width_);
  for (int i = 0; i < pieces; ++i) images_.push_back(Slice(image, mask, i));
  Changed();
  return first;
}

int TImageList::AddMasked(const TBitmap* image, TColor mask_color) {
  if (!image || image->Empty()) return -1;
  TBitmap mask(image->Width(), image->Height());
  mask.SetMonochrome(true);
  COLORREF key = ColorToRGB(mask_color) & 0xFFFFFF;
  for (int y = 0; y < image->Height(); ++y)
    for (int x = 0; x < image->Width(); ++x)
      mask.Pixels().Set(x, y, image->Pixels().Get(x, y) == key ? clWhite : clBlack);
  return Add(image, &mask);
}

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count()) throw EInvalidGraphic("Invalid image list index");
  images_.erase(images_.begin() + index);
  Changed();
}

void TImageList::Clear() {
  images_.clear();
  Changed();
}

void TImageList::Replace(int index, const TBitmap* image, const TBitmap* mask) {
  if (index < 0 || index >= Count() || !image) throw EInvalidGraphic("Invalid image list index");
  images_[index] = Slice(image, mask, 0);
  Changed();
}

void TImageList::GetBitmap(int index, TBitmap* out) const {
  if (index < 0 || index >= Count() || !out) return;
  out->Assign(&images_[index].image);
}

void TImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) const {
  if (!canvas || index < 0 || index >= Count()) return;
  const Entry& e = images_[index];
  HDC dc = canvas->Handle();
  if (enabled) {
    TransparentStretchBlt(dc, x, y, width_, height_, const_cast<TBitmap&>(e.image).Canvas()->Handle(), 0, 0,
                          width_, height_, const_cast<TBitmap&>(e.mask).Canvas()->Handle(), 0, 0);
    return;
  }
  // Embossed: the shape of every non-white, opaque pixel.
  for (int pass = 0; pass < 2; ++pass) {
    // The highlight pass must come first, because the shadow then overwrites it where they
    // overlap. A solid black 4x4 image drawn at (2, 2) gets highlight on 3..6 and shadow on 2..5,
    // leaving highlight only along row and column 6.
    COLORREF c = ColorToRGB(pass == 0 ? clBtnHighlight : clBtnShadow);
    int off = pass == 0 ? 1 : 0;
    for (int yy = 0; yy < height_; ++yy)
      for (int xx = 0; xx < width_; ++xx) {
        if (e.mask.Pixels().Get(xx, yy) != 0) continue;
        if (e.image.Pixels().Get(xx, yy) == 0xFFFFFF) continue;
        SetPixel(dc, x + xx + off, y + yy + off, c);
      }
  }
}

void TImageList::RegisterChanges(TChangeLink* link) {
  if (!link) return;
  // A link listens to one list at a time. Leaving the old list resets sender_, so this has to
  // precede the assignment below.
  if (link->sender_ && link->sender_ != this) link->sender_->UnRegisterChanges(link);
  link->sender_ = this;
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TImageList::UnRegisterChanges(TChangeLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (link) link->sender_ = nullptr;
}

void TImageList::Changed() {
  if (OnChange) OnChange(this);
  // Iterates over a copy, since a handler may register or unregister links and so change links_
  // during the loop.
  std::vector<TChangeLink*> links = links_;
  for (TChangeLink* l : links)
    if (l->OnChange) l->OnChange(this);
}

}  // namespace gui
