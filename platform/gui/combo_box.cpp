/*
 * Implements a combo box from three cooperating windows: the box itself, an optional edit child
 * and a list box in a popup window. The popup holds the items and a provisional highlight, while
 * item_index_ holds the committed selection; SelectIndex brings the two and the edit text into
 * step. Keys reach HandleKey from the edit part when there is one, else through DefaultHandler.
 * While the list is open the box holds the mouse capture, so Dispatch translates mouse positions
 * for the popup, and CloseUp either commits the highlight or puts it back.
 */
#include "platform/gui/combo_box.h"

#include "platform/gui/draw_text.h"
#include "platform/gui/gdi_draw.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"
#include "platform/rtl/ansi_case.h"

namespace gui {

namespace {

// The edit part: no frame of its own; keys the combo wants go to it first.
class TComboEdit : public TCustomEdit {
 public:
  TComboEdit(rtl::TComponent* owner, TCustomComboBox* combo) : TCustomEdit(owner), combo_(combo) {
    SetBorderStyle(bsNone);
    SetAutoSize(false);
    SetTabStop(false);
    OnChange = [this](TObject*) { combo_->EditChanged(); };
  }
  // Runs before the edit's own handling: returning early hides a message from the edit, and
  // breaking lets it through. HandleKey's result decides this for key presses, so a key the combo
  // doesn't use still moves the caret or edits text.
  void Dispatch(TMessage& m) override {
    switch (m.Msg) {
      // Enter and Escape are claimed only while the list is open, when they accept or cancel it.
      case CM_WANTSPECIALKEY:
        if ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && combo_->DroppedDown()) {
          m.Result = 1;
          return;
        }
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (combo_->HandleKey(static_cast<unsigned>(m.WParam), KeyDataToShiftState(m.LParam))) return;
        break;
      // Enter or Escape has already closed the list in WM_KEYDOWN by the time its character
      // arrives, so the closed state is the one in which the character must be swallowed.
      case WM_CHAR:
        if ((m.WParam == '\r' || m.WParam == 27) && !combo_->DroppedDown()) return;
        break;
      case WM_KILLFOCUS:
        combo_->CloseUp(false);
        break;
      // The focus rests in the edit, so the box learns of entry and exit only by having these
      // passed on.
      case CM_ENTER:
      case CM_EXIT:
        combo_->Perform(m.Msg, m.WParam, m.LParam);
        break;
      default:
        break;
    }
    TCustomEdit::Dispatch(m);
  }

 private:
  TCustomComboBox* combo_;
};

// The drop-down list: a popup window with a one-pixel frame.  In the owner-draw
// styles the combo box draws its items.
class TComboPopup : public TCustomListBox {
 public:
  explicit TComboPopup(TCustomComboBox* combo) : TCustomListBox(nullptr), combo_(combo) { SetVisible(false); }

 protected:
  void OwnerDrawItem(int index, TRect rect, TOwnerDrawState state) override {
    if (Style() == lbStandard) {
      TCustomListBox::OwnerDrawItem(index, rect, state);
      return;
    }
    // Font and brush are set again for each item because OwnerDrawItem leaves the highlight
    // colours on the canvas after a selected one.
    Canvas()->Font()->Assign(combo_->Font());
    Canvas()->Brush()->SetColor(combo_->Color());
    combo_->DrawOwnerItem(Canvas(), index, rect, state);
  }
  void CreateParams(TCreateParams& p) override {
    TCustomListBox::CreateParams(p);
    // The base style is replaced, keeping only its scroll bar bit. WS_BORDER gives the one-pixel
    // frame that SetDroppedDown allows for with its 2 extra pixels of height.
    p.Style = WS_POPUP | WS_BORDER | WS_CLIPSIBLINGS | (p.Style & WS_VSCROLL);
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  }

 private:
  TCustomComboBox* combo_;
};

}  // namespace

TCustomComboBox::TCustomComboBox(rtl::TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(csCaptureMouse | csSetCaption | csDoubleClicks | csFixedHeight | csOpaque);
  StoreBounds(Left(), Top(), 145, 21);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  // The popup must exist before SetStyle, which uses it at once. It has no owner component; popup_
  // alone owns it.
  popup_ = std::make_unique<TComboPopup>(this);
  SetStyle(csDropDown);
}

TCustomComboBox::~TCustomComboBox() {
  if (popup_ && popup_->HandleAllocated()) popup_->SetVisible(false);
}

void TCustomComboBox::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.ExStyle |= WS_EX_CLIENTEDGE;
  p.WinClassName = "COMBOBOX";
}

TCustomListBox* TCustomComboBox::ListPart() const { return popup_.get(); }
rtl::TStrings* TCustomComboBox::Items() { return popup_->Items(); }
int TCustomComboBox::ItemIndex() const { return item_index_; }
bool TCustomComboBox::Sorted() const { return popup_->Sorted(); }
void TCustomComboBox::SetSorted(bool v) { popup_->SetSorted(v); }
int TCustomComboBox::MaxLength() const { return edit_ ? edit_->MaxLength() : 0; }
void TCustomComboBox::SetMaxLength(int n) {
  if (edit_) edit_->SetMaxLength(n);
}

// A height set for an owner-draw style is remembered but has no effect on this result while
// another style is in use.
int TCustomComboBox::ItemHeight() {
  if (OwnerDraw() && item_height_ > 0) return item_height_;
  return popup_->ItemHeight();
}

void TCustomComboBox::SetItemHeight(int h) {
  if (!OwnerDraw() || h <= 0 || h == item_height_) return;
  item_height_ = h;
  popup_->SetItemHeight(h);
  // The 6 pixels are the 2-pixel client edge and the 1-pixel margin of Paint's text rectangle,
  // each at top and bottom. With h = 16 the box is 22 tall, its client area 18 and the item field
  // 16.
  SetHeight(h + 6);
  if (HandleAllocated()) RecreateWnd();
}

// Also creates or frees the edit part, so a pointer from EditPart doesn't survive a change to a
// style without one. Switching between csDropDown and csSimple keeps the same edit and its text.
void TCustomComboBox::SetStyle(TComboBoxStyle s) {
  style_ = s;
  popup_->SetStyle(s == csOwnerDrawFixed ? lbOwnerDrawFixed : s == csOwnerDrawVariable ? lbOwnerDrawVariable : lbStandard);
  bool editable = s == csDropDown || s == csSimple;
  if (editable && !edit_) {
    edit_ = new TComboEdit(this, this);
    edit_->SetParent(this);
  } else if (!editable && edit_) {
    rtl::TComponent::Free(edit_);
    edit_ = nullptr;
  }
  LayoutParts();
  Invalidate();
}

TRect TCustomComboBox::ButtonRect() const {
  TRect c = ClientRect();
  // An empty rectangle at the right edge lets LayoutParts and Paint use b.Left as the limit in
  // every style.
  if (style_ == csSimple) return Rect(c.Right, c.Top, c.Right, c.Bottom);
  return Rect(c.Right - GetSystemMetrics(SM_CXVSCROLL), c.Top, c.Right, c.Bottom);
}

void TCustomComboBox::LayoutParts() {
  if (!edit_) return;
  TRect c = ClientRect();
  TRect b = ButtonRect();
  // In a client area of 141 by 17 with a button 17 wide, b.Left is 124 and the edit gets position
  // 1, 1 and size 123 by 15.
  edit_->SetBounds(c.Left + 1, c.Top + 1, b.Left - c.Left - 1, c.Height() - 2);
}

bool TCustomComboBox::DroppedDown() const { return popup_->Visible(); }

void TCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
}

void TCustomComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (!v) {
    CloseUp(false);
    return;
  }
  // Opening is silently refused without a window or while the box isn't showing, so callers can't
  // assume the list is open afterwards.
  if (!HandleAllocated() || !Showing()) return;
  // The handler runs before the count and selection are read, so it may fill the list or change
  // the selection just in time.
  DropDown();
  index_before_drop_ = item_index_;
  // An empty list still shows one blank row. With 20 items 13 pixels high and a drop_down_count_
  // of 8, the popup is 8 * 13 + 2 = 106 pixels tall.
  int rows = std::clamp(popup_->Count(), 1, drop_down_count_);
  // The offsets of 2 step over the client edge, placing the popup flush with the box's outer left
  // side and directly below it.
  TPoint at = ClientToScreen({-2, ClientHeight() + 2});
  popup_->SetBounds(at.X, at.Y, DroppedWidth(), rows * popup_->ItemHeight() + 2);
  popup_->Font()->Assign(Font());
  popup_->SetItemIndex(item_index_);
  popup_->SetVisible(true);
  // With the capture, clicks outside the popup also come to this box, which is how Dispatch can
  // close the list on them.
  SetCapture(this);
  Invalidate();
}

// Hiding the popup comes first: DroppedDown is then false, and any nested call, such as one caused
// by a focus change in a handler, returns at the guard. Accepting the item that was selected at
// opening raises no selection event, but OnCloseUp is still raised. On cancel the popup's
// highlight goes back to item_index_, undoing mouse and key movement.
void TCustomComboBox::CloseUp(bool accept) {
  if (!DroppedDown()) return;
  popup_->SetVisible(false);
  if (GetCapture() == this) ReleaseCapture();
  if (accept && popup_->ItemIndex() >= 0 && popup_->ItemIndex() != index_before_drop_)
    SelectIndex(popup_->ItemIndex(), true);
  else
    popup_->SetItemIndex(item_index_);
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

// A negative index, as from a click on no item, closes the list without a choice.
void TCustomComboBox::ListChose(int index) {
  if (index >= 0) popup_->SetItemIndex(index);
  CloseUp(index >= 0);
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

// OnSelect takes the place of OnChange for a choice from the list: with both set, only OnSelect is
// called here. Typing goes straight to Change.
void TCustomComboBox::Select() {
  if (OnSelect)
    OnSelect(this);
  else
    Change();
}

void TCustomComboBox::EditChanged() {
  // Text set by SelectIndex or SetText must not count as typing, or it would clear the index just
  // chosen and raise OnChange.
  if (updating_) return;
  // Typing unselects the item unless the text names one exactly.
  item_index_ = -1;
  Change();
}

// The single place where a selection is committed. An index out of range becomes -1, which empties
// the edit. Pass notify as true for user actions and false for program changes, which raise no
// Click or Select.
void TCustomComboBox::SelectIndex(int index, bool notify) {
  if (index < -1 || index >= popup_->Count()) index = -1;
  item_index_ = index;
  popup_->SetItemIndex(index);
  if (edit_) {
    updating_ = true;
    edit_->SetText(index >= 0 ? Items()->Strings(index) : "");
    edit_->SelectAll();
    updating_ = false;
  }
  Invalidate();
  if (notify) {
    Click();
    Select();
  }
}

void TCustomComboBox::SetItemIndex(int i) { SelectIndex(i, false); }

std::string TCustomComboBox::GetText() const {
  if (edit_) return edit_->Text();
  return item_index_ >= 0 ? popup_->ItemStore()[item_index_].text : std::string();
}

// The search runs to the end, so among equal items the last wins: "a" in the list a, b, a gives
// index 2. With an edit part, unmatched text is kept and the index becomes -1; without one,
// unmatched text leaves the selection alone.
void TCustomComboBox::SetText(const std::string& s) {
  int found = -1;
  for (int i = 0; i < popup_->Count(); ++i)
    if (popup_->ItemStore()[i].text == s) found = i;
  if (edit_) {
    updating_ = true;
    edit_->SetText(s);
    updating_ = false;
    item_index_ = found;
    popup_->SetItemIndex(found);
  } else if (found >= 0) {
    SelectIndex(found, false);
  }
  Perform(CM_TEXTCHANGED, 0, 0);
}

// Returns true when the key is used up. In an open list the arrow keys move only the popup's
// highlight, and item_index_ waits for CloseUp(true); in a closed one they commit and notify at
// once.
bool TCustomComboBox::HandleKey(unsigned key, TShiftState shift) {
  bool dropped = DroppedDown();
  if (key == VK_F4 || ((shift & ssAlt) && (key == VK_DOWN || key == VK_UP))) {
    SetDroppedDown(!dropped);
    return true;
  }
  if (dropped) {
    TCustomListBox* l = popup_.get();
    switch (key) {
      case VK_RETURN: CloseUp(true); return true;
      case VK_ESCAPE: CloseUp(false); return true;
      case VK_UP: l->SetItemIndex(std::max(0, l->ItemIndex() - 1)); break;
      case VK_DOWN: l->SetItemIndex(std::min(l->Count() - 1, l->ItemIndex() + 1)); break;
      case VK_HOME: l->SetItemIndex(0); break;
      case VK_END: l->SetItemIndex(l->Count() - 1); break;
      default: return false;
    }
    // With AutoCloseUp the item reached by the keys is the choice.
    if (auto_close_up_) CloseUp(true);
    return true;
  }
  int n = popup_->Count();
  if (n == 0) return false;
  switch (key) {
    case VK_UP: SelectIndex(std::max(0, item_index_ - 1), true); return true;
    // With nothing selected, item_index_ is -1 and Down gives item 0; the upper bound stops it at
    // n - 1.
    case VK_DOWN: SelectIndex(std::min(n - 1, item_index_ + 1), true); return true;
    case VK_HOME:
      // Home and End are left to the edit part for its caret while the list is closed.
      if (edit_) return false;
      SelectIndex(0, true);
      return true;
    case VK_END:
      if (edit_) return false;
      SelectIndex(n - 1, true);
      return true;
    default: return false;
  }
}

void TCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomComboBox::Paint() {
  TCanvas* c = Canvas();
  TRect client = ClientRect();
  TRect b = ButtonRect();
  c->Brush()->SetColor(Color());
  c->FillRect(Rect(client.Left, client.Top, b.Left, client.Bottom));
  if (style_ != csSimple) {
    TRect br = b;
    DrawFrameControl(c->Handle(), &br, DFC_SCROLL,
                     DFCS_SCROLLCOMBOBOX | (DroppedDown() ? DFCS_PUSHED | DFCS_FLAT : 0u) |
                         (Enabled() ? 0u : DFCS_INACTIVE));
  }
  if (edit_) return;
  TRect text = Rect(client.Left + 1, client.Top + 1, b.Left - 1, client.Bottom - 1);
  c->Font()->Assign(Font());
  if (OwnerDraw()) {
    TOwnerDrawState state = odComboBoxEdit;
    // While the list is open the highlight belongs to the popup, so the field is drawn plain.
    if (Focused() && !DroppedDown()) state |= odSelected | odFocused;
    if (!Enabled()) state |= odDisabled;
    c->Brush()->SetColor(Color());
    // A draw handler may alter the device context, so its state is saved around the call; the
    // canvas brush is put back to solid separately.
    int saved = SaveDC(c->Handle());
    DrawOwnerItem(c, item_index_, text, state);
    RestoreDC(c->Handle(), saved);
    c->Brush()->SetStyle(bsSolid);
    return;
  }
  if (Focused() && !DroppedDown()) {
    c->Brush()->SetColor(clHighlight);
    c->FillRect(text);
    c->Font()->SetColor(clHighlightText);
  }
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  c->Brush()->SetStyle(bsClear);
  TRect tr = text;
  tr.Left += 2;
  DrawText(c->Handle(), GetText(), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (Focused() && !DroppedDown()) DrawFocusRect(c->Handle(), text);
}

// item_canvas_ is valid only during this call. The assignment yields a reference to the member,
// and the destructor resets it through that reference however the function is left.
void TCustomComboBox::DrawOwnerItem(TCanvas* canvas, int index, TRect rect, TOwnerDrawState state) {
  struct Restore {
    TCanvas*& slot;
    ~Restore() { slot = nullptr; }
  } restore{item_canvas_ = canvas};
  OwnerDrawItem(index, rect, state);
}

void TCustomComboBox::OwnerDrawItem(int index, TRect rect, TOwnerDrawState state) {
  TCanvas* c = item_canvas_;
  // The colours are set before DrawItem, which fills the background with the current brush. Index
  // -1, an empty selection field, gets only the plain background.
  if ((state & odSelected) && index >= 0) {
    c->Brush()->SetColor(clHighlight);
    c->Font()->SetColor(clHighlightText);
  }
  if (index >= 0)
    DrawItem(index, rect, state);
  else
    c->FillRect(rect);
  if (state & odFocused) DrawFocusRect(c->Handle(), rect);
}

void TCustomComboBox::DrawItem(int index, TRect rect, TOwnerDrawState state) {
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  TCanvas* c = item_canvas_;
  c->FillRect(rect);
  c->Brush()->SetStyle(bsClear);
  if (index >= 0 && index < popup_->Count()) c->TextOut(rect.Left + 2, rect.Top, popup_->ItemStore()[index].text);
  c->Brush()->SetStyle(bsSolid);
}

void TCustomComboBox::DefaultHandler(TMessage& m) {
  // Goes through a signed type so that a WParam of -1 arrives as -1 and the range checks can catch
  // it.
  auto idx = [&]() { return static_cast<int>(static_cast<std::intptr_t>(m.WParam)); };
  switch (m.Msg) {
    case WM_GETDLGCODE:
      m.Result = DLGC_WANTARROWS | (edit_ ? 0 : DLGC_WANTCHARS);
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      HandleKey(static_cast<unsigned>(m.WParam), KeyDataToShiftState(m.LParam));
      return;
    case WM_CHAR: {
      if (edit_ || DroppedDown()) return;
      auto ch = static_cast<unsigned char>(m.WParam);
      int n = popup_->Count();
      for (int k = 1; k <= n && ch >= 32; ++k) {
        // Starts after the selection and wraps round to it last. With 4 items and index 2 the
        // order is 3, 0, 1, 2; with index -1 it starts at 0.
        int i = (item_index_ + k + n) % n;
        const std::string& t = popup_->ItemStore()[i].text;
        if (!t.empty() && rtl::AnsiUpperChar(static_cast<unsigned char>(t[0])) == rtl::AnsiUpperChar(ch)) {
          SelectIndex(i, true);
          return;
        }
      }
      return;
    }
    case CB_ADDSTRING: m.Result = Items()->Add(reinterpret_cast<const char*>(m.LParam)); return;
    case CB_INSERTSTRING: {
      // A negative index appends.
      int i = idx() < 0 ? popup_->Count() : idx();
      Items()->Insert(i, reinterpret_cast<const char*>(m.LParam));
      m.Result = i;
      return;
    }
    case CB_DELETESTRING:
      if (idx() < 0 || idx() >= popup_->Count()) {
        m.Result = CB_ERR;
        return;
      }
      Items()->Delete(idx());
      if (item_index_ >= popup_->Count()) item_index_ = -1;
      m.Result = popup_->Count();
      return;
    case CB_RESETCONTENT:
      Items()->Clear();
      item_index_ = -1;
      if (edit_) edit_->SetText("");
      return;
    case CB_GETCOUNT: m.Result = popup_->Count(); return;
    case CB_GETCURSEL: m.Result = item_index_; return;
    // An index out of range clears the selection, so the result is then -1, the same value as
    // CB_ERR.
    case CB_SETCURSEL: SelectIndex(idx(), false); m.Result = item_index_; return;
    // LParam must point to a std::string, not to a character buffer; the result is the text's
    // length.
    case CB_GETLBTEXT:
      if (idx() < 0 || idx() >= popup_->Count()) {
        m.Result = CB_ERR;
        return;
      }
      *reinterpret_cast<std::string*>(m.LParam) = popup_->ItemStore()[idx()].text;
      m.Result = static_cast<LRESULT>(popup_->ItemStore()[idx()].text.size());
      return;
    case CB_GETLBTEXTLEN:
      m.Result = idx() >= 0 && idx() < popup_->Count() ? static_cast<LRESULT>(popup_->ItemStore()[idx()].text.size()) : CB_ERR;
      return;
    case CB_GETITEMDATA: m.Result = popup_->Perform(LB_GETITEMDATA, m.WParam, 0); return;
    case CB_SETITEMDATA: popup_->Perform(LB_SETITEMDATA, m.WParam, m.LParam); return;
    case CB_FINDSTRING: m.Result = popup_->Perform(LB_FINDSTRING, m.WParam, m.LParam); return;
    case CB_FINDSTRINGEXACT: m.Result = popup_->Perform(LB_FINDSTRINGEXACT, m.WParam, m.LParam); return;
    case CB_SELECTSTRING: {
      LRESULT i = popup_->Perform(LB_FINDSTRING, m.WParam, m.LParam);
      if (i != CB_ERR) SelectIndex(static_cast<int>(i), false);
      m.Result = i;
      return;
    }
    case CB_SHOWDROPDOWN: SetDroppedDown(m.WParam != 0); m.Result = 1; return;
    case CB_GETDROPPEDSTATE: m.Result = DroppedDown(); return;
    case CB_GETDROPPEDWIDTH: m.Result = DroppedWidth(); return;
    case CB_SETDROPPEDWIDTH: SetDroppedWidth(idx()); m.Result = DroppedWidth(); return;
    case CB_GETITEMHEIGHT: m.Result = ItemHeight(); return;
    case CB_SETITEMHEIGHT: popup_->SetItemHeight(static_cast<int>(m.LParam)); return;
    case CB_LIMITTEXT: SetMaxLength(idx()); m.Result = 1; return;
    default: TCustomControl::DefaultHandler(m);
  }
}

void TCustomComboBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TPoint p{m.XPos(), m.YPos()};
      if (DroppedDown()) {
        TPoint screen = ClientToScreen(p);
        TRect pr = popup_->BoundsRect();
        if (PtInRect(pr, screen)) {
          TPoint lp = popup_->ScreenToClient(screen);
          ListChose(popup_->ItemAtPos(lp, true));
        } else {
          CloseUp(false);
        }
        return;
      }
      // Focus is settled before the list opens, because losing it, in the box or in the edit,
      // closes the list.
      if (CanFocus() && !Focused() && !(edit_ && edit_->Focused())) SetFocus();
      if (style_ != csSimple && (!edit_ || PtInRect(ButtonRect(), p))) {
        SetDroppedDown(true);
        return;
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (DroppedDown()) {
        TPoint screen = ClientToScreen({m.XPos(), m.YPos()});
        if (PtInRect(popup_->BoundsRect(), screen)) {
          // Tracks the mouse with the highlight alone; nothing is committed until a click reaches
          // ListChose.
          int i = popup_->ItemAtPos(popup_->ScreenToClient(screen), true);
          if (i >= 0 && i != popup_->ItemIndex()) popup_->SetItemIndex(i);
        }
        return;
      }
      break;
    case WM_LBUTTONUP:
      if (DroppedDown()) return;  // the button press keeps the list open
      break;
    case CM_WANTSPECIALKEY:
      if ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && DroppedDown()) {
        m.Result = 1;
        return;
      }
      break;
    case WM_SETFOCUS:
      if (edit_) {
        // The qualifier picks the free function, as the member SetFocus would hide it.
        gui::SetFocus(edit_);
        return;
      }
      Invalidate();
      break;
    case WM_KILLFOCUS:
      CloseUp(false);
      Invalidate();
      break;
    case WM_CANCELMODE:
      CloseUp(false);
      break;
    case WM_SIZE:
      // The base class handles the new size first, then the edit is fitted to the client area.
      TCustomControl::Dispatch(m);
      LayoutParts();
      return;
    case CM_FONTCHANGED:
    case CM_ENABLEDCHANGED:
      TCustomControl::Dispatch(m);
      if (edit_) {
        edit_->Font()->Assign(Font());
        edit_->SetEnabled(Enabled());
      }
      LayoutParts();
      return;
    case CM_TEXTCHANGED:
      Invalidate();
      return;
    default:
      break;
  }
  TCustomControl::Dispatch(m);
}

}  // namespace gui
