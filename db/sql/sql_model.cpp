/*
 * Holds the working parts of the query model: naming result fields, looking up table aliases,
 * merging the table references of two operands, and freeing a query with the objects it owns.
 * Table references travel as text, one name or several joined by semicolons. To compare two such
 * texts they are split into alias lists, sorted, and searched by halves, so sorting and searching
 * must share one comparison.
 */
#include "db/sql/sql_model.h"

#include <algorithm>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/text/locale_text.h"
#include "db/sql/sql_exec_errors.h"
#include "db/sql/sql_source_table.h"
#include "db/table/cursor_blobs_install.h"
#include "db/table/data_cursor.h"

namespace tarn {

// The first name other than "*" also becomes the alias, already cut to the short-string limit; a
// later call changes Name but leaves that alias alone.
void TResultField::SetName(std::string_view name) {
  Name = std::string(name.substr(0, TDataQuery::kMaxShortString));
  if (Alias.empty() && Name != "*") Alias = Name;
}

TJoin::~TJoin() {
  if (Filter != nullptr && ToTable != nullptr && ToTable->Cursor != nullptr) {
    // An exception leaving a destructor would end the program, so it is swallowed here.
    try {
      ToTable->Cursor->DropFilter(Filter);
    } catch (...) {
      // A join is freed with its statement; a filter that will not drop goes
      // with the cursor.
    }
  }
  Filter = nullptr;
}

// ---- Alias list -------------------------------------------------------------

bool TSourceAliasStringList::Find(std::string_view s, int& index) const {
  // The list must already be in CompareTextShort order. On a miss, index is where s would be
  // inserted; for a, c and s = b it is 1.
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareTextShort(Get(mid), s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // With hi now mid - 1, this ends the loop at the match. When duplicates are accepted the
        // search goes on left instead, to the first of the equal names.
        if (Duplicates() != rtl::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TSourceAliasStringList::Sort() {
  CustomSort([](rtl::TStringList& list, int a, int b) { return CompareTextShort(list.Get(a), list.Get(b)); });
}

bool SourceTableNumberLess(const TSourceTable* a, const TSourceTable* b) { return a->TableNumber < b->TableNumber; }

bool SourceTableJoinLevelLess(const TSourceTable* a, const TSourceTable* b) { return a->JoinLevel < b->JoinLevel; }

// ---- Table-reference sets ---------------------------------------------------

namespace {

void SplitNames(const std::string& text, TSourceAliasStringList& list) {
  std::size_t start = 0;
  // Using <= lets an empty text, or one ending in a semicolon, still yield its last, empty name.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    list.Add(text.substr(start, end - start));
    start = end + 1;
  }
  list.Sort();
}

bool AllNamesIn(TSourceAliasStringList& names, const TSourceAliasStringList& in) {
  int index = 0;
  for (int i = 0; i < names.Count(); ++i)
    if (!in.Find(names.Get(i), index)) return false;
  return true;
}

std::string Cut(std::string text, std::size_t max_length) {
  if (text.size() > max_length) text.resize(max_length);
  return text;
}

}  // namespace

bool TDataQuery::CombineTableReferences(const std::string& a, const std::string& b, std::size_t max_length,
                                        std::string& text) {
  // True means neither operand's tables cover the other's. Single names "a" and "b" give "a;b" and
  // true; "a;b" with "b" gives "a;b" and false; "a;b" with "c" gives true and leaves text empty.
  // As text is cleared first, it must not be the same object as a or b.
  text.clear();
  if (!a.empty() && !b.empty()) {
    if (a.find(';') != std::string::npos || b.find(';') != std::string::npos) {
      TSourceAliasStringList la, lb;
      la.SetDuplicates(rtl::dupAccept);
      lb.SetDuplicates(rtl::dupAccept);
      SplitNames(a, la);
      SplitNames(b, lb);
      if (la.Count() == lb.Count()) {
        // Equal counts don't prove equal sets, as names may repeat: "a;a" lies within "a;b" but
        // not the reverse, so both directions are tested.
        if (AllNamesIn(la, lb) && AllNamesIn(lb, la)) {
          text = Cut(a, max_length);
          return false;
        }
        return true;
      }
      if (lb.Count() < la.Count()) {
        if (!AllNamesIn(lb, la)) return true;
        text = Cut(a, max_length);
        return false;
      }
      if (!AllNamesIn(la, lb)) return true;
      text = Cut(b, max_length);
      return false;
    }
    if (CompareTextShort(a, b) != 0) {
      text = Cut(a + ";" + b, max_length);
      return true;
    }
    text = Cut(a, max_length);
    return false;
  }
  text = Cut(a.empty() ? b : a, max_length);
  return false;
}

// ---- Query ------------------------------------------------------------------

TDataQuery::TDataQuery(const TQueryServices& services) : Services(services) {}

TDataQuery::~TDataQuery() {
  Columns.reset();
  TransactionTables.reset();
  StopWords.Clear();
  SourceTables.clear();
  FunctionTables.clear();
  TriedDriverTables.clear();
  JoinConditions.clear();
  ResultBlobs.reset();
  if (ResultCursor != nullptr) {
    // A result shown on a source table's cursor is not the query's to delete; its pointer is only
    // cleared.
    if (!ResultOnSourceCursor) {
      try {
        ResultCursor->CloseCursor();
      } catch (...) {
        // Freeing the query never fails on a cursor that will not close.
      }
      delete ResultCursor;
    }
    ResultCursor = nullptr;
  }
  // The result cursor is closed before the database it may have been opened in.
  if (ResultDatabase != nullptr) {
    ResultDatabase->Session->CloseDataDir(ResultDatabase);
    ResultDatabase = nullptr;
  }
  AggregateColumns.clear();
  ResultColumns.clear();
  PendingAggregateColumns.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  TextIndex.reset();
  ExecState.reset();
  OrderByItems.clear();
  GroupByItems.clear();
  Where.reset();
  Having.reset();
  SubQueries.clear();
  MergedQueries.clear();
}

void TDataQuery::RaiseEvaluationError(std::string_view message) const { RaiseExecError(*this, message); }

std::int64_t TDataQuery::ApplySubQueryFilter(TExpToken& in_node) {
  if (ExecState == nullptr)
    GetEngine().RaiseError(TARN_SQLEXEC, {.Detail = "The sub-query has not been run"});
  return ExecState->ApplySubQueryFilter(*this, in_node);
}

TDataQuery* TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> query) {
  SubQueries.push_back(std::move(query));
  // The pointer is borrowed: the query keeps ownership, and it ends when SubQueries is cleared.
  return SubQueries.back().get();
}

TDataQuery* TDataQuery::AddMergedQuery(std::unique_ptr<TDataQuery> query) {
  MergedQueries.push_back(std::move(query));
  return MergedQueries.back().get();
}

}  // namespace tarn
