/*
 * Links the column nodes of an expression to the fields of a record. Resolving looks a node up by
 * name and copies the field's number, type and sizes into it; reading later uses that number to
 * find the field's bytes. A node must therefore be resolved against the same field list before it
 * is read. The tree walk resolves a whole tree and insists that each number found is the one the
 * node already carried.
 */
#include "db/expr/exp_columns.h"

#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

// The first field whose name matches, ignoring case, wins. When none does, the node is left
// unchanged.
bool TFieldListColumns::ResolveColumn(TExpToken& node) {
  for (const TFieldDescriptor& f : fields_) {
    if (!rtl::SameText(f.Name(), node.ColumnName)) continue;
    node.FieldNumber = f.FieldNo();
    node.DataType = f.DataType();
    node.SubType = f.SubType();
    node.SetValueSize(f.PhysicalSize());
    node.Scale = f.PhysicalDecimals();
    if (binding_ != nullptr) node.Binding = binding_;
    return true;
  }
  return false;
}

void TFieldListColumns::ReadColumn(const std::uint8_t* record, TExpToken& node) {
  std::int16_t number = node.FieldNumber;
  // Numbers start at 1 and are used as positions, so fields_ must be in field number order.
  if (number < 1 || static_cast<std::size_t>(number) > fields_.size()) {
    node.SetNull();
    return;
  }
  const TFieldDescriptor& f = fields_[static_cast<std::size_t>(number - 1)];
  const std::uint8_t* p = record + f.Offset();
  std::size_t size = f.PhysicalSize();
  if (p[0] == 0) {
    // A NULL text shrinks to its terminator; other types keep their size.
    if (f.DataType() == 1) node.SetValueSize(1);
    node.SetNull();
    return;
  }
  node.IsNull = false;
  if (f.DataType() == 1) {
    // A text that fills its field has no zero, and then the whole field is taken.
    const void* zero = std::memchr(p + 1, 0, size);
    std::size_t len = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (p + 1)) : size;
    node.SetTextValue(std::string_view(reinterpret_cast<const char*>(p + 1), len));
    return;
  }
  node.SetValueSize(static_cast<std::int64_t>(size));
  std::memcpy(node.Value.data(), p + 1, size);
}

void BindSentColumns(TExpToken& node, TFieldListColumns& columns) {
  if (node.Kind == TExpNodeKind::Column) {
    // Saved first, because ResolveColumn overwrites the number.
    const std::int16_t sent = node.FieldNumber;
    if (!columns.ResolveColumn(node) || node.FieldNumber != sent) GetEngine().RaiseError(TARN_REMOTEINVREQUEST);
  }
  if (node.Left) BindSentColumns(*node.Left, columns);
  if (node.Right) BindSentColumns(*node.Right, columns);
  for (auto& argument : node.Arguments)
    if (argument) BindSentColumns(*argument, columns);
}

}  // namespace tarn
