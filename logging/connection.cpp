/*
 * Gives each logger an id and registers it with the dispatcher before its message goes out.
 * SendLoggerMsg leads: it connects, finds or issues the id in ids_, registers it when the stored
 * tag or instance no longer fits, then transmits. ids_, instance_ and unregistered_ change under
 * lock_. Connect here succeeds without a transport and Transmit answers 0, so real delivery needs
 * a derived class.
 */
#include "logging/connection.h"

#include "logging/destination.h"
#include "logging/destination_error.h"
#include "platform/os/guid.h"

namespace beacon {

TBeaconConnection::~TBeaconConnection() = default;

bool TBeaconConnection::Connect(bool& reconnected) {
  reconnected = false;
  return true;
}

std::uint32_t TBeaconConnection::Transmit(const TBeaconMessage&) { return 0; }

std::vector<TBeaconConnection::TDispatchEntry> TBeaconConnection::DispatchIds() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ids_;
}

// The new entry starts with tag -1, so it must be registered before use. Entries are only
// appended, so an index stays valid when the list grows.
std::size_t TBeaconConnection::NewDispatchId(std::string& dispatch_id) {
  dispatch_id = os::NewGuidString();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ids_.push_back(TDispatchEntry{dispatch_id, -1, instance_});
  return ids_.size() - 1;
}

TBeaconMessage TBeaconConnection::ControlMessage(std::int32_t type, const std::string& id,
                                                 const std::string& category) const {
  TBeaconMessage msg;
  msg.MsgType = type;
  msg.DispatchId = id;
  msg.ProcessId = identity_.ProcessId;
  msg.AppName = CutText(identity_.AppName, kAppNameLimit);
  msg.ComputerName = CutText(identity_.ComputerName, kComputerNameLimit);
  msg.Category = CutText(category, kCategoryLimit);
  return msg;
}

bool TBeaconConnection::RegisterDispatchId(const std::string& id, TBeaconDestination& destination,
                                           const std::string& category) {
  // Validating first, outside the try, lets an invalid destination reach the caller as an
  // exception. It can also fill in a default, which the string rendered next then carries.
  destination.Validate();
  TBeaconMessage msg = ControlMessage(kMsgRegister, id, category);
  msg.Text = destination.GetDestinationString();
  try {
    return Transmit(msg) != 0;
  } catch (...) {
    // A send that fails is reported as false, this function's answer for it.
    return false;
  }
}

bool TBeaconConnection::UnregisterDispatchId(const std::string& id, const std::string& category) {
  try {
    return Transmit(ControlMessage(kMsgUnregister, id, category)) != 0;
  } catch (...) {
    // A send that fails is reported as false, this function's answer for it.
    return false;
  }
}

std::uint32_t TBeaconConnection::SendLoggerMsg(TBeaconDestination& destination,
                                               const std::string& category,
                                               std::string& dispatch_id, TBeaconMessage& msg) {
  // One message at a time: the dispatcher answers each request in turn.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    bool reconnected = false;
    if (!Connect(reconnected)) return 0;
    // Raising instance_ outdates all stored entries at once; each logger gets a new id with its
    // next message.
    if (reconnected) ++instance_;

    std::size_t index = ids_.size();
    if (!dispatch_id.empty()) {
      for (std::size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i].id == dispatch_id) index = i;
    }
    // An unknown id, or one issued under an earlier dispatcher, is replaced.
    if (index == ids_.size() || ids_[index].instance != instance_) index = NewDispatchId(dispatch_id);

    // The hash has 32 bits and the tag 64, so a hash never equals the -1 mark.
    const std::int64_t hash = destination.DestinationHash();
    if (ids_[index].tag != hash) {
      // A tag of -1 means this id was never registered with success, so it is used as it is.
      // Otherwise the old registration is withdrawn and a new id taken.
      if (ids_[index].tag != -1) {
        UnregisterDispatchId(dispatch_id, category);
        index = NewDispatchId(dispatch_id);
      }
      if (!RegisterDispatchId(dispatch_id, destination, category)) return 0;
      // Set only after success: a failed registration leaves -1 and is tried again with the next
      // message.
      ids_[index].tag = hash;
    }
    msg.DispatchId = dispatch_id;
    return Transmit(msg);
  } catch (const EBeaconInvalidDestination&) {
    throw;
  } catch (...) {
    // A send that fails is reported as 0 (nothing sent), this function's answer for it.
    return 0;
  }
}

void TBeaconConnection::UnregisterAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (unregistered_) return;
  unregistered_ = true;
  // DispatchIds locks again, which the recursive mutex allows, and returns a copy to walk.
  for (const TDispatchEntry& entry : DispatchIds()) UnregisterDispatchId(entry.id, std::string());
}

}  // namespace beacon
