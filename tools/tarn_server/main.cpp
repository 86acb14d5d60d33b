// tarn-server: the database server as a program.
//
//   tarn-server [--data-dir DIR] [--log FILE|-]
//
// Works in DIR (default: the current folder): DIR/tarn-server.pid is held
// under a lock while the server runs, DIR/tarn-server.ini's [Server] section
// gives its settings, the configuration file and the log (default
// DIR/tarn-server.log; "-" is standard error) lie there.  SIGHUP reopens the
// log; SIGINT and SIGTERM stop the listeners, end every connection, roll back
// open transactions, save the configuration and end with 0.  A server that
// cannot start (a port in use) ends with 1.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "db/engine/core/data_engine.h"
#include "db/server/data_server.h"
#include "db/table/table_file_factory.h"
#include "platform/rtl/exception.h"
#include "tools/tarn_server/server_host.h"

namespace {

constexpr auto kStopBound = std::chrono::seconds(60);

int Usage() {
  std::fprintf(stderr, "usage: tarn-server [--data-dir DIR] [--log FILE|-]\n");
  return 2;
}

std::string MessageOf(const std::exception& e) {
  if (const auto* r = dynamic_cast<const rtl::Exception*>(&e)) return r->Message();
  return e.what();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".", log_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--log" && i + 1 < argc) {
      log_file = argv[++i];
    } else {
      return Usage();
    }
  }
  if (::chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "tarn-server: cannot work in %s\n", dir.c_str());
    return 1;
  }
  tarn::TPidFileLock pid;
  if (!pid.Acquire("tarn-server.pid")) {
    std::fprintf(stderr, "tarn-server: another server works in %s\n", dir.c_str());
    return 1;
  }
  tarn::TServerLogFile log(log_file.empty() ? "tarn-server.log" : log_file);
  if (!log.Open()) {
    std::fprintf(stderr, "tarn-server: cannot open the log file\n");
    return 1;
  }
  const tarn::TServerSettings settings = tarn::ReadServerIni("tarn-server.ini");

  // Signals are taken by sigwait below, so every thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tarn::TDataEngine& engine = tarn::GetEngine();
  engine.IsServer = true;
  tarn::InstallStandardTableFiles(engine);
  tarn::InstallDataServer(engine);
  log.Install(engine);
  try {
    engine.Activate("tarn.lck", settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarn-server: %s\n", MessageOf(e).c_str());
    return 1;
  }
  auto* server = static_cast<tarn::TDataServer*>(engine.Server());
  if (server->Configuration().CheckLogin(tarn::kDefaultAdminName, tarn::kDefaultAdminPassword))
    server->Log(tarn::TLogRecordKind::Warning, tarn::TLogSeverity::Login,
                "The administrator Admin still has its default password; change it");
  try {
    engine.StartServer();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Internal error starting server [%s]\n", MessageOf(e).c_str());
    engine.Deactivate();
    return 1;
  }
  try {
    engine.StartAdminServer();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Internal error starting admin server [%s]\n", MessageOf(e).c_str());
    engine.Deactivate();
    return 1;
  }

  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGHUP) {
      log.Reopen();
      continue;
    }
    break;
  }

  // A stop that hangs (a handler stuck in the engine) ends the process after
  // the bound instead of never.
  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!stopped.wait_for(lock, kStopBound, [&] { return done; })) {
      std::fprintf(stderr, "tarn-server: the stop did not end within 60 s\n");
      std::_Exit(1);
    }
  });
  engine.StopServer();
  engine.StopAdminServer();
  engine.Deactivate();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  stopped.notify_all();
  watchdog.join();
  return 0;
}
