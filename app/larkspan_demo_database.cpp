/*
 * Creates the two demo tables in a folder through a session and database of its own, which live
 * only for the call. Each table is checked for separately and made only when absent, so a repeated
 * run adds just what is lacking. The table scripts pass through Script, which adds the cipher
 * clause if asked for; the index and the demo user go in only along with their new table.
 */
#include "app/larkspan_demo_database.h"

#include <memory>

#include "db/components/tarn_database.h"
#include "db/components/tarn_session.h"
#include "db/components/tarn_table.h"
#include "platform/os/system_info.h"

namespace app {

namespace {

// The closing parenthesis must stay the last character of both table scripts, because Script
// inserts its clause right before it.
constexpr const char* kCreateUsers =
    "CREATE TABLE \"Users\" (\n"
    "   \"UserID\" AUTOINC,\n"
    "   \"UserName\" VARCHAR(30),\n"
    "   \"Password\" VARCHAR(30),\n"
    "   \"Receptionist\" BOOLEAN,\n"
    "PRIMARY KEY (\"UserID\")\n"
    "LOCALE CODE 0\n"
    ")";

// The address columns the import fills, between Name and CreatedBy.
constexpr const char* kCreateAddressBook =
    "CREATE TABLE \"AddressBook\" (\n"
    "   \"AddressID\" AUTOINC,\n"
    "   \"Name\" VARCHAR(80),\n"
    "   \"Title\" VARCHAR(10),\n"
    "   \"Position\" VARCHAR(100),\n"
    "   \"From\" VARCHAR(80),\n"
    "   \"Address1\" VARCHAR(80),\n"
    "   \"Address2\" VARCHAR(80),\n"
    "   \"City\" VARCHAR(80),\n"
    "   \"State\" VARCHAR(80),\n"
    "   \"PostCode\" VARCHAR(80),\n"
    "   \"Country\" VARCHAR(80),\n"
    "   \"Telephone\" VARCHAR(20),\n"
    "   \"AltPhone\" VARCHAR(20),\n"
    "   \"Fax\" VARCHAR(20),\n"
    "   \"Mobile\" VARCHAR(20),\n"
    "   \"Email\" VARCHAR(80),\n"
    "   \"WebSite\" VARCHAR(100),\n"
    "   \"PostalAddress1\" VARCHAR(80),\n"
    "   \"PostalAddress2\" VARCHAR(80),\n"
    "   \"PostalCity\" VARCHAR(80),\n"
    "   \"PostalState\" VARCHAR(80),\n"
    "   \"PostalPostCode\" VARCHAR(80),\n"
    "   \"PostalCountry\" VARCHAR(80),\n"
    "   \"HomeAddress1\" VARCHAR(80),\n"
    "   \"HomeAddress2\" VARCHAR(80),\n"
    "   \"HomeCity\" VARCHAR(80),\n"
    "   \"HomeState\" VARCHAR(80),\n"
    "   \"HomePostcode\" VARCHAR(80),\n"
    "   \"HomeCountry\" VARCHAR(80),\n"
    "   \"HomeTelephone\" VARCHAR(20),\n"
    "   \"HomeAltPhone\" VARCHAR(20),\n"
    "   \"HomeFax\" VARCHAR(20),\n"
    "   \"HomeMobile\" VARCHAR(20),\n"
    "   \"HomeEmail\" VARCHAR(80),\n"
    "   \"HomeWebSite\" VARCHAR(100),\n"
    "   \"CreatedBy\" INTEGER,\n"
    "   \"CanUpdate\" BOOLEAN,\n"
    "   \"Private\" BOOLEAN,\n"
    "PRIMARY KEY (\"AddressID\")\n"
    "LOCALE CODE 0\n"
    ")";

// Executed as it stands, without Script: the cipher clause belongs to the tables.
constexpr const char* kNameIndex = "CREATE NOCASE INDEX \"Name\" ON \"AddressBook\" (\"Name\")";

// The table script with the cipher clause before its closing parenthesis.
std::string Script(const char* create, TDemoCipher cipher) {
  std::string script = create;
  // Inserting at size() - 1 turns an ending of "LOCALE CODE 0", line break, ")" into "LOCALE CODE
  // 0", the ENCRYPTED WITH line, ")".
  if (cipher == TDemoCipher::dcEnciphered)
    script.insert(script.size() - 1, std::string("ENCRYPTED WITH '") + kLarkspanTablePassword + "'\n");
  return script;
}

bool TableExists(tarn::TTarnDatabase& database, const char* name) {
  // An ownerless table object that is only given names and asked whether its table exists; it is
  // never opened here.
  tarn::TTarnTable table(nullptr);
  table.SetSessionName(database.SessionName());
  table.SetDatabaseName(database.DatabaseName());
  table.SetTableName(name);
  return table.Exists();
}

}  // namespace

void MakeDemoLarkspanDatabase(const std::string& folder, TDemoCipher cipher) {
  tarn::TTarnSession session(nullptr);
  session.SetAutoSessionName(true);
  session.SetPrivateDir(os::GetTempDirectory());
  session.Open();
  // The INSERT below writes to a table that may just have been enciphered, so the session needs
  // the password by then.
  session.AddPassword(kLarkspanTablePassword);
  tarn::TTarnDatabase database(nullptr);
  database.SetSessionName(session.SessionName());
  database.SetDatabaseName("LarkspanDemo");
  database.SetDirectory(folder);
  database.Open();
  // An existing table keeps the cipher it was made with, whatever the cipher argument says this
  // time.
  if (!TableExists(database, "Users")) {
    database.Execute(Script(kCreateUsers, cipher));
    // UserID is left out, so the autoinc column numbers the user, 1 in a new table. Both constants
    // stand unescaped between quotes and so must not contain an apostrophe.
    database.Execute(std::string("INSERT INTO \"Users\" (\"UserName\", \"Password\", \"Receptionist\") VALUES ('") +
                     kDemoUserName + "', '" + kDemoPassword + "', FALSE)");
  }
  if (!TableExists(database, "AddressBook")) {
    database.Execute(Script(kCreateAddressBook, cipher));
    database.Execute(kNameIndex);
  }
  // The database goes before the session it runs on; if something throws earlier, the destructors
  // keep that same order.
  database.Close();
  session.Close();
}

}  // namespace app
