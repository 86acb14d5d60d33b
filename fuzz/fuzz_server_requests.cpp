// Fuzz target: the data port's request reading and dispatch.  Each input is
// a byte stream a client sends on one connection; a connection thread of a
// server (not listening) reads and serves it to its end over a socket pair.
// An input whose first byte is odd is preceded by a valid connect and login,
// so that the logged-in handlers are reached too.  The replies are drained
// and dropped; the sessions are freed after each input.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/codec/digest.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/remote_message.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/data_server.h"
#include "db/server/server_thread.h"
#include "db/table/table_file_factory.h"

namespace {

tarn::TDataServer& Server() {
  static tarn::TDataServer* server = [] {
    tarn::TDataEngine& engine = tarn::GetEngine();
    engine.IsServer = true;
    engine.Activate();
    tarn::InstallStandardTableFiles(engine);
    static char folder[] = "/tmp/ferrovane-fuzz-server-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    // The fuzzer ends the process with exit(); the server's folder goes with it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    tarn::TServerSettings settings;
    settings.ConfigFileName = std::string(folder) + "/dbsrvr";
    return new tarn::TDataServer(engine, settings);
  }();
  return *server;
}

void Append(std::vector<uint8_t>& out, tarn::TRemoteMessage& m) {
  m.Pack({});
  out.insert(out.end(), m.Bytes().begin(), m.Bytes().end());
}

const std::vector<uint8_t>& LoginPrefix() {
  static const std::vector<uint8_t> prefix = [] {
    tarn::TDataEngine& engine = tarn::GetEngine();
    std::vector<uint8_t> out;
    tarn::TRemoteMessage m(engine);
    m.Reset(tarn::REQUEST_CONNECTPARAMS);
    m.WriteU64(42500);
    m.WriteBool(false);
    m.WriteText("fuzz");
    m.WriteU32(1);
    Append(out, m);
    const tarn::TDigest key = tarn::DigestString("quarrystone");
    tarn::TCryptoContext cipher = engine.CryptoInit(key.data(), key.size());
    const std::vector<uint8_t> block = tarn::RemoteLoginBlock(engine, "Admin", "Marlock", cipher);
    m.Reset(tarn::REQUEST_LOGIN);
    m.WriteU32(static_cast<uint32_t>(block.size()));
    m.WriteValue(block.data(), block.size());
    Append(out, m);
    return out;
  }();
  return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tarn::TDataServer& server = Server();
  std::vector<uint8_t> input;
  if (data[0] & 1) input = LoginPrefix();
  input.insert(input.end(), data + 1, data + size);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  std::thread client([fd = fds[1], &input] {
    std::size_t sent = 0;
    while (sent < input.size()) {
      const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  });
  {
    tarn::TServerThread thread(server, os::TTcpSocket(fds[0]), "127.0.0.1");
    thread.Run();
  }
  client.join();
  ::close(fds[1]);
  server.FreeSessions();
  return 0;
}
