/*
 * Ties a row of tabs to a list of sheets. The sheet list is the source: changing a sheet's
 * caption, colour, image or tab flags leads to TabsChanged, which rebuilds the tab entries and
 * puts the selection back on the active sheet. In the other direction, selecting a tab reaches
 * DoChanging, which maps the tab index to a sheet and has ShowPage swap the sheets. Tab and page
 * indexes differ once a tab is hidden, so convert between them with TabIndex, PageIndex and
 * PageForTab. Sheet and control point at each other, and InsertPage and RemovePage update both
 * ends.
 */
#include "ui/page_control.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/format.h"

namespace ui {

// ---- sheet ----

TVnTabSheet::TVnTabSheet(rtl::TComponent* owner) : gui::TCustomControl(owner) {
  // The qualified call is needed because this class's own SetVisible throws. A sheet stays hidden
  // until its page control shows it.
  gui::TControl::SetVisible(false);
  SetAlign(gui::alClient);
  SetControlStyle(ControlStyle() | gui::csAcceptsControls | gui::csOpaque | gui::csNoDesignVisible);
}

TVnTabSheet::~TVnTabSheet() {
  // Without this the control would keep a dangling pointer in its page list, and perhaps as its
  // active page.
  if (page_control_ != nullptr) page_control_->RemovePage(this);
}

void TVnTabSheet::SetPageControl(TVnPageControl* v) {
  if (page_control_ == v) return;
  // RemovePage also clears page_control_; InsertPage sets it again and appends the sheet as the
  // last page.
  if (page_control_ != nullptr) page_control_->RemovePage(this);
  SetParent(v);
  if (v != nullptr) v->InsertPage(this);
}

int TVnTabSheet::PageIndex() const {
  if (page_control_ == nullptr) return -1;
  const auto& pages = page_control_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TVnTabSheet::SetPageIndex(int v) {
  if (page_control_ == nullptr) return;
  const int last = page_control_->PageCount() - 1;
  // Both range checks come before any change, so a bad index leaves the order as it was.
  if (v > last)
    throw EVnTabControlError(
        rtl::Format("%d is an invalid PageIndex value. PageIndex must be between 0 and %d", v, last));
  if (v < 0) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", v));
  const int old = PageIndex();
  auto& pages = page_control_->pages_;
  pages.erase(pages.begin() + old);
  // v is the final position, counted after the removal: moving A to 2 in A B C D gives B C D, then
  // B C A D.
  pages.insert(pages.begin() + v, this);
  page_control_->TabsChanged();
  page_control_->DoTabOrderChange(old, v);
}

// Counts the visible tabs ahead of this sheet. With the second of four tabs hidden, the third
// sheet has tab index 1 but page index 2.
int TVnTabSheet::TabIndex() const {
  if (!tab_visible_ || page_control_ == nullptr) return -1;
  int index = 0;
  for (TVnTabSheet* page : page_control_->pages_) {
    if (page == this) return index;
    if (page->tab_visible_) ++index;
  }
  return -1;
}

void TVnTabSheet::UpdateTab() {
  if (page_control_ != nullptr) page_control_->TabsChanged();
}

void TVnTabSheet::SetTabEnabled(bool v) {
  if (tab_enabled_ == v) return;
  tab_enabled_ = v;
  UpdateTab();
}

void TVnTabSheet::SetTabVisible(bool v) {
  if (tab_visible_ == v) return;
  tab_visible_ = v;
  UpdateTab();
}

void TVnTabSheet::SetImageIndex(int v) {
  if (image_index_ == v) return;
  image_index_ = v;
  UpdateTab();
}

void TVnTabSheet::SetDisabledIndex(int v) {
  if (disabled_index_ == v) return;
  disabled_index_ = v;
  UpdateTab();
}

void TVnTabSheet::SetColor(gui::TColor v) {
  if (v == Color()) return;
  // With coloured tabs off, sheets share the control's colour, so a different colour first turns
  // the mode on. A sheet without a page control just stores its colour.
  if (page_control_ != nullptr && !page_control_->UseColoredTabs()) {
    if (v != page_control_->Color())
      page_control_->SetUseColoredTabs(true);
    else if (Color() == page_control_->Color())
      return;
  }
  gui::TControl::SetColor(v);
  UpdateTab();
}

void TVnTabSheet::SetVisible(bool) { throw EVnTabControlError("You cannot change the Visible property of a page"); }

// Copies what a tab shows into its entry. TabsChanged builds new entries each time, so a new tab
// property must be copied here to survive a rebuild.
void TVnTabSheet::AssignTo(TVnTabData& tab) const {
  tab.Caption = Text();
  tab.Color = Color();
  tab.Enabled = tab_enabled_;
  tab.Visible = tab_visible_;
  tab.Hint = Hint();
  tab.ImageIndex = image_index_;
  tab.DisabledIndex = disabled_index_;
}

void TVnTabSheet::Paint() {
  const gui::TRect rect{0, 0, Width(), Height()};
  bool handled = false;
  if (OnPaintBackground) OnPaintBackground(this, Canvas(), rect, handled);
  if (handled) return;
  Canvas()->Brush()->SetStyle(gui::bsSolid);
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(rect);
}

void TVnTabSheet::DoHide() {
  if (OnHide) OnHide(this);
}

void TVnTabSheet::DoShow() {
  if (OnShow) OnShow(this);
}

void TVnTabSheet::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::WM_ERASEBKGND:
      // Reports the background as erased, since Paint fills the whole client area unless a handler
      // takes that over.
      m.Result = 1;
      return;
    case gui::CM_TEXTCHANGED:
      gui::TCustomControl::Dispatch(m);
      UpdateTab();
      return;
    case gui::CM_SHOWINGCHANGED: {
      gui::TCustomControl::Dispatch(m);
      // A failing handler is reported; the page switch goes on.
      try {
        if (Showing())
          DoShow();
        else
          DoHide();
      } catch (...) {
        // With no application object to report to, the exception goes on to the caller.
        if (gui::Application() != nullptr)
          gui::Application()->HandleException(this, std::current_exception());
        else
          throw;
      }
      return;
    }
    default:
      gui::TCustomControl::Dispatch(m);
  }
}

// ---- page control ----

TVnPageControl::TVnPageControl(rtl::TComponent* owner) : TVnCustomTabControl(owner) {
  // Controls belong on the sheets, so the page control itself does not accept them.
  SetControlStyle((ControlStyle() & ~gui::csAcceptsControls) | gui::csOpaque);
  StoreBounds(Left(), Top(), Width(), 150);
  SetUseColoredTabs(false);
}

TVnPageControl::~TVnPageControl() {
  // Sheets may outlive this control; with the link cleared, their destructors do not call
  // RemovePage on a destroyed object.
  for (TVnTabSheet* page : pages_) page->page_control_ = nullptr;
  pages_.clear();
}

void TVnPageControl::CreateParams(gui::TCreateParams& p) {
  TVnCustomTabControl::CreateParams(p);
  // Keeps the control's own painting from drawing over its child windows, the sheets.
  p.Style |= gui::WS_CLIPCHILDREN;
}

void TVnPageControl::InsertPage(TVnTabSheet* sheet) {
  pages_.push_back(sheet);
  sheet->page_control_ = this;
  TabsChanged();
}

void TVnPageControl::RemovePage(TVnTabSheet* sheet) {
  // Deselecting first hides the sheet and clears active_page_, so the rebuild below does not work
  // with a page that has left the list.
  if (sheet == active_page_) SetActivePage(nullptr);
  pages_.erase(std::remove(pages_.begin(), pages_.end(), sheet), pages_.end());
  TabsChanged();
  sheet->page_control_ = nullptr;
}

void TVnPageControl::TabsChanged() {
  Tabs().clear();
  for (TVnTabSheet* page : pages_) {
    if (!page->TabVisible()) continue;
    auto tab = std::make_unique<TVnTabData>();
    page->AssignTo(*tab);
    Tabs().push_back(std::move(tab));
  }
  // Hiding or moving a tab ahead of the active one shifts its index, so the selection follows the
  // sheet, not the number.
  if (active_page_ != nullptr) {
    if (!active_page_->TabVisible())
      SetTabIndex(-1);
    else if (active_page_->TabIndex() != TabIndex())
      SetTabIndex(active_page_->TabIndex());
  }
  TVnCustomTabControl::TabsChanged();
}

TVnTabSheet* TVnPageControl::PageForTab(int tab_index) const {
  if (tab_index < 0) return nullptr;
  for (TVnTabSheet* page : pages_)
    if (page->TabIndex() == tab_index) return page;
  return nullptr;
}

// The base goes first so that a refusal keeps the current sheet. During Loaded the base is
// skipped, which silences OnChanging, but the sheet is still switched.
void TVnPageControl::DoChanging(int index, bool& allow) {
  if (!restoring_) TVnCustomTabControl::DoChanging(index, allow);
  if (allow) ShowPage(PageForTab(index));
}

void TVnPageControl::Change() {
  if (!restoring_) TVnCustomTabControl::Change();
}

void TVnPageControl::DoPageChange() {
  if (!restoring_) TVnCustomTabControl::DoPageChange();
}

void TVnPageControl::ShowPage(TVnTabSheet* sheet) {
  if (sheet == active_page_) return;
  gui::TCustomForm* form = gui::GetParentForm(this);
  // Focus inside the old page is first parked on the old sheet, so that hiding the sheet does not
  // hide the focused control.
  if (form != nullptr && active_page_ != nullptr && form->ActiveControl() != nullptr &&
      active_page_->ContainsControl(form->ActiveControl()))
    form->SetActiveControl(active_page_);
  if (sheet != nullptr) {
    sheet->BringToFront();
    // The new sheet is made visible before CanFocus is asked and before the old one is hidden,
    // which is why OnShow comes ahead of OnHide.
    sheet->gui::TControl::SetVisible(true);
    if (form != nullptr && active_page_ != nullptr && form->ActiveControl() == active_page_)
      form->SetActiveControl(sheet->CanFocus() ? static_cast<gui::TWinControl*>(sheet) : this);
  }
  if (active_page_ != nullptr) {
    active_page_->gui::TControl::SetVisible(false);
    // Trades speed for window handles: a hidden page gives up its window, except in the designer.
    if (save_resources_ && !HasState(rtl::csDesigning) && active_page_->HandleAllocated())
      active_page_->DestroyHandle();
  }
  // Set only after both visibility changes, so code that runs during them still finds the previous
  // sheet in active_page_.
  active_page_ = sheet;
  if (form != nullptr && active_page_ != nullptr && form->ActiveControl() == active_page_)
    active_page_->SelectFirst();
}

void TVnPageControl::SetActivePage(TVnTabSheet* v) {
  // A sheet of another page control is ignored without an error.
  if (v != nullptr && v->PageControl() != this) return;
  if (v != nullptr) v->gui::TControl::SetVisible(true);
  // While loading, the choice is only stored; Loaded applies it once all tabs are known.
  if (HasState(rtl::csLoading) || HasState(rtl::csReading)) {
    active_page_ = v;
    return;
  }
  const int t = v != nullptr ? v->TabIndex() : -1;
  // A null page or one with a hidden tab has no tab to select, so it is shown here directly
  // instead of through DoChanging.
  if (t < 0) {
    ShowPage(v);
    DoPageChange();
  }
  SetTabIndex(t);
  // A page whose selection was refused does not stay visible behind the
  // active one.
  if (v != nullptr && v != active_page_) v->gui::TControl::SetVisible(false);
}

void TVnPageControl::SetActivePageDefault(TVnTabSheet* v) {
  if (active_page_default_ == v) return;
  active_page_default_ = v;
  // Asks for the notice that lets Notification clear the pointer when the sheet is freed.
  if (v != nullptr) v->FreeNotification(this);
}

void TVnPageControl::SetActivePageIndex(int v) {
  // An index out of range clears the tab selection instead of raising.
  if (v < 0 || v >= PageCount())
    SetTabIndex(-1);
  else
    SetActivePage(Pages(v));
}

TVnTabSheet* TVnPageControl::FindNextPage(TVnTabSheet* current, bool forward, bool visible_tab_only) const {
  const int count = PageCount();
  if (count == 0) return nullptr;
  const auto it = std::find(pages_.begin(), pages_.end(), current);
  // An unknown current page starts one step before the wanted end, so going forward tries page 0
  // first and going back tries the last.
  int start = it != pages_.end() ? static_cast<int>(it - pages_.begin()) : forward ? count - 1 : 0;
  int i = start;
  do {
    // Wraps at both ends: with four pages, forward from 3 gives 0 and back from 0 gives (0 + 3) %
    // 4 = 3. The start page is tried last, so the result can be the current page itself.
    i = forward ? (i + 1) % count : (i + count - 1) % count;
    TVnTabSheet* page = Pages(i);
    if (!visible_tab_only || page->TabVisible()) return page;
  } while (i != start);
  return nullptr;
}

void TVnPageControl::SelectNextPage(bool forward) {
  if (TVnTabSheet* page = FindNextPage(active_page_, forward, true)) SetActivePage(page);
}

void TVnPageControl::HideAllTabs() {
  // Walks a copy, so a change to the page list during a rebuild cannot upset the loop.
  for (TVnTabSheet* page : std::vector<TVnTabSheet*>(pages_)) page->SetTabVisible(false);
}

void TVnPageControl::ShowAllTabs() {
  for (TVnTabSheet* page : std::vector<TVnTabSheet*>(pages_)) page->SetTabVisible(true);
}

void TVnPageControl::CloseActiveTab() {
  if (active_page_ == nullptr) return;
  // Read before the sheet is freed, because its removal resets the selection. Closing tab 2
  // selects tab 1; closing tab 0 selects the tab that takes its place.
  const int t = TabIndex();
  rtl::TComponent::Free(active_page_);
  SetTabIndex(t > 0 ? t - 1 : t);
}

void TVnPageControl::MoveActiveTab(int tab_index) {
  // The drop names a tab; the page moves to where that tab's page stands.
  TVnTabSheet* target = PageForTab(tab_index);
  if (active_page_ != nullptr && target != nullptr) active_page_->SetPageIndex(target->PageIndex());
}

void TVnPageControl::SetUseColoredTabs(bool v) {
  if (UseColoredTabs() == v) return;
  TVnCustomTabControl::SetUseColoredTabs(v);
  // Leaving coloured mode sends the colour message, whose handler gives every sheet the control's
  // colour again.
  if (!v && Parent() != nullptr) Perform(gui::CM_COLORCHANGED, 0, 0);
}

void TVnPageControl::DoPaintCardBackground(gui::TCanvas* canvas, int row, const gui::TRect& rect, bool& handled) {
  TVnCustomTabControl::DoPaintCardBackground(canvas, row, rect, handled);
  // Only row 0 takes the active page's colour, and only if the base left the card unpainted.
  if (handled || row != 0 || TabIndex() < 0 || active_page_ == nullptr) return;
  canvas->Brush()->SetStyle(gui::bsSolid);
  canvas->Brush()->SetColor(active_page_->Color());
  canvas->FillRect(rect);
  handled = true;
}

void TVnPageControl::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TVnCustomTabControl::Notification(component, operation);
  if (operation == rtl::opRemove && component == active_page_default_) active_page_default_ = nullptr;
}

void TVnPageControl::Loaded() {
  TVnCustomTabControl::Loaded();
  // Silences OnChanging, OnChange and OnPageChange until the stored page is back. The catch below
  // must reset it too, or those events would stay off.
  restoring_ = true;
  try {
    CalcTabLayout();
    SetTabIndex(-1);
    TVnTabSheet* page = active_page_;
    if (active_page_default_ != nullptr && active_page_default_ != active_page_) {
      if (active_page_ != nullptr) active_page_->gui::TControl::SetVisible(false);
      page = active_page_default_;
    }
    // ShowPage does nothing for a sheet that is already active, so the stored page is forgotten
    // here and then selected afresh.
    active_page_ = nullptr;
    TabsChanged();
    SetActivePage(page);
  } catch (...) {
    restoring_ = false;
    throw;
  }
  restoring_ = false;
}

void TVnPageControl::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::CM_COLORCHANGED:
      if (!UseColoredTabs())
        for (TVnTabSheet* page : pages_) page->SetColor(Color());
      TVnCustomTabControl::Dispatch(m);
      return;
    case gui::CM_DIALOGKEY: {
      TVnCustomTabControl::Dispatch(m);
      // GetKeyState is negative while a key is down, so this leaves unless Ctrl is held; below, a
      // released Shift means forward.
      if (m.Result != 0 || m.WParam != gui::VK_TAB || gui::GetKeyState(gui::VK_CONTROL) >= 0) return;
      gui::TCustomForm* form = gui::GetParentForm(this);
      if (form == nullptr || form->ActiveControl() == nullptr || !ContainsControl(form->ActiveControl())) return;
      SelectNextPage(gui::GetKeyState(gui::VK_SHIFT) >= 0);
      m.Result = 1;
      return;
    }
    case gui::WM_SETFOCUS:
      TVnCustomTabControl::Dispatch(m);
      // An active page with a hidden tab has no tab to hold the focus, so it passes to the first
      // child that can take it.
      if (active_page_ != nullptr && !active_page_->TabVisible()) {
        for (int i = 0; i < active_page_->ControlCount(); ++i) {
          auto* child = dynamic_cast<gui::TWinControl*>(active_page_->Controls(i));
          if (child != nullptr && child->CanFocus()) {
            child->SetFocus();
            break;
          }
        }
      }
      return;
    default:
      TVnCustomTabControl::Dispatch(m);
  }
}

}  // namespace ui
