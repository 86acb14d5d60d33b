// TDispatcherServer: the dispatcher's socket.  It listens on the dispatcher
// socket (see logging/dispatcher_address.h), takes one datagram at a time from
// its clients, answers each with the 4-byte result of TDispatcher and ends on
// the close request, on SIGTERM or SIGINT, or (when idle_exit_seconds > 0) after
// that long without any client.  The socket file is removed when it ends.
//
// Listen answers kListening, kAlreadyRunning when another dispatcher accepts on
// the socket, or kFailed.
#pragma once

#include <cstdio>
#include <string>

#include "tools/beacon_dispatcher/dispatcher.h"

namespace beacon {

class TDispatcherServer {
 public:
  enum TListenResult { kListening, kAlreadyRunning, kFailed };

  TDispatcherServer(std::string socket_path, std::FILE* viewer, std::FILE* trace,
                    int idle_exit_seconds);
  ~TDispatcherServer();
  TDispatcherServer(const TDispatcherServer&) = delete;
  TDispatcherServer& operator=(const TDispatcherServer&) = delete;

  TListenResult Listen();
  // Serves until the end; answers the process exit code.
  int Run();

 private:
  std::string socket_path_;
  int idle_exit_seconds_;
  int listener_ = -1;
  TDispatcher dispatcher_;
};

}  // namespace beacon
