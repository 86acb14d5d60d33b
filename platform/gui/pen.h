// TPen: the canvas's line colour, width, style and raster mode.  Changing any
// property re-creates its handle and fires OnChange (the owning canvas selects
// the new pen at once).
#pragma once

#include "platform/gui/events.h"
#include "platform/gui/gdi_handles.h"

namespace gui {

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot,
                pmMaskPenNot, pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask,
                pmNotMask, pmXor, pmNotXor };

class TPen : public rtl::TPersistent {
 public:
  TPen() = default;
  ~TPen() override;
  TPen(const TPen&) = delete;
  TPen& operator=(const TPen&) = delete;
  std::string ClassName() const override { return "TPen"; }
  void Assign(const rtl::TPersistent* source) override;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  int Width() const { return width_; }
  void SetWidth(int w);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode m);
  // The pen's handle, owned by the pen.
  HPEN Handle();
  int Rop2() const;

  TNotifyEvent OnChange;

 private:
  void Changed();
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  HPEN handle_ = nullptr;
};

}  // namespace gui
