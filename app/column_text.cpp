/*
 * Stores the value first, then compares its length with the column's size to tell whether a part
 * was lost.
 */
#include "app/column_text.h"

namespace app {

std::string PutColumnText(data::TField& field, const std::string& value, const std::string& contact) {
  field.SetAsString(value);
  const bool text = field.DataType() == data::ftString || field.DataType() == data::ftFixedChar;
  const auto size = static_cast<std::size_t>(field.Size());
  // A value of exactly the column's size fits. With size 10, one of 12 characters is reported as
  // 10 kept and 2 dropped.
  if (!text || value.size() <= size) return {};
  return "Cut " + field.FieldName() + " of " + contact + " to " + std::to_string(size) + " characters: \"" +
         value.substr(0, size) + "\" (dropped: \"" + value.substr(size) + "\")";
}

}  // namespace app
