// The value conversion rules of the expression layer offered to the table
// layer: a converter a cursor uses when restructuring carries a value over to
// a field of another type, size or scale (ConvertFieldValue's rules).
#pragma once

#include "db/table/field_value_converter.h"

namespace tarn {

class TCursorBase;

class TExprFieldValueConverter final : public TFieldValueConverter {
 public:
  bool Convert(const TFieldDescriptor& from, const TFieldDescriptor& to, std::uint8_t* buffer) const override;
};

// Gives the cursor the process's one converter (it keeps no state).
void InstallFieldValueConversion(TCursorBase& cursor);

}  // namespace tarn
