// The PostgreSQL peer of the remote benchmarks: a cluster made with initdb
// in $TMPDIR and started with pg_ctl on a free loopback port (as user
// postgres when run as root; max_connections 120, no fsync), stopped and
// removed when the object goes; the rows both sides of a scan hold
// (integer, 40 characters, float) and the digest a full read of them gives,
// compared between the sides before anything is timed.
#pragma once

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/tcp_socket.h"

namespace ferrovane_bench {

inline std::string TempDir(const char* what) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ferrovane-" + what + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  return std::string(::mkdtemp(buf.data()));
}

inline int32_t FreePort() {
  os::TTcpListener l;
  return l.Listen("127.0.0.1", 0) ? l.Port() : 0;
}

inline std::string RowName(int id) {
  std::string name = "Customer " + std::to_string(id) + " of the bench";
  name.resize(40, '.');
  return name;
}
inline double RowAmount(int id) { return id * 0.25; }

// What a full read saw: compared between the sides before timing.
struct TDigestOfRows {
  int64_t Count = 0, IdSum = 0, NameBytes = 0;
  double AmountSum = 0;
  void Add(int32_t id, std::string_view name, double amount) {
    ++Count;
    IdSum += id;
    for (char c : name) NameBytes += static_cast<unsigned char>(c);
    AmountSum += amount;
  }
  bool operator==(const TDigestOfRows&) const = default;
};

class TPgCluster {
 public:
  TPgCluster() {
    dir_ = TempDir("pg");
    port_ = FreePort();
    const bool root = ::geteuid() == 0;
    if (root) {
      if (const passwd* pw = ::getpwnam("postgres")) {
        if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
      }
    }
    as_ = root ? "runuser -u postgres -- " : "";
    const std::string bin = BinDir();
    if (bin.empty()) return;
    ctl_ = bin + "/pg_ctl";
    if (Run(bin + "/initdb -D " + dir_ + "/data -U postgres -A trust -E UTF8 --no-sync") != 0) return;
    const std::string options = "-p " + std::to_string(port_) +
                                " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" + dir_ +
                                " -c max_connections=120 -c fsync=off -c synchronous_commit=off";
    started_ = Run(ctl_ + " -D " + dir_ + "/data -l " + dir_ + "/log -w -o '" + options + "' start") == 0;
  }
  ~TPgCluster() {
    if (started_) Run(ctl_ + " -D " + dir_ + "/data -m fast -w stop");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool Started() const { return started_; }
  PGconn* Connect() const {
    const std::string info = "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=postgres";
    PGconn* c = PQconnectdb(info.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      PQfinish(c);
      return nullptr;
    }
    return c;
  }

 private:
  static std::string BinDir() {
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin"})
      if (std::filesystem::exists(std::string(dir) + "/pg_ctl")) return dir;
    return {};
  }
  int Run(const std::string& command) const { return std::system((as_ + command + " >/dev/null 2>&1").c_str()); }
  std::string dir_, as_, ctl_;
  int32_t port_ = 0;
  bool started_ = false;
};

inline bool PgExec(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  return ok;
}

// Creates and fills table rows with ids 1..count.
inline bool PgLoad(PGconn* c, int count) {
  if (!PgExec(c, "CREATE TABLE rows (id integer PRIMARY KEY, name varchar(40), amount float8)")) return false;
  PGresult* r = PQexec(c, "COPY rows FROM STDIN");
  const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  if (!copying) return false;
  std::string chunk;
  char amount[32];
  for (int id = 1; id <= count; ++id) {
    std::snprintf(amount, sizeof amount, "%.17g", RowAmount(id));
    chunk += std::to_string(id) + "\t" + RowName(id) + "\t" + amount + "\n";
    if (chunk.size() > 1 << 16 || id == count) {
      if (PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size())) != 1) return false;
      chunk.clear();
    }
  }
  if (PQputCopyEnd(c, nullptr) != 1) return false;
  r = PQgetResult(c);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  while ((r = PQgetResult(c)) != nullptr) PQclear(r);
  return ok && PgExec(c, "ANALYZE rows");
}

inline TDigestOfRows PgScan(PGconn* c) {
  TDigestOfRows d;
  PGresult* r = PQexec(c, "SELECT * FROM rows");
  const int n = PQntuples(r);
  for (int i = 0; i < n; ++i)
    d.Add(std::atoi(PQgetvalue(r, i, 0)), PQgetvalue(r, i, 1), std::strtod(PQgetvalue(r, i, 2), nullptr));
  PQclear(r);
  return d;
}

// A started cluster with the bench's rows loaded over its own connection;
// Error says what failed, empty when the side is ready.
struct TPgLoadedSide {
  TPgCluster Pg;
  PGconn* Main = nullptr;
  std::string Error;

  explicit TPgLoadedSide(int rows) {
    if (!Pg.Started()) {
      Error = "PostgreSQL cluster did not start";
      return;
    }
    Main = Pg.Connect();
    if (!Main || !PgLoad(Main, rows)) Error = "PostgreSQL table not loaded";
  }
  ~TPgLoadedSide() {
    if (Main) PQfinish(Main);
  }
  TPgLoadedSide(const TPgLoadedSide&) = delete;
  TPgLoadedSide& operator=(const TPgLoadedSide&) = delete;
};

// The sides of a benchmark file, made once on first use (a function-local
// static) and checked once; a benchmark whose sides failed is skipped with
// their error, and gets nullptr.
template <class TSidesOf, class TState>
TSidesOf* SidesOrSkip(TState& state) {
  static TSidesOf sides;
  if (!sides.Error.empty()) {
    state.SkipWithError(sides.Error.c_str());
    return nullptr;
  }
  return &sides;
}

// The peer's round trip: `SELECT 1` over c for every iteration of state.
template <class TState>
void PgSelectOneLoop(TState& state, PGconn* c) {
  for ([[maybe_unused]] auto _ : state) {
    PGresult* r = PQexec(c, "SELECT 1");
    benchmark::DoNotOptimize(PQgetvalue(r, 0, 0));
    PQclear(r);
  }
}

}  // namespace ferrovane_bench
