/*
 * Carries the base class's messages over a dispatcher channel: Connect opens it, while Transmit
 * and Disconnect send nothing when it is not alive.
 */
#include "logging/copy_data_connection.h"

#include "logging/dispatcher_address.h"
#include "logging/dispatcher_launch.h"
#include "logging/packet.h"

namespace beacon {

TBeaconCopyDataConnection::~TBeaconCopyDataConnection() {
  // Must come first, and here rather than in the base destructor: Transmit still resolves to this
  // class and the channel is not yet closed.
  UnregisterAll();
  channel_.Close();
  ReapStartedDispatchers();
}

bool TBeaconCopyDataConnection::Connect(bool& reconnected) {
  reconnected = false;
  if (channel_.IsAlive()) return true;
  // Only a private folder is trusted to hold the dispatcher's socket.
  if (!EnsureDispatcherFolder()) return false;
  const std::string path = DispatcherSocketPath();
  // A channel opened from here on counts as a new dispatcher, so ids issued earlier get replaced.
  reconnected = true;
  if (channel_.Open(path)) return true;
  LaunchDispatcher();
  return channel_.Open(path);
}

std::uint32_t TBeaconCopyDataConnection::Transmit(const TBeaconMessage& msg) {
  if (!channel_.IsAlive()) return 0;
  std::string datagram(4, '\0');
  PutUInt32(datagram, 0, kCopyDataTag);
  datagram += BuildPacket(msg);
  return channel_.Exchange(datagram, kDispatcherTimeoutMs).value_or(0);
}

void TBeaconCopyDataConnection::Disconnect() {
  if (!channel_.IsAlive()) return;
  std::string request(4, '\0');
  PutUInt32(request, 0, kCloseRequest);
  channel_.Exchange(request, kDispatcherTimeoutMs);
  channel_.Close();
}

}  // namespace beacon
