// TBeaconManager: the logging state of the process, shared by every logger:
// the global switch, the identity of the process (program name cut to 40,
// computer name cut to 15, process id), the names of threads, the clock of
// message times, the time-zone bias, the default destination (the viewer) and
// the connection to the dispatcher.
//
// Creating the manager opens no connection; the first message of an enabled
// logger finds or starts the dispatcher.  Destroying it frees the thread names,
// the formatters, the default destination and then the connection, which
// unregisters every dispatch id it issued.  The thread-name table is guarded;
// any thread may log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "logging/connection.h"
#include "logging/destination.h"
#include "logging/formatter_list.h"
#include "logging/time_stamp_clock.h"
#include "platform/rtl/strings.h"

namespace beacon {

// A string list with no behaviour of its own: "id=name" per thread.
class TBeaconStringList : public rtl::TStringList {};

using TBeaconConnectionFactory =
    std::function<std::unique_ptr<TBeaconConnection>(const TBeaconIdentity&)>;

class TBeaconManager {
 public:
  // Uses the dispatcher socket (TBeaconCopyDataConnection).
  TBeaconManager();
  // Uses the connection that factory makes.
  explicit TBeaconManager(const TBeaconConnectionFactory& factory);
  virtual ~TBeaconManager();
  TBeaconManager(const TBeaconManager&) = delete;
  TBeaconManager& operator=(const TBeaconManager&) = delete;

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value) { enabled_.store(value, std::memory_order_relaxed); }
  const std::string& AppName() const { return identity_.AppName; }
  const std::string& ComputerName() const { return identity_.ComputerName; }
  std::uint32_t ProcessId() const { return identity_.ProcessId; }
  std::uint8_t AssertMode() const { return assert_mode_; }
  void SetAssertMode(std::uint8_t mode) { assert_mode_ = mode; }
  std::int32_t TimeZoneBias() const { return time_zone_bias_; }
  bool EscapeControlChars() const { return escape_control_chars_; }
  void SetEscapeControlChars(bool value) { escape_control_chars_ = value; }

  TBeaconConnection& Connection() const { return *connection_; }
  TBeaconDestination& DefaultDestination() const { return *default_destination_; }
  // Created on first request.
  virtual TBeaconFormatterList& Formatters();

  // The calling thread's name: its decimal id until named otherwise.
  std::string CurrentThreadName();
  // Names the calling thread.
  void SetCurrentThreadName(const std::string& name);
  // A copy of the table ("id=name" lines).
  std::string ThreadNamesText() const;
  rtl::TTimeStamp GetTimeStamp() const { return clock_.Now(); }

 private:
  std::atomic<bool> enabled_{true};
  TBeaconIdentity identity_;
  mutable std::mutex thread_names_lock_;
  std::unique_ptr<TBeaconStringList> thread_names_;
  std::uint8_t assert_mode_ = 0;
  std::unique_ptr<TBeaconConnection> connection_;
  std::unique_ptr<TBeaconDestination> default_destination_;
  std::unique_ptr<TBeaconFormatterList> formatters_;
  std::int32_t time_zone_bias_ = 0;
  TBeaconClock clock_;
  bool escape_control_chars_ = false;
};

// The program's file name without folder and extension, cut to 40 characters.
std::string ProgramBaseName();
// Minutes to add to local standard time to get UTC.
std::int32_t StandardTimeZoneBias();

}  // namespace beacon
