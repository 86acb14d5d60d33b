// TBeaconCopyDataConnection: the connection that the manager uses, talking to
// the dispatcher over its socket (see dispatcher_address.h).
//
// Connect finds the dispatcher: a live channel is the same dispatcher; else,
// provided the socket's folder is private to this user, it connects anew (a
// new dispatcher: Reconnected), and when nobody listens it starts the
// dispatcher program and connects once more.  Transmit sends one
// packet and answers the dispatcher's result, 0 when the channel is gone or the
// exchange fails or times out.  Disconnect asks the dispatcher to close.
#pragma once

#include "logging/connection.h"
#include "logging/dispatcher_channel.h"

namespace beacon {

class TBeaconCopyDataConnection : public TBeaconConnection {
 public:
  explicit TBeaconCopyDataConnection(TBeaconIdentity identity)
      : TBeaconConnection(std::move(identity)) {}
  ~TBeaconCopyDataConnection() override;

  bool Connect(bool& reconnected) override;
  std::uint32_t Transmit(const TBeaconMessage& msg) override;
  void Disconnect() override;

  // Whether a dispatcher is connected now.
  bool HasDispatcher() const { return channel_.IsAlive(); }

 private:
  TDispatcherChannel channel_;
};

}  // namespace beacon
