/*
 * Each create call builds a new file object for the given table and hands its ownership to the
 * caller.
 */
#include "db/table/table_file_factory.h"

#include "db/engine/core/data_engine.h"
#include "db/table/blob_file.h"
#include "db/table/data_file.h"
#include "db/table/index_file.h"

namespace tarn {

std::unique_ptr<TDataFileBase> TStandardTableFileFactory::CreateDataFile(TDataTable* table) {
  return std::make_unique<TDataFile>(table);
}

std::unique_ptr<TIndexFileBase> TStandardTableFileFactory::CreateIndexFile(TDataTable* table) {
  return std::make_unique<TIndexFile>(table);
}

std::unique_ptr<TBlobFileBase> TStandardTableFileFactory::CreateBlobFile(TDataTable* table) {
  return std::make_unique<TBlobFile>(table);
}

void InstallStandardTableFiles(TDataEngine& engine) {
  // Static, so the factory outlives this call: the engine goes on using it, and later calls
  // install the same instance.
  static TStandardTableFileFactory factory;
  engine.InstallTableFiles(factory);
}

}  // namespace tarn
