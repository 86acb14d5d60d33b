/*
 * Counts nested start-ups so that only the outermost pair creates and frees the engine component
 * and default session, and keeps the pointer to that session until the session reports its own
 * end.
 */
#include "db/components/component_globals.h"

#include "db/components/tarn_engine.h"
#include "db/components/tarn_session.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {

TTarnSession* g_default_session = nullptr;
int g_startup_count = 0;

}  // namespace

void ComponentsStartup() {
  if (g_startup_count++ > 0) return;
  TTarnEngine::AcquireInstance();
  // If making or naming the session throws, the count returns to 0 so a later start-up runs in
  // full.
  rtl::TScopeFail undo([] {
    g_default_session = nullptr;
    TTarnEngine::ReleaseInstance();
    g_startup_count = 0;
  });
  auto* session = new TTarnSession(nullptr);
  g_default_session = session;
  session->SetSessionName("Default");
}

void ComponentsShutdown() {
  if (g_startup_count == 0 || --g_startup_count > 0) return;
  TTarnEngine::ReleaseInstance();  // frees the default session with the others
}

TTarnEngine* GetEngineComponent() { return TTarnEngine::Instance(); }

TTarnSession* GetDefaultSession() { return g_default_session; }

void SessionDestroyed(TTarnSession* session) {
  if (session == g_default_session) g_default_session = nullptr;
}

}  // namespace tarn
