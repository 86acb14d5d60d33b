// Test support of the server tests: a server on free loopback ports over a
// scratch folder, its log collected, a raw connection that sends hand-built
// messages, and remote clients aimed at the server.  Every wait is bounded,
// by kTestWaitMs unless a test asks for less: a wait returns as soon as what
// it waits for happens, and the bound only ends a test whose server failed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/codec/digest.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/remote_message.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/data_server.h"
#include "db/server/server_log.h"
#include "db/table/table_file_factory.h"
#include "db/engine/core/test_engine_hooks.h"
#include "platform/os/tcp_socket.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn::test {

// How long a test waits for the server to act (a reply, a closed link, a
// count reaching its value): long enough for a loaded two-core machine
// running a sanitizer build.
inline constexpr int kTestWaitMs = 30000;

inline os::TTcpEndpoint Loopback(int32_t port) {
  os::TTcpEndpoint endpoint;
  endpoint.Port = port;
  return endpoint;
}

// The server's log as the host keeps it.
struct TLogSink {
  std::mutex Mutex;
  std::vector<TLogRecord> Records;
  static void OnEvent(void* context, const TLogRecord& record) {
    auto* sink = static_cast<TLogSink*>(context);
    std::lock_guard<std::mutex> lock(sink->Mutex);
    sink->Records.push_back(record);
  }
  static void OnCount(void* context, int32_t& count) {
    auto* sink = static_cast<TLogSink*>(context);
    std::lock_guard<std::mutex> lock(sink->Mutex);
    count = static_cast<int32_t>(sink->Records.size());
  }
  static void OnRecord(void* context, int32_t number, TLogRecord& record) {
    auto* sink = static_cast<TLogSink*>(context);
    std::lock_guard<std::mutex> lock(sink->Mutex);
    if (number >= 1 && number <= static_cast<int32_t>(sink->Records.size()))
      record = sink->Records[static_cast<std::size_t>(number - 1)];
  }
  // How many entries carry this text.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex);
    int n = 0;
    for (const TLogRecord& r : Records) n += LogText(r.Message) == text;
    return n;
  }
};

// A connection that speaks the protocol by hand.
class TRawLink {
 public:
  // wait_ms: how long a reply may take (a loaded server answers late).
  explicit TRawLink(int32_t port, int wait_ms = kTestWaitMs) : wait_ms_(wait_ms) {
    EXPECT_TRUE(socket_.Connect(Loopback(port), kTestWaitMs));
  }
  // Sends a message with code and the values write() adds.
  void Send(uint16_t code, const std::function<void(TRemoteMessage&)>& write = {},
            TCryptoContext* cipher = nullptr) {
    request_.Reset(code);
    if (write) write(request_);
    request_.Pack({.Cipher = cipher});
    SendRaw(request_.Bytes());
  }
  void SendRaw(const std::vector<uint8_t>& bytes) { socket_.SendAll(bytes.data(), bytes.size()); }
  // Reads one reply within wait_ms (0: the link's wait); false when none
  // came (or the link closed).
  bool Receive(int wait_ms = 0, TCryptoContext* cipher = nullptr) {
    if (wait_ms == 0) wait_ms = wait_ms_;
    std::vector<uint8_t>& b = reply_.ReceiveBuffer();
    b.clear();
    if (!ReadExactly(b, 20, wait_ms)) return false;
    const std::size_t total = TRemoteMessage::CheckPrefix(b.data(), {});
    if (!ReadExactly(b, total, wait_ms)) return false;
    raw_ = b;
    reply_.Decode({.Cipher = cipher});
    return true;
  }
  // True when the server closed the link within wait_ms.
  bool Closed(int wait_ms = kTestWaitMs) {
    if (!socket_.WaitReadable(wait_ms)) return false;
    uint8_t byte;
    return socket_.Receive(&byte, 1) <= 0;
  }
  TRemoteMessage& Reply() { return reply_; }
  const std::vector<uint8_t>& Raw() const { return raw_; }
  // CONNECTPARAMS with this version and flag; answers the reply code.
  uint16_t Connect(uint64_t version = 42500, bool encrypted = false) {
    Send(REQUEST_CONNECTPARAMS, [&](TRemoteMessage& m) {
      m.WriteU64(version);
      m.WriteBool(encrypted);
      m.WriteText("probe");
      m.WriteU32(1);
    });
    return Receive() ? reply_.Code() : 0xffff;
  }
  uint16_t Login(const std::string& user, const std::string& password, TCryptoContext& cipher) {
    const std::vector<uint8_t> block = RemoteLoginBlock(GetEngine(), user, password, cipher);
    Send(REQUEST_LOGIN, [&](TRemoteMessage& m) {
      m.WriteU32(static_cast<uint32_t>(block.size()));
      m.WriteValue(block.data(), block.size());
    });
    return Receive() ? reply_.Code() : 0xffff;
  }
  os::TTcpSocket& Socket() { return socket_; }

 private:
  bool ReadExactly(std::vector<uint8_t>& b, std::size_t count, int wait_ms) {
    uint8_t chunk[4096];
    while (b.size() < count) {
      if (!socket_.WaitReadable(wait_ms)) return false;
      const ssize_t n = socket_.Receive(chunk, std::min(sizeof chunk, count - b.size()));
      if (n <= 0) return false;
      b.insert(b.end(), chunk, chunk + n);
    }
    return true;
  }
  int wait_ms_;
  os::TTcpSocket socket_;
  // One request message for the link's life: a 64 KB buffer made anew per
  // request is what a hundred clients under AddressSanitizer spend most of
  // their time mapping.
  TRemoteMessage request_{GetEngine()};
  TRemoteMessage reply_{GetEngine()};
  std::vector<uint8_t> raw_;
};

// A session of this process aimed at the server.
struct TServerClient {
  TServerClient(int32_t port, const std::string& user, const std::string& password) {
    Client.Settings.Port = port;
    Client.Settings.User = user;
    Client.Settings.Password = password;
    Client.Settings.Timeout = kTestWaitMs / 1000;
  }
  void ConnectAndLogin() {
    Client.Connect();
    Client.Login();
  }
  TDataSession Session{GetEngine()};
  TRemoteClient& Client = MakeRemoteClient(Session);
};

// A server engine with a server on loopback over a scratch folder.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDataEngine& engine = GetEngine();
    engine.IsServer = true;
    engine.Activate();
    InstallStandardTableFiles(engine);
    log_hooks_.OnServerLogEvent = testing_support::Bind(&log_, &TLogSink::OnEvent);
    log_hooks_.OnServerLogCount = testing_support::Bind(&log_, &TLogSink::OnCount);
    log_hooks_.OnServerLogRecord = testing_support::Bind(&log_, &TLogSink::OnRecord);
    log_hooks_.Refresh();
  }
  void TearDown() override {
    server_.reset();
    log_hooks_.OnServerLogEvent = nullptr;
    log_hooks_.OnServerLogCount = nullptr;
    log_hooks_.OnServerLogRecord = nullptr;
    log_hooks_.Refresh();
  }
  // The settings Start uses; a fixture may change them.
  virtual TServerSettings Settings() {
    TServerSettings s;
    s.ServerName = "Probe";
    s.ServerDescription = "Test server";
    s.MainAddress = "127.0.0.1";
    s.MainPort = 0;
    s.AdminAddress = "127.0.0.1";
    s.AdminPort = 0;
    s.ConfigFileName = folder_ / "dbsrvr";
    return s;
  }
  // Makes and starts the server (both ports).
  TDataServer& Start(const TServerSettings& settings) {
    server_ = std::make_unique<TDataServer>(GetEngine(), settings, [this] { return Clock(); });
    server_->StartServer();
    server_->StartAdminServer();
    return *server_;
  }
  TDataServer& Start() { return Start(Settings()); }
  // The clock the server reads: real time plus what the test added.
  double Clock() {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    return rtl::Now() + offset_days_;
  }
  void AdvanceSeconds(double seconds) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    offset_days_ += seconds / 86400.0;
  }
  // Waits (bounded) until check() holds.
  template <typename Check>
  static bool Eventually(Check check, int wait_ms = kTestWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!check()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The cipher of the default encryption password.
  static TCryptoContext DefaultCipher() {
    const TDigest key = DigestString("quarrystone");
    return GetEngine().CryptoInit(key.data(), key.size());
  }

  rtl::test_support::ScratchFolder folder_;
  TLogSink log_;
  testing_support::TFunctionHooks log_hooks_{GetEngine()};
  std::unique_ptr<TDataServer> server_;
  std::mutex clock_mutex_;
  double offset_days_ = 0;
};

}  // namespace tarn::test
