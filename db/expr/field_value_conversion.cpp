/*
 * Lends the expression layer's ConvertFieldValue to the table layer through a stateless converter
 * object that is handed to a cursor by pointer.
 */
#include "db/expr/field_value_conversion.h"

#include "db/expr/exp_convert.h"
#include "db/table/data_cursor.h"

namespace tarn {

bool TExprFieldValueConverter::Convert(const TFieldDescriptor& from, const TFieldDescriptor& to,
                                       std::uint8_t* buffer) const {
  // The target's values go in mirrored order, decimals, size, type, unlike the source's.
  return ConvertFieldValue(from.DataType(), from.PhysicalSize(), from.PhysicalDecimals(), buffer,
                           to.PhysicalDecimals(), to.PhysicalSize(), to.DataType());
}

void InstallFieldValueConversion(TCursorBase& cursor) {
  // Static, so the pointer given to a cursor stays valid after this function returns.
  static const TExprFieldValueConverter converter;
  cursor.SetValueConverter(&converter);
}

}  // namespace tarn
