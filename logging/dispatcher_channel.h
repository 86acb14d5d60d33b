// TDispatcherChannel: one client connection to the dispatcher socket, which
// stands for the dispatcher's window: opening it is finding the window, a live
// channel is the same window, and an exchange is one synchronous window message.
//
// Exchange sends one datagram and waits for the 4-byte answer, both within the
// time-out; on any failure (refused, peer gone, time-out) the channel closes, so
// a late answer can never be read as the answer to a later request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace beacon {

class TDispatcherChannel {
 public:
  TDispatcherChannel() = default;
  ~TDispatcherChannel() { Close(); }
  TDispatcherChannel(const TDispatcherChannel&) = delete;
  TDispatcherChannel& operator=(const TDispatcherChannel&) = delete;

  // Connects to the socket at path; false when nobody accepts.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Open, and the dispatcher has neither gone nor sent anything unasked.
  bool IsAlive() const;
  void Close();
  std::optional<std::uint32_t> Exchange(std::string_view datagram, int timeout_ms);

 private:
  int fd_ = -1;
};

// Sends the close request to a dispatcher at path; true when it was accepted.
bool SendCloseRequest(const std::string& path, int timeout_ms);

}  // namespace beacon
