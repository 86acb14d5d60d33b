// TNetworkSink: forwarding to a remote dispatcher by TCP or UDP.
//
// The remote side learns the logger first: a registration packet (type 91 with
// the same dispatch id and RemoteDestinationDetails as its text) goes before the
// first message, and again after every new TCP connection.  Over TCP each packet
// travels as a 4-byte little-endian length and the packet; over UDP each packet
// is one datagram.  Connecting and sending are bounded (2 s); a failed TCP
// connection is dropped and tried again with the next message.
#pragma once

#include <cstdint>
#include <string>

#include "logging/message.h"

namespace beacon {

class TNetworkSink {
 public:
  TNetworkSink(bool tcp, std::string host, int port, std::string remote_destination,
               TBeaconMessage registration);
  ~TNetworkSink();
  TNetworkSink(const TNetworkSink&) = delete;
  TNetworkSink& operator=(const TNetworkSink&) = delete;

  bool Write(const TBeaconMessage& msg);

 private:
  bool Open();
  bool SendPacket(const std::string& packet);
  void Close();

  bool tcp_;
  std::string host_;
  int port_;
  TBeaconMessage registration_;
  int fd_ = -1;
};

}  // namespace beacon
