// The columns of INSERT ... SELECT that take a source column as it stands.
//
// A value that is a plain column of the rows read (no RecordID or hash
// column, no BLOB) and of the target column's type is stored from the row's
// bytes: the row's field bytes go to the target's SetFieldValue as the
// evaluator would have read them and StoreColumnValue passed them on (a NULL
// field stores NULL), so the record stored is the same without evaluating
// the expression.  Every other value is left to the evaluator.
//
// Most such columns are written into the record in place, as the target's
// SetFieldValue would write them: a fixed-width value's bytes (cut or
// zero-filled to the target's width), a text to its first zero byte and
// without trailing blanks unless the target keeps them.  A BOOLEAN, a text
// the target cases, a field of the record header and any column of a target
// with computed fields still go through SetFieldValue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/sql/sql_model.h"

namespace tarn {

class TDataCursor;
struct TFieldDescriptor;

class TColumnCopies {
 public:
  // rows reads the rows (nullptr: none is copied); bound is the source table
  // the rows are the records of (a column must be bound to it), nullptr when
  // they are result records.
  TColumnCopies(const TDataQuery& insert, const TDataCursor& target, const TDataCursor* rows,
                const TSourceTable* bound);
  bool Copies(std::size_t i) const { return i < copies_.size() && copies_[i].Source != nullptr; }
  // Every value is a copy (the target's columns taken from the rows as they
  // stand, as an INSERT ... SELECT * into a table of the same columns).
  bool CopiesAll() const { return all_; }
  // Stores value i of row into record (Copies(i) must hold).
  void Store(std::size_t i, const TDataCursor& target, const std::uint8_t* row, std::uint8_t* record) const;
  // Stores every value of row into record, in their order (CopiesAll() must
  // hold): one call a row.
  void StoreAll(const TDataCursor& target, const std::uint8_t* row, std::uint8_t* record) const;

 private:
  // How a value reaches the record.
  enum class TWay : std::uint8_t {
    Through,  // the target's SetFieldValue
    Bytes,    // its bytes in place
    Text,     // its text in place
  };
  struct TCopy {
    const TFieldDescriptor* Source = nullptr;
    std::int16_t Target = 0;
    // Zeroed bytes the value is passed in: room for the source's bytes and
    // what the target reads of them, and a terminator.
    std::uint16_t Room = 0;
    TWay Way = TWay::Through;
    // The source and target fields' places and widths, and whether the
    // target's text keeps trailing blanks.
    std::uint32_t SourceOffset = 0;
    std::uint16_t SourceSize = 0;
    std::uint32_t TargetOffset = 0;
    std::uint16_t TargetSize = 0;
    bool KeepsBlanks = false;
  };
  // through: the target has computed fields, which SetFieldValue makes again
  // after each value.
  void StoreCopy(const TCopy& copy, bool through, const TDataCursor& target, const std::uint8_t* row,
                 std::uint8_t* record) const;
  void StoreThrough(const TCopy& copy, const TDataCursor& target, const std::uint8_t* from,
                    std::uint8_t* record) const;
  std::vector<TCopy> copies_;
  bool all_ = false;
};

}  // namespace tarn
