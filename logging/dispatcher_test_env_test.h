// A private world for tests that run the real dispatcher: a temporary folder
// holding the runtime folder (XDG_RUNTIME_DIR, so the dispatcher socket is
// private), the configuration folder with the registry stand-in naming the
// dispatcher program, and the viewer and trace files the dispatcher writes.
// The environment is restored and any dispatcher listening there is stopped
// when the world ends.
#pragma once

#include <string>
#include <vector>

namespace beacon {

class TDispatcherTestWorld {
 public:
  TDispatcherTestWorld();
  ~TDispatcherTestWorld();
  TDispatcherTestWorld(const TDispatcherTestWorld&) = delete;
  TDispatcherTestWorld& operator=(const TDispatcherTestWorld&) = delete;

  const std::string& Folder() const { return folder_; }
  // Writes the registry stand-in with "Dispatcher" = path under key (below
  // HKEY_LOCAL_MACHINE) and an unrelated key before it.
  void SetRegistryPath(const std::string& key, const std::string& path);
  void RemoveRegistry();
  void SetEnv(const char* name, const std::string& value);
  void UnsetEnv(const char* name);

  // The world's own dispatcher socket, whatever the environment says now.
  std::string SocketPath() const;
  bool DispatcherListening() const;
  // Sends the close request to the world's dispatcher and waits (bounded)
  // until its socket is gone.
  bool StopDispatcher();

  // The trace's lines split into fields (type, id, category, text, details).
  std::vector<std::vector<std::string>> TraceLines() const;
  std::string ViewerText() const;

  static std::string ReadFile(const std::string& name);

 private:
  struct TSaved {
    std::string name;
    bool had;
    std::string value;
  };
  std::string folder_;
  std::vector<TSaved> saved_;
};

}  // namespace beacon
