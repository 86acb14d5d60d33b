// Settings of the stand-in Outlook application.  The defaults describe an
// ordinary, current Outlook; tests change them to reach the client's other
// paths (an old version, a missing "Version" name, a failing namespace or
// property).  They are not user features.
#pragma once

#include <string>

#include "platform/com/hresult.h"

namespace outlook_app {

struct StandInOptions {
  std::string version = "16.0.19029.1";  // _Application.Version
  std::string name = "Outlook";          // _Application.Name
  bool register_newer_class = true;      // kApplicationClass
  bool register_older_class = true;      // kApplicationClassOlder
  bool answers_version_name = true;      // GetIDsOfNames("Version") succeeds
  bool namespace_missing = false;        // GetNamespace succeeds but gives none
  com::HRESULT namespace_result = com::S_OK;  // a failure code makes GetNamespace fail
  com::HRESULT folder_result = com::S_OK;     // a failure code makes GetDefaultFolder fail
  std::string failing_property;          // a contact getter that fails ("" = none)
  int failing_item = 0;                  // 1-based item whose getter fails; 0 = all
  com::HRESULT failing_result = com::E_FAIL;
  std::string contacts_path;             // the contact file; "" = the usual search
};

}  // namespace outlook_app
