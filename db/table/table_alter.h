// The arguments of TDataCursor::AlterTable: the table's new settings, field
// definitions, index definitions and full-text parameters.
//
// Fields are matched by number: each new field definition carries in its
// field number the number of the old field whose values it takes; a number
// no old field has makes a new, empty field.  Index key field numbers use the
// same numbers.  After a rebuild the fields are numbered by position and the
// index definitions follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/index_descriptor.h"

namespace tarn {

struct TAlterTableRequest {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  // Rounded up to multiples of 8 before use.
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  // -1 keeps the table's current value.
  int32_t LastAutoInc = -1;
  // Full-text parameters: no list, or an empty set, keeps the table's.
  std::optional<std::vector<std::string>> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
  // Delete the old files instead of keeping them under the backup names.
  bool NoBackup = false;
  std::vector<TFieldDescriptor> Fields;
  int SecondaryIndexCount = 0;
  // 32 slots: 0 primary, 1..SecondaryIndexCount, 31 full-text.
  std::vector<TIndexDescriptor> Indexes;
};

}  // namespace tarn
