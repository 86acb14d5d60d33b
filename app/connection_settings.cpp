/*
 * Finds the settings file in the program's folder and copies its keys into the settings. The port
 * stays text there until MainPortNumber checks and converts it.
 */
#include "app/connection_settings.h"

#include "app/program_files.h"

namespace app {

bool SettingsFileExists() { return FileExistsIn(Wizard().ProgramFolder, kLarkspanIni); }

void ReadConnectionSettings(ui::TVnRegIniFile& store, TConnectionSettings& s) {
  store.SetPath(FindInFolder(Wizard().ProgramFolder, kLarkspanIni));
  s.DataDirectory = store.ReadString("Settings", "DataDirectory", "");
  s.ConnectionMode = store.ReadInteger("Settings", "ConnectionMode", 0);
  s.ServerIP = store.ReadString("Server", "ServerIP", "");
  s.MainPort = store.ReadString("Server", "MainPort", "");
  s.AdminPort = store.ReadString("Server", "AdminPort", "");
  s.ServerHost = store.ReadString("Server", "ServerHost", "");
  s.UseServerIP = store.ReadBool("Server", "UseServerIP", true);
  s.UseServerHost = store.ReadBool("Server", "UseServerHost", false);
}

int MainPortNumber(const std::string& text) {
  // Five digits are enough for 65535 and keep the sum below at 99999 or less, so it cannot
  // overflow.
  if (text.empty() || text.size() > 5) return kDefaultMainPort;
  int value = 0;
  for (char c : text) {
    // Signs and blanks count as faulty too, so " 80" gives the default.
    if (c < '0' || c > '9') return kDefaultMainPort;
    value = value * 10 + (c - '0');
  }
  // Catches what the digit test lets through, such as 0 or 70000.
  return value >= 1 && value <= 65535 ? value : kDefaultMainPort;
}

}  // namespace app
