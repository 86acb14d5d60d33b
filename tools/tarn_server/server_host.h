// The host of tarn-server: what the program gives the database server.
//
// ReadServerIni reads DIR/tarn-server.ini's [Server] section into the
// server's settings (defaults where a key is missing).  TServerLogFile is the
// server's log: each record becomes a line of the log file (time, kind,
// category, address, user, request, text, separated by tabs) and the last
// 10,000 records stay for the admin port's log requests (1-based, oldest
// first).  Reopen starts writing to the file anew (after rotation).
// TPidFileLock holds DIR/tarn-server.pid under an open-file-description
// write lock for the life of the server, so that one folder serves one
// server.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_hooks.h"

namespace tarn {

inline constexpr std::size_t kKeptLogRecords = 10000;

TServerSettings ReadServerIni(const std::string& ini_file);

// One log line without its end of line.
std::string LogLine(const TLogRecord& record);

class TServerLogFile : public TEngineHooks {
 public:
  // file: a path, "-" for standard error.
  explicit TServerLogFile(std::string file);
  ~TServerLogFile();
  TServerLogFile(const TServerLogFile&) = delete;
  TServerLogFile& operator=(const TServerLogFile&) = delete;

  bool Open();
  void Reopen();
  void Add(const TLogRecord& record);
  int32_t Count();
  TLogRecord Get(int32_t number);
  // Serves the engine's three server-log events from this log until it goes.
  void Install(TDataEngine& engine);

  bool Handles(TEngineEvent event) const override;
  void ServerLogEvent(const TLogRecord& record) override { Add(record); }
  void ServerLogCount(int32_t& count) override { count = Count(); }
  void ServerLogRecord(int32_t number, TLogRecord& record) override { record = Get(number); }

 private:
  TDataEngine* engine_ = nullptr;
  std::mutex mutex_;
  std::string file_;
  std::FILE* out_ = nullptr;
  std::deque<TLogRecord> kept_;
};

class TPidFileLock {
 public:
  // Takes the lock and writes the process id; false when another process
  // holds it (or the file cannot be made).
  bool Acquire(const std::string& file);
  ~TPidFileLock();

 private:
  int fd_ = -1;
};

}  // namespace tarn
