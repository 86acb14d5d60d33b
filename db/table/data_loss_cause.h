// TDataLossCause: why a table operation would lose a value or a record (index
// builds, restructuring, dataset events).  The data-lost handler of a cursor
// receives one with a context text (a field or index name).
#pragma once

#include <cstdint>

namespace tarn {

enum TDataLossCause : std::uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

}  // namespace tarn
