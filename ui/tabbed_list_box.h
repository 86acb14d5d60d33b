// TVnCustomTabbedListBox: the framed list box with tab-stop columns.
//
// TabStops holds stops in average character widths (the dialog-unit width:
// AverageCharWidth of the font, 6 until the font is set) from the item's left
// edge, negative for right-aligned columns; every change re-sends them to the
// window (LB_SETTABSTOPS, four dialog template units per width, at most 1000)
// and repaints.  In tsmAutomatic mode the stops follow the items: one per
// column, at the widest text of the column before it, in widths, plus 4.
// Items are drawn with tab expansion.  GetColumnText/SetColumnText reach one
// column of a row; UpdateFromHeader takes the stops from a header's sections.
#pragma once

#include <vector>

#include "ui/integer_list.h"
#include "ui/list_box.h"

namespace ui {

class TVnCustomTabbedListBox;

class EHeaderError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// What a header component tells a tabbed list box: its kind, section widths
// and (header control) its own width.
enum TVnHeaderKind { hkHeader, hkHeaderControl };
class IVnHeaderSections {
 public:
  virtual ~IVnHeaderSections() = default;
  virtual TVnHeaderKind HeaderKind() const = 0;
  virtual int SectionCount() const = 0;
  virtual int SectionWidth(int index) const = 0;
  virtual int HeaderWidth() const = 0;
};

class TVnTabStopList : public TVnIntegerList {
 public:
  explicit TVnTabStopList(TVnCustomTabbedListBox* owner);
  std::string ClassName() const override { return "TVnTabStopList"; }

 protected:
  void Changed() override;

 private:
  TVnCustomTabbedListBox* owner_;
};

enum TVnTabStopsMode { tsmManual, tsmAutomatic };

class TVnCustomTabbedListBox : public TVnCustomListBox {
 public:
  explicit TVnCustomTabbedListBox(rtl::TComponent* owner);
  std::string ClassName() const override { return "TVnCustomTabbedListBox"; }

  TVnTabStopList* TabStops() { return &tab_stops_; }
  void SetTabStops(const TVnIntegerList* stops);
  TVnTabStopsMode TabStopsMode() const { return tab_stops_mode_; }
  void SetTabStopsMode(TVnTabStopsMode v);
  int DialogUnitWidth() const { return dialog_unit_width_; }
  bool TabStopsStored() const { return tab_stops_.Count() > 0; }

  // The stops as LB_SETTABSTOPS takes them (four units per width, at most 1000).
  std::vector<int> GetTabStops() const;
  std::string GetColumnText(int column, int row);
  void SetColumnText(int column, int row, const std::string& text);
  virtual void UpdateTabStops();
  void UpdateFromHeader(rtl::TPersistent* header);

  // Sends the stops to the window and repaints.
  void SendTabStops();
  void Loaded() override;
  void ItemsChanged() override;

 protected:
  virtual int ExtraFirstColumnWidth() { return 0; }
  void CreateWnd() override;
  void FontChanged() override;
  void GroupFontChanged() override;
  void DrawGroupItem(int index, gui::TRect rect, gui::TOwnerDrawState state) override;
  void DrawItemText(int index, gui::TRect rect, gui::TOwnerDrawState state) override;
  int ItemExtent(gui::HDC dc, const std::string& text) override;
  // The stops in pixels for drawing (at most 1000).
  std::vector<int> PixelStops() const;
  // Writes text with tab expansion at the item's text position.
  void WriteTabbed(gui::TCanvas* canvas, int index, const gui::TRect& rect, const std::string& text);

 private:
  std::vector<std::string> SplitRow(int row);
  int dialog_unit_width_ = 6;
  TVnTabStopList tab_stops_{this};
  TVnTabStopsMode tab_stops_mode_ = tsmManual;
};

}  // namespace ui
