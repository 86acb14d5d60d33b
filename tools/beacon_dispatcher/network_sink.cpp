/*
 * Forwards messages to a host over TCP or UDP. The connection is opened by the first Write, and
 * each new one begins with the registration packet. After a failed send the connection is closed
 * and Write answers false; that message is not repeated, and the next Write connects afresh.
 */
#include "tools/beacon_dispatcher/network_sink.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/packet.h"

namespace beacon {
namespace {

// Applies to each wait, not to a whole Write: three addresses that do not respond can take about
// six seconds.
constexpr int kNetworkTimeoutMs = 2000;

// An interrupted wait starts again with the full timeout. An error or hang-up counts as failure
// even if the socket is also writable.
bool WaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int n;
  do {
    n = ::poll(&p, 1, kNetworkTimeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP)) == 0;
}

}  // namespace

TNetworkSink::TNetworkSink(bool tcp, std::string host, int port, std::string remote_destination,
                           TBeaconMessage registration)
    : tcp_(tcp), host_(std::move(host)), port_(port), registration_(std::move(registration)) {
  // Keeps the other fields of the given message and replaces only its type and text, so the
  // receiver gets its own destination string.
  registration_.MsgType = kMsgRegister;
  registration_.Text = std::move(remote_destination);
}

TNetworkSink::~TNetworkSink() { Close(); }

void TNetworkSink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TNetworkSink::Open() {
  if (port_ <= 0 || port_ > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = tcp_ ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0) return false;
  for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // The socket does not block, so connect may still be under way. Becoming writable only shows
    // that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (rc != 0 && errno == EINPROGRESS && WaitWritable(fd)) {
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      rc = error == 0 ? 0 : -1;
    }
    if (rc != 0) {
      ::close(fd);
      continue;
    }
    if (tcp_) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    fd_ = fd;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) return false;
  if (!SendPacket(BuildPacket(registration_))) {
    Close();
    return false;
  }
  return true;
}

bool TNetworkSink::SendPacket(const std::string& packet) {
  std::string frame;
  // TCP is a stream without packet borders, so the length goes first: a 300-byte packet becomes a
  // 304-byte frame. UDP keeps the borders itself.
  if (tcp_) {
    frame.assign(4, '\0');
    PutUInt32(frame, 0, static_cast<std::uint32_t>(packet.size()));
  }
  frame += packet;
  std::size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      if (!tcp_) break;  // a datagram goes whole
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer is waited for, then sending resumes at the first unsent byte.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd_)) continue;
    return false;
  }
  return true;
}

bool TNetworkSink::Write(const TBeaconMessage& msg) {
  if (fd_ < 0 && !Open()) return false;
  if (SendPacket(BuildPacket(msg))) return true;
  // Part of a frame may have gone out, and continuing on that stream would misplace the next
  // length.
  Close();
  return false;
}

}  // namespace beacon
