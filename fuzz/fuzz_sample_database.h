// The small database of the SQL and filter fuzz targets, made once per
// process in a folder of the scratch folder by SQL: People (an AUTOINC
// primary key, an index on Name, texts, a date, numbers, a Boolean and a
// memo) and Orders (a two-field index, a TIMESTAMP), each with a few rows and
// NULLs among them.  SampleCursor is a cursor on People (with its BLOBs, for
// the text search functions) of a session that lives as long as the process.
#pragma once

#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/sql/sql_statement.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "fuzz/fuzz_scratch.h"

namespace fuzz {

inline const std::string& SampleDatabaseFolder() {
  static const char* const kScript[] = {
      "CREATE TABLE People (ID AUTOINC, Name VARCHAR(20), City VARCHAR(12), Born DATE, Score FLOAT, "
      "Paid MONEY, Active BOOLEAN, Notes MEMO, PRIMARY KEY (ID))",
      "CREATE INDEX ByName ON People (Name)",
      "CREATE TABLE Orders (OrderNo INTEGER, PersonID INTEGER, Item VARCHAR(10), Qty SMALLINT, "
      "Taken TIMESTAMP, PRIMARY KEY (OrderNo))",
      "CREATE INDEX ByPerson ON Orders (PersonID, Item)",
      "INSERT INTO People (Name, City, Born, Score, Paid, Active, Notes) VALUES "
      "('Ann Lee', 'Oslo', '1970-01-31', 2.5, 10.25, TRUE, 'first note')",
      "INSERT INTO People (Name, City, Born, Score, Paid, Active, Notes) VALUES "
      "('bob ray', 'Bergen', '1985-06-15', NULL, 3, FALSE, NULL)",
      "INSERT INTO People (Name, City, Born, Score, Paid, Active, Notes) VALUES "
      "('Cy', NULL, NULL, -1.5, NULL, NULL, 'a longer memo of a few words')",
      "INSERT INTO Orders VALUES (1, 1, 'pen', 3, '2020-02-29 10:00:00')",
      "INSERT INTO Orders VALUES (2, 1, 'ink', 1, NULL)",
      "INSERT INTO Orders VALUES (3, 2, 'pad', 12, '2021-12-31 23:59:59')",
  };
  static const std::string folder = [] {
    const std::string path = ScratchSubfolder("sample");
    tarn::TDataSession session(Engine());
    tarn::TDataDirectory* db = session.OpenDataDir("", path, {});
    for (const char* text : kScript) {
      tarn::TQueryStatement statement(db);
      statement.Prepare(text);
      statement.Execute();
    }
    return path;
  }();
  return folder;
}

struct TSampleCursor {
  tarn::TDataCursor* Cursor;
  tarn::TCursorBlobs* Blobs;
};

inline TSampleCursor SampleCursor() {
  static const TSampleCursor opened = [] {
    auto* session = new tarn::TDataSession(Engine());
    tarn::TDataDirectory* db = session->OpenDataDir("", SampleDatabaseFolder(), {});
    auto* cursor = new tarn::TDataCursor(db);
    cursor->SetTableName("People");
    cursor->OpenCursor();
    return TSampleCursor{cursor, new tarn::TCursorBlobs(*cursor)};
  }();
  return opened;
}

}  // namespace fuzz
