// TVnCheckList: an owner-drawn list box with a check box in front of every
// item, on the tabbed list box.
//
// Each item carries a check state and an enabled flag beside its text and
// object (TVnCheckListStrings keeps them in step through every change of the
// items).  A press in an item's check-box column (glyph width + 4 pixels from
// its left edge; anywhere with ToggleOnItemClick) released over the same item
// toggles it, and so does Space: unchecked → checked (grayed first with
// AllowGrayed) → unchecked, grayed → checked.  A toggle asks OnChanging (which
// may refuse) and then fires OnChange; headers and disabled items never
// toggle, and states set by code fire nothing.  Group headers (ShowGroups is on
// for every check list) have no box and never count as checked.
//
// Text form of the items: one line per item, "&E S text" (E: 1 or 0 for
// enabled, S: the state 0, 1 or 2); a line without "&" is a plain item.  A
// malformed "&" line makes the whole load fail with the list unchanged.
#pragma once

#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/strings.h"
#include "ui/glyph_paint.h"
#include "ui/tabbed_list_box.h"

namespace ui {

class TVnCheckList;

struct TPacket {
  TCheckBoxState State = cbUnchecked;
  bool Enabled = true;
};

class EStringListError : public rtl::EListError {
 public:
  using rtl::EListError::EListError;
};
class EOutOfResources : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// The check list's items: texts and objects on the list box, packets beside them.
class TVnCheckListStrings : public rtl::TStrings {
 public:
  explicit TVnCheckListStrings(TVnCheckList* list) : list_(list) {}
  std::string ClassName() const override { return "TVnCheckListStrings"; }
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void* GetObject(int index) const override;
  void PutObject(int index, void* object) override;
  int Add(const std::string& s) override { return AddObject(s, nullptr); }
  int AddObject(const std::string& s, void* object) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  void Move(int cur_index, int new_index) override;

  TPacket& Packet(int index);
  const TPacket& Packet(int index) const;
  // Adds every item of source: packets of another check list travel along;
  // "&E S text" lines of plain strings give their state and flag.
  void AddCheckStrings(const rtl::TStrings& source);
  // The text form (hiding the plain strings' forms).
  void LoadFromStream(rtl::TStream& stream);
  void SaveToStream(rtl::TStream& stream) const;
  // The stored lists "ItemEnabled" and "ItemState".
  std::vector<bool> ItemEnabledList() const;
  std::vector<int> ItemStateList() const;
  void ReadItemEnabled(const std::vector<bool>& values);
  void ReadItemState(const std::vector<int>& values);

 private:
  void CheckIndex(int index) const;
  TVnCheckList* list_;
  std::vector<TPacket> packets_;
};

using TStateChangingEvent = std::function<void(rtl::TPersistent*, int, TCheckBoxState, bool&)>;
using TStateChangeEvent = std::function<void(rtl::TPersistent*, int, TCheckBoxState)>;

class TVnCheckList : public TVnCustomTabbedListBox {
 public:
  explicit TVnCheckList(rtl::TComponent* owner);
  ~TVnCheckList() override;
  std::string ClassName() const override { return "TVnCheckList"; }

  // The check list's own items (the list box's strings with states beside them).
  TVnCheckListStrings* Items() { return check_items_.get(); }
  void SetItems(const rtl::TStrings* strings);
  void AddItem(const std::string& text, void* object) { check_items_->AddObject(text, object); }
  void Clear() { check_items_->Clear(); }

  void CheckAll();
  void UncheckAll();
  int CheckedCount();
  bool ItemChecked(int index) const { return ItemState(index) == cbChecked; }
  void SetItemChecked(int index, bool v) { SetItemState(index, v ? cbChecked : cbUnchecked); }
  TCheckBoxState ItemState(int index) const { return check_items_->Packet(index).State; }
  virtual void SetItemState(int index, TCheckBoxState v);
  bool ItemEnabled(int index) const { return check_items_->Packet(index).Enabled; }
  virtual void SetItemEnabled(int index, bool v);

  bool AllowGrayed() const { return allow_grayed_; }
  void SetAllowGrayed(bool v) { allow_grayed_ = v; }
  gui::TBitmap* CustomGlyphs() { return &custom_glyphs_; }
  void SetCustomGlyphs(const gui::TBitmap* bitmap);
  bool UseCustomGlyphs() const { return use_custom_glyphs_; }
  void SetUseCustomGlyphs(bool v);
  gui::TColor HighlightColor() const { return highlight_color_; }
  void SetHighlightColor(gui::TColor v);
  gui::TColor ItemFillColor() const { return item_fill_color_; }
  void SetItemFillColor(gui::TColor v);
  gui::TColor ItemFocusColor() const { return item_focus_color_; }
  void SetItemFocusColor(gui::TColor v);
  gui::TColor ItemFrameColor() const { return item_frame_color_; }
  void SetItemFrameColor(gui::TColor v);
  gui::TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(gui::TColor v);
  bool ToggleOnItemClick() const { return toggle_on_item_click_; }
  void SetToggleOnItemClick(bool v) { toggle_on_item_click_ = v; }
  int GlyphWidth() const { return glyph_width_; }
  int GlyphHeight() const { return glyph_height_; }
  bool Adding() const { return adding_; }

  TStateChangingEvent OnChanging;
  TStateChangeEvent OnChange;

 protected:
  virtual void ToggleFocusedItem();
  virtual void GetItemGlyph(int index, gui::TBitmap* bitmap);
  int OwnerDrawIndent() override { return glyph_width_ + 8; }
  void AdjustItemHeight() override;
  int ExtraFirstColumnWidth() override { return glyph_width_; }
  void DrawItem(int index, gui::TRect rect, gui::TOwnerDrawState state) override;
  void DrawItemText(int index, gui::TRect rect, gui::TOwnerDrawState state) override;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void MouseUp(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, gui::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, gui::TShiftState shift) override;
  void KeyPress(char& key) override;
  void FontChanged() override;

 private:
  friend class TVnCheckListStrings;
  gui::TRect GlyphColumn(int index);
  // The item's glyph as shown (transparent colour replaced), drawn once per look.
  gui::TBitmap* ShownGlyph(int index);
  using TGlyphKey = std::tuple<int, bool, bool, gui::TColor, gui::TColor, gui::TColor, gui::TColor, gui::TColor,
                               gui::TColor, gui::TColor, int>;
  std::map<TGlyphKey, gui::TBitmap> glyph_cache_;
  int glyph_generation_ = 0;
  void InvalidateGlyph(int index);
  int FocusedIndex();

  std::unique_ptr<TVnCheckListStrings> check_items_;
  bool adding_ = false;
  bool allow_grayed_ = false;
  int glyph_width_ = 13, glyph_height_ = 13;
  static constexpr int kGlyphCells = 6;
  gui::TBitmap custom_glyphs_;
  bool use_custom_glyphs_ = false;
  gui::TColor transparent_color_ = gui::clOlive;
  gui::TColor highlight_color_ = gui::clHighlight;
  gui::TColor item_fill_color_ = gui::clWindow;
  gui::TColor item_focus_color_ = gui::clWindow;
  gui::TColor item_frame_color_ = gui::clBtnShadow;
  int remembered_index_ = -1;
  bool toggle_on_item_click_ = false;
  bool toggle_pending_ = false;
};

}  // namespace ui
