// TDispatcher: the dispatcher's handling of requests, apart from the socket.
//
// A request is one datagram of a client.  The close request answers 1 and asks
// the server to end.  A packet (tag 0x7F000000, then a packet that passes
// ParsePacket) is handled by type: 91 registers the dispatch id with the
// destination string in its text (every item of the string becomes a target:
// the viewer, a log file, a TCP or UDP forwarder; HTTP and Alias items are
// accepted and not carried out), answering 0 when the string is invalid; 92
// withdraws an id (answer 1, known or not); any other type is filed to the
// targets of its id and answers 1, or 0 when the id is not registered (by this
// client).  Registrations belong to the client that made them and end with its
// connection.  Anything else answers 0.  Every packet that passes the checks is
// written to the trace, when there is one, before it is handled.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/message.h"

namespace beacon {

class TDispatchTarget;

class TDispatcher {
 public:
  // viewer and trace may be nullptr; the dispatcher does not own them.
  TDispatcher(std::FILE* viewer, std::FILE* trace);
  ~TDispatcher();
  TDispatcher(const TDispatcher&) = delete;
  TDispatcher& operator=(const TDispatcher&) = delete;

  std::uint32_t Handle(int client, std::string_view datagram, bool& close_requested);
  void DropClient(int client);
  std::size_t RegistrationCount() const { return registrations_.size(); }

 private:
  struct TRegistration {
    int client;
    std::vector<std::unique_ptr<TDispatchTarget>> targets;
  };
  bool Register(int client, const TBeaconMessage& msg);
  void Trace(const TBeaconMessage& msg);

  std::FILE* viewer_;
  std::FILE* trace_;
  std::map<std::string, TRegistration> registrations_;
};

}  // namespace beacon
