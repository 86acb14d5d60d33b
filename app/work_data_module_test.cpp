// The work database in the program's folder.
#include "app/work_data_module.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/wizard_test_support.h"
#include "db/components/tarn_table.h"

namespace app {
namespace {

using WorkDataModule = test_support::WizardFixture;

// Runs the wizard twice on one folder: the first run must create the file, the second must find
// the row that the first one posted.
TEST_F(WorkDataModule, AFirstRunCreatesImportDataAndALaterOneReusesIt) {
  EXPECT_FALSE(std::filesystem::exists(folder() + "ImportData.dat"));
  OpenWizard();
  tarn::TTarnTable& table = *dmWizard->tblImportData;
  ASSERT_TRUE(table.Active());
  EXPECT_TRUE(std::filesystem::exists(folder() + "ImportData.dat"));
  EXPECT_EQ(table.FieldCount(), kImportDataColumns);
  EXPECT_EQ(table.Fields(0)->FieldName(), "RecID");
  // Field numbers start at 0, so 51 and 52 are the last two of the 53 columns.
  EXPECT_EQ(table.Fields(51)->FieldName(), "Profession");
  EXPECT_EQ(table.Fields(52)->FieldName(), kFullNameReplacedColumn);
  EXPECT_TRUE(table.IsEmpty());
  table.Append();
  table.FieldByName("FullName")->SetAsString("Ann Lee");
  table.FieldByName("Title")->SetAsString("Professorinn");
  table.Post();
  // Closing and opening again makes the checks below read what was stored, not what the first
  // table object still held.
  CloseWizard();

  OpenWizard();
  tarn::TTarnTable& again = *dmWizard->tblImportData;
  again.First();
  ASSERT_FALSE(again.Eof());
  EXPECT_EQ(again.FieldByName("FullName")->AsString(), "Ann Lee");
  EXPECT_EQ(again.FieldByName("Title")->AsString(), "Professori");  // cut to its 10 characters
  // The test never sets RecID; the AUTOINC column numbered the first row 1.
  EXPECT_EQ(again.FieldByName("RecID")->AsInteger(), 1);
}

// A run stopped while it created the table leaves its files half made; the next
// run makes the table anew instead of failing to start.
TEST_F(WorkDataModule, AHalfMadeImportDataIsMadeAnew) {
  // One file is empty and the other holds 100 zero bytes, so neither has a usable header.
  for (const std::string& contents : {std::string(), std::string(100, '\0')}) {
    SCOPED_TRACE(contents.size());
    test_support::WriteFile(folder() + "ImportData.dat", contents);
    OpenWizard();
    tarn::TTarnTable& table = *dmWizard->tblImportData;
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.FieldCount(), kImportDataColumns);
    EXPECT_TRUE(table.IsEmpty());
    CloseWizard();
    // The first round leaves a complete table behind. WriteFile replaces its .dat, and removing
    // the .idx lets the second round also start from a lone .dat.
    std::filesystem::remove(folder() + "ImportData.idx");
  }
}

// A program folder the user may not write in: the message names the folder
// and why.  The work database is opened by a child process that has dropped
// to an unprivileged user (the tests run as root, who may write anywhere).
TEST_F(WorkDataModule, AFolderThatCannotBeWrittenIsNamed) {
  namespace fs = std::filesystem;
  // The trailing slash is needed because file names are appended directly to ProgramFolder.
  const std::string locked = folder() + "Locked/";
  fs::create_directories(locked);
  // The child must be able to pass through the parent folder, or it would fail before reaching the
  // locked one.
  fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  // Nobody gets write permission here, not even the owner.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Output still buffered at the fork would be copied into the child as well.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // This text stays if no exception comes, and then fails the message checks in the parent.
    std::string said = "opened";
    // The group goes first: after setuid has given up root, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      said = "cannot drop privileges";
    } else {
      // The fork gave the child its own copy of the wizard state, so the parent keeps its folder.
      Wizard().ProgramFolder = locked;
      TdmWizard work(nullptr);
      try {
        work.OpenWorkDatabase();
      } catch (const std::exception& e) {
        said = e.what();
      }
    }
    // A failed expectation in the child would not reach the parent's test result, so the text goes
    // through the pipe and is checked there.
    const ssize_t ignored = ::write(fds[1], said.data(), said.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  // The loop ends when read returns 0, which needs every write end closed, hence the parent's
  // close before it. Reading before waitpid also keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Without root the privileges cannot be dropped, and the test is skipped instead of failing.
  if (said == "cannot drop privileges") GTEST_SKIP() << said;
  EXPECT_NE(said.find("The wizard cannot write its work table ImportData in its folder " + locked +
                      ": the folder or a file in it is read-only"),
            std::string::npos)
      << said;
  // The engine's own text must survive inside the parentheses of the new message.
  EXPECT_NE(said.find("Tarn Engine Error # 11013"), std::string::npos) << said;
}

TEST_F(WorkDataModule, TheScriptKeepsItsLines) {
  const std::string script = ImportDataScript();
  EXPECT_EQ(script.substr(0, script.find('\n')), "/* SQL-92 Table Creation Script with Tarn Extensions */");
  // Together with the check below this fixes the script's start and end; the columns between are
  // not compared.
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
  // An assertion, because erase would throw if the line were not found.
  ASSERT_NE(script.find(mark), std::string::npos);
  script.erase(script.find(mark), mark.size());
  {
    // The block destroys the database and then the session before the wizard opens the same files.
    tarn::TTarnSession session(nullptr);
    session.SetAutoSessionName(true);
    session.SetPrivateDir(folder());
    session.Open();
    tarn::TTarnDatabase database(nullptr);
    database.SetSessionName(session.SessionName());
    // The name differs from the wizard's on purpose or not without effect: the table is found
    // through the folder.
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
  // The old row's mark is null, not false: nothing is known about how its name was converted.
  EXPECT_TRUE(table.FieldByName(kFullNameReplacedColumn)->IsNull());
}

}  // namespace
}  // namespace app
