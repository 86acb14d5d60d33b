/*
 * Carries synchronous requests to the dispatcher over a non-blocking socket that is kept between
 * calls. Open has to succeed before Exchange can send, and after a failed exchange the caller must
 * open the channel again. SendCloseRequest needs no existing channel: it opens one of its own and
 * drops it on return.
 */
#include "logging/dispatcher_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "logging/dispatcher_address.h"
#include "logging/packet.h"

namespace beacon {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative time-out as "wait forever"; at zero it still
// checks once for readiness.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline, short& revents) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n > 0) {
      revents = p.revents;
      return true;
    }
    if (n == 0) return false;
    // After a signal the loop polls again with the time that is left, so interruptions do not
    // extend the deadline.
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool TDispatcherChannel::Open(const std::string& path) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, because the terminating zero needs a byte.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // Non-blocking throughout: a full backlog refuses at once, and waits are polls.
  // Room for large packets: one datagram must fit the send buffer.
  const int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TDispatcherChannel::IsAlive() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  // Only "no event" counts as alive. poll reports a hang-up or error even when not asked for, and
  // unread data would be taken for the answer to the next request.
  return n == 0;
}

void TDispatcherChannel::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::uint32_t> TDispatcherChannel::Exchange(std::string_view datagram,
                                                          int timeout_ms) {
  if (fd_ < 0) return std::nullopt;
  // One deadline covers both halves: with 5000 ms and 1200 ms spent waiting to send, 3800 ms
  // remain for the answer.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  short revents = 0;
  for (;;) {
    const ssize_t sent = ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(datagram.size())) break;
    if (sent < 0 && errno == EINTR) continue;
    // A full queue is waited out and the same datagram is sent again; a wake-up without POLLOUT
    // ends the exchange.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitFor(fd_, POLLOUT, deadline, revents) && (revents & POLLOUT) != 0)
      continue;
    Close();
    return std::nullopt;
  }
  char answer[4];
  for (;;) {
    if (!WaitFor(fd_, POLLIN, deadline, revents) || (revents & POLLIN) == 0) break;
    const ssize_t got = ::recv(fd_, answer, sizeof answer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes mean the peer has closed, and a shorter answer cannot be decoded.
    if (got != 4) break;
    return GetUInt32(std::string_view(answer, 4), 0);
  }
  Close();
  return std::nullopt;
}

bool SendCloseRequest(const std::string& path, int timeout_ms) {
  TDispatcherChannel channel;
  if (!channel.Open(path)) return false;
  std::string request(4, '\0');
  PutUInt32(request, 0, kCloseRequest);
  const std::optional<std::uint32_t> answer = channel.Exchange(request, timeout_ms);
  return answer.has_value() && *answer != 0;
}

}  // namespace beacon
