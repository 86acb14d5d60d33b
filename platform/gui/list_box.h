// TCustomListBox and TListBox: the list box this layer supplies itself.
//
// Items hold strings with attached data; ItemIndex is the selected item (-1:
// none), and with MultiSelect each item has its own Selected flag.  Items are
// ItemHeight tall (the font's height unless owner-drawn) from TopIndex down; a
// vertical scroll bar appears in the frame when they do not all fit.  Each
// visible item is painted by DrawItem: OnDrawItem when set for an owner-drawn
// list, else the selection colours and the text (with TabWidth tab stops when
// set; LB_SETTABSTOPS sets every stop in dialog units, a quarter of the font's
// average character width, negative stops right-aligned).  A window made with
// WS_HSCROLL shows a horizontal scroll bar while LB_SETHORIZONTALEXTENT is
// wider than the client area, and the items scroll sideways.  The frame's bars
// step by their arrows, page by their track and follow a dragged thumb.  Arrow keys, Home/End and PageUp/PageDown move the selection, a typed
// character selects the next item starting with it, a click selects (Ctrl
// toggles, Shift extends in an extended multi-selection) and every change of
// the selection by the user calls Click.  The LB_* messages are answered.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/custom_control.h"
#include "platform/gui/frame_scroll_bar.h"
#include "platform/rtl/strings.h"

namespace gui {

enum : UINT {
  LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182, LB_RESETCONTENT = 0x0184,
  LB_SETSEL = 0x0185, LB_SETCURSEL = 0x0186, LB_GETSEL = 0x0187, LB_GETCURSEL = 0x0188,
  LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_SELECTSTRING = 0x018C,
  LB_GETTOPINDEX = 0x018E, LB_FINDSTRING = 0x018F, LB_GETSELCOUNT = 0x0190, LB_SETTABSTOPS = 0x0192,
  LB_GETHORIZONTALEXTENT = 0x0193, LB_SETHORIZONTALEXTENT = 0x0194, LB_SETTOPINDEX = 0x0197,
  LB_GETITEMRECT = 0x0198, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A, LB_SETCARETINDEX = 0x019E,
  LB_GETCARETINDEX = 0x019F, LB_SETITEMHEIGHT = 0x01A0, LB_GETITEMHEIGHT = 0x01A1,
  LB_FINDSTRINGEXACT = 0x01A2, LB_ITEMFROMPOINT = 0x01A9,
};
constexpr LRESULT LB_ERR = -1;

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
// odComboBoxEdit: the item is drawn in a combo box's selection field.
enum TOwnerDrawStateFlag : unsigned {
  odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16, odComboBoxEdit = 32
};
using TOwnerDrawState = unsigned;
using TDrawItemEvent = std::function<void(TWinControl*, int index, TRect rect, TOwnerDrawState state)>;

class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(rtl::TComponent* owner);
  ~TCustomListBox() override;
  std::string ClassName() const override { return "TCustomListBox"; }

  rtl::TStrings* Items() { return items_.get(); }
  int Count() const;
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int i);
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool v);
  bool ExtendedSelect() const { return extended_select_; }
  void SetExtendedSelect(bool v) { extended_select_ = v; }
  bool Selected(int i) const;
  void SetSelected(int i, bool v);
  int SelCount() const;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle s);
  int ItemHeight();
  void SetItemHeight(int h);
  int TopIndex() const { return top_index_; }
  void SetTopIndex(int i);
  int TabWidth() const { return tab_width_; }
  void SetTabWidth(int w);
  // The tab stops in dialog units as LB_SETTABSTOPS gave them (empty: default).
  const std::vector<int>& TabStops() const { return tab_stops_; }
  // The first pixel column shown (horizontal scrolling) and the scrollable width.
  int ScrollX() const { return scroll_x_; }
  void SetScrollX(int x);
  int HorizontalExtent() const { return horizontal_extent_; }
  int ItemAtPos(TPoint p, bool existing);
  TRect ItemRect(int index);
  void Clear();
  TDrawItemEvent OnDrawItem;
  void Dispatch(TMessage& m) override;

  // Storage used by the item list.
  struct TItem {
    std::string text;
    void* data = nullptr;
    bool selected = false;
  };
  std::vector<TItem>& ItemStore() { return store_; }
  virtual void ItemsChanged();

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void Paint() override;
  virtual void DrawItem(int index, TRect rect, TOwnerDrawState state);
  // The owner-draw notice for one visible item (the canvas is ready); by
  // default it draws the item with DrawItem.
  virtual void OwnerDrawItem(int index, TRect rect, TOwnerDrawState state) { DrawItem(index, rect, state); }
  void DefaultHandler(TMessage& m) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  bool DoMouseWheel(TShiftState shift, int delta, TPoint pos) override;
  int VisibleCount();
  void MakeVisible(int index);
  void SelectByUser(int index, TShiftState shift);

  // Tab stops in pixels for drawing with TabbedTextOut (none: default stops).
  std::vector<int> TabStopPixels(HDC dc) const;

 private:
  void PaintScrollBar();
  void UpdateScrollBar();
  TFrameScrollRange VerticalRange();
  TFrameScrollRange HorizontalRange();
  std::unique_ptr<rtl::TStrings> items_;
  std::vector<TItem> store_;
  int item_index_ = -1;
  int caret_ = 0;
  int anchor_ = 0;
  bool multi_select_ = false;
  bool extended_select_ = true;
  bool sorted_ = false;
  TListBoxStyle style_ = lbStandard;
  int item_height_ = 0;
  int top_index_ = 0;
  int tab_width_ = 0;
  std::vector<int> tab_stops_;
  int horizontal_extent_ = 0;
  int scroll_x_ = 0;
  bool tracking_ = false;
  bool has_scroll_bar_ = false;
  bool hscroll_wanted_ = false;
  bool has_hscroll_bar_ = false;
  TFrameScrollBar vbar_{sbVertical};
  TFrameScrollBar hbar_{sbHorizontal};
};

class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
  std::string ClassName() const override { return "TListBox"; }
};

}  // namespace gui
