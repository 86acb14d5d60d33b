/*
 * Keeps the process-wide manager and logger in globals that start-up fills and shut-down clears.
 * The assertion handler reads them at each failure, so it copes with either being null.
 */
#include "logging/beacon_logging.h"

#include "platform/rtl/assertion.h"

namespace beacon {
namespace {

TBeaconManager* g_manager = nullptr;
TBeaconLogger* g_logger = nullptr;
rtl::TAssertErrorProc g_previous_hook = nullptr;
// Kept apart from the saved hook, which may itself be null.
bool g_hook_installed = false;

}  // namespace

TBeaconManager* BeaconManager() { return g_manager; }
TBeaconLogger* BeaconLogger() { return g_logger; }

void InitializeBeaconLogging() {
  // A second call would otherwise save BeaconAssertHandler as its own previous hook.
  if (g_manager != nullptr) return;
  g_manager = new TBeaconManager();
  g_logger = new TBeaconLogger(nullptr, g_manager);
  g_previous_hook = rtl::SetAssertErrorProc(&BeaconAssertHandler);
  g_hook_installed = true;
}

void FinalizeBeaconLogging() {
  if (g_hook_installed) {
    rtl::SetAssertErrorProc(g_previous_hook);
    g_hook_installed = false;
  }
  // Both globals are null before anything is freed, and the logger goes before the manager it was
  // built on.
  TBeaconLogger* logger = g_logger;
  g_logger = nullptr;
  TBeaconManager* manager = g_manager;
  g_manager = nullptr;
  rtl::TComponent::Free(logger);
  delete manager;
}

void BeaconAssertHandler(const std::string& message, const std::string& file_name,
                         int line_number, const void* error_addr) {
  TBeaconManager* manager = g_manager;
  const int mode = manager != nullptr ? manager->AssertMode() : 0;
  if ((mode == 1 || mode == 2) && g_logger != nullptr)
    g_logger->SendFmtError("Assertion Failed: %s\rFile: %s\rLine: %d\rAddress: %p",
                           {message, file_name, line_number, error_addr});
  // Mode 2 has logged by now; only mode 1 returns without raising.
  if (mode != 1) rtl::RaiseAssertionFailed(message, file_name, line_number, error_addr);
}

}  // namespace beacon
