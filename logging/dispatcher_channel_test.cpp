/*
 * Exercises the client channel, the folder checks and the program launcher, each test within its
 * own TDispatcherTestWorld. The channel tests need no real dispatcher: one talks to a socket that
 * never answers, the other finds no socket at all. The launch tests use small shell scripts, while
 * those that need the real program are compiled only when BEACON_DISPATCHER_PROGRAM is defined.
 */
#include "logging/dispatcher_channel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "logging/copy_data_connection.h"
#include "logging/dispatcher_address.h"
#include "logging/dispatcher_launch.h"
#include "logging/dispatcher_test_env_test.h"
#include "logging/logger.h"
#include "logging/packet.h"

namespace beacon {
namespace {

// A socket that takes connections but never answers: a hung dispatcher.
class TSilentListener {
 public:
  explicit TSilentListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    // Listening is enough for clients to connect: the kernel queues them in the backlog although
    // accept is never called.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
  }
  ~TSilentListener() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool Ok() const { return ok_; }

 private:
  std::string path_;
  int fd_;
  bool ok_ = false;
};

TEST(DispatcherChannel, ExchangeGivesUpAtTheTimeOutAndCloses) {
  TDispatcherTestWorld world;
  ASSERT_TRUE(EnsureDispatcherFolder());
  TSilentListener hung(DispatcherSocketPath());
  ASSERT_TRUE(hung.Ok());
  TDispatcherChannel channel;
  ASSERT_TRUE(channel.Open(DispatcherSocketPath()));
  EXPECT_TRUE(channel.IsAlive());
  // The connection is up, so it is the wait for the answer that uses up the 50 ms.
  EXPECT_FALSE(channel.Exchange("abcd", 50).has_value());
  EXPECT_FALSE(channel.IsOpen());
  // The channel is closed by now, so this call returns at the descriptor check without waiting.
  EXPECT_FALSE(channel.Exchange("abcd", 50).has_value());
}

TEST(DispatcherChannel, NobodyListening) {
  TDispatcherTestWorld world;
  TDispatcherChannel channel;
  EXPECT_FALSE(channel.Open(DispatcherSocketPath()));
  EXPECT_FALSE(channel.Open(std::string(200, 'x')));  // longer than a socket name
  // A failed Open leaves no descriptor behind, because fd_ is set only after connect succeeds.
  EXPECT_FALSE(channel.IsAlive());
  EXPECT_FALSE(SendCloseRequest(DispatcherSocketPath(), 50));
}

TEST(DispatcherFolder, PrivateFolderOnly) {
  TDispatcherTestWorld world;
  EXPECT_EQ(DispatcherSocketPath(), world.Folder() + "/run/beacon/dispatcher");
  std::string error;
  ASSERT_TRUE(EnsureDispatcherFolder(&error)) << error;
  struct stat info;
  ASSERT_EQ(::stat(DispatcherFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ::chmod(DispatcherFolder().c_str(), 0755);
  // The folder exists, so mkdir reports EEXIST and the mode check decides: 0755 & 077 is 055,
  // which is not zero.
  EXPECT_FALSE(EnsureDispatcherFolder(&error));
  EXPECT_NE(error.find("open to other users"), std::string::npos);
  // Without the variable the name falls back to the folder under /tmp that carries the user id.
  world.UnsetEnv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DispatcherFolder(), "/tmp/beacon-" + std::to_string(::getuid()));
}

TEST(DispatcherLaunch, ProgramThatNeverListensIsGivenUp) {
  TDispatcherTestWorld world;
  ASSERT_TRUE(EnsureDispatcherFolder());
  const std::string script = world.Folder() + "/quiet.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nexit 0\n";
  }
  ::chmod(script.c_str(), 0700);
  // It ends at once without listening: no dispatcher.
  EXPECT_FALSE(StartDispatcherProgram(script, DispatcherSocketPath(), 200));
  const std::string failing = world.Folder() + "/fail.sh";
  {
    std::ofstream out(failing);
    out << "#!/bin/sh\nexit 3\n";
  }
  ::chmod(failing.c_str(), 0700);
  // The script fails with status 3, and the start must report failure although the time-out allows
  // five seconds.
  EXPECT_FALSE(StartDispatcherProgram(failing, DispatcherSocketPath(), 5000));
  EXPECT_FALSE(StartDispatcherProgram(world.Folder() + "/missing", DispatcherSocketPath(), 5000));
  EXPECT_FALSE(StartDispatcherProgram("", DispatcherSocketPath(), 5000));
}

#ifdef BEACON_DISPATCHER_PROGRAM
TEST(DispatcherLaunch, SecondStartLeavesTheRunningDispatcher) {
  TDispatcherTestWorld world;
  ASSERT_TRUE(EnsureDispatcherFolder());
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SendString("a", "1");
  ASSERT_TRUE(logger.Enabled());
  // The start counts as successful because a dispatcher is listening at the path, even though it
  // is the earlier one.
  EXPECT_TRUE(StartDispatcherProgram(BEACON_DISPATCHER_PROGRAM, DispatcherSocketPath(), 5000));
  // The first dispatcher still holds the logger's registration.
  logger.SendString("a", "2");
  EXPECT_TRUE(logger.Enabled());
  // One registration and two messages; a replaced dispatcher would have needed a second
  // registration and so a fourth line.
  EXPECT_EQ(world.TraceLines().size(), 3u);
}

TEST(DispatcherLaunch, DisconnectClosesTheDispatcher) {
  TDispatcherTestWorld world;
  TBeaconManager manager;
  TBeaconLogger logger(nullptr, &manager);
  logger.SendString("a", "1");
  ASSERT_TRUE(world.DispatcherListening());
  manager.Connection().Disconnect();
  // The dispatcher ends in its own time after the disconnect, so this polls every 5 ms, up to 1000
  // times or about five seconds.
  for (int i = 0; i < 1000 && world.DispatcherListening(); ++i) ::usleep(5000);
  EXPECT_FALSE(world.DispatcherListening());
}
#endif

}  // namespace
}  // namespace beacon
