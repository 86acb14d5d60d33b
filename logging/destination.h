// TBeaconDestination: where a logger's messages go, as the dispatcher is to
// carry it out: its viewer, a log file, a remote dispatcher by TCP or UDP, a web
// server by HTTP or a named alias, plus further destination text (Additional).
//
// The description renders as one destination string (the active kinds in the
// order Viewer, File, TCP, UDP, HTTP, Alias, then Additional, joined by ",") and
// is parsed back from the same grammar.  DestinationHash follows every change
// made through a setter, or once at the end of an update (BeginUpdate/EndUpdate,
// SetDestinationString, Assign).  Errors raise EBeaconInvalidDestination and
// keep what was set before them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "logging/destination_kind.h"
#include "logging/http_destination.h"
#include "logging/log_file_destination.h"
#include "logging/network_destination.h"
#include "platform/rtl/component.h"

namespace beacon {

class TBeaconDestination : public rtl::TComponent {
 public:
  explicit TBeaconDestination(rtl::TComponent* owner);
  ~TBeaconDestination() override;
  std::string ClassName() const override { return "TBeaconDestination"; }

  const std::string& Additional() const { return additional_; }
  void SetAdditional(const std::string& value);

  TViewerDestination& Viewer() const { return *viewer_; }
  TLogFileDestination& LogFile() const { return *log_file_; }
  TTcpDestination& TCP() const { return *tcp_; }
  TUdpDestination& UDP() const { return *udp_; }
  THttpDestination& HTTP() const { return *http_; }
  TAliasDestination& Alias() const { return *alias_; }
  // Assigning a kind copies its settings into the owned one.
  void SetViewer(const TViewerDestination& value) { viewer_->Assign(&value); }
  void SetLogFile(const TLogFileDestination& value) { log_file_->Assign(&value); }
  void SetTCP(const TTcpDestination& value) { tcp_->Assign(&value); }
  void SetUDP(const TUdpDestination& value) { udp_->Assign(&value); }
  void SetHTTP(const THttpDestination& value) { http_->Assign(&value); }
  void SetAlias(const TAliasDestination& value) { alias_->Assign(&value); }

  std::uint32_t DestinationHash() const { return hash_; }
  int UpdateCount() const { return update_count_; }

  std::string GetDestinationString() const;
  void SetDestinationString(const std::string& text);
  // Validates each kind in order; the first error raises.
  void Validate();
  // Every kind back to its reset values and Additional empty; the hash is kept.
  void Reset();
  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  void UpdateHash();

  void Assign(const rtl::TPersistent* source) override;

 private:
  std::unique_ptr<TViewerDestination> viewer_;
  std::unique_ptr<TLogFileDestination> log_file_;
  std::unique_ptr<TTcpDestination> tcp_;
  std::unique_ptr<TUdpDestination> udp_;
  std::unique_ptr<THttpDestination> http_;
  std::unique_ptr<TAliasDestination> alias_;
  std::string additional_;
  int update_count_ = 0;
  std::uint32_t hash_ = 0;
};

}  // namespace beacon
