// What the engine's and SQLite's sides of an SQL benchmark must agree on
// before anything is timed: the rows a statement gives, as a count and
// checksums of the values fetched (integers, texts, floats to the cent).
// The checksums add values up, so the same rows in another order agree.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/table/data_cursor.h"

namespace sql_rows_check {

struct TCheck {
  int64_t Rows = 0;
  int64_t IntSum = 0;
  int64_t TextSum = 0;
  int64_t FloatSum = 0;
  bool operator==(const TCheck&) const = default;
  void Int(int64_t v) { IntSum += v; }
  void Text(const char* s) {
    int64_t h = 0;
    for (; *s; ++s) h = h * 31 + static_cast<unsigned char>(*s);
    TextSum += h;
  }
  void Float(double v) { FloatSum += std::llround(v * 100.0); }
  void Add(const TCheck& o) {
    Rows += o.Rows;
    IntSum += o.IntSum;
    TextSum += o.TextSum;
    FloatSum += o.FloatSum;
  }
};

// The kind of each column fetched, in order.
enum class TCol { Int, Text, Float };

// Every row of the engine's result cursor (none for nullptr), read into
// record (kept by the caller between statements).
inline TCheck FetchRows(tarn::TCursorBase* c, const std::vector<TCol>& columns, std::vector<uint8_t>& record) {
  TCheck check;
  if (!c) return check;
  record.resize(c->GetRecordSize());
  char text[600];
  c->SetToBegin();
  while (c->GetNextRecord(record.data()) == tarn::rrOk) {
    ++check.Rows;
    int n = 0;
    for (TCol col : columns) {
      ++n;
      switch (col) {
        case TCol::Int: {
          if (c->GetFieldDef(n).DataType() == tarn::TEngineDataType::LargeInt) {
            int64_t v = 0;
            c->GetFieldValue(n, record.data(), &v);
            check.Int(v);
          } else {
            int32_t v = 0;
            c->GetFieldValue(n, record.data(), &v);
            check.Int(v);
          }
          break;
        }
        case TCol::Text:
          std::memset(text, 0, sizeof text);
          c->GetFieldValue(n, record.data(), text);
          check.Text(text);
          break;
        case TCol::Float: {
          double v = 0;
          c->GetFieldValue(n, record.data(), &v);
          check.Float(v);
          break;
        }
      }
    }
  }
  return check;
}

// Every row of SQLite's statement, stepped to its end and reset.
inline TCheck FetchRows(sqlite3_stmt* s, const std::vector<TCol>& columns) {
  TCheck check;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++check.Rows;
    int n = 0;
    for (TCol col : columns) {
      switch (col) {
        case TCol::Int: check.Int(sqlite3_column_int64(s, n)); break;
        case TCol::Text: check.Text(reinterpret_cast<const char*>(sqlite3_column_text(s, n))); break;
        case TCol::Float: check.Float(sqlite3_column_double(s, n)); break;
      }
      ++n;
    }
  }
  sqlite3_reset(s);
  return check;
}

}  // namespace sql_rows_check
