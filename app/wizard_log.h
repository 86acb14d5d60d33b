// The wizard's diagnostic logger "CS", as the wizard calls it: name and value
// pairs that go nowhere unless the logger is enabled and a sink is connected.
// It is stored disabled.  The logging subsystem connects its logger through
// SetSink; until then the calls do nothing.
#pragma once

#include <functional>
#include <string>

namespace app {

class TWizardLogger {
 public:
  using TSink = std::function<void(const std::string& message)>;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  void SetSink(TSink sink) { sink_ = std::move(sink); }

  // "%s = '%s'"
  void SendString(const std::string& name, const std::string& text);
  // "%s = %d"
  void SendInteger(const std::string& name, int value);
  // the name, " =" unless it ends in "=" or ":", then " True" or " False".
  void SendBoolean(const std::string& name, bool value);

 private:
  void Send(const std::string& message);
  bool enabled_ = false;
  TSink sink_;
};

}  // namespace app
