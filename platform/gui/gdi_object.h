// TGdiObject: the common base of the objects a GDI handle may name (regions,
// bitmaps, fonts, pens, brushes), so DeleteObject frees any of them.  Stock
// objects (GetStockObject) are shared and ignore DeleteObject.
#pragma once

namespace gui {

class TGdiObject {
 public:
  virtual ~TGdiObject() = default;
  bool IsStock() const { return stock_; }
  void MarkStock() { stock_ = true; }

 private:
  bool stock_ = false;
};

using HGDIOBJ = TGdiObject*;

// Frees an object made by one of the Create* functions; nullptr and stock objects
// are left alone.
inline bool DeleteObject(HGDIOBJ object) {
  if (!object || object->IsStock()) return false;
  delete object;
  return true;
}

}  // namespace gui
