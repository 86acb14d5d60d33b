// TComputedFieldEvaluator: fills the computed fields of a cursor's record
// image.
//
// A cursor's computed fields follow its stored record in the cursor's own
// record images (which grow by their places) and are never written to the
// table.  The cursor calls the evaluator after every record it reads and
// after every change of a stored field's value in a record image, never
// while it is already computing; the expression layer installs one.  The
// server asks it for a field's expression in the wire form to send with a
// result cursor's field definitions.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TCursorBase;

class TComputedFieldEvaluator {
 public:
  virtual ~TComputedFieldEvaluator() = default;
  virtual void ComputeFields(const TCursorBase& cursor, uint8_t* record) = 0;
  // The serialized expression of computed field n for a peer of peer_version
  // (empty: none to send).
  virtual std::vector<uint8_t> SerializedExpression(int n, int32_t peer_version) const = 0;
};

}  // namespace tarn
