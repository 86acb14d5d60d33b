// Shared by the fuzz targets that work on tables: the engine, activated once
// with the standard table files, and the process's scratch folder (made once
// under $TMPDIR or /tmp/, removed with everything in it when the fuzzer ends
// the process with exit()).  EmptyFolder clears a folder between inputs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/engine/core/data_engine.h"
#include "db/table/table_file_factory.h"

namespace fuzz {

inline tarn::TDataEngine& Engine() {
  static tarn::TDataEngine& engine = [&]() -> tarn::TDataEngine& {
    tarn::TDataEngine& e = tarn::GetEngine();
    e.Activate();
    tarn::InstallStandardTableFiles(e);
    return e;
  }();
  return engine;
}

inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ferrovane-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    static std::string removed = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return pattern + "/";
  }();
  return folder;
}

// A folder inside the scratch folder, made on first use.
inline std::string ScratchSubfolder(const std::string& name) {
  const std::string path = ScratchFolder() + name + "/";
  std::filesystem::create_directories(path);
  return path;
}

inline void EmptyFolder(const std::string& path) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace fuzz
