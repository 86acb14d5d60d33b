// TdmWizard: the wizard's own work database, a local database in the program's
// folder holding the table ImportData, into which the download copies the
// Outlook contacts and from which the selection and the import read them.
//
// Its components are built as a stream reader would: the session (active,
// local, automatic name), the database "AddressBook" (connected, on the temp
// folder until OpenWorkDatabase moves it), the table and the two queries, bound
// to the session once it has its name.  OpenWorkDatabase (re)opens the session
// on the temp folder as private directory and the database on the program's
// folder, creates ImportData by its script when it does not exist and opens it;
// a table left half made by a run stopped while creating it is made anew, and
// one made without the last column gets it added.  Besides a column per
// contact property the table has FullNameReplaced: true when the conversion
// of the contact's full name to Windows-1252 replaced characters, so that the
// name may stand for other names too (empty in rows of older downloads).
// EmptyImportData deletes every row.  Errors reach the caller; access denied
// to a file of the work table says which folder cannot be written.
#pragma once

#include <string>

#include "platform/rtl/component.h"

namespace tarn {
class TTarnDatabase;
class TTarnQuery;
class TTarnSession;
class TTarnTable;
}  // namespace tarn

namespace app {

// The lines of ImportData's creation script.
std::string ImportDataScript();
inline constexpr int kImportDataColumns = 53;
inline constexpr const char* kFullNameReplacedColumn = "FullNameReplaced";

class TdmWizard : public rtl::TComponent {
 public:
  explicit TdmWizard(rtl::TComponent* owner);
  ~TdmWizard() override;
  std::string ClassName() const override { return "TdmWizard"; }

  void OpenWorkDatabase();
  void EmptyImportData();

  tarn::TTarnSession* DBSession = nullptr;
  tarn::TTarnDatabase* DBDatabase = nullptr;
  tarn::TTarnTable* tblImportData = nullptr;
  tarn::TTarnQuery* qryCreateDatabase = nullptr;
  tarn::TTarnQuery* qryEmptyDatabase = nullptr;

 private:
  void OpenWorkTable();
};

}  // namespace app
