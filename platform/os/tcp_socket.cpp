/*
 * Opens, accepts and drives TCP streams with waits bounded by poll or by the socket's own receive
 * time-out. Connect resolves an endpoint and passes each address to ConnectOne until one answers;
 * Listen and Accept produce the server's end. Failures go through Fail, which stores the error for
 * the calling thread before the method answers false, -1 or an unopened socket. ReceiveSoon builds
 * on TryReceive for its spin and on ReceiveWithin for its wait. An fd_ of -1 means closed, and the
 * calls that transfer data then fail with ENOTCONN.
 */
#include "platform/os/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/os/os_error.h"

namespace os {

namespace {

int Fail(int error) {
  SetLastSocketError(error);
  return error;
}

using TClock = std::chrono::steady_clock;

// Whole milliseconds left, rounded down and never negative, because poll would take a negative
// number as no limit.
int RemainingMs(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Polls fd for events, restarting after signals, until the deadline.
// Answers the poll result (0 on time-out).
int PollUntil(int fd, short events, int timeout_ms, short& revents) {
  const bool unlimited = timeout_ms < 0;
  const auto deadline = TClock::now() + std::chrono::milliseconds(unlimited ? 0 : timeout_ms);
  for (;;) {
    pollfd p{fd, events, 0};
    // The remaining time is worked out again on each pass, so repeated signals cannot stretch the
    // wait beyond the deadline.
    int rc = ::poll(&p, 1, unlimited ? -1 : RemainingMs(deadline));
    if (rc < 0 && errno == EINTR) continue;
    revents = p.revents;
    return rc;
  }
}

// One address: a non-blocking connect finished within timeout_ms.  Answers the
// descriptor or -1 with the error stored.
int ConnectOne(const addrinfo& ai, int timeout_ms) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return Fail(errno), -1;
  int rc = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
  // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and its
  // result is collected below.
  if (rc != 0 && errno != EINPROGRESS) {
    // The error is stored before close, which may itself change errno.
    Fail(errno);
    ::close(fd);
    return -1;
  }
  if (rc != 0) {
    short revents = 0;
    rc = PollUntil(fd, POLLOUT, timeout_ms, revents);
    if (rc <= 0) {
      Fail(rc == 0 ? ETIMEDOUT : errno);
      ::close(fd);
      return -1;
    }
    int error = 0;
    socklen_t len = sizeof error;
    // Poll reports writable for a refused connection too; SO_ERROR holds the real outcome, with 0
    // meaning connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) {
      Fail(error);
      ::close(fd);
      return -1;
    }
  }
  // Back to blocking mode; sends and receives are bounded by polls.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

struct TAddrInfoFree {
  void operator()(addrinfo* ai) const { ::freeaddrinfo(ai); }
};

}  // namespace

// ---- TTcpSocket ------------------------------------------------------------------

TTcpSocket& TTcpSocket::operator=(TTcpSocket&& other) noexcept {
  // Closes the descriptor held so far before taking the other's, or it would leak; the
  // self-assignment test keeps an object from closing its own. The stored time-out moves along
  // because it mirrors a setting on the descriptor, while the spin history starts afresh.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    receive_timeout_ms_ = other.receive_timeout_ms_;
    spins_to_skip_ = spins_skipped_after_miss_ = 0;
    other.fd_ = -1;
  }
  return *this;
}

bool TTcpSocket::Connect(const TTcpEndpoint& endpoint, int timeout_ms) {
  Close();
  const std::string& node = endpoint.Host.empty() ? endpoint.Address : endpoint.Host;
  const std::string service =
      endpoint.Service.empty() ? std::to_string(endpoint.Port) : endpoint.Service;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* raw = nullptr;
  int rc = ::getaddrinfo(node.empty() ? nullptr : node.c_str(), service.c_str(), &hints, &raw);
  if (rc != 0) {
    // getaddrinfo answers its own codes, which are not errno values; errno counts only with
    // EAI_SYSTEM.
    Fail(rc == EAI_SYSTEM ? errno : EHOSTUNREACH);
    return false;
  }
  std::unique_ptr<addrinfo, TAddrInfoFree> list(raw);
  // One deadline covers all the addresses: with 2000 ms, a first address that uses up 1500 leaves
  // about 500 for the next.
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeout_ms < 1 ? 1 : timeout_ms);
  // A starting value for the stored error; each address that fails replaces it, so the caller sees
  // the last one's error.
  Fail(EHOSTUNREACH);
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    int left = RemainingMs(deadline);
    if (left <= 0) {
      Fail(ETIMEDOUT);
      break;
    }
    int fd = ConnectOne(*ai, left);
    if (fd >= 0) {
      fd_ = fd;
      return true;
    }
  }
  return false;
}

bool TTcpSocket::SendAll(const void* data, std::size_t count) {
  if (fd_ < 0) return Fail(ENOTCONN), false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    ssize_t n = ::send(fd_, p, count, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno), false;
    }
    // send may take fewer bytes than offered, so the pointer and the count move on by what was
    // taken.
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TTcpSocket::WaitReadable(int timeout_ms) {
  if (fd_ < 0) return Fail(ENOTCONN), false;
  short revents = 0;
  int rc = PollUntil(fd_, POLLIN, timeout_ms, revents);
  if (rc < 0) return Fail(errno), false;
  return rc > 0;
}

ssize_t TTcpSocket::Receive(void* data, std::size_t count) {
  if (fd_ < 0) return Fail(ENOTCONN), -1;
  for (;;) {
    ssize_t n = ::recv(fd_, data, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    return n;
  }
}

ssize_t TTcpSocket::TryReceive(void* data, std::size_t count) {
  if (fd_ < 0) return Fail(ENOTCONN), -1;
  for (;;) {
    ssize_t n = ::recv(fd_, data, count, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
    if (n < 0) Fail(errno);
    return n;
  }
}

ssize_t TTcpSocket::ReceiveWithin(void* data, std::size_t count, int timeout_ms) {
  // Zero must be handled here, since a zero SO_RCVTIMEO means no limit rather than no wait.
  if (timeout_ms == 0) return TryReceive(data, count);
  if (fd_ < 0) return Fail(ENOTCONN), -1;
  // Every negative time-out becomes -1, the value receive_timeout_ms_ uses for no limit, so the
  // comparison below sees them as equal.
  const int wait_ms = timeout_ms < 0 ? -1 : timeout_ms;
  if (wait_ms != receive_timeout_ms_) {
    timeval limit{};  // zero: no limit
    if (wait_ms > 0) {
      // 1500 ms becomes 1 s and 500000 us.
      limit.tv_sec = wait_ms / 1000;
      limit.tv_usec = static_cast<suseconds_t>(wait_ms % 1000) * 1000;
    }
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return Fail(errno), -1;
    // Recorded only after setsockopt succeeded, so the field keeps matching what the socket holds.
    receive_timeout_ms_ = wait_ms;
  }
  for (;;) {
    ssize_t n = ::recv(fd_, data, count, 0);
    // A signal ends a timed receive early; the wait starts again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
    if (n < 0) Fail(errno);
    return n;
  }
}

ssize_t TTcpSocket::ReceiveSoon(void* data, std::size_t count, int spin_us, int timeout_ms) {
  if (spin_us > 0 && timeout_ms != 0) {
    if (spins_to_skip_ > 0) {
      --spins_to_skip_;
    } else {
      const auto until = TClock::now() + std::chrono::microseconds(spin_us);
      do {
        const ssize_t n = TryReceive(data, count);
        // The end of the stream and errors end the spin as well as data, and each clears the
        // back-off.
        if (n != kNothingYet) {
          spins_skipped_after_miss_ = 0;
          return n;
        }
      } while (TClock::now() < until);
      // Doubles the number of calls that go without a spin: 0 becomes 1, then 2, 4 and so on, held
      // at 64. A single later success resets it to 0.
      spins_skipped_after_miss_ =
          std::min(kMaxSpinsSkipped, std::max(1, spins_skipped_after_miss_ * 2));
      spins_to_skip_ = spins_skipped_after_miss_;
    }
  }
  return ReceiveWithin(data, count, timeout_ms);
}

void TTcpSocket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Resetting fd_ makes a second call harmless, which matters because Connect, move assignment and
// the destructor all call this.
void TTcpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- TTcpListener ----------------------------------------------------------------

bool TTcpListener::Listen(const std::string& address, int32_t port, int backlog) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Only numeric addresses and ports are accepted, so listening never waits for a name lookup.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &raw) != 0 || !raw) {
    Fail(EADDRNOTAVAIL);
    return false;
  }
  std::unique_ptr<addrinfo, TAddrInfoFree> list(raw);
  int fd = ::socket(raw->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errno), false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, raw->ai_addr, raw->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
    Fail(errno);
    ::close(fd);
    return false;
  }
  // Asks the system which port was bound, since a request for port 0 leaves the choice to it.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = bound.ss_family == AF_INET6
              ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // Set last, so a Listen that fails leaves the listener closed.
  fd_ = fd;
  return true;
}

TTcpSocket TTcpListener::Accept(int timeout_ms) {
  if (fd_ < 0) return Fail(ENOTCONN), TTcpSocket();
  short revents = 0;
  int rc = PollUntil(fd_, POLLIN, timeout_ms, revents);
  if (rc <= 0) {
    Fail(rc == 0 ? ETIMEDOUT : errno);
    return TTcpSocket();
  }
  // The accepted socket starts in blocking mode without a receive time-out, which matches the -1 a
  // new TTcpSocket assumes.
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return Fail(errno), TTcpSocket();
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return TTcpSocket(fd);
}

void TTcpListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  port_ = 0;
}

}  // namespace os
