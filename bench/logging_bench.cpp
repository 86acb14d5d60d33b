// Logging: the cost of a call on a switched-off logger, and messages per second
// through the real dispatcher (viewer output to /dev/null, or a log file).
//
// The dispatcher runs in a private runtime folder; its program is found beside
// this benchmark's build (../tools/beacon_dispatcher/beacon_dispatcher) or named
// by BEACON_DISPATCHER.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logging/destination.h"
#include "logging/dispatcher_address.h"
#include "logging/dispatcher_channel.h"
#include "logging/logger.h"
#include "logging/manager.h"
#include "platform/os/system_info.h"

namespace {

void BM_DisabledLoggerSendString(benchmark::State& state) {
  beacon::TBeaconManager manager;
  beacon::TBeaconLogger logger(nullptr, &manager);
  // Here the logger itself is off and its manager is left alone; the next benchmark does the
  // reverse, so the two time different ways of being switched off.
  logger.SetEnabled(false);
  std::string value = "x";
  for (auto _ : state) {
    logger.SendString("Result", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DisabledLoggerSendString);

void BM_DisabledManagerSendInteger(benchmark::State& state) {
  beacon::TBeaconManager manager;
  beacon::TBeaconLogger logger(nullptr, &manager);
  manager.SetEnabled(false);
  int value = 0;
  for (auto _ : state) {
    logger.SendInteger("Count", value++);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DisabledManagerSendInteger);

// A private runtime and configuration folder naming the dispatcher program.
class TPrivateDispatcher {
 public:
  // An early return leaves ready_ false and the environment untouched, since the variables are set
  // only after the folder exists.
  TPrivateDispatcher() {
    std::string program;
    if (const char* named = std::getenv("BEACON_DISPATCHER")) program = named;
    else program = os::GetProgramDirectory() + "../tools/beacon_dispatcher/beacon_dispatcher";
    if (!std::filesystem::exists(program)) return;
    std::string pattern = std::filesystem::temp_directory_path().string() + "/beacon-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    // mkdtemp has put the real name into pattern. folder_ is set only after it succeeds, so the
    // destructor removes nothing but a folder made here.
    folder_ = pattern;
    ::mkdir((folder_ + "/run").c_str(), 0700);
    std::filesystem::create_directories(folder_ + "/config/ferrovane");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a dispatcher can be started.
    std::ofstream(folder_ + "/config/ferrovane/registry.ini")
        << "[HKEY_LOCAL_MACHINE\\Software\\Zorer\\Beacon\\4.0]\nDispatcher=" << program << "\n";
    Save("XDG_RUNTIME_DIR", folder_ + "/run");
    Save("XDG_CONFIG_HOME", folder_ + "/config");
    Save("BEACON_VIEWER_FILE", "/dev/null");
    // An empty value makes Save remove the variable, so a trace setting from the caller's
    // environment does not reach this run.
    Save("BEACON_TRACE_FILE", "");
    Save("BEACON_IDLE_EXIT", "60");
    ready_ = true;
  }
  ~TPrivateDispatcher() {
    if (!folder_.empty()) {
      // The close request goes out while the environment still names the private folder and the
      // folder still exists. Only then is the folder removed and the old environment put back.
      beacon::SendCloseRequest(beacon::DispatcherSocketPath(), beacon::kDispatcherTimeoutMs);
      // With an error_code, remove_all reports a failure instead of throwing out of the
      // destructor.
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
    for (const auto& [name, value] : saved_) {
      if (value.has_value()) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  bool Ready() const { return ready_; }
  const std::string& Folder() const { return folder_; }

 private:
  void Save(const char* name, const std::string& value) {
    // The old value is copied before setenv or unsetenv, which may invalidate the pointer from
    // getenv. An empty optional records a variable that was not set, so it is later unset rather
    // than restored as an empty string.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty()) ::unsetenv(name);
    else ::setenv(name, value.c_str(), 1);
  }
  bool ready_ = false;
  std::string folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void RunThroughDispatcher(benchmark::State& state, bool to_file) {
  // Declared first and so destroyed last: the destination, logger and manager are gone before the
  // dispatcher is asked to close.
  TPrivateDispatcher world;
  if (!world.Ready()) {
    state.SkipWithError("dispatcher program not found");
    return;
  }
  beacon::TBeaconManager manager;
  beacon::TBeaconLogger logger(nullptr, &manager);
  beacon::TBeaconDestination destination(nullptr);
  if (to_file) {
    // The log file lies in the private folder and is deleted with it.
    destination.SetDestinationString("File[Path=" + world.Folder() + "/bench.log]");
    logger.SetDestination(&destination);
  }
  logger.SendString("warm", "up");  // starts the dispatcher and registers
  // A failed start shows as a logger that is no longer enabled. Without this test the loop would
  // time the cheap switched-off path and report it as throughput.
  if (!logger.Enabled()) {
    state.SkipWithError("dispatcher did not start");
    return;
  }
  std::int32_t i = 0;
  for (auto _ : state) logger.SendInteger("Row", i++);
  // Tested once after the loop, so the check adds nothing to the time of each message.
  if (!logger.Enabled()) state.SkipWithError("a message was refused");
  state.SetItemsProcessed(state.iterations());
  // Locals are destroyed in reverse order, so destination goes before logger; detaching it keeps
  // the logger from holding a pointer to a dead object.
  logger.SetDestination(nullptr);
}

void BM_MessagesThroughDispatcherViewer(benchmark::State& state) { RunThroughDispatcher(state, false); }
// Part of the work is done in the dispatcher's process, which this thread's CPU time does not
// include, so the rate is based on wall-clock time.
BENCHMARK(BM_MessagesThroughDispatcherViewer)->UseRealTime();

void BM_MessagesThroughDispatcherFile(benchmark::State& state) { RunThroughDispatcher(state, true); }
BENCHMARK(BM_MessagesThroughDispatcherFile)->UseRealTime();

}  // namespace
