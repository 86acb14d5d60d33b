/*
 * Keeps one shared record of the forms, the active and focused ones and the cursor, while size and
 * dots per inch are asked through the window manager on each call, so a change there shows at
 * once. A cursor set here passes through ShownCursor to the back end in ApplyCursor, which does
 * nothing when none is installed.
 */
#include "platform/gui/screen.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/backend.h"
#include "platform/gui/window_manager.h"

namespace gui {

TScreen* Screen() {
  static TScreen screen;
  return &screen;
}

int ScreenPixelsPerInch() {
  const TBackend* b = TWindowManager::Instance().Backend();
  // A missing back end and one reporting 0 or less both fall back to the default.
  const int dpi = b ? b->PixelsPerInch() : 0;
  return dpi > 0 ? dpi : kDefaultPixelsPerInch;
}

int TScreen::Width() const { return TWindowManager::Instance().ScreenSize().cx; }
int TScreen::Height() const { return TWindowManager::Instance().ScreenSize().cy; }

void TScreen::SetCursor(TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  ApplyCursor();
}

TCursor TScreen::ShownCursor() const {
  if (cursor_ != crDefault) return cursor_;
  // The pointer's control decides; one left at crDefault lets its parent decide.
  if (TApplication* app = Application())
    for (TControl* c = app->MouseControl(); c; c = c->Parent())
      if (c->Cursor() != crDefault) return c->Cursor();
  return crDefault;
}

void TScreen::ApplyCursor() {
  if (TBackend* b = TWindowManager::Instance().Backend()) b->SetCursorShape(ShownCursor());
}

std::string TScreen::Cursors(int id) const {
  auto it = cursors_.find(id);
  return it == cursors_.end() ? std::string() : it->second;
}

// Drops each pointer to f, since the screen does not own the forms and must not keep one that is
// going away.
void TScreen::RemoveForm(TCustomForm* f) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
  saved_focus_.erase(std::remove(saved_focus_.begin(), saved_focus_.end(), f), saved_focus_.end());
  if (active_form_ == f) {
    active_form_ = nullptr;
    active_control_ = nullptr;
  }
  if (focused_form_ == f) focused_form_ = nullptr;
}

}  // namespace gui
