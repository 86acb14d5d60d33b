/*
 * Collects the logging state of the process in one constructor pass: the identity first, then the
 * connection made from it, then the active default destination and the time-zone bias. Afterwards
 * the methods here change the table of thread names, which they read and write under its lock, and
 * the formatter list, which is made on first request. The table is keyed by the decimal thread id,
 * so a thread finds its own entry without passing anything in.
 */
#include "logging/manager.h"

#include <unistd.h>

#include <ctime>

#include "logging/copy_data_connection.h"
#include "platform/os/system_info.h"

namespace beacon {

std::string ProgramBaseName() {
  char buffer[4096];
  // readlink writes no terminating zero, hence the spare byte and the string built from the count;
  // a failure returns -1 and leads to an empty name.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Cuts the last extension only, and a leading dot is no extension: "a.b.c" becomes "a.b",
  // ".tool" stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return CutText(name, kAppNameLimit);
}

std::int32_t StandardTimeZoneBias() {
  ::tzset();
  // timezone counts seconds west of UTC without daylight saving, so one hour east gives -3600 / 60
  // = -60.
  return static_cast<std::int32_t>(::timezone / 60);
}

TBeaconManager::TBeaconManager()
    : TBeaconManager([](const TBeaconIdentity& identity) {
        return std::make_unique<TBeaconCopyDataConnection>(identity);
      }) {}

TBeaconManager::TBeaconManager(const TBeaconConnectionFactory& factory) {
  identity_.AppName = ProgramBaseName();
  identity_.ComputerName = CutText(os::GetComputerNameText(), kComputerNameLimit);
  identity_.ProcessId = os::GetProcessId();
  thread_names_ = std::make_unique<TBeaconStringList>();
  // The factory receives the identity, so its fields must be filled before this call.
  connection_ = factory(identity_);
  default_destination_ = std::make_unique<TBeaconDestination>(nullptr);
  default_destination_->Viewer().SetActive(true);
  time_zone_bias_ = StandardTimeZoneBias();
}

TBeaconManager::~TBeaconManager() {
  thread_names_.reset();
  formatters_.reset();
  default_destination_.reset();
  connection_.reset();
}

TBeaconFormatterList& TBeaconManager::Formatters() {
  if (!formatters_) formatters_ = std::make_unique<TBeaconFormatterList>();
  return *formatters_;
}

std::string TBeaconManager::CurrentThreadName() {
  const std::string key = std::to_string(os::GetThreadId());
  std::lock_guard<std::mutex> guard(thread_names_lock_);
  const int index = thread_names_->IndexOfName(key);
  if (index < 0) {
    // The id is stored as its own name, so a thread that never chose one still appears in
    // ThreadNamesText.
    thread_names_->Add(key + "=" + key);
    return key;
  }
  return thread_names_->ValueFromIndex(index);
}

void TBeaconManager::SetCurrentThreadName(const std::string& name) {
  const std::string key = std::to_string(os::GetThreadId());
  std::lock_guard<std::mutex> guard(thread_names_lock_);
  const int index = thread_names_->IndexOfName(key);
  if (index < 0) thread_names_->Add(key + "=" + name);
  else thread_names_->Put(index, key + "=" + name);
}

std::string TBeaconManager::ThreadNamesText() const {
  std::lock_guard<std::mutex> guard(thread_names_lock_);
  return thread_names_->Text();
}

}  // namespace beacon
