// A scripted database server for the remote client's tests.
//
// TScriptedPeer listens on a free loopback port and runs a script on a thread
// of its own: the script accepts connections, reads each request with the
// protocol's codec (checking its code and values with the test's assertions)
// and plays the replies the test wants, byte-exact when needed.  Every wait is
// bounded, so a client that sends nothing fails the test instead of hanging
// it.  The destructor joins the script.  TTestRemote is a client session aimed
// at such a peer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/remote_message.h"
#include "platform/os/tcp_socket.h"

namespace tarn::test {

// How long the peer waits for the client (a connection, a message, its
// close): long enough for a loaded two-core machine running a sanitizer
// build; a wait returns as soon as what it waits for happens.
inline constexpr int kPeerWaitMs = 30000;

class TPeerSide {
 public:
  explicit TPeerSide(os::TTcpListener& listener) : listener_(listener) {}

  // The version this server reports (it picks the compression of replies).
  uint64_t Version = kRemoteEngineVersion;
  // The session cipher of an encrypted connection (after the handshake).
  TCryptoContext* Cipher = nullptr;

  // Takes the next connection; false (and a test failure) when none came.
  bool Accept() {
    socket_ = listener_.Accept(kPeerWaitMs);
    EXPECT_TRUE(socket_.IsOpen()) << "the client did not connect";
    return socket_.IsOpen();
  }
  // Reads one message; its code must be code.  The returned message is ready
  // for reading values.
  TRemoteMessage& Expect(uint16_t code) {
    Read();
    EXPECT_EQ(message_.Code(), code);
    return message_;
  }
  // Reads one message when one comes within wait_ms: false otherwise.
  bool TryRead(int wait_ms) {
    if (!socket_.WaitReadable(wait_ms)) return false;
    return Read(), true;
  }
  TRemoteMessage& Message() { return message_; }
  // True when the client closed its end (nothing more arrives).
  bool ClientClosed(int wait_ms = kPeerWaitMs) {
    if (!socket_.WaitReadable(wait_ms)) return false;
    uint8_t byte;
    return socket_.Receive(&byte, 1) == 0;
  }
  // Plays a reply: code and the values write() adds.
  void Reply(uint16_t code, const std::function<void(TRemoteMessage&)>& write = {},
             int session_level = 0) {
    TRemoteMessage reply(GetEngine());
    reply.Reset(code);
    if (write) write(reply);
    reply.Pack({.SessionLevel = session_level, .PeerVersion = Version, .Cipher = Cipher});
    SendRaw(reply.Bytes());
  }
  // The error reply: eight strings and, for versions from 40900, two integers.
  void ReplyError(uint16_t code, const std::vector<std::string>& strings, int32_t a = 0,
                  int32_t b = 0) {
    Reply(code, [&](TRemoteMessage& m) {
      for (std::size_t i = 0; i < 8; ++i) m.WriteText(i < strings.size() ? strings[i] : "");
      if (Version >= kRemoteErrorIntegersVersion) {
        m.WriteI32(a);
        m.WriteI32(b);
      }
    });
  }
  // A server callback of kind with the values write() adds.
  void Callback(uint16_t kind, const std::function<void(TRemoteMessage&)>& write = {}) {
    Reply(TARN_REMOTECALLBACK, [&](TRemoteMessage& m) {
      m.WriteU16(kind);
      if (write) write(m);
    });
  }
  void SendRaw(const std::vector<uint8_t>& bytes) { socket_.SendAll(bytes.data(), bytes.size()); }
  void Close() { socket_.Close(); }
  int Descriptor() const { return socket_.Descriptor(); }

  // The usual start: CONNECTPARAMS answered with session id 77, then LOGIN.
  void Handshake(uint32_t session_id = 77) {
    if (!Accept()) return;
    Expect(0);
    Reply(0, [&](TRemoteMessage& m) {
      m.WriteU32(session_id);
      m.WriteU64(Version);
      if (Version >= 42300) m.WriteU32(5);
      m.WriteText("Test server 01");
    });
  }
  void AcceptLogin() {
    Expect(20);
    Reply(0);
  }

 private:
  void Read() {
    std::vector<uint8_t>& buffer = message_.ReceiveBuffer();
    buffer.assign(20, 0);
    if (!ReadExactly(buffer.data(), 20)) {
      ADD_FAILURE() << "the client sent no message";
      message_.Reset(0xffff);
      return;
    }
    const std::size_t total = TRemoteMessage::CheckPrefix(buffer.data(), {});
    buffer.resize(total);
    if (!ReadExactly(buffer.data() + 20, total - 20)) ADD_FAILURE() << "a message stopped short";
    message_.Decode({.Cipher = Cipher});
  }
  bool ReadExactly(uint8_t* data, std::size_t count) {
    while (count > 0) {
      if (!socket_.WaitReadable(kPeerWaitMs)) return false;
      const ssize_t n = socket_.Receive(data, count);
      if (n <= 0) return false;
      data += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

  os::TTcpListener& listener_;
  os::TTcpSocket socket_;
  TRemoteMessage message_{GetEngine()};
};

class TScriptedPeer {
 public:
  explicit TScriptedPeer(std::function<void(TPeerSide&)> script) {
    EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
    thread_ = std::thread([this, script = std::move(script)] {
      TPeerSide side(listener_);
      script(side);
    });
  }
  ~TScriptedPeer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  int32_t Port() const { return listener_.Port(); }

 private:
  os::TTcpListener listener_;
  std::thread thread_;
};

// Aims a client at a scripted peer with the user its handshake expects.
inline void AimAtPeer(TRemoteClient& client, int32_t port) {
  client.Settings.Port = port;
  client.Settings.User = "Admin";
  client.Settings.Password = "Marlock";
  client.Settings.Timeout = 2;
}

// A remote session aimed at a scripted peer.
struct TTestRemote {
  explicit TTestRemote(int32_t port) { AimAtPeer(Client, port); }
  void ConnectAndLogin() {
    Client.Connect();
    Client.Login();
  }
  TDataSession Session{GetEngine()};
  TRemoteClient& Client = MakeRemoteClient(Session);
};

}  // namespace tarn::test
