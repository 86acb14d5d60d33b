// TImageList: a list of equally sized images, each with a transparency mask.
//
// Add takes an image (and an optional mask, white = transparent) or, with
// AddMasked, a colour that is transparent; images wider than the list are cut
// into several.  Draw paints one image with its mask; drawn disabled it shows
// the classic embossed grey look: every non-white pixel of the image painted in
// clBtnHighlight one pixel down and right, then in clBtnShadow in place.
// Change links registered with RegisterChanges hear of every change.
#pragma once

#include <functional>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"

namespace gui {

class TImageList;

class TChangeLink {
 public:
  ~TChangeLink();
  TImageList* Sender() const { return sender_; }
  TNotifyEvent OnChange;

 private:
  friend class TImageList;
  TImageList* sender_ = nullptr;
};

class TImageList : public rtl::TComponent {
 public:
  explicit TImageList(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  ~TImageList() override;
  std::string ClassName() const override { return "TImageList"; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the size clears the list.
  void SetWidth(int w);
  void SetHeight(int h);
  int Count() const { return static_cast<int>(images_.size()); }

  int Add(const TBitmap* image, const TBitmap* mask);
  int AddMasked(const TBitmap* image, TColor mask_color);
  void Delete(int index);
  void Clear();
  void Replace(int index, const TBitmap* image, const TBitmap* mask);
  void GetBitmap(int index, TBitmap* out) const;
  void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true) const;

  void RegisterChanges(TChangeLink* link);
  void UnRegisterChanges(TChangeLink* link);
  TNotifyEvent OnChange;

 private:
  struct Entry {
    TBitmap image;
    TBitmap mask;
  };
  void Changed();
  Entry Slice(const TBitmap* image, const TBitmap* mask, int index) const;

  int width_ = 16;
  int height_ = 16;
  std::vector<Entry> images_;
  std::vector<TChangeLink*> links_;
};

}  // namespace gui
