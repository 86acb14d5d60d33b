// The change counters of a local table's files, which a cursor compares at
// every record it reads or writes to tell whether the table changed under it
// (TDataCursor::HasTableChanged, CopyIsFresh).  They are read from the files'
// header images through the files' own classes, which every local table has
// (TStandardTableFileFactory): TDataTable's accessors answer the same through
// the engine's file interfaces, a virtual call for each counter and one more
// for the BLOB field count.
#pragma once

#include <array>
#include <cstdint>

#include "db/engine/data_table.h"
#include "db/table/blob_file.h"
#include "db/table/data_file.h"
#include "db/table/index_file.h"

namespace tarn {

// TDataTable::GetDataChangeCount.
inline uint32_t DataChangeCount(const TDataTable& table) {
  return static_cast<TDataFile&>(*table.DataFile).GetChangeCount();
}

// TDataTable's GetDataChangeCount, GetIndexChangeCount and
// GetBlobChangeCount (0 while the table has no BLOB fields), in this order.
inline std::array<uint32_t, 3> FileChangeCounts(const TDataTable& table) {
  auto& data = static_cast<TDataFile&>(*table.DataFile);
  const bool blobs = data.IsOpen && data.GetBlobFieldCount() > 0;
  return {data.GetChangeCount(), static_cast<TIndexFile&>(*table.IndexFile).GetChangeCount(),
          blobs ? static_cast<TBlobFile&>(*table.BlobFile).TTableFileCommon<TBlobFileBase>::GetChangeCount() : 0u};
}

}  // namespace tarn
