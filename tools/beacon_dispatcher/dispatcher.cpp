/*
 * Routes datagrams from clients to the destinations their loggers registered. Handle recognises
 * close requests, unpacks other packets and traces them, then registers, unregisters or forwards
 * by message type. Register turns the destination text into a list of targets stored in
 * registrations_ under the dispatch id, together with the client number; later messages are
 * delivered only to a registration of the same client. DropClient removes what a client leaves
 * behind. A logger must therefore register before its messages are accepted.
 */
#include "tools/beacon_dispatcher/dispatcher.h"

#include "logging/destination.h"
#include "logging/destination_error.h"
#include "logging/destination_syntax.h"
#include "logging/dispatcher_address.h"
#include "logging/logger.h"
#include "logging/packet.h"
#include "tools/beacon_dispatcher/file_sink.h"
#include "tools/beacon_dispatcher/log_line.h"
#include "tools/beacon_dispatcher/network_sink.h"

namespace beacon {

// One place a registered logger's messages go.
class TDispatchTarget {
 public:
  virtual ~TDispatchTarget() = default;
  virtual void Write(const TBeaconMessage& msg, const std::string& line) = 0;
};

namespace {

class TViewerTarget : public TDispatchTarget {
 public:
  explicit TViewerTarget(std::FILE* out) : out_(out) {}
  void Write(const TBeaconMessage&, const std::string& line) override {
    // A null stream turns the viewer off; flushing after each line makes it visible at once.
    if (out_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
};

class TFileTarget : public TDispatchTarget {
 public:
  explicit TFileTarget(TFileRules rules) : sink_(std::move(rules)) {}
  void Write(const TBeaconMessage& msg, const std::string& line) override {
    // A failed write is reported and goes no further, so the remaining targets still get the
    // message.
    if (!sink_.Write(msg, line))
      std::fprintf(stderr, "beacon_dispatcher: cannot write %s\n", sink_.Rules().path.c_str());
  }

 private:
  TFileSink sink_;
};

class TNetworkTarget : public TDispatchTarget {
 public:
  TNetworkTarget(bool tcp, const TNetworkDestination& d, const TBeaconMessage& registration)
      : sink_(tcp, d.Host(), d.Port(), d.RemoteDestinationString(), registration) {}
  void Write(const TBeaconMessage& msg, const std::string&) override {
    if (!sink_.Write(msg)) std::fprintf(stderr, "beacon_dispatcher: forwarding failed\n");
  }

 private:
  TNetworkSink sink_;
};

}  // namespace

TDispatcher::TDispatcher(std::FILE* viewer, std::FILE* trace) : viewer_(viewer), trace_(trace) {}

// Defined here, where TDispatchTarget is complete, because destroying the registrations deletes
// targets through that type.
TDispatcher::~TDispatcher() = default;

void TDispatcher::Trace(const TBeaconMessage& msg) {
  if (trace_ == nullptr) return;
  const std::string line = std::to_string(msg.MsgType) + "\t" + msg.DispatchId + "\t" +
                           msg.Category + "\t" + EscapeControlChars(msg.Text) + "\t" +
                           EscapeControlChars(msg.Details) + "\n";
  std::fwrite(line.data(), 1, line.size(), trace_);
  std::fflush(trace_);
}

// The registration is built apart and stored only when every destination is valid, so a bad one
// leaves an earlier registration under the same id in force.
bool TDispatcher::Register(int client, const TBeaconMessage& msg) {
  TRegistration registration{client, {}};
  try {
    std::string rest = msg.Text;
    while (!rest.empty()) {
      const TDestinationItem item = SplitNextDestination(rest);
      TBeaconDestination d(nullptr);
      d.SetDestinationString(item.options.empty() ? item.kind
                                                  : item.kind + "[" + item.options + "]");
      d.Validate();
      if (d.Viewer().Active())
        registration.targets.push_back(std::make_unique<TViewerTarget>(viewer_));
      if (d.LogFile().Active())
        registration.targets.push_back(std::make_unique<TFileTarget>(FileRulesOf(d.LogFile())));
      if (d.TCP().Active())
        registration.targets.push_back(std::make_unique<TNetworkTarget>(true, d.TCP(), msg));
      if (d.UDP().Active())
        registration.targets.push_back(std::make_unique<TNetworkTarget>(false, d.UDP(), msg));
    }
  } catch (const EBeaconInvalidDestination& e) {
    std::fprintf(stderr, "beacon_dispatcher: %s\n", e.Message().c_str());
    return false;
  }
  registrations_[msg.DispatchId] = std::move(registration);
  return true;
}

std::uint32_t TDispatcher::Handle(int client, std::string_view datagram, bool& close_requested) {
  // A close request is exactly four bytes with no packet; anything else must carry the copy-data
  // tag before the packet.
  if (datagram.size() == 4 && GetUInt32(datagram, 0) == kCloseRequest) {
    close_requested = true;
    return 1;
  }
  if (datagram.size() < 4 || GetUInt32(datagram, 0) != kCopyDataTag) return 0;
  TBeaconMessage msg;
  if (!ParsePacket(datagram.substr(4), msg).empty()) return 0;
  // Done before the checks below, so messages that are then refused with 0 appear in the trace
  // too.
  Trace(msg);
  if (msg.MsgType == kMsgRegister) {
    if (msg.DispatchId.empty()) return 0;
    return Register(client, msg) ? 1 : 0;
  }
  if (msg.MsgType == kMsgUnregister) {
    const auto found = registrations_.find(msg.DispatchId);
    // Only the owning client can remove a registration, yet the answer is 1 even when nothing was
    // removed.
    if (found != registrations_.end() && found->second.client == client) registrations_.erase(found);
    return 1;
  }
  const auto found = registrations_.find(msg.DispatchId);
  if (found == registrations_.end() || found->second.client != client) return 0;
  const std::string line = FormatLogLine(msg);
  for (const auto& target : found->second.targets) target->Write(msg, line);
  return 1;
}

void TDispatcher::DropClient(int client) {
  // erase invalidates the iterator and returns the next one, so the loop steps forward only when
  // nothing was erased.
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    if (it->second.client == client) it = registrations_.erase(it);
    else ++it;
  }
}

}  // namespace beacon
