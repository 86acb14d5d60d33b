// TIntegerStep: an UPDATE value that moves an INTEGER column by an integer
// constant (qty + 1, 1 + qty, qty - 1), stored without evaluating its tree.
//
// Of answers one when the value's tree is that simple: an INTEGER sum or
// difference of a column of the target and a constant that is not NULL, put
// into an INTEGER column.  Store then writes into the target's record what
// evaluating the tree and storing its value would: NULL for a NULL column,
// else the sum wrapped around in 32 bits as the expression's arithmetic does.
// The column is read from the record as it stands, so an earlier value of the
// same statement that changed it is seen, as the tree would see it.  The
// constant is read at each Store (a parameter's value may change between runs).
// Without computed fields to make anew, the value goes straight into the
// target column's bytes, as storing a field value would put it.
#pragma once

#include <cstdint>
#include <optional>

namespace tarn {

class TDataCursor;
class TExpToken;
class TSourceTable;
struct TUpdateField;

class TIntegerStep {
 public:
  static std::optional<TIntegerStep> Of(const TUpdateField& field, const TExpToken& value,
                                        const TSourceTable& target);
  void Store(TDataCursor& cursor, std::uint8_t* record) const;

 private:
  TIntegerStep(std::int16_t target_field, std::uint16_t target_offset, std::uint16_t source_offset,
               const TExpToken& constant, bool subtract)
      : target_field_(target_field),
        target_offset_(target_offset),
        source_offset_(source_offset),
        constant_(&constant),
        subtract_(subtract) {}
  std::int16_t target_field_;
  // The written column's offset when its bytes are stored directly, else 0.
  std::uint16_t target_offset_;
  // The read column's offset in the record: its NULL flag, then its 4 bytes.
  std::uint16_t source_offset_;
  const TExpToken* constant_;
  bool subtract_;
};

}  // namespace tarn
