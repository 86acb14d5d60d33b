// Registration of the stand-in Outlook application in the class registry.
//
// RegisterStandIn finds the contact source (FindContactSource with the
// options' path), reads it once and registers the application under the
// classes the options ask for (both by default).  Without a readable source
// it registers nothing (and removes an earlier registration) and answers
// false, so a client cannot create Outlook.  Each creation makes a new
// application object over the same contacts.  UnregisterStandIn removes both
// classes.  The program calls RegisterStandIn() at start-up, before the
// automation client's layer starts.
#pragma once

#include <string>
#include <vector>

#include "platform/outlook/stand_in_options.h"

namespace outlook_app {

// What to do when no contact export is found; the problem reported names the
// files looked for first (NoContactSource; a relative name completed with the
// current folder).
inline constexpr const char* kNoContactSource =
    "set FERROVANE_CONTACTS to a vCard or Outlook CSV file, or put "
    "OutlookContacts.vcf or OutlookContacts.csv beside the program";
std::string NoContactSource(const std::vector<std::string>& looked_for);

bool RegisterStandIn(const StandInOptions& options = {}, std::string* problem = nullptr);
void UnregisterStandIn();

}  // namespace outlook_app
