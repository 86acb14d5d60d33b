// Program-wide state of the wizard: whether and as whom the user logged in, the
// connection settings read from LARKSPAN.INI, and the references to the wizard
// window and the two data modules.
#pragma once

#include <cstdint>
#include <string>

namespace app {

class TfrmMain;

struct TConnectionSettings {
  std::string DataDirectory;
  std::string ConnectionMode;
  std::string ServerIP;
  std::string ServerHost;
  std::string MainPort;
  std::string AdminPort;
  int Port = 0;
  bool UseServerIP = true;
  bool UseServerHost = false;
};

struct TWizardState {
  bool LoggedIn = false;
  std::int32_t LoggedInUserID = 0;
  TConnectionSettings Connection;
};

TWizardState& Wizard();

// The wizard window while it exists (set by its constructor, cleared by its
// destructor).  The data modules are added by the data-module work.
extern TfrmMain* frmMain;

}  // namespace app
