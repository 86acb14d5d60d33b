// TCustomComboBox and TComboBox: the combo box this layer supplies itself.
//
// Styles: csDropDown (an edit part and a drop-down list), csDropDownList (the
// selected item shown, no editing), csSimple (an edit part only, the list
// reached by the arrow keys).  The drop-down list is a popup window below the
// box, DropDownCount items tall and DroppedWidth wide (the box's width by
// default).  It opens by a click on the button (anywhere for csDropDownList),
// F4 or Alt+Down, and closes on a choice (click or Enter: OnSelect, OnChange),
// Escape or a click elsewhere (OnCloseUp either way; OnDropDown before it
// opens).  With the list closed, Up and Down select the neighbouring items; a
// typed character in a drop-down list selects the next item starting with it.
// With AutoCloseUp an item chosen with the arrow keys in the open list closes
// it; AutoDropDown is kept for the controls built on this one, which open the
// list on typing.  The owner-draw styles (csOwnerDrawFixed, csOwnerDrawVariable;
// no edit part) draw each item, in the list and in the selection field, by
// OwnerDrawItem on the canvas of the window it appears in (ItemCanvas): by
// default the selection colours, DrawItem (OnDrawItem, else the text) and a
// focus rectangle.  ItemHeight is taken only in those styles; every item is
// that tall and the box is 6 pixels taller.  The CB_* messages are answered.
#pragma once

#include <memory>

#include "platform/gui/edit.h"
#include "platform/gui/list_box.h"

namespace gui {

enum : UINT {
  CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
  CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
  CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B, CB_FINDSTRING = 0x014C,
  CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150,
  CB_SETITEMDATA = 0x0151, CB_SETITEMHEIGHT = 0x0153, CB_GETITEMHEIGHT = 0x0154,
  CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158, CB_GETDROPPEDWIDTH = 0x015F,
  CB_SETDROPPEDWIDTH = 0x0160,
};
constexpr LRESULT CB_ERR = -1;

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TCustomComboBox : public TCustomControl {
 public:
  explicit TCustomComboBox(rtl::TComponent* owner);
  ~TCustomComboBox() override;
  std::string ClassName() const override { return "TCustomComboBox"; }

  rtl::TStrings* Items();
  int ItemIndex() const;
  void SetItemIndex(int i);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  int DropDownCount() const { return drop_down_count_; }
  void SetDropDownCount(int n) { drop_down_count_ = std::max(1, n); }
  int DroppedWidth() const { return dropped_width_ > 0 ? dropped_width_ : Width(); }
  void SetDroppedWidth(int w) { dropped_width_ = w; }
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  std::string GetText() const override;
  void SetText(const std::string& s) override;
  int MaxLength() const;
  void SetMaxLength(int n);
  bool Sorted() const;
  void SetSorted(bool v);
  int ItemHeight();
  // Taken (and the window re-created) only in the owner-draw styles.
  void SetItemHeight(int h);
  bool OwnerDraw() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
  bool AutoDropDown() const { return auto_drop_down_; }
  void SetAutoDropDown(bool v) { auto_drop_down_ = v; }
  bool AutoCloseUp() const { return auto_close_up_; }
  void SetAutoCloseUp(bool v) { auto_close_up_ = v; }
  // The canvas of the item being drawn (nullptr outside the drawing).
  TCanvas* ItemCanvas() const { return item_canvas_; }
  // The edit part (nullptr for csDropDownList) and the drop-down list.
  TCustomEdit* EditPart() const { return edit_; }
  TCustomListBox* ListPart() const;

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;

  void Dispatch(TMessage& m) override;
  // Used by the parts.
  void ListChose(int index);
  void EditChanged();
  virtual void CloseUp(bool accept);
  bool HandleKey(unsigned key, TShiftState shift);
  // Draws one item of an owner-draw box on canvas (the list's or the box's).
  void DrawOwnerItem(TCanvas* canvas, int index, TRect rect, TOwnerDrawState state);

 protected:
  void Paint() override;
  void CreateParams(TCreateParams& params) override;
  void DefaultHandler(TMessage& m) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  virtual void Change();
  virtual void Select();
  virtual void DropDown();
  // The owner-draw notice of one item: the canvas has the font and the brush.
  virtual void OwnerDrawItem(int index, TRect rect, TOwnerDrawState state);
  // One item's face: OnDrawItem when set, else the rectangle filled and the text.
  virtual void DrawItem(int index, TRect rect, TOwnerDrawState state);
  TRect ButtonRect() const;

 private:
  void LayoutParts();
  void SelectIndex(int index, bool notify);
  TComboBoxStyle style_ = csDropDown;
  int drop_down_count_ = 8;
  int dropped_width_ = 0;
  TCustomEdit* edit_ = nullptr;
  std::unique_ptr<TCustomListBox> popup_;
  int item_index_ = -1;
  int index_before_drop_ = -1;
  bool updating_ = false;
  int item_height_ = 0;
  bool auto_drop_down_ = false;
  bool auto_close_up_ = false;
  TCanvas* item_canvas_ = nullptr;
};

class TComboBox : public TCustomComboBox {
 public:
  using TCustomComboBox::TCustomComboBox;
  std::string ClassName() const override { return "TComboBox"; }
};

}  // namespace gui
