// RunAside: runs a blocking piece of work (a login that waits on a server) on
// a thread of its own while the calling GUI thread keeps handling the
// window's messages, so that the window repaints and About and Cancel answer
// while it waits.  Returns when the work has ended and passes on its
// exception.  The work must not touch controls; the caller keeps the window
// from starting anything that uses what the work uses (TBusyWork).
#pragma once

#include <functional>

namespace app {

void RunAside(const std::function<void()>& work);

}  // namespace app
