// TCP stream sockets: a client connection and a listener.
//
// TTcpSocket is one connected stream.  Connect resolves the endpoint (a host
// name, IPv4 or IPv6, wins over a numeric address; a service name, when set,
// wins over the port number), tries each address it resolves to with a
// non-blocking connect bounded by the time-out, and keeps the first that
// answers, with TCP_NODELAY set.  SendAll loops until every byte went out
// (MSG_NOSIGNAL: a closed peer is an error, never a signal); WaitReadable polls;
// Receive is one receive call, TryReceive one that never waits, ReceiveWithin
// one that waits for its first byte itself, bounded by a time-out (the
// socket's receive time-out, which then bounds Receive too), ReceiveSoon one
// that first tries without waiting for a few microseconds.  A failure stores
// errno as the calling thread's last socket error (os_error.h) and answers
// false or -1; nothing here throws.  The descriptor is closed when the object
// dies (RAII, movable).
//
// TTcpListener binds a listening socket (tests and servers bind loopback) and
// accepts connections with a bounded wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace os {

// Where a client connects: Host when set, else Address; Service when set,
// else Port.
struct TTcpEndpoint {
  std::string Host;
  std::string Address = "127.0.0.1";
  int32_t Port = 0;
  std::string Service;
};

class TTcpSocket {
 public:
  TTcpSocket() = default;
  // Takes ownership of a connected descriptor.
  explicit TTcpSocket(int fd) : fd_(fd) {}
  ~TTcpSocket() { Close(); }
  TTcpSocket(TTcpSocket&& other) noexcept
      : fd_(other.fd_), receive_timeout_ms_(other.receive_timeout_ms_) {
    other.fd_ = -1;
  }
  TTcpSocket& operator=(TTcpSocket&& other) noexcept;
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;

  // Connects within timeout_ms (at least 1 ms per address tried in total);
  // false with the last socket error set (ETIMEDOUT when the time ran out,
  // EHOSTUNREACH when the name resolved to nothing).
  bool Connect(const TTcpEndpoint& endpoint, int timeout_ms);

  // Sends all count bytes; false when the connection failed first.
  bool SendAll(const void* data, std::size_t count);
  // True when a receive would not block within timeout_ms (data, end of stream
  // or an error are all "readable"); a negative time-out waits without limit.
  bool WaitReadable(int timeout_ms);
  // One receive of up to count bytes: the number received, 0 at the end of the
  // stream, -1 on an error.
  ssize_t Receive(void* data, std::size_t count);
  // Receive without waiting: kNothingYet when no byte has arrived (no error
  // is stored).  A reader that usually finds its bytes there already saves
  // the poll.
  static constexpr ssize_t kNothingYet = -2;
  ssize_t TryReceive(void* data, std::size_t count);
  // One receive that waits at most timeout_ms for a first byte (a negative
  // time-out waits without limit, 0 not at all): the number received, 0 at
  // the end of the stream, kNothingYet when the time ran out (no error is
  // stored), -1 on an error.  The receive waits itself, so a reader whose
  // bytes have not arrived makes one call instead of a poll and a receive;
  // the time-out is set on the socket only when it differs from the last.
  ssize_t ReceiveWithin(void* data, std::size_t count, int timeout_ms);
  // ReceiveWithin for bytes due within microseconds: receives that never wait
  // are tried for up to spin_us microseconds first, so that a reader whose
  // peer answers at once takes the bytes without sleeping and being woken
  // (two scheduler passes, and a wake-up the sender pays for); only then
  // does the receive wait, as ReceiveWithin does.  Answers as ReceiveWithin.
  // A spin that ran out (the peer was slower, or shares this thread's
  // processor and cannot run while it spins) makes the socket's next calls
  // wait at once: 1, 2, 4 ... up to kMaxSpinsSkipped of them, until a spin
  // finds its bytes again.
  static constexpr int kMaxSpinsSkipped = 64;
  ssize_t ReceiveSoon(void* data, std::size_t count, int spin_us, int timeout_ms);
  // Ends both directions (the peer reads end of stream); the descriptor stays.
  void Shutdown();
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  // The receive time-out the socket holds: -1 none (a receive waits without
  // limit), else milliseconds.
  int receive_timeout_ms_ = -1;
  // ReceiveSoon's calls left to wait without a spin, and how many the last
  // spin that ran out set (0 after a spin that found its bytes).
  int spins_to_skip_ = 0;
  int spins_skipped_after_miss_ = 0;
};

class TTcpListener {
 public:
  TTcpListener() = default;
  ~TTcpListener() { Close(); }
  TTcpListener(const TTcpListener&) = delete;
  TTcpListener& operator=(const TTcpListener&) = delete;

  // Listens on address:port (port 0 picks a free one, see Port); false with
  // the last socket error set.
  bool Listen(const std::string& address, int32_t port, int backlog = 16);
  // A new connection within timeout_ms (negative: no limit); an unopened
  // socket on time-out or failure.
  TTcpSocket Accept(int timeout_ms);
  int32_t Port() const { return port_; }
  void Close();

 private:
  int fd_ = -1;
  int32_t port_ = 0;
};

}  // namespace os
