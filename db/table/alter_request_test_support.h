// Test support: an open table's own settings, field definitions and index
// definitions as an alter request, for tests that change one thing of it.
#pragma once

#include <cstddef>

#include "db/table/data_cursor.h"
#include "db/table/table_alter.h"

namespace tarn::testing_support {

inline TAlterTableRequest AlterRequestOf(TCursorBase& open) {
  TDataTable& t = *open.Table();
  TAlterTableRequest r;
  r.LocaleID = t.GetLocaleID();
  r.UserMajorVersion = t.GetUserMajorVersion();
  r.UserMinorVersion = t.GetUserMinorVersion();
  r.Description = t.GetDescription();
  r.IndexPageSize = t.GetIndexPageSize();
  r.BlobBlockSize = t.GetBlobBlockSize();
  for (int i = 1; i <= open.GetFieldCount(); ++i) r.Fields.push_back(open.GetFieldDef(i));
  r.SecondaryIndexCount = t.GetIndexCount();
  r.Indexes.resize(32);
  for (int i = 0; i <= r.SecondaryIndexCount; ++i) r.Indexes[static_cast<std::size_t>(i)] = t.GetIndexDef(i);
  r.Indexes[31] = t.GetIndexDef(31);
  return r;
}

}  // namespace tarn::testing_support
