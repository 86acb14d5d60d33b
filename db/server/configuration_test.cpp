/*
 * Checks the server's configuration store: its defaults, users and logins, address lists, rights,
 * database folders, procedures, event stamps and file name rule. The fixture gives each test its
 * own store, named inside a scratch folder and loaded while no file is there, so the tests start
 * from the defaults. They then change the store through its public calls and read the result back
 * through other calls. The file name rule is a free function and needs no fixture.
 */
#include "db/server/configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.SetFileName(folder_ / "store");
    // The log is connected before Load, so that a message written during loading would be caught
    // too.
    config_.SetLog([this](const std::string& m) { log_.push_back(m); });
    config_.Load();
  }
  // Members are destroyed in reverse order, so the folder, declared first, outlives the store that
  // keeps its file there.
  rtl::test_support::ScratchFolder folder_;
  TConfiguration config_;
  std::vector<std::string> log_;
};

TEST_F(ConfigurationTest, AStoreWithoutFileHoldsTheDefaults) {
  std::vector<std::string> allow, block, users;
  const TConfigSettings s = config_.GetSettings(&allow, &block);
  EXPECT_EQ(allow, std::vector<std::string>{"*"});
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(s.LoginsDisabled);
  EXPECT_EQ(s.ConnectionLimit, 100);
  EXPECT_EQ(s.IdleConnectionTimeout, 300);
  EXPECT_EQ(s.SessionSweepInterval, 30);
  // Times are in seconds, so 43200 is twelve hours.
  EXPECT_EQ(s.DisconnectedSessionLifetime, 43200);
  EXPECT_EQ(s.DisconnectedSessionLimit, 64);
  config_.GetUserNames(users);
  EXPECT_EQ(users, std::vector<std::string>{"Admin"});
  EXPECT_TRUE(config_.IsAdminUser("Admin"));
  // Taking the defaults does not count as a change.
  EXPECT_FALSE(config_.Changed());
  EXPECT_TRUE(log_.empty());
}

TEST_F(ConfigurationTest, NamesIgnoreCaseAndPasswordsDoNot) {
  // Refused because the default user "Admin" already has this name when case is ignored.
  EXPECT_FALSE(config_.AddUser("admin", "x", "", false, 1));
  TConfigUser user;
  EXPECT_TRUE(config_.GetUser("ADMIN", user));
  EXPECT_EQ(user.Reserved, "Server Administrator");
  EXPECT_TRUE(config_.CheckLogin("aDmIn", "Marlock"));
  EXPECT_FALSE(config_.CheckLogin("Admin", "marlock"));
  // A trailing space counts: the password is compared exactly, without trimming.
  EXPECT_FALSE(config_.CheckLogin("Admin", "Marlock "));
  EXPECT_FALSE(config_.CheckLogin("nobody", ""));
}

TEST_F(ConfigurationTest, AddressListsAllowThenBlock) {
  // Passing the current settings back replaces only the two address lists.
  config_.SetSettings(config_.GetSettings(), {"10.*"}, {"10.0.0.5"});
  const struct {
    const char* Address;
    bool Allowed;
  } cases[] = {{"10.0.0.4", true}, {"10.0.0.5", false}, {"192.168.1.1", false}, {"10.", true}};
  for (const auto& c : cases) EXPECT_EQ(config_.IsAddressAllowed(c.Address), c.Allowed) << c.Address;
  // An empty allow list admits nobody, not even the local machine; the default list needs its "*"
  // for that reason.
  config_.SetSettings(config_.GetSettings(), {}, {});
  EXPECT_FALSE(config_.IsAddressAllowed("127.0.0.1"));
}

TEST_F(ConfigurationTest, UserConnectionsAreCountedUpToTheUsersMaximum) {
  ASSERT_TRUE(config_.AddUser("bob", "pw", "", false, 2));
  EXPECT_TRUE(config_.AddUserConnection("bob"));
  EXPECT_TRUE(config_.AddUserConnection("BOB"));
  EXPECT_FALSE(config_.AddUserConnection("bob"));
  config_.RemoveUserConnection("bob");
  config_.RemoveUserConnection("bob");
  // One removal more than there were connections: the count must stop at 0 and not go negative.
  config_.RemoveUserConnection("bob");
  TConfigUser user;
  ASSERT_TRUE(config_.GetUser("bob", user));
  EXPECT_EQ(user.Connections, 0);
  EXPECT_FALSE(config_.AddUserConnection("nobody"));
}

TEST_F(ConfigurationTest, RightsComeFromTheFirstMatchingPatternInSortedOrder) {
  // Starts as true so that the check below proves a successful add clears it.
  bool failed = true;
  ASSERT_TRUE(config_.AddUser("bob", "pw", "", false, 5));
  ASSERT_TRUE(config_.AddDatabase("Sales", "", "", failed));
  EXPECT_FALSE(failed);
  ASSERT_TRUE(config_.AddDatabaseUser("Sales", "bob", 2047));
  ASSERT_TRUE(config_.AddDatabaseUser("Sales", "*", 1));
  EXPECT_FALSE(config_.AddDatabaseUser("sales", "BOB", 3));
  // "*" sorts before "bob", so bob gets the 1 of the star entry and not his own 2047, although his
  // entry was added first.
  EXPECT_EQ(config_.GetDatabaseRights("bob", "Sales"), 1u);
  // An administrator has all rights even on a database that does not exist, while other users get
  // 0 there.
  EXPECT_EQ(config_.GetDatabaseRights("Admin", "NoSuchDatabase"), kAllRights);
  EXPECT_EQ(config_.GetDatabaseRights("bob", "NoSuchDatabase"), 0u);
  ASSERT_TRUE(config_.AddDatabase("Hidden", "", "", failed));
  std::vector<std::string> names;
  config_.GetDatabaseNames("bob", true, names);
  // Hidden has no entry that matches bob, so it is left out of his list.
  EXPECT_EQ(names, std::vector<std::string>{"Sales"});
  names.clear();
  config_.GetDatabaseNames("Admin", true, names);
  EXPECT_EQ(names, (std::vector<std::string>{"Hidden", "Sales"}));
  std::string directory;
  EXPECT_FALSE(config_.GetDatabaseDirectory("bob", "Hidden", directory));
}

TEST_F(ConfigurationTest, ADatabaseDirectoryIsCreatedOrTheAddFails) {
  bool failed = false;
  const std::string made = folder_ / "data/sales";
  ASSERT_TRUE(config_.AddDatabase("Sales", "Orders", made, failed));
  std::string description, directory;
  ASSERT_TRUE(config_.GetDatabase("SALES", description, directory));
  EXPECT_EQ(description, "Orders");
  EXPECT_EQ(directory, made);
  EXPECT_TRUE(config_.GetDatabaseDirectory("Admin", "Sales", directory));
  // This call adds the closing separator, whereas GetDatabase returns the directory as it was
  // given.
  EXPECT_EQ(directory, made + "/");

  // A directory under a plain file can never be made.
  const std::string file = folder_ / "store.scf";
  // Both results matter: the add is refused with failed set, and the next check shows that no
  // half-made entry stays behind.
  EXPECT_FALSE(config_.AddDatabase("Broken", "", file + "/inside", failed));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(config_.GetDatabase("Broken", description, directory));
  // A duplicate name is refused with failed cleared, which lets a caller tell it from a directory
  // that could not be made.
  EXPECT_FALSE(config_.AddDatabase("sales", "", "", failed));
  EXPECT_FALSE(failed);
}

TEST_F(ConfigurationTest, ProceduresNeedTheExecuteRight) {
  ASSERT_TRUE(config_.AddUser("bob", "pw", "", false, 5));
  ASSERT_TRUE(config_.AddProcedure("Report", "monthly"));
  EXPECT_FALSE(config_.CanExecuteProcedure("bob", "Report"));
  EXPECT_TRUE(config_.CanExecuteProcedure("Admin", "Report"));
  // Users of a procedure are patterns as well: "b*" covers bob, and the value 1 carries the
  // execute right.
  ASSERT_TRUE(config_.AddProcedureUser("Report", "b*", 1));
  EXPECT_TRUE(config_.CanExecuteProcedure("bob", "report"));
  EXPECT_FALSE(config_.CanExecuteProcedure("bob", "Missing"));
}

TEST_F(ConfigurationTest, TheRunStampIsTheStartTimeOfTheLatestDay) {
  TConfigEvent event;
  event.RunType = TScheduleKind::Daily;
  event.StartTime = 0.375;  // 09:00
  ASSERT_TRUE(config_.AddEvent("Nightly", event));
  TConfigEvent got;
  config_.SetEventRunning("Nightly", true, 46000.5);  // 12:00
  config_.GetEvent("Nightly", got);
  EXPECT_DOUBLE_EQ(got.RunStamp, 46000.375);
  // At 06:00 today's 09:00 start is still ahead, so the stamp falls back one day to 45999.375.
  config_.SetEventRunning("Nightly", true, 46000.25);  // 06:00: yesterday's run
  config_.GetEvent("Nightly", got);
  EXPECT_DOUBLE_EQ(got.RunStamp, 45999.375);
  EXPECT_TRUE(got.Running);
  // Starting a run leaves LastRun alone; only SetEventCompleted copies the run stamp into it.
  EXPECT_EQ(got.LastRun, 0);
  config_.SetEventCompleted("Nightly");
  config_.GetEvent("Nightly", got);
  EXPECT_DOUBLE_EQ(got.LastRun, 45999.375);
}

// A blank name gives the default one, outer spaces are cut, and a foreign extension is kept with
// .scf added after it. An extension that differs only in case is rewritten in lower case.
TEST(ConfigFileName, ForcesTheExtension) {
  const struct {
    const char* Given;
    const char* Name;
  } cases[] = {{"", "dbsrvr.scf"},           {"  ", "dbsrvr.scf"},         {"server.cfg", "server.cfg.scf"},
               {"Server.SCF", "Server.scf"}, {" x/conf ", "x/conf.scf"}, {"a.scf", "a.scf"}};
  for (const auto& c : cases) EXPECT_EQ(ConfigFileNameFor(c.Given), c.Name) << c.Given;
}

}  // namespace
}  // namespace tarn
