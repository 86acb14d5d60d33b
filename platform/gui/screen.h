// TScreen: the display as the application sees it: size, pixels per inch, the
// forms and the active form and control, and the screen cursor (setting
// Cursor to crHourGlass shows the hourglass over every form until it is set
// back to crDefault).  Custom cursors are registered by number in Cursors.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/gui/cursor.h"

namespace gui {

class TCustomForm;
class TWinControl;

// The installed back end's dots per inch (96 without one): the one value every
// canvas, font size and screen query uses.
int ScreenPixelsPerInch();

class TScreen {
 public:
  int Width() const;
  int Height() const;
  int PixelsPerInch() const { return ScreenPixelsPerInch(); }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  // The cursor over the pointer: Cursor unless it is crDefault, else that of
  // the control under the pointer (or of its nearest parent that sets one).
  TCursor ShownCursor() const;
  // Hands ShownCursor to the display (after pointer moves and cursor changes).
  void ApplyCursor();
  // A registered cursor (by number, e.g. 26000 for a program's own).
  void SetCursors(int id, const std::string& name) { cursors_[id] = name; }
  std::string Cursors(int id) const;

  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int i) const { return forms_.at(static_cast<size_t>(i)); }
  TCustomForm* ActiveForm() const { return active_form_; }
  TWinControl* ActiveControl() const { return active_control_; }
  TCustomForm* FocusedForm() const { return focused_form_; }

  // Book-keeping by the forms.
  void AddForm(TCustomForm* f) { forms_.push_back(f); }
  void RemoveForm(TCustomForm* f);
  void SetActive(TCustomForm* form, TWinControl* control) {
    active_form_ = form;
    active_control_ = control;
  }
  void SetFocusedForm(TCustomForm* f) { focused_form_ = f; }
  std::vector<TCustomForm*>& SavedFocusForms() { return saved_focus_; }

 private:
  TCursor cursor_ = crDefault;
  std::map<int, std::string> cursors_;
  std::vector<TCustomForm*> forms_;
  std::vector<TCustomForm*> saved_focus_;
  TCustomForm* active_form_ = nullptr;
  TWinControl* active_control_ = nullptr;
  TCustomForm* focused_form_ = nullptr;
};

TScreen* Screen();

}  // namespace gui
