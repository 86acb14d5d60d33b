// TComputedFieldEvaluator: fills the computed fields of a cursor's record
// image.
//
// A cursor's computed fields follow its stored record in the cursor's own
// record images (which grow by their places) and are never written to the
// table.  The cursor calls the evaluator after every record it reads and
// after every change of a stored field's value in a record image, never
// while it is already computing; the expression layer installs one.
#pragma once

#include <cstdint>

namespace tarn {

class TDataCursor;

class TComputedFieldEvaluator {
 public:
  virtual ~TComputedFieldEvaluator() = default;
  virtual void ComputeFields(const TDataCursor& cursor, uint8_t* record) = 0;
};

}  // namespace tarn
