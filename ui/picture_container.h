// Pictures of the HTML label: TMarkupPicture (a graphic that keeps the picture
// file's bytes and shows one frame of it), the design-time TPictureContainer of
// named pictures and the per-label TMarkupPictureCache of pictures found by a
// source reference ("RES://name", "FILE://path").
//
// Sizes are reported at 96 dots per inch.  LoadFromStream raises
// "Could not load image. Invalid format" for bytes that are not a picture;
// LoadFromFile leaves the picture empty instead.  For an animated GIF the frame
// chosen by Frame (from 1) is shown; the frame count is cached until Assign.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/graphic.h"
#include "platform/rtl/component.h"

namespace ui {

class TMarkupPicture : public gui::TGraphic {
 public:
  TMarkupPicture();
  ~TMarkupPicture() override;
  std::string ClassName() const override { return "TMarkupPicture"; }

  void Assign(const rtl::TPersistent* source) override;
  int Width() const override;
  int Height() const override;
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  bool Empty() const override { return empty_; }
  void Draw(gui::TCanvas* canvas, const gui::TRect& rect) override;
  void LoadFromFile(const std::string& file_name) override;
  void LoadFromBytes(const std::string& bytes) override;  // as LoadFromStream
  std::string SaveToBytes() const { return data_; }
  void LoadRcDataResource(const std::string& name);
  void SetSource(const std::string& reference);

  bool Stretch() const { return stretch_; }
  void SetStretch(bool value) { stretch_ = value; }
  int Frame() const { return frame_; }
  void SetFrame(int value);
  int FrameCount();
  bool Asynchronous() const { return asynchronous_; }
  void SetAsynchronous(bool value) { asynchronous_ = value; }
  bool DownloadBusy() const { return busy_; }
  const std::string& SourceReference() const { return source_; }
  const std::string& PendingUrl() const { return pending_url_; }
  // The size the HTML layout gives the picture: the animation's logical screen
  // when it has one, else the picture's own size; 0 without a picture.
  int LayoutWidth() const;
  int LayoutHeight() const;
  bool HasPicture() const { return picture_ != nullptr; }

  gui::TNotifyEvent OnFrameChange;

 private:
  void LoadFromData();

  std::string data_;
  bool empty_ = true;
  std::unique_ptr<gui::TBitmap> picture_;
  bool stretch_ = false;
  bool asynchronous_ = true;
  bool busy_ = false;
  std::string source_;
  std::string pending_url_;
  int frame_count_ = -1;
  int frame_ = 1;
  int frame_left_ = 0, frame_top_ = 0;
  int screen_width_ = 0, screen_height_ = 0;
};

struct TPictureItem {
  TMarkupPicture Picture;
  std::string Name;
  int Tag = 0;
};

class TPictureContainer : public rtl::TComponent {
 public:
  explicit TPictureContainer(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  std::string ClassName() const override { return "TPictureContainer"; }
  TPictureItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TPictureItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
  std::string Version() const { return "1.0.0.0"; }
  // The picture of the first item whose name matches ignoring case, or nullptr.
  virtual TMarkupPicture* FindByName(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<TPictureItem>> items_;
};

class TMarkupPictureCache {
 public:
  TMarkupPicture* Add();
  // The first picture whose reference equals the text exactly, or nullptr.
  TMarkupPicture* FindById(const std::string& reference) const;
  void Clear() { pictures_.clear(); }
  int Count() const { return static_cast<int>(pictures_.size()); }

 private:
  std::vector<std::unique_ptr<TMarkupPicture>> pictures_;
};

// Number of frames of a GIF file image (-1 when the bytes are not a GIF).
int CountGifFrames(const std::string& data);

}  // namespace ui
