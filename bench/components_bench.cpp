// The table component against the cursor itself, on the same table of
// 100,000 ImportData-shaped rows (an ID and eight VARCHAR(40) contact
// fields): a full scan reading three held fields per row, and appends (each
// side into a table of its own, opened exclusively).  The table opens its
// table by name through a database component, as a program does.  Each pair
// checks first that both sides give the same result.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_table.h"
#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/data_cursor.h"
#include "db/table/table_file_factory.h"
#include "platform/data/field.h"

namespace {

using namespace tarn;

constexpr int kRows = 100000;
constexpr int kAppendBatch = 1000;
const char* const kColumns[] = {"FullName", "FirstName", "LastName", "Email1Address", "CompanyName",
                                "BusinessTelephoneNumber", "HomeTelephoneNumber", "MobileTelephoneNumber"};
constexpr int kColumnCount = 8;

std::string TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ferrovane-components-bench-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  return std::string(::mkdtemp(buf.data())) + "/";
}

std::string Value(int row, int column) {
  return std::string(kColumns[column]).substr(0, 3) + std::to_string(row * 7 + column);
}

// A database component on a directory with tables of the ImportData shape.
class TBenchDatabase {
 public:
  explicit TBenchDatabase(std::string name) : dir_(TempDir()), name_(std::move(name)) {
    ComponentsStartup();
    database_ = new TTarnDatabase(nullptr);
    database_->SetDatabaseName(name_);
    database_->SetDirectory(dir_);
    database_->Open();
    TDataEngine& e = GetEngine();
    e.Settings.MaxTableDataBufferSize = 64 << 20;
    e.Settings.MaxTableDataBufferCount = INT32_MAX;
    db_ = database_->OpenDirectory();
  }
  ~TBenchDatabase() {
    rtl::TComponent::Free(database_);
    ComponentsShutdown();
    std::filesystem::remove_all(dir_);
  }
  const std::string& Name() const { return name_; }
  TDataDirectory* Db() const { return db_; }
  void Create(const std::string& name) {
    TDataCursor c(db_);
    c.SetTableName(name);
    c.Exclusive = true;
    std::vector<TFieldDescriptor> fields;
    TFieldDescriptor id;
    id.SetFieldNo(1);
    id.SetName("ID");
    id.SetDataType(TEngineDataType::Integer);
    id.SetSubType(TEngineDataType::SubTypeAutoInc);
    fields.push_back(id);
    for (int i = 0; i < kColumnCount; ++i) {
      TFieldDescriptor d;
      d.SetFieldNo(static_cast<int16_t>(i + 2));
      d.SetName(kColumns[i]);
      d.SetDataType(TEngineDataType::String);
      d.SetSize(40);
      fields.push_back(d);
    }
    std::vector<TIndexDescriptor> indexes(32);
    indexes[0].SetFieldNumber(1, 1);
    TTableCreateOptions options;
    options.IndexPageSize = 4096;
    c.CreateTable(options, fields, 0, indexes);
  }
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& name, bool exclusive = true) {
    auto cursor = std::make_unique<TDataCursor>(db_);
    cursor->SetTableName(name);
    cursor->Exclusive = exclusive;
    cursor->OpenCursor();
    return cursor;
  }

 private:
  std::string dir_;
  std::string name_;
  TTarnDatabase* database_ = nullptr;
  TDataDirectory* db_ = nullptr;
};

// The ImportData-shaped table name of the bench database, opened by name.
class TBenchDataSet : public TTarnTable {
 public:
  TBenchDataSet(TBenchDatabase& db, const std::string& table, bool exclusive = true) : TTarnTable(nullptr) {
    SetDatabaseName(db.Name());
    SetTableName(table);
    SetExclusive(exclusive);
  }
};

// Appends rows [from, from + count) through the cursor, positioning on each
// new record (as a dataset's post needs) when asked.
void AppendThroughCursor(TDataCursor& c, int from, int count, bool position_on_new = false) {
  std::vector<uint8_t> rec(c.GetRecordSize());
  TDataCursor::TAppendOptions options;
  options.PositionOnNew = position_on_new;
  for (int row = from; row < from + count; ++row) {
    c.InitNewRecord(rec.data());
    for (int i = 0; i < kColumnCount; ++i) c.SetFieldValue(i + 2, rec.data(), Value(row, i).c_str());
    c.AppendRecord(rec.data(), options);
  }
}

void AppendThroughDataSet(TBenchDataSet& ds, const std::vector<data::TField*>& fields, int from, int count) {
  for (int row = from; row < from + count; ++row) {
    ds.Append();
    for (int i = 0; i < kColumnCount; ++i) fields[static_cast<std::size_t>(i)]->SetAsString(Value(row, i));
    ds.Post();
  }
}

// Sum of ID and the lengths of FullName and Email1Address over the table.
int64_t ScanCursor(TDataCursor& c) {
  std::vector<uint8_t> rec(c.GetRecordSize());
  char name[48], email[48];
  int32_t id = 0;
  int64_t sum = 0;
  c.SetToBegin();
  while (c.GetNextRecord(rec.data()) == rrOk) {
    c.GetFieldValue(1, rec.data(), &id);
    c.GetFieldValue(2, rec.data(), name);
    c.GetFieldValue(5, rec.data(), email);
    sum += id + static_cast<int64_t>(std::strlen(name)) + static_cast<int64_t>(std::strlen(email));
  }
  return sum;
}

int64_t ScanDataSet(TBenchDataSet& ds, data::TField* id, data::TField* name, data::TField* email) {
  int64_t sum = 0;
  ds.First();
  while (!ds.Eof()) {
    sum += id->AsInteger() + static_cast<int64_t>(name->AsString().size()) +
           static_cast<int64_t>(email->AsString().size());
    ds.Next();
  }
  return sum;
}

struct TScanFixture {
  TBenchDatabase db{"ScanBench"};
  std::unique_ptr<TDataCursor> cursor;
  std::unique_ptr<TBenchDataSet> dataset;
  TScanFixture() {
    db.Create("ImportData");
    cursor = db.OpenCursor("ImportData");
    AppendThroughCursor(*cursor, 0, kRows);
    cursor.reset();
    // Both readers share the table, so both take the same read locks.
    cursor = db.OpenCursor("ImportData", false);
    dataset = std::make_unique<TBenchDataSet>(db, "ImportData", false);
    dataset->Open();
  }
  data::TField* F(const char* name) { return dataset->FieldByName(name); }
};

TScanFixture& Scan() {
  static TScanFixture fixture;
  static const bool checked = [] {
    const int64_t a = ScanCursor(*fixture.cursor);
    const int64_t b = ScanDataSet(*fixture.dataset, fixture.F("ID"), fixture.F("FullName"), fixture.F("Email1Address"));
    if (a != b) std::abort();
    return true;
  }();
  (void)checked;
  return fixture;
}

void BM_ScanRawCursor(benchmark::State& state) {
  TScanFixture& f = Scan();
  for (auto _ : state) benchmark::DoNotOptimize(ScanCursor(*f.cursor));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScanRawCursor)->Unit(benchmark::kMillisecond);

void BM_ScanDataSetHeldFields(benchmark::State& state) {
  TScanFixture& f = Scan();
  data::TField* id = f.F("ID");
  data::TField* name = f.F("FullName");
  data::TField* email = f.F("Email1Address");
  for (auto _ : state) benchmark::DoNotOptimize(ScanDataSet(*f.dataset, id, name, email));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScanDataSetHeldFields)->Unit(benchmark::kMillisecond);

// Appends: both sides write the same rows into tables of their own, a fixed
// number of batches each; the tables are checked equal before timing.
struct TAppendFixture {
  TBenchDatabase db{"AppendBench"};
  TAppendFixture() {
    db.Create("CheckCursor");
    db.Create("CheckDataSet");
    auto c = db.OpenCursor("CheckCursor");
    AppendThroughCursor(*c, 0, 500);
    TBenchDataSet ds(db, "CheckDataSet");
    ds.Open();
    std::vector<data::TField*> fields;
    for (const char* name : kColumns) fields.push_back(ds.FieldByName(name));
    AppendThroughDataSet(ds, fields, 0, 500);
    ds.Close();
    auto d = db.OpenCursor("CheckDataSet");
    if (ScanCursor(*c) != ScanCursor(*d)) std::abort();
    db.Create("Cursor");
    db.Create("CursorPositioned");
    db.Create("DataSet");
  }
};

TAppendFixture& Appends() {
  static TAppendFixture fixture;
  return fixture;
}

void BM_AppendRawCursor(benchmark::State& state) {
  TAppendFixture& f = Appends();
  auto c = f.db.OpenCursor("Cursor");
  int row = 0;
  for (auto _ : state) {
    AppendThroughCursor(*c, row, kAppendBatch);
    row += kAppendBatch;
  }
  state.SetItemsProcessed(state.iterations() * kAppendBatch);
}
BENCHMARK(BM_AppendRawCursor)->Unit(benchmark::kMillisecond)->Iterations(30);

// The cursor's append with its default options: the cursor lands on each new
// record, as the table's post does.
void BM_AppendRawCursorPositioned(benchmark::State& state) {
  TAppendFixture& f = Appends();
  auto c = f.db.OpenCursor("CursorPositioned");
  int row = 0;
  for (auto _ : state) {
    AppendThroughCursor(*c, row, kAppendBatch, true);
    row += kAppendBatch;
  }
  state.SetItemsProcessed(state.iterations() * kAppendBatch);
}
BENCHMARK(BM_AppendRawCursorPositioned)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_AppendPostDataSet(benchmark::State& state) {
  TAppendFixture& f = Appends();
  TBenchDataSet ds(f.db, "DataSet");
  ds.Open();
  std::vector<data::TField*> fields;
  for (const char* name : kColumns) fields.push_back(ds.FieldByName(name));
  int row = 0;
  for (auto _ : state) {
    AppendThroughDataSet(ds, fields, row, kAppendBatch);
    row += kAppendBatch;
  }
  state.SetItemsProcessed(state.iterations() * kAppendBatch);
}
BENCHMARK(BM_AppendPostDataSet)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
