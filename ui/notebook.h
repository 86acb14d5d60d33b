// TPnNotebook: a page host without tabs.  It keeps an ordered list of
// TPnTabSheet pages, shows exactly the active one over its client area and
// switches pages when ActivePage or ActivePageIndex is set.  A switch fires, in
// this order: OnChanging (which may refuse it), the old page hidden and its
// OnHide, the new page shown with its OnShow (unless its PageVisible is off) and
// brought to the front, then OnChange.  While loading, OnChanging and OnChange
// are not fired; while the notebook is being destroyed nothing switches.
//
// A page joins a notebook once (SetNotebook); it leaves the list at the very
// start of its destructor, so freeing the active page switches to page 0 (or to
// none) while the page is still whole.  The notebook frees every page still in
// its list, last first.  With DesignButtons a 25-pixel strip along the bottom
// shows one button per page (labelled with the page's name) between two scroll
// arrows; a click on a button activates its page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/custom_control.h"

namespace ui {

class TPnCustomNotebook;

enum TTabDisplayMode { tdTextOnly, tdGlyph, tdImageIndex };

using TPageChangingEvent = std::function<void(gui::TObject*, int page_index, bool& allow)>;
using TPageCloseEvent = std::function<void(gui::TObject*, int page_index, bool& accept)>;

class TPnTabSheet : public gui::TCustomControl {
 public:
  explicit TPnTabSheet(rtl::TComponent* owner);
  ~TPnTabSheet() override;
  std::string ClassName() const override { return "TPnTabSheet"; }

  TPnCustomNotebook* Notebook() const { return notebook_; }
  // Joins the notebook (the parent-component step of loading a page).
  void SetNotebook(TPnCustomNotebook* notebook);
  int PageIndex() const;
  // Moves the page within its notebook; raises EListError outside the list.
  void SetPageIndex(int index);

  int Margin() const { return margin_; }
  void SetMargin(int value);
  bool PageVisible() const { return page_visible_; }
  void SetPageVisible(bool value);
  TTabDisplayMode DisplayMode() const { return display_mode_; }
  void SetDisplayMode(TTabDisplayMode value);
  bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool value);
  gui::TColor TabColor() const { return tab_color_; }
  void SetTabColor(gui::TColor value);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int value);
  int TabWidth() const { return tab_width_; }
  void SetTabWidth(int value);
  gui::TBitmap* Glyph() { return &glyph_; }
  void SetGlyph(const gui::TBitmap* value);
  gui::TFont* TabFont() { return &tab_font_; }
  void SetTabFont(const gui::TFont* value);
  bool ParentTabFont() const { return parent_tab_font_; }
  void SetParentTabFont(bool value);
  gui::TColor TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(gui::TColor value);

  void FireShow();
  void FireHide();
  void FirePaint();
  void NotifyNotebook();
  void RefreshTab();

  void SetZOrder(bool top_most) override;
  void Dispatch(gui::TMessage& m) override;

  gui::TNotifyEvent OnShow;
  gui::TNotifyEvent OnHide;
  gui::TNotifyEvent OnPaint;

 protected:
  void Paint() override;
  void AdjustClientRect(gui::TRect& rect) const override;

 private:
  friend class TPnCustomNotebook;
  void GlyphChanged();
  void TabFontChanged();

  TPnCustomNotebook* notebook_ = nullptr;
  int margin_ = 0;
  bool page_visible_ = true;
  TTabDisplayMode display_mode_ = tdGlyph;
  bool tab_visible_ = true;
  gui::TColor tab_color_ = gui::clWindow;
  int image_index_ = -1;
  int tab_width_ = 0;
  gui::TBitmap glyph_;
  gui::TFont tab_font_;
  bool parent_tab_font_ = true;
  bool tab_font_updating_ = false;
  gui::TColor transparent_color_ = gui::clNone;
  bool ignore_z_order_ = true;
};

class TPnCustomNotebook : public gui::TCustomControl {
 public:
  explicit TPnCustomNotebook(rtl::TComponent* owner);
  ~TPnCustomNotebook() override;
  std::string ClassName() const override { return "TPnCustomNotebook"; }

  TPnTabSheet* ActivePage() const { return active_page_; }
  void SetActivePage(TPnTabSheet* page);
  int ActivePageIndex() const { return active_index_; }
  void SetActivePageIndex(int index);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TPnTabSheet* Pages(int index) const;
  int IndexOfPage(const TPnTabSheet* page) const;

  virtual void FireChanging(int page_index, bool& allow);
  virtual void FireChange();
  virtual void FirePageClose(int page_index, bool& accept);
  // Hooks of a tabbed host; empty here.
  virtual void UpdateTabs() {}
  virtual void InvalidateTab(int /*page_index*/) {}
  virtual int GetPageHeight() const { return ClientHeight(); }
  void RemovePage(TPnTabSheet* page);

  // The components a form stores for the notebook: its pages in page order.
  std::vector<TPnTabSheet*> GetChildren() const { return pages_; }
  bool Destroying() const { return destroying_; }

  gui::TNotifyEvent OnChange;
  TPageChangingEvent OnChanging;
  TPageCloseEvent OnPageClose;

  void Dispatch(gui::TMessage& m) override;

 protected:
  void Paint() override;
  // A notebook owns pages only: any other component raises EInvalidOperation
  // "Cannot insert <its class> into <notebook class>".  Components it owns are
  // made with rtl::Create, so the check sees their class.
  void ValidateInsert(rtl::TComponent* component) override;
  bool ChecksInserts() const override { return true; }

 private:
  friend class TPnTabSheet;
  void AddPage(TPnTabSheet* page);
  // The page is going away: it leaves the list and the active page moves on.
  void PageRemoved(TPnTabSheet* page);
  void MovePage(TPnTabSheet* page, int index);

  std::vector<TPnTabSheet*> pages_;
  TPnTabSheet* active_page_ = nullptr;
  int active_index_ = -1;
  bool destroying_ = false;
};

class TPnNotebook : public TPnCustomNotebook {
 public:
  explicit TPnNotebook(rtl::TComponent* owner) : TPnCustomNotebook(owner) {}
  std::string ClassName() const override { return "TPnNotebook"; }

  bool DesignButtons() const { return design_buttons_; }
  void SetDesignButtons(bool value);
  int FirstButton() const { return first_button_; }
  int MaxFirstButton();
  // Hit tests of the design strip: -2 the left arrow, -3 the right arrow, a page
  // index for a page button, -1 for nothing.
  int DesignHitTest(int x, int y);

 protected:
  void Paint() override;
  void AdjustClientRect(gui::TRect& rect) const override;
  void MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) override;

 private:
  bool StripShown() const;
  // Page buttons from FirstButton that fit: (index, left, width).
  struct Button {
    int index, left, width;
  };
  std::vector<Button> ButtonRun();

  bool design_buttons_ = false;
  int first_button_ = 0;
};

}  // namespace ui
