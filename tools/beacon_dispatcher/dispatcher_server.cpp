/*
 * Serves many clients from one thread: poll waits on the listener and every client, each datagram
 * goes to the dispatcher, and its result is sent back before the next is read. Listen must succeed
 * before Run, which answers 1 otherwise. The destructor, not Run, closes the listener and removes
 * the socket file.
 */
#include "tools/beacon_dispatcher/dispatcher_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include "logging/dispatcher_channel.h"
#include "logging/packet.h"

namespace beacon {
namespace {

// Never reset, so once a signal has come, a later Run in the same process ends before serving
// anyone.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

struct TClient {
  int fd;
  // The system reuses the numbers of closed descriptors but a serial is not given twice, so
  // registrations cannot pass to a newcomer.
  int serial;
};

}  // namespace

TDispatcherServer::TDispatcherServer(std::string socket_path, std::FILE* viewer, std::FILE* trace,
                                     int idle_exit_seconds)
    : socket_path_(std::move(socket_path)),
      idle_exit_seconds_(idle_exit_seconds),
      dispatcher_(viewer, trace) {}

// listener_ is set only on success, so a run that found another dispatcher leaves that one's
// socket file in place.
TDispatcherServer::~TDispatcherServer() {
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(socket_path_.c_str());
  }
}

TDispatcherServer::TListenResult TDispatcherServer::Listen() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too, so a path exactly as long as sun_path is refused.
  if (socket_path_.size() >= sizeof address.sun_path) return kFailed;
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  // If another process takes the path between the unlink and the bind, the second round probes
  // again and can find it running.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      TDispatcherChannel probe;
      if (probe.Open(socket_path_)) return kAlreadyRunning;
    }
    ::unlink(socket_path_.c_str());  // a file that nobody listens on is stale
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return kFailed;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 64) == 0) {
      listener_ = fd;
      return kListening;
    }
    ::close(fd);
    if (errno != EADDRINUSE) return kFailed;
  }
  return kFailed;
}

int TDispatcherServer::Run() {
  if (listener_ < 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  using Clock = std::chrono::steady_clock;
  std::vector<TClient> clients;
  int next_serial = 1;
  Clock::time_point idle_since = Clock::now();
  std::vector<char> buffer(64 * 1024);
  bool stop = false;
  while (!stop && g_stop == 0) {
    // fds[i] belongs to clients[i - 1]. Newcomers are appended behind the polled ones and removals
    // wait until after the loop, which keeps that pairing true.
    std::vector<pollfd> fds;
    fds.push_back(pollfd{listener_, POLLIN, 0});
    for (const TClient& c : clients) fds.push_back(pollfd{c.fd, POLLIN, 0});
    // The timeout bounds the delay before the idle limit, or a signal that came just before the
    // call, is noticed.
    const int n = ::poll(fds.data(), fds.size(), 500);
    if (n < 0 && errno != EINTR) return 1;
    if (clients.empty() && idle_exit_seconds_ > 0 &&
        Clock::now() - idle_since > std::chrono::seconds(idle_exit_seconds_))
      break;
    if (n <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      // The listener does not block, so this empties the queue of waiting connections and stops at
      // the first failure.
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        clients.push_back(TClient{fd, next_serial++});
      }
    }
    std::vector<int> closed;
    for (std::size_t i = 1; i < fds.size() && !stop; ++i) {
      if (fds[i].revents == 0) continue;
      const TClient client = clients[i - 1];
      // The datagram's full size first, then the datagram itself.
      const ssize_t size = ::recv(client.fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // 0 means the peer has closed; an empty datagram looks the same and also ends the client.
      if (size <= 0) {
        closed.push_back(client.fd);
        dispatcher_.DropClient(client.serial);
        continue;
      }
      // Grows to the largest datagram so far, so that one above 64 KiB is not cut off.
      if (static_cast<std::size_t>(size) > buffer.size()) buffer.resize(static_cast<std::size_t>(size));
      const ssize_t got = ::recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got <= 0) continue;
      // A close request sets stop here; its answer is still sent, then the loop ends without
      // serving the remaining ready clients.
      const std::uint32_t result = dispatcher_.Handle(
          client.serial, std::string_view(buffer.data(), static_cast<std::size_t>(got)), stop);
      std::string answer(4, '\0');
      PutUInt32(answer, 0, result);
      // Not waiting keeps a client that does not read from holding up the others; it is dropped
      // instead.
      if (::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != 4) {
        closed.push_back(client.fd);
        dispatcher_.DropClient(client.serial);
      }
    }
    for (int fd : closed) {
      ::close(fd);
      for (std::size_t i = 0; i < clients.size(); ++i)
        if (clients[i].fd == fd) {
          clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    }
    // The idle time runs from the moment the last client left, or from the start of Run when none
    // came.
    if (clients.empty() && !closed.empty()) idle_since = Clock::now();
  }
  for (const TClient& c : clients) ::close(c.fd);
  return 0;
}

}  // namespace beacon
