// TDirectCompare: a filter condition of the form "column op constant" or
// "column [NOT] BETWEEN constant AND constant" over a numeric column of fixed
// size (SMALLINT, INTEGER, WORD, LARGEINT, FLOAT), tested on a record's bytes
// instead of through the expression evaluator.  It gives the evaluator's
// answer in every case: a NULL column matches only "<>" (and NOT BETWEEN);
// integers compare as 64-bit integers, anything with a FLOAT as extended
// floating point.  The constants' values are taken by Prepare (a filter's
// condition is its own copy, made again for new values).  Any other condition
// is not taken (Usable() false).  An integer test is one look at whether the
// value lies in a range of 64-bit integers: every operator and BETWEEN is put
// in that form once, by Prepare.
#pragma once

#include <cstdint>
#include <cstring>

#include "db/expr/exp_token.h"
#include "db/expr/exp_type_codes.h"

namespace tarn {

class TDataCursor;

class TDirectCompare {
 public:
  // Takes condition when it has the form above over a field of the cursor's
  // table.
  void Prepare(const TDataCursor& cursor, const TExpToken& condition);
  bool Usable() const { return kind_ != TKind::None; }
  // The condition's truth on the record image.
  bool Test(const uint8_t* record) const {
    const uint8_t* p = record + offset_;
    if (p[0] == 0) return null_holds_;
    if (kind_ != TKind::Integers) return TestFloat(p);
    int64_t v = 0;
    switch (type_) {
      case exptype::kSmallInt: v = Load<int16_t>(p + 1); break;
      case exptype::kInteger: v = Load<int32_t>(p + 1); break;
      case exptype::kWord: v = Load<uint16_t>(p + 1); break;
      default: v = Load<int64_t>(p + 1); break;
    }
    return (int_low_ <= v && v <= int_high_) == inside_holds_;
  }

 private:
  enum class TKind : uint8_t { None, Integers, Floats };
  template <typename T>
  static T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  bool TestFloat(const uint8_t* p) const;
  // Puts an integer comparison with constant c in the range form.
  void SetIntegerRange(int64_t c);

  TKind kind_ = TKind::None;
  TExpOperator op_ = eoEqual;
  bool between_ = false;
  bool negated_ = false;
  uint16_t offset_ = 0;
  uint8_t type_ = 0;
  // What a NULL column gives; an integer passes when it lies within
  // int_low_..int_high_ (an empty range when low > high) exactly when
  // inside_holds_ is set.
  bool null_holds_ = false;
  bool inside_holds_ = true;
  int64_t int_low_ = 0, int_high_ = 0;
  long double float_low_ = 0, float_high_ = 0;
};

}  // namespace tarn
