// Larkspan's settings file LARKSPAN.INI in the program's folder (its name
// found without regard to case), read into the program-wide connection
// settings through a settings store.
//
// ReadConnectionSettings points the store at the file and reads, in this
// order: Settings/DataDirectory (""), Settings/ConnectionMode (0),
// Server/ServerIP (""), Server/MainPort (""), Server/AdminPort (""),
// Server/ServerHost (""), Server/UseServerIP (True), Server/UseServerHost
// (False).  Missing keys and values that are not numbers give the defaults.
// MainPortNumber is MainPort as a decimal number, 12005 when it is empty or not
// a whole number in the port range.
#pragma once

#include <string>

#include "app/wizard_state.h"
#include "ui/reg_ini_file.h"

namespace app {

inline constexpr const char* kLarkspanIni = "LARKSPAN.INI";
inline constexpr int kDefaultMainPort = 12005;

bool SettingsFileExists();
void ReadConnectionSettings(ui::TVnRegIniFile& store, TConnectionSettings& settings);
int MainPortNumber(const std::string& main_port);

}  // namespace app
