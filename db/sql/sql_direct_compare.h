// TDirectCompare: a filter condition of the form "column op constant" or
// "column [NOT] BETWEEN constant AND constant" over a numeric column of fixed
// size (SMALLINT, INTEGER, WORD, LARGEINT, FLOAT), tested on a record's bytes
// instead of through the expression evaluator.  It gives the evaluator's
// answer in every case: a NULL column matches only "<>" (and NOT BETWEEN);
// integers compare as 64-bit integers, anything with a FLOAT as extended
// floating point.  The constants' values are taken by Prepare (a filter's
// condition is its own copy, made again for new values).  Any other condition
// is not taken (Usable() false).
#pragma once

#include <cstdint>

#include "db/expr/exp_token.h"

namespace tarn {

class TDataCursor;

class TDirectCompare {
 public:
  // Takes condition when it has the form above over a field of the cursor's
  // table.
  void Prepare(const TDataCursor& cursor, const TExpToken& condition);
  bool Usable() const { return kind_ != TKind::None; }
  // The condition's truth on the record image.
  bool Test(const uint8_t* record) const;

 private:
  enum class TKind : uint8_t { None, Integers, Floats };
  TKind kind_ = TKind::None;
  TExpOperator op_ = eoEqual;
  bool between_ = false;
  bool negated_ = false;
  uint16_t offset_ = 0;
  uint8_t type_ = 0;
  int64_t int_low_ = 0, int_high_ = 0;
  long double float_low_ = 0, float_high_ = 0;
};

}  // namespace tarn
