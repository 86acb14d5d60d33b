// TStandardTableFileFactory: makes the data, index and BLOB files of this
// engine's table format for a TDataTable.  A session uses it through its
// TableFiles pointer; the factory keeps no state, so one instance serves every
// session of the process.
#pragma once

#include "db/engine/table_files.h"

namespace tarn {

class TStandardTableFileFactory : public TTableFileFactory {
 public:
  std::unique_ptr<TDataFileBase> CreateDataFile(TDataTable* table) override;
  std::unique_ptr<TIndexFileBase> CreateIndexFile(TDataTable* table) override;
  std::unique_ptr<TBlobFileBase> CreateBlobFile(TDataTable* table) override;
};

// The process's one factory.
TStandardTableFileFactory& StandardTableFiles();

}  // namespace tarn
