/*
 * Builds a session, a database, a table and two queries as one group, then moves that group to the
 * program's folder and makes sure the table ImportData is there and can be opened. The constructor
 * leaves the session active on the temp folder, so OpenWorkDatabase has to run before the table is
 * used or emptied. It delegates to OpenWorkTable and only rewords a denied access. The column list
 * feeds the creation script, which serves both a first run and a repair.
 */
#include "app/work_data_module.h"

#include <filesystem>

#include "app/wizard_state.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_query.h"
#include "db/components/tarn_session.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/error_codes.h"
#include "platform/os/system_info.h"
#include "platform/rtl/exception.h"

namespace app {

namespace {

// The errors of a table whose files were cut short or never finished.
bool HalfMade(const tarn::ETarnEngineError& e) {
  // These two codes are the only ones that let OpenWorkTable delete the table's files; any other
  // error leaves them untouched.
  return e.ErrorCode() == tarn::TARN_READERR || e.ErrorCode() == tarn::TARN_HEADERCORRUPT;
}

struct TColumn {
  const char* Name;
  const char* Type;
};

// The order here is the field order of a new table: RecID is field 0, Profession field 51 and the
// mark field 52. The lengths are real limits: a Title of 12 characters is stored as its first 10.
constexpr TColumn kColumns[] = {
    {"RecID", "AUTOINC"},
    {"FirstName", "VARCHAR(40)"},
    {"MiddleName", "VARCHAR(40)"},
    {"LastName", "VARCHAR(40)"},
    {"FullName", "VARCHAR(80)"},
    {"BusinessAddress", "VARCHAR(80)"},
    {"BusinessAddressCity", "VARCHAR(80)"},
    {"BusinessAddressCountry", "VARCHAR(80)"},
    {"BusinessAddressPostalCode", "VARCHAR(80)"},
    {"BusinessAddressPostOfficeBox", "VARCHAR(80)"},
    {"BusinessAddressState", "VARCHAR(80)"},
    {"BusinessAddressStreet", "VARCHAR(80)"},
    {"BusinessTelephoneNumber", "VARCHAR(20)"},
    {"BusinessFaxNumber", "VARCHAR(20)"},
    {"BusinessHomePage", "VARCHAR(100)"},
    {"Business2TelephoneNumber", "VARCHAR(20)"},
    {"CompanyAndFullName", "VARCHAR(80)"},
    {"CompanyMainTelephoneNumber", "VARCHAR(20)"},
    {"CompanyName", "VARCHAR(80)"},
    {"CompanyNetworkName", "VARCHAR(80)"},
    {"Department", "VARCHAR(80)"},
    {"Email1Address", "VARCHAR(80)"},
    {"Email2Address", "VARCHAR(80)"},
    {"Email3Address", "VARCHAR(80)"},
    {"FullNameAndCompany", "VARCHAR(100)"},
    {"HomeAddress", "VARCHAR(80)"},
    {"HomeAddressCity", "VARCHAR(80)"},
    {"HomeAddressCountry", "VARCHAR(80)"},
    {"HomeAddressPostalCode", "VARCHAR(80)"},
    {"HomeAddressPostOfficeBox", "VARCHAR(80)"},
    {"HomeAddressState", "VARCHAR(80)"},
    {"HomeAddressStreet", "VARCHAR(80)"},
    {"HomeTelephoneNumber", "VARCHAR(20)"},
    {"HomeFaxNumber", "VARCHAR(20)"},
    {"Home2TelephoneNumber", "VARCHAR(20)"},
    {"LastNameAndFirstName", "VARCHAR(100)"},
    {"MailingAddress", "VARCHAR(80)"},
    {"MailingAddressCity", "VARCHAR(80)"},
    {"MailingAddressCountry", "VARCHAR(80)"},
    {"MailingAddressPostalCode", "VARCHAR(80)"},
    {"MailingAddressPostOfficeBox", "VARCHAR(80)"},
    {"MailingAddressState", "VARCHAR(80)"},
    {"MailingAddressStreet", "VARCHAR(80)"},
    {"OfficeLocation", "VARCHAR(80)"},
    {"PersonalHomePage", "VARCHAR(100)"},
    {"PrimaryTelephoneNumber", "VARCHAR(20)"},
    {"WebPage", "VARCHAR(100)"},
    {"Title", "VARCHAR(10)"},
    {"JobTitle", "VARCHAR(100)"},
    {"CarTelephoneNumber", "VARCHAR(20)"},
    {"MobileTelephoneNumber", "VARCHAR(20)"},
    {"Profession", "VARCHAR(100)"},
    {kFullNameReplacedColumn, "BOOLEAN"},
};
// A column added above without raising the constant stops the build. It would still not reach
// existing tables, because OpenWorkTable adds only the mark's column to those.
static_assert(std::size(kColumns) == kImportDataColumns);

// The table and both queries refer to the database by this name, so all four components must be
// given the same one.
constexpr const char* kDatabaseName = "AddressBook";

}  // namespace

// Each column line ends in a comma, the last one too, because the PRIMARY KEY clause follows it.
// IF NOT EXISTS leaves an existing table as it is, so running the script never updates an old
// layout.
std::string ImportDataScript() {
  std::string s = "/* SQL-92 Table Creation Script with Tarn Extensions */\n\n";
  s += "CREATE TABLE IF NOT EXISTS \"ImportData\"\n(\n";
  for (const TColumn& c : kColumns) s += std::string("   \"") + c.Name + "\" " + c.Type + ",\n";
  s += "PRIMARY KEY (\"RecID\") COMPRESS NONE\n";
  s += "LOCALE CODE 0\n";
  s += "USER MAJOR VERSION 1\n";
  s += ");\n";
  return s;
}

TdmWizard::TdmWizard(rtl::TComponent* owner) : rtl::TComponent(owner) {
  // The latest instance built takes over this global pointer.
  dmWizard = this;
  SetName("dmWizard");
  {
    // The block ends this scope before the session's name is read and handed to the datasets.
    rtl::LoadingScope loading;
    DBSession = loading.Add(new tarn::TTarnSession(this));
    DBSession->SetName("DBSession");
    // The name is chosen at run time, so the datasets cannot get it as a constant the way they get
    // the database name.
    DBSession->SetAutoSessionName(true);
    DBSession->SetSessionType(tarn::TSessionType::stLocal);
    DBSession->SetActive(true);
    DBDatabase = loading.Add(new tarn::TTarnDatabase(this));
    DBDatabase->SetName("DBDatabase");
    DBDatabase->SetDatabaseName(kDatabaseName);
    DBDatabase->SetKeepTablesOpen(false);
    // The folder it was designed on; OpenWorkDatabase replaces it.
    DBDatabase->SetDirectory(os::GetTempDirectory());
    DBDatabase->SetConnected(true);
    tblImportData = loading.Add(new tarn::TTarnTable(this));
    tblImportData->SetName("tblImportData");
    tblImportData->SetDatabaseName(kDatabaseName);
    tblImportData->SetTableName("ImportData");
    tblImportData->SetAutoDisplayLabels(false);
    tblImportData->SetCopyOnAppend(false);
    qryCreateDatabase = loading.Add(new tarn::TTarnQuery(this));
    qryCreateDatabase->SetName("qryCreateDatabase");
    qryCreateDatabase->SetDatabaseName(kDatabaseName);
    qryCreateDatabase->SetMaxRowCount(-1);
    // Only the text is set here; OpenWorkTable executes it when the table is missing or its files
    // were removed.
    qryCreateDatabase->SetSQL(ImportDataScript());
    qryEmptyDatabase = loading.Add(new tarn::TTarnQuery(this));
    qryEmptyDatabase->SetName("qryEmptyDatabase");
    qryEmptyDatabase->SetDatabaseName(kDatabaseName);
    qryEmptyDatabase->SetMaxRowCount(-1);
    qryEmptyDatabase->SetSQL("delete\nfrom ImportData");
  }
  // The session named itself while loading: its datasets follow it.
  tblImportData->SetSessionName(DBSession->SessionName());
  qryCreateDatabase->SetSessionName(DBSession->SessionName());
  qryEmptyDatabase->SetSessionName(DBSession->SessionName());
}

TdmWizard::~TdmWizard() {
  // If a second instance has replaced this one in the pointer, destroying the first must not clear
  // it.
  if (dmWizard == this) dmWizard = nullptr;
}

void TdmWizard::OpenWorkDatabase() {
  try {
    OpenWorkTable();
  } catch (const tarn::ETarnEngineError& e) {
    // Other engine errors go on unchanged, with their code, to the caller.
    if (e.ErrorCode() != tarn::TARN_OSEACCES) throw;
    // The engine names only the file (a work file of a number, say): say
    // which folder and why.
    throw rtl::Exception("The wizard cannot write its work table ImportData in its folder " +
                         Wizard().ProgramFolder + ": the folder or a file in it is read-only, or belongs to another "
                         "user (" + e.what() + ").  Make the folder writable, or run the wizard from a folder you "
                         "can write in.");
  }
}

void TdmWizard::OpenWorkTable() {
  // The constructor left the session active on the temp folder, and an earlier call leaves it open
  // too. Closing it first lets both folders be changed before anything is reopened.
  if (DBSession->Active()) DBSession->Close();
  DBDatabase->SetDirectory(Wizard().ProgramFolder);
  DBSession->SetPrivateDir(os::GetTempDirectory());
  DBSession->Open();
  DBDatabase->Open();
  // Asking first keeps a first run from having to treat a missing table as an error.
  if (!tblImportData->Exists()) qryCreateDatabase->ExecSQL();
  try {
    tblImportData->Open();
  } catch (const tarn::ETarnEngineError& e) {
    // A denied access leaves here as well and gets its message in OpenWorkDatabase.
    if (!HalfMade(e)) throw;
    // A run stopped while it created the table: the work table only ever holds
    // a copy of Outlook's contacts, so it is made anew.
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      // With an error code, remove does not throw, so a file that was never created does not end
      // the repair.
      std::error_code ignored;
      std::filesystem::remove(Wizard().ProgramFolder + "ImportData" + extension, ignored);
    }
    // This second attempt is outside the try block: if the new table fails to open too, the error
    // reaches the caller instead of starting another repair.
    qryCreateDatabase->ExecSQL();
    tblImportData->Open();
  }
  if (tblImportData->FindField(kFullNameReplacedColumn) == nullptr) {
    // A table made before the wizard marked converted names: the column is
    // added, its rows keep an empty mark.
    tblImportData->Close();
    // The table is closed around this statement and opened again afterwards, so that its field
    // list includes the new column.
    DBDatabase->Execute(std::string("ALTER TABLE \"ImportData\" ADD \"") + kFullNameReplacedColumn + "\" BOOLEAN");
    tblImportData->Open();
  }
}

void TdmWizard::EmptyImportData() { qryEmptyDatabase->ExecSQL(); }

}  // namespace app
