// The wizard's diagnostic logger "CS": a beacon::TBeaconLogger owned by the
// window, stored disabled, so nothing is sent unless someone switches it on.
// It logs through the process-wide logging manager that the program's start-up
// creates (none before start-up: the logger then sends nothing even when
// enabled).  Tests may put a manager of their own in its place.
#pragma once

#include "logging/logger.h"
#include "logging/manager.h"
#include "platform/rtl/component.h"

namespace app {

// Creates the logger "CS" for owner, disabled as stored.
beacon::TBeaconLogger* CreateWizardLogger(rtl::TComponent* owner);

// The manager that CreateWizardLogger hands its loggers; nullptr (the default)
// means the process-wide one.  Answers the previous setting.
beacon::TBeaconManager* SetWizardLogManager(beacon::TBeaconManager* manager);

}  // namespace app
