// Fuzz target: the SQL parser and executor on a small database.  Each input
// is a script of statements separated by ";" run in order on a fresh copy of
// the same database (two indexed tables with a memo, a few rows); every
// statement is prepared, executed, and a result's rows are read.  Engine
// errors are the statements' answers; anything else is a finding.
//
// Inputs stay inside the scratch folder and small: text with "/" or "\"
// (which could name another folder) is skipped, EXPORT and IMPORT go to one
// file of the copy, and a number of more than five digits is skipped, so no
// single input can ask for gigabytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/file_table.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "fuzz/fuzz_sample_database.h"
#include "fuzz/fuzz_scratch.h"

namespace {

constexpr std::size_t kMaxStatements = 8;
constexpr int kMaxRows = 200;

// Runs one statement; an engine error is its answer.
void RunStatement(tarn::TDataDirectory* db, std::string_view text, const std::string& transfer_file) {
  try {
    tarn::TQueryStatement statement(db);
    statement.Prepare(text);
    if (statement.Query() != nullptr && !statement.Query()->FileName.empty())
      statement.Query()->FileName = transfer_file;
    tarn::TCursorBase* result = statement.Execute();
    if (result == nullptr) return;
    std::vector<std::uint8_t> record(result->GetRecordSize());
    result->SetToBegin();
    for (int n = 0; n < kMaxRows && result->GetNextRecord(record.data()) == tarn::rrOk; ++n) {
    }
  } catch (const std::exception&) {
  }
}

bool Acceptable(std::string_view text) {
  if (text.size() > 4096 || text.find_first_of("/\\") != std::string_view::npos) return false;
  int digits = 0;
  for (char c : text) {
    digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
    if (digits > 5) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  if (!Acceptable(script)) return 0;
  const std::string& seed = fuzz::SampleDatabaseFolder();
  const std::string work = fuzz::ScratchSubfolder("work");
  std::filesystem::copy(seed, work, std::filesystem::copy_options::recursive);
  {
    tarn::TDataSession session(fuzz::Engine());
    tarn::TDataDirectory* db = session.OpenDataDir("", work, {});
    std::size_t start = 0;
    for (std::size_t n = 0; n < kMaxStatements && start <= script.size(); ++n) {
      std::size_t end = script.find(';', start);
      if (end == std::string_view::npos) end = script.size();
      RunStatement(db, script.substr(start, end - start), work + "transfer.txt");
      start = end + 1;
    }
  }
  tarn::EngineFiles().Clear();
  fuzz::EmptyFolder(work);
  return 0;
}
