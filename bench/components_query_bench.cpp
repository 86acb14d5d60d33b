// Address-book lookups the way the import wizard makes them: the query
// component (ParamByName, Open, read the match's AddressID, Close) against the
// SQL engine's statement object used directly (Prepare, Execute with the same
// parameter, read).  Both sides run on the same AddressBook table in one
// program; before timing, both look up the same names and must find the same
// AddressIDs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_query.h"
#include "db/engine/data_directory.h"
#include "db/engine/codec/le_bytes.h"
#include "db/sql/sql_statement.h"
#include "db/table/data_cursor.h"
#include "platform/data/field.h"

namespace {

using namespace tarn;

constexpr int kRows = 500;
constexpr int kLookups = 10000;
const char* const kLookupText = "SELECT AddressID FROM AddressBook WHERE LOWER(Name) = :PFullname";
const char* const kStatementText = "SELECT AddressID FROM AddressBook WHERE LOWER(Name) = ?";

std::string Name(int i) { return "Contact Person " + std::to_string(i); }
std::string LowerName(int i) { return "contact person " + std::to_string(i); }

// The component layer with one database holding the address book.
class TLookupBench {
 public:
  TLookupBench() {
    ComponentsStartup();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ferrovane-query-bench-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    dir_ = ::mkdtemp(buf.data());
    database_ = new TTarnDatabase(nullptr);
    database_->SetDatabaseName("Larkspan");
    database_->SetDirectory(dir_);
    // The wizard's lookups run one after another on one table: keeping it open
    // between statements spares both sides the table's open and close.
    database_->SetKeepTablesOpen(true);
    database_->Execute("CREATE TABLE AddressBook (AddressID INTEGER, Name VARCHAR(80))");
    Fill();
    query_ = new TTarnQuery(nullptr);
    query_->SetDatabaseName("Larkspan");
    query_->SetSQL(kLookupText);
  }
  ~TLookupBench() {
    rtl::TComponent::Free(query_);
    rtl::TComponent::Free(database_);
    ComponentsShutdown();
    std::filesystem::remove_all(dir_);
  }

  int ByQuery(int i) {
    query_->ParamByName("PFullname")->SetAsString(LowerName(i));
    query_->Open();
    const int id = query_->Eof() ? -1 : query_->FieldByName("AddressID")->AsInteger();
    query_->Close();
    return id;
  }

  int ByStatement(int i) {
    TQueryStatement s(database_->OpenDirectory());
    s.Prepare(kStatementText);
    TCursorBase* c = s.Execute(Param(LowerName(i)));
    std::vector<uint8_t> record(c->GetRecordSize());
    c->SetToBegin();
    if (c->GetNextRecord(record.data()) != rrOk) return -1;
    uint8_t value[4] = {};
    if (c->GetFieldValue(1, record.data(), value)) return -1;  // NULL
    return GetLE32s(value);
  }

 private:
  void Fill() {
    TDataCursor c(database_->OpenDirectory());
    c.SetTableName("AddressBook");
    c.OpenCursor();
    std::vector<uint8_t> record(c.GetRecordSize());
    for (int i = 0; i < kRows; ++i) {
      c.InitNewRecord(record.data());
      uint8_t id[4];
      PutLE32(id, static_cast<uint32_t>(1000 + i));
      c.SetFieldValue(1, record.data(), id);
      std::string name = Name(i);
      name.push_back('\0');
      c.SetFieldValue(2, record.data(), name.data());
      c.AppendRecord(record.data());
    }
    c.CloseCursor();
  }
  static TStatementParams Param(const std::string& text) {
    TStatementParams p;
    TFieldDescriptor d;
    d.SetFieldNo(1);
    d.SetName("PFullname");
    d.SetDataType(TEngineDataType::String);
    d.SetPhysicalSize(static_cast<uint16_t>(text.size() + 1));
    d.SetOffset(0);
    p.Descriptors.push_back(d);
    p.Buffer.assign(text.size() + 2, 0);
    p.Buffer[0] = 1;
    std::memcpy(&p.Buffer[1], text.data(), text.size());
    return p;
  }

  std::string dir_;
  TTarnDatabase* database_ = nullptr;
  TTarnQuery* query_ = nullptr;
};

// Both sides find the same AddressIDs (a miss included) before anything is timed.
bool SameAnswers(TLookupBench& b) {
  for (int i : {0, 1, kRows / 2, kRows - 1, kRows + 5}) {
    const int expected = i < kRows ? 1000 + i : -1;
    if (b.ByQuery(i) != expected || b.ByStatement(i) != expected) return false;
  }
  return true;
}

void BM_AddressLookupQueryComponent(benchmark::State& state) {
  TLookupBench b;
  if (!SameAnswers(b)) {
    state.SkipWithError("the two sides disagree");
    return;
  }
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(b.ByQuery(i++ % kRows));
}
BENCHMARK(BM_AddressLookupQueryComponent)->Iterations(kLookups)->Unit(benchmark::kMicrosecond);

void BM_AddressLookupStatement(benchmark::State& state) {
  TLookupBench b;
  if (!SameAnswers(b)) {
    state.SkipWithError("the two sides disagree");
    return;
  }
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(b.ByStatement(i++ % kRows));
}
BENCHMARK(BM_AddressLookupStatement)->Iterations(kLookups)->Unit(benchmark::kMicrosecond);

}  // namespace
