/*
 * Parks result tables on their database so that a later query whose table would have the same
 * definition can take one over instead of creating it. KeepResultTable wraps the query's cursor in
 * a statement object on the database's Statements list, and TakeKeptResultTable finds it there by
 * comparing definition bytes. That list is the sole record of parked tables. A table is handed
 * back as it was left; its rows aren't cleared here.
 */
#include "db/sql/sql_result_pool.h"

#include <algorithm>
#include <memory>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/database_objects.h"

namespace tarn {

namespace {

// A result table kept on its private database, with the open it holds there.
class TKeptResultTable : public TDatabaseStatement {
 public:
  TKeptResultTable(TDataDirectory* database, TDataCursor* cursor, std::string definition)
      : database_(database), cursor_(cursor), definition_(std::move(definition)) {
    // Balanced by CloseDataDir in the destructor; it keeps the database open while the table is
    // parked.
    database_->IncOpenCount();
    database_->AddStatement(this);
  }
  ~TKeptResultTable() override {
    database_->RemoveStatement(this);
    if (cursor_) {
      try {
        cursor_->CloseCursor();
        cursor_->DeleteTable();
      } catch (...) {
        // A temporary table that cannot be removed stays in the private directory.
      }
      cursor_.reset();
    }
    // Comes last, as the table above has to be deleted while its database is still open. After
    // Release there is no cursor and only this open is given up.
    database_->Session->CloseDataDir(database_);
  }
  const std::string& Definition() const { return definition_; }
  TDataCursor* Release() { return cursor_.release(); }

 private:
  TDataDirectory* database_;
  std::unique_ptr<TDataCursor> cursor_;
  std::string definition_;
};

void Append(std::string& text, const void* bytes, std::size_t size) {
  text.append(static_cast<const char*>(bytes), size);
}

template <typename Value>
void AppendValue(std::string& text, const Value& value) {
  Append(text, &value, sizeof value);
}

// The length goes first so that a text can't run into the bytes after it and make two different
// definitions equal.
void AppendText(std::string& text, const std::string& value) {
  AppendValue(text, value.size());
  text += value;
}

// Returns a copy of the pointers, so a caller may delete a kept table, which changes Statements,
// without disturbing its own loop.
std::vector<TKeptResultTable*> KeptTables(const TDataDirectory& database) {
  std::vector<TKeptResultTable*> kept;
  for (TDatabaseStatement* s : database.Statements)
    if (auto* k = dynamic_cast<TKeptResultTable*>(s)) kept.push_back(k);
  return kept;
}

}  // namespace

// Equal bytes mean interchangeable tables, so any further option that shapes the table must be
// appended too.
std::string ResultTableDefinition(const TTableCreateOptions& o, const std::vector<TFieldDescriptor>& fields,
                                  int secondary, const std::vector<TIndexDescriptor>& indexes) {
  std::string text;
  AppendValue(text, secondary);
  AppendValue(text, o.LocaleID);
  AppendValue(text, o.IndexPageSize);
  AppendValue(text, o.BlobBlockSize);
  AppendText(text, o.Description);
  AppendValue(text, o.UserMajorVersion);
  AppendValue(text, o.UserMinorVersion);
  AppendValue(text, o.LastAutoInc);
  AppendValue(text, fields.size());
  for (const TFieldDescriptor& f : fields) Append(text, f.Data.data(), f.Data.size());
  AppendValue(text, indexes.size());
  for (const TIndexDescriptor& i : indexes) Append(text, i.Data.data(), i.Data.size());
  return text;
}

std::string ResultIndexDefinitions(const TDataCursor& cursor) {
  std::string text;
  const TDataTable* table = cursor.Table();
  if (table == nullptr) return text;
  // Index 0 is included: a count of 2 appends three descriptors.
  for (int n = 0; n <= table->GetIndexCount(); ++n) {
    const TIndexDescriptor& d = table->GetIndexDef(n);
    Append(text, d.Data.data(), d.Data.size());
  }
  return text;
}

bool TakeKeptResultTable(TDataQuery& q) {
  if (q.ResultDatabase == nullptr || q.ResultDefinition.empty()) return false;
  for (TKeptResultTable* kept : KeptTables(*q.ResultDatabase)) {
    if (kept->Definition() != q.ResultDefinition) continue;
    // Frees the query's previous cursor, if any, on return.
    std::unique_ptr<TDataCursor> unused(q.ResultCursor);
    // Must precede the delete, whose destructor would otherwise remove the table.
    q.ResultCursor = kept->Release();
    delete kept;
    q.ResultIndexDefinitions = ResultIndexDefinitions(*q.ResultCursor);
    return true;
  }
  return false;
}

// On true the cursor has passed to the kept table and q.ResultCursor is null; on false the query
// still owns it.
bool KeepResultTable(TDataQuery& q) {
  TDataCursor* cursor = q.ResultCursor;
  if (cursor == nullptr || q.ResultDefinition.empty() || q.ResultDatabase == nullptr || q.ResultOnSourceCursor ||
      !q.TargetTableName.empty() || q.ResultDatabase->IsRemote())
    return false;
  try {
    // A table given an index, rid of one or its key redefined since it was
    // made is no longer the table its definition makes.
    if (!cursor->IsOpen() || cursor->FilterCount() > 0 || cursor->RangeActive() ||
        cursor->GetRecordCount() > kParkedRowLimit ||
        ResultIndexDefinitions(*cursor) != q.ResultIndexDefinitions)
      return false;
  } catch (...) {
    // A cursor that cannot tell its state is simply not kept; it is freed as usual.
    return false;
  }
  std::vector<TKeptResultTable*> kept = KeptTables(*q.ResultDatabase);
  // Makes room before adding, so the count doesn't grow past kParkedPerDatabase.
  if (static_cast<int>(kept.size()) >= kParkedPerDatabase) delete kept.front();
  q.ResultCursor = nullptr;
  // Not leaked: the constructor registers it in Statements, where KeptTables finds it.
  new TKeptResultTable(q.ResultDatabase, cursor, q.ResultDefinition);
  return true;
}

int KeptResultTableCount(const TDataDirectory& database) { return static_cast<int>(KeptTables(database).size()); }

}  // namespace tarn
