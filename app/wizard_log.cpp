#include "app/wizard_log.h"

namespace app {

void TWizardLogger::Send(const std::string& message) {
  if (enabled_ && sink_) sink_(message);
}

void TWizardLogger::SendString(const std::string& name, const std::string& text) {
  Send(name + " = '" + text + "'");
}

void TWizardLogger::SendInteger(const std::string& name, int value) {
  Send(name + " = " + std::to_string(value));
}

void TWizardLogger::SendBoolean(const std::string& name, bool value) {
  std::string m = name;
  if (m.empty() || (m.back() != '=' && m.back() != ':')) m += " =";
  m += value ? " True" : " False";
  Send(m);
}

}  // namespace app
