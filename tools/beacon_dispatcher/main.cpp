// beacon_dispatcher: the log dispatcher.  It listens on the dispatcher socket,
// detaches (its starter exits with 0 once the socket accepts; 0 as well when a
// dispatcher already runs there) and files every logger's messages by the
// destination the logger registered.
//
// Settings come from the environment, since loggers start the program without
// arguments: BEACON_VIEWER_FILE (the viewer's output, appended; standard output
// otherwise), BEACON_TRACE_FILE (one line per received packet: type, dispatch
// id, category, text, details), BEACON_IDLE_EXIT (seconds without any client
// after which the dispatcher ends; 0 or unset: never).  "--foreground" keeps
// the program attached.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logging/dispatcher_address.h"
#include "platform/rtl/number_text.h"
#include "tools/beacon_dispatcher/dispatcher_server.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::FILE* OpenAppend(const std::string& name) {
  if (name.empty()) return nullptr;
  std::FILE* f = std::fopen(name.c_str(), "ae");
  if (f == nullptr) std::fprintf(stderr, "beacon_dispatcher: cannot open %s\n", name.c_str());
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--foreground") == 0) foreground = true;

  std::string error;
  if (!beacon::EnsureDispatcherFolder(&error)) {
    std::fprintf(stderr, "beacon_dispatcher: %s\n", error.c_str());
    return 1;
  }
  std::FILE* viewer = OpenAppend(Env("BEACON_VIEWER_FILE"));
  std::FILE* trace = OpenAppend(Env("BEACON_TRACE_FILE"));
  const int idle_exit = rtl::StrToIntDef(Env("BEACON_IDLE_EXIT"), 0);

  int code = 0;
  {
    beacon::TDispatcherServer server(beacon::DispatcherSocketPath(),
                                     viewer != nullptr ? viewer : stdout, trace, idle_exit);
    switch (server.Listen()) {
      case beacon::TDispatcherServer::kAlreadyRunning:
        return 0;
      case beacon::TDispatcherServer::kFailed:
        std::fprintf(stderr, "beacon_dispatcher: cannot listen on %s\n",
                     beacon::DispatcherSocketPath().c_str());
        return 1;
      case beacon::TDispatcherServer::kListening:
        break;
    }
    if (!foreground) {
      std::fflush(nullptr);
      const pid_t child = ::fork();
      if (child < 0) return 1;
      // The starter leaves at once: the socket already accepts.
      if (child > 0) ::_exit(0);
      ::setsid();
    }
    code = server.Run();
  }
  if (viewer != nullptr) std::fclose(viewer);
  if (trace != nullptr) std::fclose(trace);
  return code;
}
