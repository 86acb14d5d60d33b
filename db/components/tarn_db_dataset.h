// TTarnDBDataSet: a dataset over a cursor bound to a database component by
// name (SessionName, DatabaseName).
//
// The dataset holds the database open for as long as any part of it needs it:
// each need is a hold reason (the open cursor, a prepared query, a table-level
// operation, reading field or index definitions, provider transactions).  The
// first reason taken opens the database through its session (making a
// temporary database when none has the name) and registers the dataset as its
// client; the last one released gives the database back to its session.
// THold takes a reason for the length of a scope.  DatabaseName is kept with
// "\" as the delimiter; changing it or SessionName needs a closed dataset that
// holds no database.
#pragma once

#include <cstdint>
#include <string>

#include "db/components/tarn_dataset.h"
#include "platform/data/data_source.h"

namespace tarn {

class TTarnDatabase;
class TTarnParams;
class TTarnQuery;

enum class THoldReason : std::uint8_t {
  hrCursor = 0,
  hrPreparedQuery = 1,
  hrTableOperation = 3,
  hrFieldDefinitions = 4,
  hrIndexDefinitions = 5,
  hrProvider = 6,
};

class TTarnDBDataSet : public TTarnDataSet {
 public:
  explicit TTarnDBDataSet(rtl::TComponent* owner) : TTarnDataSet(owner) {}
  ~TTarnDBDataSet() override;
  std::string ClassName() const override { return "TTarnDBDataSet"; }

  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& value);
  // The database while some reason holds it, else nullptr.
  TTarnDatabase* Database() const { return database_; }
  bool HoldsReason(THoldReason reason) const;

  // Takes (on) or releases a hold reason; answers whether it was held before.
  bool SetDatabaseHold(THoldReason reason, bool on);
  // Closes the dataset.
  virtual void Disconnect() { Close(); }

  // A hold reason taken for the life of the object, put back as it was.
  class THold {
   public:
    THold(TTarnDBDataSet& dataset, THoldReason reason)
        : dataset_(dataset), reason_(reason), was_held_(dataset.SetDatabaseHold(reason, true)) {}
    ~THold() {
      if (!was_held_) dataset_.SetDatabaseHold(reason_, false);
    }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TTarnDBDataSet& dataset_;
    THoldReason reason_;
    bool was_held_;
  };

  // ---- Provider support of a database-bound dataset ---------------------------------
  bool PSIsSQLBased() const { return false; }
  std::string PSGetQuoteChar() const { return "\""; }
  bool PSInTransaction() const;
  void PSStartTransaction();
  void PSEndTransaction(bool commit);
  // Runs sql on the held database (with a copy of params when there are any);
  // when result_set is given, a new query made for the statement is stored
  // there.  Answers the rows affected.
  int PSExecuteStatement(const std::string& sql, const TTarnParams* params, TTarnQuery** result_set = nullptr);

 protected:
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  // Called before DatabaseName or SessionName change (a query unprepares).
  virtual void BeforeBindingChange() {}
  // Called when the last hold reason goes, before the database is let go.
  virtual void DatabaseReleasing() {}
  // Called when the held database closes while the dataset still holds it.
  virtual void DatabaseDisconnecting() {}
  // Releases a hold reason while the held database is closing: the database
  // drops every use itself, so none is given back through the session.
  void ReleaseHoldOfClosingDatabase(THoldReason reason);
  // Whether following source's dataset, that dataset's master source and so
  // on comes back to dataset (a link that would make a circle).
  static bool LeadsBackTo(data::TDataSource* source, const data::TDataSet* dataset);
  // A database component made before its session sits in the default session:
  // move it to the session it names.
  void RebindDatabase();
  TTarnDatabase* OpenDatabase();

 private:
  // Lets go of the database held: off its client and dataset lists, and
  // closed through its session when asked (its last user then closes it).
  void LetGoOfDatabase(bool close_it);

  std::uint16_t holds_ = 0;
  TTarnDatabase* database_ = nullptr;
  std::string database_name_;
  std::string session_name_;
};

}  // namespace tarn
