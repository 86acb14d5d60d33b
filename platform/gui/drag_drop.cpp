/*
 * Runs one drag at a time from a press to a drop or cancel, with all progress held in g_drag.
 * BeginDrag records the source, DragMouseMove starts the drag once the pointer has gone far enough
 * and keeps asking the control beneath it whether it accepts, and DragMouseUp or DragKey finishes
 * through EndDrag. Targets are asked both through registered handlers and through a CM_DRAG
 * message.
 */
#include "platform/gui/drag_drop.h"

#include <cstdlib>
#include <map>

#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/window_manager.h"

namespace gui {

namespace {
// A non-null source with active false is a press that has not yet become a drag. The field
// accepted holds the latest answer of target and decides whether a release drops.
struct DragState {
  TControl* source = nullptr;
  bool active = false;
  int threshold = 5;
  TPoint start;
  TControl* target = nullptr;
  bool accepted = false;
  TCursor saved_cursor = crDefault;
};
DragState g_drag;

std::map<TControl*, TDragHandlers>& Handlers() {
  static std::map<TControl*, TDragHandlers> handlers;
  return handlers;
}

// The control under a screen point, over all visible top-level windows.
TControl* ControlAt(TPoint screen) {
  const auto& tops = TWindowManager::Instance().TopLevels();
  // The list is walked from its end, so a later window wins where two overlap.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    TWinControl* w = *it;
    if (!w->Showing()) continue;
    TPoint p = w->ScreenToClient(screen);
    if (!PtInRect(w->ClientRect(), p)) continue;
    for (;;) {
      TControl* c = w->ControlAtPos(p, true, true);
      if (!c) return w;
      // Each step down makes the point relative to the child, then to its client area if it has a
      // window, ready for the next lookup.
      p = {p.X - c->Left(), p.Y - c->Top()};
      if (!c->IsWindowed()) return c;
      w = static_cast<TWinControl*>(c);
      TRect ci = w->ClientInWindow();
      p = {p.X - ci.Left, p.Y - ci.Top};
    }
  }
  return nullptr;
}

bool AskTarget(TControl* target, TDragState state, TPoint screen) {
  if (!target) return false;
  bool accept = false;
  TPoint p = target->ScreenToClient(screen);
  auto it = Handlers().find(target);
  if (it != Handlers().end() && it->second.OnDragOver)
    it->second.OnDragOver(target, g_drag.source, p.X, p.Y, state, accept);
  TDragRec rec{screen, g_drag.source, target};
  // Indexed by the drag state, so the order must match the numeric values of TDragState.
  static const TDragMessage kMsg[] = {dmDragEnter, dmDragLeave, dmDragMove};
  // A nonzero result accepts even if the handler declined; zero leaves the handler's answer
  // standing.
  if (target->Perform(CM_DRAG, kMsg[state], reinterpret_cast<LPARAM>(&rec)) != 0) accept = true;
  return accept;
}

void Start() {
  g_drag.active = true;
  g_drag.saved_cursor = Screen()->Cursor();
  auto it = Handlers().find(g_drag.source);
  if (it != Handlers().end() && it->second.OnStartDrag) it->second.OnStartDrag(g_drag.source);
}
}  // namespace

// Creates an empty entry when the control has none, so the reference can be filled in directly.
TDragHandlers& DragHandlers(TControl* control) { return Handlers()[control]; }
void ForgetDragHandlers(TControl* control) {
  Handlers().erase(control);
  if (g_drag.source == control) g_drag = DragState{};
  if (g_drag.target == control) g_drag.target = nullptr;
}

void BeginDrag(TControl* source, bool immediate, int threshold) {
  // A second call is ignored while a press or drag is pending.
  if (!source || g_drag.source) return;
  g_drag = DragState{};
  g_drag.source = source;
  g_drag.threshold = threshold < 0 ? 5 : threshold;
  g_drag.start = TWindowManager::Instance().CursorPos();
  if (immediate) Start();
}

bool Dragging(const TControl* source) { return g_drag.active && (!source || g_drag.source == source); }

void EndDrag(bool drop) {
  if (!g_drag.source) return;
  DragState d = g_drag;
  // The state is cleared before any callback runs, so a handler that calls BeginDrag starts afresh
  // and a nested EndDrag returns at once.
  g_drag = DragState{};
  if (!d.active) return;
  Screen()->SetCursor(d.saved_cursor);
  TPoint screen = TWindowManager::Instance().CursorPos();
  TControl* target = nullptr;
  if (d.target) {
    if (drop && d.accepted) {
      target = d.target;
      TPoint p = target->ScreenToClient(screen);
      TDragRec rec{screen, d.source, target};
      target->Perform(CM_DRAG, dmDragDrop, reinterpret_cast<LPARAM>(&rec));
      auto it = Handlers().find(target);
      if (it != Handlers().end() && it->second.OnDragDrop) it->second.OnDragDrop(target, d.source, p.X, p.Y);
    } else {
      TDragRec rec{screen, d.source, d.target};
      d.target->Perform(CM_DRAG, dmDragLeave, reinterpret_cast<LPARAM>(&rec));
    }
  }
  auto it = Handlers().find(d.source);
  if (it != Handlers().end() && it->second.OnEndDrag) {
    // Without an accepted drop the source is told of a null target at (0, 0).
    TPoint p = target ? target->ScreenToClient(screen) : TPoint{0, 0};
    it->second.OnEndDrag(d.source, target, p.X, p.Y);
  }
}

bool DragMouseMove(TPoint screen) {
  if (!g_drag.source) return false;
  if (!g_drag.active) {
    // Reaching the threshold on one axis is enough: with 5 and a start at (100, 100), (104, 104)
    // still waits but (105, 100) starts the drag.
    if (std::abs(screen.X - g_drag.start.X) < g_drag.threshold &&
        std::abs(screen.Y - g_drag.start.Y) < g_drag.threshold)
      return false;
    Start();
  }
  TControl* target = ControlAt(screen);
  if (target != g_drag.target) {
    if (g_drag.target) AskTarget(g_drag.target, dsDragLeave, screen);
    g_drag.target = target;
    g_drag.accepted = AskTarget(target, dsDragEnter, screen);
  } else {
    g_drag.accepted = AskTarget(target, dsDragMove, screen);
  }
  Screen()->SetCursor(g_drag.accepted ? crDrag : crNoDrop);
  return true;
}

bool DragMouseUp(TPoint screen) {
  if (!g_drag.source) return false;
  bool was_active = g_drag.active;
  // Repeats the move at the release point, so the drop uses the target and answer found there.
  if (was_active) DragMouseMove(screen);
  if (!was_active) {
    g_drag = DragState{};
    return false;
  }
  EndDrag(true);
  return true;
}

bool DragKey(unsigned vk) {
  if (!g_drag.active) return false;
  if (vk == VK_ESCAPE) EndDrag(false);
  // Every key is reported as handled during an active drag, though only Escape cancels it.
  return true;
}

}  // namespace gui
