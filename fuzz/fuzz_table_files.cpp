// Fuzz target: table files built from fuzzed bytes.  The first byte chooses
// the form of the rest:
//   even: the files of table T: a 16-bit little-endian length and the data
//         file, a 16-bit length and the index file (none when 0: open makes
//         it afresh), and the BLOB file (none when empty);
//   odd:  a backup file, from which T is restored.
// T is then opened and walked, verified, repaired and verified again.  A
// restore that succeeds must leave a table that opens, and a repair that ends
// without a finding it cannot fix must leave a table that verifies sound;
// either failing aborts with the log.  Engine errors are otherwise answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/file_table.h"
#include "db/table/data_cursor.h"
#include "db/table/table_verify.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/rtl/ansi_case.h"

namespace {

using TLines = std::vector<std::string>;

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

[[noreturn]] void Fail(const char* what, const TLines& lines) {
  std::fprintf(stderr, "fuzz_table_files: %s\n", what);
  for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
  std::abort();
}

// Splits the table-file form into its files; false when the lengths do not fit.
bool WriteTableFiles(const std::string& folder, const std::uint8_t* data, std::size_t size) {
  auto length = [&](std::size_t at) { return static_cast<std::size_t>(data[at] | (data[at + 1] << 8)); };
  if (size < 2) return false;
  const std::size_t dat = length(0);
  if (size < 2 + dat + 2) return false;
  const std::size_t idx = length(2 + dat);
  if (size < 4 + dat + idx) return false;
  WriteFile(folder + "T.dat", data + 2, dat);
  if (idx > 0) WriteFile(folder + "T.idx", data + 4 + dat, idx);
  if (size > 4 + dat + idx) WriteFile(folder + "T.blb", data + 4 + dat + idx, size - 4 - dat - idx);
  return true;
}

// Opens T and reads its records in physical order; the engine error that
// kept it from opening, 0 when it opened.
int Walk(tarn::TDataDirectory* db) {
  tarn::TDataCursor cursor(db);
  cursor.SetTableName("T");
  try {
    cursor.OpenCursor();
  } catch (const tarn::ETarnEngineError& e) {
    return e.ErrorCode();
  }
  try {
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    for (int n = 0; n < 1000 && cursor.GetNextRecord(record.data()) == tarn::rrOk; ++n) {
    }
  } catch (const std::exception&) {
  }
  cursor.CloseCursor();
  return 0;
}

// Verification or repair of T; false when it raised.
bool Maintain(tarn::TDataDirectory* db, bool repair, bool& sound, TLines& lines) {
  tarn::TDataCursor cursor(db);
  cursor.SetTableName("T");
  cursor.Exclusive = true;
  cursor.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
  try {
    sound = cursor.RepairTable({.VerifyOnly = !repair});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Whether the folder holds T's data file (names are found without regard to case).
bool HasDataFile(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (rtl::SameText(entry.path().filename().string(), "T.dat")) return true;
  }
  return false;
}

bool AnyLineHas(const TLines& lines, const char* text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void Check(tarn::TDataDirectory* db) {
  if (Walk(db) == tarn::TARN_NOTSUFFTABLERIGHTS) return;
  bool sound = false;
  TLines verify, repair, again;
  Maintain(db, false, sound, verify);
  if (!Maintain(db, true, sound, repair)) return;
  if (AnyLineHas(repair, "cannot be fixed") || AnyLineHas(repair, "Unexpected error")) return;
  if (!Maintain(db, false, sound, again)) Fail("the repaired table does not open to verify", repair);
  if (!sound) {
    repair.push_back("-- then verified:");
    repair.insert(repair.end(), again.begin(), again.end());
    Fail("a repaired table does not verify sound", repair);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::Engine();
  const std::string work = fuzz::ScratchSubfolder("tables");
  const bool backup = data[0] & 1;
  if (backup) {
    WriteFile(fuzz::ScratchFolder() + "input.bak", data + 1, size - 1);
  } else if (!WriteTableFiles(work, data + 1, size - 1)) {
    return 0;
  }
  {
    tarn::TDataSession session(fuzz::Engine());
    tarn::TDataDirectory* db = session.OpenDataDir("", work, {});
    bool whole = true;
    if (backup) {
      whole = false;
      try {
        whole = db->Restore(fuzz::ScratchFolder() + "input.bak", {"T"}, false, false);
      } catch (const std::exception&) {
      }
      // A table restored from the backup opens (unless its password is not
      // the session's); a backup without T restores nothing.
      const bool restored = whole && HasDataFile(work);
      const int error = restored ? Walk(db) : 0;
      if (error != 0 && error != tarn::TARN_NOTSUFFTABLERIGHTS)
        Fail(("a restored table does not open: " + std::to_string(error)).c_str(), {});
      whole = restored;
    }
    if (whole) Check(db);
  }
  tarn::EngineFiles().Clear();
  fuzz::EmptyFolder(work);
  return 0;
}
