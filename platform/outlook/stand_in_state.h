// What the stand-in's objects share: the settings, the contacts folder's
// entries (their 49 property values made once, at load) and counters that
// tests read.  Made by the registration, read-only afterwards apart from the
// counters.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/outlook/contact_data.h"
#include "platform/outlook/stand_in_options.h"

namespace outlook_app {

struct FolderEntry {
  bool distribution_list = false;
  ContactValues values;
};

struct StandInState {
  StandInOptions options;
  std::vector<FolderEntry> entries;
  mutable std::atomic<int> logoffs{0};
};

using StandInStatePtr = std::shared_ptr<const StandInState>;

}  // namespace outlook_app
