// A connection for tests: it records every message it is asked to transmit and
// answers a settable result, so the logger's texts, types and registrations
// can be read back without a dispatcher.
#pragma once

#include <vector>

#include "logging/connection.h"
#include "logging/manager.h"

namespace beacon {

class TRecordingConnection : public TBeaconConnection {
 public:
  explicit TRecordingConnection(const TBeaconIdentity& identity) : TBeaconConnection(identity) {}
  ~TRecordingConnection() override { UnregisterAll(); }

  bool Connect(bool& reconnected) override {
    reconnected = next_reconnected;
    next_reconnected = false;
    return reachable;
  }
  std::uint32_t Transmit(const TBeaconMessage& msg) override {
    sent.push_back(msg);
    if (log != nullptr) log->push_back(msg);
    return msg.MsgType == kMsgRegister ? register_result : result;
  }

  std::vector<TBeaconMessage> sent;
  std::vector<TBeaconMessage>* log = nullptr;  // also filled, kept past destruction
  bool reachable = true;
  bool next_reconnected = true;  // the first Connect sees a new dispatcher
  std::uint32_t result = 1;
  std::uint32_t register_result = 1;
};

// A manager on a recording connection.
struct TRecordingManager {
  TRecordingManager()
      : manager([this](const TBeaconIdentity& identity) {
          auto c = std::make_unique<TRecordingConnection>(identity);
          connection = c.get();
          return c;
        }) {}
  TRecordingConnection* connection = nullptr;
  TBeaconManager manager;
};

}  // namespace beacon
