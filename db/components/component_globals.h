// The process-wide state of the database components: the one engine component
// and the default session "Default".
//
// ComponentsStartup makes both (once per process, counted: a second call only
// counts); ComponentsShutdown undoes the matching start-up, and the last one
// frees the engine component, whose release frees every session component
// still registered, the default session among them.  main calls them around
// the program; tests call them around each case.
#pragma once

namespace tarn {

class TTarnEngine;
class TTarnSession;

void ComponentsStartup();
void ComponentsShutdown();

// The engine component; never nullptr between start-up and shut-down.
TTarnEngine* GetEngineComponent();
// The default session; nullptr outside start-up and shut-down.
TTarnSession* GetDefaultSession();
// Called by a session component as it goes: the default session's going
// clears the global.
void SessionDestroyed(TTarnSession* session);

}  // namespace tarn
