// TVnTabSheet and TVnPageControl: a tab control whose tabs are its pages.
//
// Each sheet is a client-aligned container; the page control keeps one tab
// per sheet whose TabVisible is on, in page order, and shows exactly one sheet,
// the ActivePage, over its card.  Selecting a tab shows its sheet before the
// selection changes (OnChanging, the new sheet's OnShow, the old one's OnHide,
// OnChange, OnPageChange); writing ActivePage selects its tab.  A sheet whose
// selection was refused is hidden again.  Loaded restores the stored (or the
// default) page without firing the change events.  Ctrl+Tab and
// Ctrl+Shift+Tab move to the next or previous page with a visible tab.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/custom_control.h"
#include "ui/tab_control.h"

namespace ui {

class TVnPageControl;

class TVnTabSheet : public gui::TCustomControl {
 public:
  explicit TVnTabSheet(rtl::TComponent* owner);
  ~TVnTabSheet() override;
  std::string ClassName() const override { return "TVnTabSheet"; }

  TVnPageControl* PageControl() const { return page_control_; }
  void SetPageControl(TVnPageControl* v);
  int PageIndex() const;
  void SetPageIndex(int v);
  // The tab's index: -1 while the tab is hidden.
  int TabIndex() const;
  bool TabEnabled() const { return tab_enabled_; }
  void SetTabEnabled(bool v);
  bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool v);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int v);
  int DisabledIndex() const { return disabled_index_; }
  void SetDisabledIndex(int v);
  void SetColor(gui::TColor v);
  // Pages are shown and hidden by their page control only: this raises.
  void SetVisible(bool v);
  void AssignTo(TVnTabData& tab) const;
  using gui::TCustomControl::AssignTo;

  TVnPaintBackgroundEvent OnPaintBackground;
  rtl::TNotifyEvent OnHide;
  rtl::TNotifyEvent OnShow;

  void Dispatch(gui::TMessage& m) override;

 protected:
  void Paint() override;
  virtual void DoHide();
  virtual void DoShow();

 private:
  friend class TVnPageControl;
  void UpdateTab();
  TVnPageControl* page_control_ = nullptr;
  int disabled_index_ = -1;
  int image_index_ = -1;
  bool tab_enabled_ = true;
  bool tab_visible_ = true;
};

class TVnPageControl : public TVnCustomTabControl {
 public:
  explicit TVnPageControl(rtl::TComponent* owner);
  ~TVnPageControl() override;
  std::string ClassName() const override { return "TVnPageControl"; }

  TVnTabSheet* Pages(int i) const { return pages_[static_cast<size_t>(i)]; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TVnTabSheet* ActivePage() const { return active_page_; }
  void SetActivePage(TVnTabSheet* v);
  TVnTabSheet* ActivePageDefault() const { return active_page_default_; }
  void SetActivePageDefault(TVnTabSheet* v);
  int ActivePageIndex() const { return active_page_ != nullptr ? active_page_->PageIndex() : -1; }
  void SetActivePageIndex(int v);
  bool SaveResources() const { return save_resources_; }
  void SetSaveResources(bool v) { save_resources_ = v; }
  void SetUseColoredTabs(bool v) override;

  TVnTabSheet* FindNextPage(TVnTabSheet* current, bool forward, bool visible_tab_only) const;
  void SelectNextPage(bool forward);
  TVnTabSheet* PageForTab(int tab_index) const;
  void TabsChanged() override;
  void CloseActiveTab() override;
  void MoveActiveTab(int tab_index) override;
  void HideAllTabs() override;
  void ShowAllTabs() override;

  void Loaded() override;
  void Dispatch(gui::TMessage& m) override;

 protected:
  void DoChanging(int index, bool& allow) override;
  void DoPaintCardBackground(gui::TCanvas* canvas, int row, const gui::TRect& rect, bool& handled) override;
  void Change() override;
  void DoPageChange() override;
  void CreateParams(gui::TCreateParams& params) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TVnTabSheet;
  void InsertPage(TVnTabSheet* sheet);
  void RemovePage(TVnTabSheet* sheet);
  void ShowPage(TVnTabSheet* sheet);
  std::vector<TVnTabSheet*> pages_;
  TVnTabSheet* active_page_ = nullptr;
  TVnTabSheet* active_page_default_ = nullptr;
  bool save_resources_ = false;
};

}  // namespace ui
