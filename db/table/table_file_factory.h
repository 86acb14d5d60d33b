// TStandardTableFileFactory: makes the data, index and BLOB files of this
// engine's table format for a TDataTable.  The factory keeps no state, so one
// instance serves every table of the process; InstallStandardTableFiles puts
// it on the engine, which every table then asks for its files.
#pragma once

#include "db/engine/storage/table_files.h"

namespace tarn {

class TDataEngine;

class TStandardTableFileFactory : public TTableFileFactory {
 public:
  std::unique_ptr<TDataFileBase> CreateDataFile(TDataTable* table) override;
  std::unique_ptr<TIndexFileBase> CreateIndexFile(TDataTable* table) override;
  std::unique_ptr<TBlobFileBase> CreateBlobFile(TDataTable* table) override;
};

// Installs the process's one standard factory on the engine.
void InstallStandardTableFiles(TDataEngine& engine);

}  // namespace tarn
