/*
 * Constructing the object builds a temporary folder tree and points environment variables into it,
 * so code that reads them works inside that folder. SetEnv and UnsetEnv push the former value onto
 * saved_ before they change anything, and the destructor plays that list back. The socket, trace
 * and viewer paths come from folder_ rather than the environment, so they stay valid when a test
 * changes a variable.
 */
#include "logging/dispatcher_test_env_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/dispatcher_address.h"
#include "logging/dispatcher_channel.h"
#include "logging/dispatcher_path.h"
#include "platform/os/clock.h"

namespace beacon {

TDispatcherTestWorld::TDispatcherTestWorld() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/beacon-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  folder_ = pattern;
  ::mkdir((folder_ + "/run").c_str(), 0700);
  ::mkdir((folder_ + "/config").c_str(), 0700);
  ::mkdir((folder_ + "/config/ferrovane").c_str(), 0700);
  SetEnv("XDG_RUNTIME_DIR", folder_ + "/run");
  SetEnv("XDG_CONFIG_HOME", folder_ + "/config");
  SetEnv("BEACON_VIEWER_FILE", folder_ + "/viewer.log");
  SetEnv("BEACON_TRACE_FILE", folder_ + "/trace.log");
  SetEnv("BEACON_IDLE_EXIT", "60");  // a dispatcher left behind ends by itself
#ifdef BEACON_DISPATCHER_PROGRAM
  SetRegistryPath(kDispatcherKey, BEACON_DISPATCHER_PROGRAM);
#endif
}

TDispatcherTestWorld::~TDispatcherTestWorld() {
  // Must come before remove_all, which deletes the socket that the close request needs. The result
  // is not used, so the restoring below happens either way.
  StopDispatcher();
  // Newest first: when a name was changed twice, its oldest entry is applied last and brings back
  // the value from before the world.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->had) ::setenv(it->name.c_str(), it->value.c_str(), 1);
    else ::unsetenv(it->name.c_str());
  }
  // With an error_code remove_all reports failure there instead of throwing a filesystem error out
  // of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TDispatcherTestWorld::SetEnv(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The flag
  // tells a variable that was set but empty from one that was not set.
  saved_.push_back(TSaved{name, old != nullptr, old != nullptr ? old : ""});
  ::setenv(name, value.c_str(), 1);
}

void TDispatcherTestWorld::UnsetEnv(const char* name) {
  const char* old = std::getenv(name);
  saved_.push_back(TSaved{name, old != nullptr, old != nullptr ? old : ""});
  ::unsetenv(name);
}

void TDispatcherTestWorld::SetRegistryPath(const std::string& key, const std::string& path) {
  // Truncating drops the key written earlier, so naming the policy key here also makes the main
  // key missing.
  std::ofstream out(folder_ + "/config/ferrovane/registry.ini", std::ios::binary | std::ios::trunc);
  // A decoy with the same value name: a reader that ignored the section would return
  // /not/this/one.
  out << "[HKEY_CURRENT_USER\\Software\\Other]\r\nDispatcher=/not/this/one\r\n";
  out << "[HKEY_LOCAL_MACHINE" << key << "]\r\nDispatcher=" << path << "\r\n";
}

void TDispatcherTestWorld::RemoveRegistry() {
  ::unlink((folder_ + "/config/ferrovane/registry.ini").c_str());
}

std::string TDispatcherTestWorld::SocketPath() const { return folder_ + "/run/beacon/dispatcher"; }

bool TDispatcherTestWorld::DispatcherListening() const {
  TDispatcherChannel probe;
  return probe.Open(SocketPath());
}

bool TDispatcherTestWorld::StopDispatcher() {
  const std::string path = SocketPath();
  if (!SendCloseRequest(path, kDispatcherTimeoutMs)) return false;
  // Up to 1000 checks 5 ms apart, about 5 seconds. A failing stat is taken to mean that the socket
  // is gone.
  for (int i = 0; i < 1000; ++i) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return true;
    os::Sleep(5);
  }
  return false;
}

std::string TDispatcherTestWorld::ReadFile(const std::string& name) {
  // A file that cannot be opened reads as empty text, so TraceLines gives no lines before a trace
  // exists.
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::vector<std::string>> TDispatcherTestWorld::TraceLines() const {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(ReadFile(folder_ + "/trace.log"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept, so positions stay fixed: "a", tab, tab, "b" gives three fields, and
    // an empty line gives one empty field.
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines.push_back(fields);
  }
  return lines;
}

std::string TDispatcherTestWorld::ViewerText() const { return ReadFile(folder_ + "/viewer.log"); }

}  // namespace beacon
