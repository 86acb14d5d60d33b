// The work database in the program's folder.
#include "app/work_data_module.h"

#include <gtest/gtest.h>

#include "app/wizard_test_support.h"
#include "db/components/tarn_table.h"

namespace app {
namespace {

using WorkDataModule = test_support::WizardFixture;

TEST_F(WorkDataModule, AFirstRunCreatesImportDataAndALaterOneReusesIt) {
  EXPECT_FALSE(std::filesystem::exists(folder() + "ImportData.dat"));
  OpenWizard();
  tarn::TTarnTable& table = *dmWizard->tblImportData;
  ASSERT_TRUE(table.Active());
  EXPECT_TRUE(std::filesystem::exists(folder() + "ImportData.dat"));
  EXPECT_EQ(table.FieldCount(), kImportDataColumns);
  EXPECT_EQ(table.Fields(0)->FieldName(), "RecID");
  EXPECT_EQ(table.Fields(51)->FieldName(), "Profession");
  EXPECT_EQ(table.Fields(52)->FieldName(), kFullNameReplacedColumn);
  EXPECT_TRUE(table.IsEmpty());
  table.Append();
  table.FieldByName("FullName")->SetAsString("Ann Lee");
  table.FieldByName("Title")->SetAsString("Professorinn");
  table.Post();
  CloseWizard();

  OpenWizard();
  tarn::TTarnTable& again = *dmWizard->tblImportData;
  again.First();
  ASSERT_FALSE(again.Eof());
  EXPECT_EQ(again.FieldByName("FullName")->AsString(), "Ann Lee");
  EXPECT_EQ(again.FieldByName("Title")->AsString(), "Professori");  // cut to its 10 characters
  EXPECT_EQ(again.FieldByName("RecID")->AsInteger(), 1);
}

// A run stopped while it created the table leaves its files half made; the next
// run makes the table anew instead of failing to start.
TEST_F(WorkDataModule, AHalfMadeImportDataIsMadeAnew) {
  for (const std::string& contents : {std::string(), std::string(100, '\0')}) {
    SCOPED_TRACE(contents.size());
    test_support::WriteFile(folder() + "ImportData.dat", contents);
    OpenWizard();
    tarn::TTarnTable& table = *dmWizard->tblImportData;
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.FieldCount(), kImportDataColumns);
    EXPECT_TRUE(table.IsEmpty());
    CloseWizard();
    std::filesystem::remove(folder() + "ImportData.idx");
  }
}

TEST_F(WorkDataModule, TheScriptKeepsItsLines) {
  const std::string script = ImportDataScript();
  EXPECT_EQ(script.substr(0, script.find('\n')), "/* SQL-92 Table Creation Script with Tarn Extensions */");
  EXPECT_NE(script.find("\n\nCREATE TABLE IF NOT EXISTS \"ImportData\"\n(\n   \"RecID\" AUTOINC,\n"), std::string::npos);
  EXPECT_NE(script.find("   \"Profession\" VARCHAR(100),\n   \"FullNameReplaced\" BOOLEAN,\n"
                        "PRIMARY KEY (\"RecID\") COMPRESS NONE\nLOCALE CODE 0\nUSER MAJOR VERSION 1\n);\n"),
            std::string::npos);
}

// A table made before the wizard marked converted names gets the mark's
// column and keeps its rows, unmarked.
TEST_F(WorkDataModule, AnOlderImportDataGainsTheMarkColumn) {
  std::string script = ImportDataScript();
  const std::string mark = "   \"FullNameReplaced\" BOOLEAN,\n";
  ASSERT_NE(script.find(mark), std::string::npos);
  script.erase(script.find(mark), mark.size());
  {
    tarn::TTarnSession session(nullptr);
    session.SetAutoSessionName(true);
    session.SetPrivateDir(folder());
    session.Open();
    tarn::TTarnDatabase database(nullptr);
    database.SetSessionName(session.SessionName());
    database.SetDatabaseName("OldWork");
    database.SetDirectory(folder());
    database.Open();
    database.Execute(script);
    database.Execute("INSERT INTO ImportData (FullName) VALUES ('Ann Lee')");
  }
  OpenWizard();
  tarn::TTarnTable& table = *dmWizard->tblImportData;
  ASSERT_EQ(table.FieldCount(), kImportDataColumns);
  table.First();
  ASSERT_FALSE(table.Eof());
  EXPECT_EQ(table.FieldByName("FullName")->AsString(), "Ann Lee");
  EXPECT_TRUE(table.FieldByName(kFullNameReplacedColumn)->IsNull());
}

}  // namespace
}  // namespace app
