// How expression trees reach the columns of a row.
//
// TExpColumnReader is the evaluator's column callback: it writes the current
// row's value of a column node (resized as needed, a text with its terminating
// zero) and its NULL flag into the node.  TFieldListColumns resolves and reads
// the columns of a table definition given by its field descriptors over a
// record image (one has-value byte before each field's value), and binds the
// column nodes it resolves to the table they come from when given one.
// BindSentColumns does so for a tree a peer sent: every column must be found
// under the field number the sender gave it (else 11308), and takes type and
// size from the field, never from the sender.
#pragma once

#include <cstdint>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/expr/exp_token.h"
#include "db/expr/exp_verifier.h"

namespace tarn {

class TExpColumnReader {
 public:
  virtual ~TExpColumnReader() = default;
  virtual void ReadColumn(const std::uint8_t* record, TExpToken& node) = 0;
};

class TFieldListColumns : public TExpColumnResolver, public TExpColumnReader {
 public:
  explicit TFieldListColumns(std::vector<TFieldDescriptor> fields) : fields_(std::move(fields)) {}

  // Put on every column node resolved from now on (nullptr: none).
  void SetBinding(TExpBinding* binding) { binding_ = binding; }

  bool ResolveColumn(TExpToken& node) override;
  void ReadColumn(const std::uint8_t* record, TExpToken& node) override;

  const std::vector<TFieldDescriptor>& Fields() const { return fields_; }

 private:
  std::vector<TFieldDescriptor> fields_;
  TExpBinding* binding_ = nullptr;
};

void BindSentColumns(TExpToken& tree, TFieldListColumns& columns);

}  // namespace tarn
