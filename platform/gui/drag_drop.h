// Drag and drop between controls.
//
// BeginDrag starts a drag at once, or (not immediate) once the mouse has moved
// threshold pixels with the button down (Mouse.DragThreshold, 5, when
// threshold is negative).  While dragging, the control under the pointer is
// asked through CM_DRAG (dmDragEnter, dmDragMove, dmDragLeave) whether it
// accepts the source (DragOver / OnDragOver); the screen cursor shows crDrag or
// crNoDrop.  Releasing the button drops on an accepting target (dmDragDrop:
// DragDrop / OnDragDrop) and ends the drag (OnEndDrag with the target or
// nullptr); Escape cancels.
#pragma once

#include <functional>

#include "platform/gui/control.h"

namespace gui {

enum TDragMessage { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel, dmFindTarget };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TDragMode { dmManual, dmAutomatic };

struct TDragRec {
  TPoint Pos;  // screen
  TControl* Source = nullptr;
  TControl* Target = nullptr;
};

using TDragOverEvent = std::function<void(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept)>;
using TDragDropEvent = std::function<void(TObject* sender, TObject* source, int x, int y)>;
using TEndDragEvent = std::function<void(TObject* sender, TObject* target, int x, int y)>;

// Drag handlers a control may have (kept beside the control, by its address).
struct TDragHandlers {
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  TNotifyEvent OnStartDrag;
};
TDragHandlers& DragHandlers(TControl* control);
void ForgetDragHandlers(TControl* control);

void BeginDrag(TControl* source, bool immediate, int threshold = -1);
bool Dragging(const TControl* source = nullptr);
void EndDrag(bool drop);
// Input while a drag is pending or active (called by the application); true
// when the drag took the event.
bool DragMouseMove(TPoint screen);
bool DragMouseUp(TPoint screen);
bool DragKey(unsigned vk);

}  // namespace gui
