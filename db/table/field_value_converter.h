// TFieldValueConverter: converts one stored field value from one field
// definition's type, physical size and decimals to another's.  The table
// layer does not know the value conversion rules; the expression layer
// supplies them (InstallFieldValueConversion there), and restructuring asks
// the cursor's converter whenever a carried-over value changes its form.
#pragma once

#include <cstdint>

#include "db/engine/core/field_descriptor.h"

namespace tarn {

class TFieldValueConverter {
 public:
  virtual ~TFieldValueConverter() = default;
  // buffer holds the value in from's form and receives it in to's form; it
  // holds at least max(from, to physical size, 64) + 1 bytes.  False when
  // the value does not convert (it does not fit, parse or exist in the
  // target type).
  virtual bool Convert(const TFieldDescriptor& from, const TFieldDescriptor& to, std::uint8_t* buffer) const = 0;
};

}  // namespace tarn
