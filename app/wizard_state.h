// Program-wide state of the wizard: whether and as whom the user logged in, the
// connection settings read from LARKSPAN.INI, the program's folder, and the
// references to the wizard window and the two data modules.
#pragma once

#include <cstdint>
#include <string>

namespace app {

class TfrmMain;
class TdmWizard;
class TdmLarkspan;

struct TConnectionSettings {
  std::string DataDirectory;
  int ConnectionMode = 0;  // 0 local; any other value remote
  std::string ServerIP;
  std::string MainPort;
  std::string AdminPort;
  std::string ServerHost;
  bool UseServerIP = true;
  bool UseServerHost = false;
};

struct TWizardState {
  bool LoggedIn = false;
  std::int32_t LoggedInUserID = 0;
  TConnectionSettings Connection;
  // The folder of the program's file, with its trailing "/": where the wizard
  // finds LARKSPAN.INI, keeps OutlookSettings.ini and its work database.
  // Tests point it elsewhere.
  std::string ProgramFolder;
};

// The state; ProgramFolder starts as the running program's folder.
TWizardState& Wizard();

// The wizard window and the data modules while they exist (each set by its
// constructor and cleared by its destructor).
extern TfrmMain* frmMain;
extern TdmWizard* dmWizard;
extern TdmLarkspan* dmLarkspan;

}  // namespace app
