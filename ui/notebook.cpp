/*
 * Links pages and their notebook from both ends: a page points to its notebook, the notebook keeps
 * an ordered list of pages, and joining or leaving updates both. Switches run through
 * SetActivePage, whether they start from an index, a page brought to the front, an accelerator key
 * or a click on the bottom strip. The page flag ignore_z_order_ keeps that route from looping,
 * since a switch itself brings the page to the front. The active index is stored at a switch, not
 * computed, so moving pages does not change it.
 */
#include "ui/notebook.h"

#include <algorithm>

#include "platform/gui/button.h"
#include "platform/gui/draw_text.h"
#include "platform/rtl/format.h"
#include "ui/page_drawing.h"

namespace ui {

using gui::TRect;

// ---- TPnTabSheet -------------------------------------------------------------

TPnTabSheet::TPnTabSheet(rtl::TComponent* owner) : gui::TCustomControl(owner) {
  SetControlStyle(gui::csAcceptsControls | gui::csCaptureMouse | gui::csClickEvents |
                  gui::csDoubleClicks | gui::csReplicatable);
  SetColor(gui::clBtnFace);
  SetParentColor(true);
  glyph_.OnChange = [this](gui::TObject*) { GlyphChanged(); };
  tab_font_.OnChange = [this](gui::TObject*) { TabFontChanged(); };
}

TPnTabSheet::~TPnTabSheet() {
  // Leave the notebook first, while the page is still whole: the notebook may
  // switch pages and fire this page's OnHide.
  if (notebook_ != nullptr) notebook_->PageRemoved(this);
  notebook_ = nullptr;
  // Both handlers capture this, so they are dropped before the glyph and the font are destroyed
  // with the page.
  glyph_.OnChange = nullptr;
  tab_font_.OnChange = nullptr;
}

// Leaves the old notebook first, which may switch its pages and fire their events, then takes the
// new parent and joins the new list. Passing null only leaves. Passing the current notebook
// returns at once, so a page cannot be listed twice.
void TPnTabSheet::SetNotebook(TPnCustomNotebook* notebook) {
  if (notebook == notebook_) return;
  if (notebook_ != nullptr) notebook_->PageRemoved(this);
  notebook_ = nullptr;
  SetParent(notebook);
  if (notebook == nullptr) return;
  notebook_ = notebook;
  // A joining page stays hidden until it is activated; joining by itself never switches pages.
  if (notebook->ActivePage() != this) SetVisible(false);
  notebook->AddPage(this);
  SetBounds(0, 0, notebook->Width(), notebook->GetPageHeight());
  SetAlign(gui::alClient);
}

int TPnTabSheet::PageIndex() const { return notebook_ ? notebook_->IndexOfPage(this) : -1; }

void TPnTabSheet::SetPageIndex(int index) {
  if (notebook_ == nullptr) return;
  notebook_->MovePage(this, index);
}

void TPnTabSheet::SetMargin(int value) {
  margin_ = value;
  Repaint();
  // The margin shrinks the area given to aligned children through AdjustClientRect, so they have
  // to be laid out again.
  if (HandleAllocated() || Parent()) Realign();
}

// Does not change which page is active and fires neither OnShow nor OnHide. An active page that is
// turned off stays active but unseen, and turning it on again shows it. Without a notebook the
// page is hidden for either value.
void TPnTabSheet::SetPageVisible(bool value) {
  page_visible_ = value;
  if (notebook_ != nullptr) {
    SetVisible(value && notebook_->ActivePage() == this);
    notebook_->Invalidate();
  } else {
    SetVisible(false);
  }
}

void TPnTabSheet::SetDisplayMode(TTabDisplayMode value) {
  display_mode_ = value;
  NotifyNotebook();
}

void TPnTabSheet::SetTabVisible(bool value) {
  tab_visible_ = value;
  NotifyNotebook();
}

void TPnTabSheet::SetTabColor(gui::TColor value) {
  tab_color_ = value;
  RefreshTab();
}

void TPnTabSheet::SetImageIndex(int value) {
  image_index_ = value;
  RefreshTab();
}

void TPnTabSheet::SetTabWidth(int value) {
  tab_width_ = value;
  if (notebook_ != nullptr) notebook_->Invalidate();
}

void TPnTabSheet::SetGlyph(const gui::TBitmap* value) {
  glyph_.Assign(value);
  NotifyNotebook();
}

void TPnTabSheet::SetTabFont(const gui::TFont* value) {
  tab_font_.Assign(value);
  NotifyNotebook();
}

void TPnTabSheet::SetParentTabFont(bool value) {
  if (value == parent_tab_font_) return;
  parent_tab_font_ = value;
  if (tab_font_updating_ && value && notebook_ != nullptr) tab_font_.Assign(notebook_->Font());
  tab_font_updating_ = false;
  NotifyNotebook();
}

void TPnTabSheet::SetTransparentColor(gui::TColor value) {
  transparent_color_ = value;
  // With clNone the glyph keeps whatever transparency it already has.
  if (value == gui::clNone) return;
  glyph_.SetTransparentColor(value);
  glyph_.SetTransparent(true);
}

void TPnTabSheet::GlyphChanged() {
  if (transparent_color_ != gui::clNone) {
    // Setting the transparency changes the glyph, so the handler is detached meanwhile to keep
    // GlyphChanged from being entered again.
    glyph_.OnChange = nullptr;
    glyph_.SetTransparentColor(transparent_color_);
    glyph_.SetTransparent(true);
    glyph_.OnChange = [this](gui::TObject*) { GlyphChanged(); };
  }
  NotifyNotebook();
}

void TPnTabSheet::TabFontChanged() {
  if (tab_font_updating_) return;
  parent_tab_font_ = false;
  NotifyNotebook();
}

void TPnTabSheet::FireShow() {
  if (OnShow) OnShow(this);
}
void TPnTabSheet::FireHide() {
  if (OnHide) OnHide(this);
}
void TPnTabSheet::FirePaint() {
  if (OnPaint) OnPaint(this);
}
void TPnTabSheet::NotifyNotebook() {
  if (notebook_ != nullptr) notebook_->Invalidate();
}
void TPnTabSheet::RefreshTab() {
  if (notebook_ != nullptr) notebook_->InvalidateTab(PageIndex());
}

// Bringing a page to the front asks the notebook to activate it. ignore_z_order_ starts out true
// and is cleared when SetActivePage first shows the page, so before that a call here only changes
// the order.
void TPnTabSheet::SetZOrder(bool top_most) {
  gui::TCustomControl::SetZOrder(top_most);
  if (ignore_z_order_ || notebook_ == nullptr) return;
  TPnCustomNotebook* nb = notebook_;
  if (top_most) {
    nb->SetActivePageIndex(PageIndex());
    if (nb->ActivePage() != this) {
      // The switch was refused: the page goes back behind the active one.
      SetVisible(false);
      if (TPnTabSheet* active = nb->ActivePage()) {
        // Without the flag, bringing the active page back to the front would run this method's
        // switching part for it as well. The previous value is restored because the page may not
        // have been armed yet.
        bool keep = active->ignore_z_order_;
        active->ignore_z_order_ = true;
        active->BringToFront();
        active->ignore_z_order_ = keep;
      }
    }
  } else if (PageIndex() == nb->ActivePageIndex() && nb->ControlCount() > 0) {
    if (auto* last = dynamic_cast<TPnTabSheet*>(nb->Controls(nb->ControlCount() - 1)))
      nb->SetActivePage(last);
  }
}

void TPnTabSheet::Dispatch(gui::TMessage& m) {
  switch (m.Msg) {
    case gui::WM_ERASEBKGND:
      // Reports the background as erased, because Paint fills the whole client area itself.
      m.Result = 1;
      return;
    case gui::CM_TEXTCHANGED:
      // The base class handles the message before the notebook is told to redraw.
      gui::TCustomControl::Dispatch(m);
      if (notebook_ != nullptr) notebook_->Invalidate();
      return;
    case gui::CM_DIALOGCHAR:
      if (notebook_ != nullptr && gui::IsAccel(static_cast<char>(m.WParam), Caption())) {
        notebook_->SetActivePage(this);
        // The key counts as handled even if OnChanging refuses the switch.
        m.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  gui::TCustomControl::Dispatch(m);
}

void TPnTabSheet::Paint() {
  gui::TCanvas* c = Canvas();
  c->Brush()->SetStyle(gui::bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  // Marks the margin at design time. With a margin of 8 and a width of 100 the frame runs from 7
  // to 93, one pixel outside the 8 to 92 that AdjustClientRect leaves for children.
  if (HasState(rtl::csDesigning) && margin_ > 0) {
    c->Pen()->SetColor(gui::clGrayText);
    c->Pen()->SetStyle(gui::psDot);
    c->Brush()->SetStyle(gui::bsClear);
    c->Rectangle(margin_ - 1, margin_ - 1, Width() - margin_ + 1, Height() - margin_ + 1);
    c->Pen()->SetStyle(gui::psSolid);
    c->Brush()->SetStyle(gui::bsSolid);
  }
  // Comes last, so the handler draws over the background and finds solid pen and brush styles.
  FirePaint();
}

void TPnTabSheet::AdjustClientRect(TRect& rect) const {
  gui::TCustomControl::AdjustClientRect(rect);
  gui::InflateRect(rect, -margin_, -margin_);
}

// ---- TPnCustomNotebook -------------------------------------------------------

TPnCustomNotebook::TPnCustomNotebook(rtl::TComponent* owner) : gui::TCustomControl(owner) {
  SetControlStyle(gui::csAcceptsControls | gui::csClickEvents | gui::csSetCaption |
                  gui::csDoubleClicks | gui::csReplicatable);
  SetBounds(Left(), Top(), 300, 250);
  SetParentColor(false);
  SetColor(gui::clWindow);
}

TPnCustomNotebook::~TPnCustomNotebook() {
  // Must be set before the loop: it stops PageRemoved from switching to another page and firing
  // events each time a page goes. The loop ends because each page takes itself out of pages_ in
  // its destructor.
  destroying_ = true;
  while (!pages_.empty()) rtl::TComponent::Free(pages_.back());
}

void TPnCustomNotebook::ValidateInsert(rtl::TComponent* component) {
  // The cast also accepts classes derived from TPnTabSheet.
  if (dynamic_cast<TPnTabSheet*>(component) == nullptr)
    throw gui::EInvalidOperation(rtl::Format("Cannot insert %s into ", component->ClassName().c_str()) +
                                 ClassName());
}

TPnTabSheet* TPnCustomNotebook::Pages(int index) const {
  if (index < 0 || index >= PageCount())
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return pages_[static_cast<std::size_t>(index)];
}

int TPnCustomNotebook::IndexOfPage(const TPnTabSheet* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

void TPnCustomNotebook::AddPage(TPnTabSheet* page) {
  if (IndexOfPage(page) < 0) pages_.push_back(page);
}

// The index is checked first, so a bad one raises even when nothing would move. It means the final
// position: moving A in A, B, C to 2 leaves B, C after the erase, and the insert gives B, C, A.
// active_index_ is not touched.
void TPnCustomNotebook::MovePage(TPnTabSheet* page, int index) {
  int from = IndexOfPage(page);
  if (index < 0 || index >= PageCount())
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  if (from < 0 || from == index) return;
  pages_.erase(pages_.begin() + from);
  pages_.insert(pages_.begin() + index, page);
  Invalidate();
}

void TPnCustomNotebook::RemovePage(TPnTabSheet* page) {
  int i = IndexOfPage(page);
  if (i >= 0) pages_.erase(pages_.begin() + i);
  Invalidate();
}

// The page leaves the list before any switch, so the switch cannot pick it again. With A, B, C and
// B active, removing B leaves A, C; SetActivePageIndex(0) then asks OnChanging about 0, hides B
// and shows A. Removing an inactive page while others remain switches nothing.
void TPnCustomNotebook::PageRemoved(TPnTabSheet* page) {
  int i = IndexOfPage(page);
  if (i >= 0) pages_.erase(pages_.begin() + i);
  page->notebook_ = nullptr;
  if (destroying_ || HasState(rtl::csDestroying)) {
    // During destruction the pointer is just cleared, so it does not outlive the page and no
    // handler runs.
    if (active_page_ == page) active_page_ = nullptr;
    return;
  }
  if (pages_.empty()) {
    SetActivePage(nullptr);
  } else if (active_page_ == page) {
    // Cleared beforehand, so that a refused switch does not leave the index of the removed page
    // behind.
    active_index_ = -1;
    SetActivePageIndex(0);
  }
  if (active_page_ == page) {
    // A handler refused to leave the page that is going away; it goes anyway.
    page->SetVisible(false);
    page->FireHide();
    active_page_ = nullptr;
  }
  Invalidate();
}

// An index outside the list is ignored, including -1; to have no active page, call SetActivePage
// with null.
void TPnCustomNotebook::SetActivePageIndex(int index) {
  if (index >= 0 && index < PageCount()) SetActivePage(pages_[static_cast<std::size_t>(index)]);
}

void TPnCustomNotebook::SetActivePage(TPnTabSheet* page) {
  if (destroying_ || HasState(rtl::csDestroying)) return;
  if (page == active_page_) return;
  // A page that is going away has left the list already but may still be active.
  if (page != nullptr && (page->notebook_ != this || IndexOfPage(page) < 0)) return;
  const int new_index = page ? IndexOfPage(page) : -1;
  const bool loading = HasState(rtl::csLoading);
  bool allow = true;
  if (!loading) {
    // OnChanging gets -1 when the new page is none. It runs before anything is hidden, so a
    // refusal leaves all as it was; without a handler allow stays true.
    FireChanging(new_index, allow);
    if (!allow) return;
  }
  int old_index = -1;
  // While OnHide runs, ActivePage still returns the old page. A page being removed is no longer
  // listed, so old_index stays -1 and no tab is refreshed for it.
  if (TPnTabSheet* old = active_page_) {
    old->SetVisible(false);
    old->FireHide();
    old_index = IndexOfPage(old);
  }
  if (page != nullptr) {
    // Set before OnShow, so that handler already sees the new page through ActivePage, while
    // ActivePageIndex still holds the earlier value.
    active_page_ = page;
    if (page->page_visible_) {
      page->SetVisible(true);
      page->FireShow();
      // BringToFront ends up in the page's SetZOrder, which would ask for this switch again. The
      // flag is cleared on an exception too; afterwards the page reacts to being brought to the
      // front.
      page->ignore_z_order_ = true;
      try {
        page->BringToFront();
      } catch (...) {
        page->ignore_z_order_ = false;
        throw;
      }
      page->ignore_z_order_ = false;
    }
    // Looked up again instead of using new_index, since the handlers that ran in between may have
    // moved pages.
    active_index_ = IndexOfPage(page);
    if (new_index >= 0 && new_index < PageCount()) {
      UpdateTabs();
      InvalidateTab(page->PageIndex());
    }
  } else {
    // active_index_ keeps its last value here, so ActivePage is what tells whether a page is
    // active.
    active_page_ = nullptr;
  }
  if (old_index >= 0) InvalidateTab(old_index);
  if (!loading) FireChange();
}

void TPnCustomNotebook::FireChanging(int page_index, bool& allow) {
  if (OnChanging) OnChanging(this, page_index, allow);
}
void TPnCustomNotebook::FireChange() {
  if (OnChange) OnChange(this);
}
void TPnCustomNotebook::FirePageClose(int page_index, bool& accept) {
  if (OnPageClose) OnPageClose(this, page_index, accept);
}

void TPnCustomNotebook::Dispatch(gui::TMessage& m) {
  if (m.Msg == gui::WM_ERASEBKGND) {
    m.Result = 1;
    return;
  }
  gui::TCustomControl::Dispatch(m);
}

void TPnCustomNotebook::Paint() {
  // The notebook fills its own background only while its list is empty.
  if (!pages_.empty()) return;
  Canvas()->Brush()->SetStyle(gui::bsSolid);
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}

// ---- TPnNotebook -------------------------------------------------------------

namespace {
constexpr int kStrip = 25;
// For a height of 250 this box is 2, 227, 18, 248, which lies inside the strip that starts at 225.
TRect LeftArrowBox(int h) { return {2, h - 23, 18, h - 2}; }
TRect RightArrowBox(int w, int h) { return {w - 18, h - 23, w - 2, h - 2}; }
}  // namespace

bool TPnNotebook::StripShown() const { return design_buttons_ || HasState(rtl::csDesigning); }

void TPnNotebook::SetDesignButtons(bool value) {
  design_buttons_ = value;
  // At design time the strip is shown whatever this setting is, so the layout does not change.
  if (!HasState(rtl::csDesigning)) {
    Realign();
    Invalidate();
  }
}

void TPnNotebook::AdjustClientRect(TRect& rect) const {
  TPnCustomNotebook::AdjustClientRect(rect);
  // Pages aligned to the client area therefore end above the strip.
  if (StripShown()) rect.Bottom -= kStrip;
}

// Lays out the buttons for Paint, the hit test and the scroll limit, so the three agree. It stops
// at the first button that would reach the right arrow. With a width of 200 and names 40 wide,
// buttons of 48 start at 20, 70 and 120; a fourth at 170 would end at 218, past the limit of 182.
std::vector<TPnNotebook::Button> TPnNotebook::ButtonRun() {
  std::vector<Button> run;
  gui::TCanvas* c = Canvas();
  // TextWidth has to measure with the notebook's own font.
  c->Font()->Assign(Font());
  const int w = ClientWidth();
  int x = 20;
  for (int i = first_button_; i < PageCount(); ++i) {
    int bw = c->TextWidth(Pages(i)->Name()) + 8;
    if (x + bw >= w - 18) break;
    run.push_back({i, x, bw});
    x += bw + 2;
  }
  return run;
}

// Pages less the buttons that fit from the current first one. The result exceeds first_button_
// exactly when pages after the run are cut off, which is how Paint decides whether the right arrow
// is enabled.
int TPnNotebook::MaxFirstButton() {
  return PageCount() - static_cast<int>(ButtonRun().size());
}

int TPnNotebook::DesignHitTest(int x, int y) {
  const int h = ClientHeight(), w = ClientWidth();
  if (gui::PtInRect(LeftArrowBox(h), {x, y})) return -2;
  if (gui::PtInRect(RightArrowBox(w, h), {x, y})) return -3;
  // Buttons respond from h - 27, four pixels above the top edge that Paint draws.
  for (const Button& b : ButtonRun())
    if (gui::PtInRect({b.left, h - 27, b.left + b.width, h - 2}, {x, y})) return b.index;
  return -1;
}

void TPnNotebook::MouseDown(gui::TMouseButton button, gui::TShiftState shift, int x, int y) {
  TPnCustomNotebook::MouseDown(button, shift, x, y);
  if (!StripShown()) return;
  int hit = DesignHitTest(x, y);
  const int bound = MaxFirstButton();
  // With 5 pages, first button 0 and 3 buttons fitting, the bound is 2, so the right arrow moves
  // to 1. When the run reaches the last page the bound equals first_button_ and the right arrow
  // does nothing.
  if (hit == -2) first_button_ = std::clamp(first_button_ - 1, 0, std::max(bound, 0));
  else if (hit == -3) first_button_ = std::clamp(first_button_ + 1, 0, std::max(bound, 0));
  else if (hit >= 0 && hit < PageCount()) SetActivePageIndex(hit);
  Invalidate();
}

void TPnNotebook::Paint() {
  TPnCustomNotebook::Paint();
  if (!StripShown()) return;
  gui::TCanvas* c = Canvas();
  const int h = ClientHeight(), w = ClientWidth();
  c->Brush()->SetStyle(gui::bsSolid);
  c->Brush()->SetColor(gui::clWindow);
  c->FillRect({0, h - kStrip, w, h});
  auto arrow = [&](TRect box, bool left, bool enabled) {
    gui::TColor frame = enabled ? gui::TColor{0xBBBBBB} : gui::clBtnFace;
    gui::TColor fill = enabled ? gui::clWindowText : gui::clBtnFace;
    c->Brush()->SetStyle(gui::bsClear);
    c->Pen()->SetColor(frame);
    c->Rectangle(box);
    c->Brush()->SetStyle(gui::bsSolid);
    c->Brush()->SetColor(fill);
    c->Pen()->SetColor(fill);
    int mid = box.Top + (box.Bottom - box.Top) / 2;
    // For the box 2, 227, 18, 248 the left triangle has its corners at (11, 233), (7, 237) and
    // (11, 241).
    if (left)
      c->Polygon({{box.Right - 7, box.Top + 6}, {box.Left + 5, mid}, {box.Right - 7, box.Bottom - 7}});
    else
      c->Polygon({{box.Left + 6, box.Top + 6}, {box.Right - 6, mid}, {box.Left + 6, box.Bottom - 7}});
  };
  arrow(LeftArrowBox(h), true, first_button_ != 0);
  for (const Button& b : ButtonRun()) {
    TPnTabSheet* page = Pages(b.index);
    TRect r{b.left, h - 23, b.left + b.width, h - 2};
    c->Brush()->SetStyle(gui::bsClear);
    c->Pen()->SetColor(page->PageVisible() ? gui::TColor{0xBBBBBB} : gui::clBtnFace);
    c->Rectangle(r);
    // A second outline one pixel further in gives the active page a border two pixels thick.
    if (page == ActivePage()) {
      c->Pen()->SetColor(gui::clHighlight);
      c->Rectangle(r);
      TRect in = r;
      gui::InflateRect(in, -1, -1);
      c->Rectangle(in);
    }
    c->Font()->SetColor(page->PageVisible() ? gui::clWindowText : gui::clGrayText);
    DrawTextAligned(c, r, taCenter, page->Name(), true);
  }
  arrow(RightArrowBox(w, h), false, MaxFirstButton() > first_button_);
  // Dotted outline of the page area above the strip.
  c->Pen()->SetColor(gui::clGrayText);
  c->Pen()->SetStyle(gui::psDot);
  c->Brush()->SetStyle(gui::bsSolid);
  c->Brush()->SetColor(gui::clBtnFace);
  c->Rectangle(0, 0, w, h - kStrip);
  c->Pen()->SetStyle(gui::psSolid);
}

}  // namespace ui
