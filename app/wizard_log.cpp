/*
 * Creates loggers bound to whichever manager is set at that moment, so a replacement set later
 * reaches only loggers created after it.
 */
#include "app/wizard_log.h"

#include "logging/beacon_logging.h"

namespace app {

namespace {
beacon::TBeaconManager* g_log_manager = nullptr;
}  // namespace

beacon::TBeaconManager* SetWizardLogManager(beacon::TBeaconManager* manager) {
  // Handing back the old value lets a caller restore it afterwards.
  beacon::TBeaconManager* previous = g_log_manager;
  g_log_manager = manager;
  return previous;
}

beacon::TBeaconLogger* CreateWizardLogger(rtl::TComponent* owner) {
  beacon::TBeaconManager* manager = g_log_manager != nullptr ? g_log_manager : beacon::BeaconManager();
  auto* logger = new beacon::TBeaconLogger(owner, manager);
  logger->SetName("CS");
  logger->SetEnabled(false);  // stored disabled
  return logger;
}

}  // namespace app
