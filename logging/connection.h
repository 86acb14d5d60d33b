// TBeaconConnection: the transport between the loggers and the dispatcher, and
// the registration of each logger with it.
//
// Every logger has a dispatch id (a braced GUID) under which the dispatcher
// knows its destination.  The connection issues the ids, remembers each with
// the hash of the destination string last registered under it (-1: not
// registered) and with the dispatcher instance it was registered with, and
// registers a logger again (type 91, after a type 92 for an id whose
// destination changed) before its message when any of these no longer match.
// So after a dispatcher restart every logger registers anew with its first
// message.  Destroying the connection unregisters every id it ever issued, in
// order of issue, over the dispatcher it is connected to (it never starts one).
//
// Sends are serialised: one request is on the way at a time.
// Connect, Transmit and Disconnect are the transport; this class answers True,
// 0 and nothing; TBeaconCopyDataConnection talks to the dispatcher socket.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "logging/message.h"

namespace beacon {

class TBeaconDestination;

// The process facts that registrations carry.
struct TBeaconIdentity {
  std::uint32_t ProcessId = 0;
  std::string AppName;
  std::string ComputerName;
};

class TBeaconConnection {
 public:
  explicit TBeaconConnection(TBeaconIdentity identity) : identity_(std::move(identity)) {}
  virtual ~TBeaconConnection();
  TBeaconConnection(const TBeaconConnection&) = delete;
  TBeaconConnection& operator=(const TBeaconConnection&) = delete;

  // Sends msg for a logger whose dispatch id is dispatch_id (replaced when the
  // logger is registered anew) and whose messages go to destination.  Answers
  // the transport's result, 0 when not delivered.  Only an invalid destination
  // raises (EBeaconInvalidDestination); every other failure answers 0.
  std::uint32_t SendLoggerMsg(TBeaconDestination& destination, const std::string& category,
                              std::string& dispatch_id, TBeaconMessage& msg);

  virtual bool Connect(bool& reconnected);
  virtual std::uint32_t Transmit(const TBeaconMessage& msg);
  virtual void Disconnect() {}

  struct TDispatchEntry {
    std::string id;
    std::int64_t tag;         // destination hash, or -1 while not registered
    std::uint64_t instance;   // dispatcher instance the id belongs to
  };
  // The ids issued so far, in order of issue.
  std::vector<TDispatchEntry> DispatchIds() const;

 protected:
  // Unregisters every issued id; derived classes call it from their destructor
  // while their transport still exists.
  void UnregisterAll();

 private:
  std::size_t NewDispatchId(std::string& dispatch_id);
  bool RegisterDispatchId(const std::string& id, TBeaconDestination& destination,
                          const std::string& category);
  bool UnregisterDispatchId(const std::string& id, const std::string& category);
  TBeaconMessage ControlMessage(std::int32_t type, const std::string& id,
                                const std::string& category) const;

  TBeaconIdentity identity_;
  // Serialises the sends (the dispatcher takes one request at a time) and
  // guards the id list.
  mutable std::recursive_mutex lock_;
  std::vector<TDispatchEntry> ids_;
  std::uint64_t instance_ = 0;
  bool unregistered_ = false;
};

}  // namespace beacon
