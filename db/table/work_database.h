// TWorkDatabase: the database in which a restructuring makes the temporary
// table of a full rebuild and the backup of the index file of an index
// rebuild.  For a table of the in-memory database it is that database; else
// the table's own database when the engine's CreateTempTablesInDatabase is
// on; else the session's private directory, opened through the session for
// the life of this object and closed with it.
#pragma once

namespace tarn {

class TDataDirectory;
class TDataSession;

class TWorkDatabase {
 public:
  TWorkDatabase(TDataSession& session, TDataDirectory& table_database);
  ~TWorkDatabase();
  TWorkDatabase(const TWorkDatabase&) = delete;
  TWorkDatabase& operator=(const TWorkDatabase&) = delete;

  TDataDirectory& Get() const { return *work_; }
  // The work goes on beside the table: nothing has to move between folders.
  bool IsTableDatabase() const { return work_ == &table_database_; }

 private:
  TDataSession& session_;
  TDataDirectory& table_database_;
  TDataDirectory* work_ = nullptr;
  bool opened_ = false;
};

}  // namespace tarn
