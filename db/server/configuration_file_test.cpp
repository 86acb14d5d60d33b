/*
 * Tests loading and saving of the configuration file through TConfiguration's public calls and the
 * files left on disk. Some tests let the store write its own file and open it again; others feed
 * it files from TPayload, which spells out the format byte by byte and can therefore produce old
 * versions and damage that the store would not write. The fixture gives each test a scratch folder
 * and collects the store's log messages, so an empty log_ stands for a load without complaint.
 */
#include "db/server/configuration_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/key_bytes.h"
#include "db/server/configuration.h"
#include "platform/os/disk_files.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

// A missing file reads as an empty vector, so comparisons with saved contents fail instead of
// throwing.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a serialised store by hand, in any format version.
class TPayload {
 public:
  explicit TPayload(bool legacy = false) : legacy_(legacy) {}
  // Widths above 8 are padded with zero bytes, since shifting a 64-bit value by 64 or more is
  // undefined; Int(0, 12) thus writes twelve cleared months in one call.
  TPayload& Int(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
    return *this;
  }
  TPayload& Str(std::string s) {
    Int(s.size(), 4);
    // The length goes out first and unscrambled, as the reader expects.
    if (legacy_ && !s.empty())
      XorScrambleBuffer(s.data(), static_cast<uint32_t>(s.size()), kLegacyConfigKey1, kLegacyConfigKey2);
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // Items 1 to 5 with the default settings and no addresses blocked.
  TPayload& Head() {
    Int(1, 4).Str("*").Int(0, 4).Int(0, 1);
    // In reading order: connection limit, idle timeout, sweep interval, disconnected session
    // lifetime and disconnected session limit.
    for (uint16_t v : {100, 300, 30, 43200, 64}) Int(v, 2);
    return Str("/tmp/");
  }
  std::vector<uint8_t> File(int64_t version, const std::string& password = "quarrystone") const {
    std::vector<uint8_t> file;
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<uint8_t>(version >> (8 * i)));
    // The same boundary as the reader's Legacy(): older payloads follow the version as they are.
    if (version < 40000) {
      file.insert(file.end(), bytes_.begin(), bytes_.end());
      return file;
    }
    TDataEngine& engine = GetEngine();
    TEngineBuffer packed = engine.Compress(bytes_.data(), bytes_.size(), 9);
    // The key is the digest of the password. This must match the way the store derives its cipher,
    // or no file built here would load.
    const TDigest key = DigestString(password);
    TCryptoContext cipher = engine.CryptoInit(key.data(), key.size());
    engine.EncryptBuffer(cipher, packed.data(), packed.size());
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
  }

 private:
  bool legacy_;
  std::vector<uint8_t> bytes_;
};

class ConfigurationFileTest : public ::testing::Test {
 protected:
  // A store on the file name, loaded with the password.
  std::unique_ptr<TConfiguration> Open(const std::string& password = "quarrystone") {
    auto c = std::make_unique<TConfiguration>();
    c->SetFileName(name_);
    c->SetLog([this](const std::string& m) { log_.push_back(m); });
    // The password has to be set before Load, which deciphers with it.
    c->SetPassword(password);
    c->Load();
    return c;
  }
  static constexpr char kCorrupt[] =
      "Configuration file corrupted or invalid, server starting using default settings";
  rtl::test_support::ScratchFolder folder_;
  // Initialised from folder_, so it must stay declared after it.
  const std::string name_ = folder_ / "dbsrvr.scf";
  std::vector<std::string> log_;
};

TEST_F(ConfigurationFileTest, EverythingSurvivesASaveAndALoad) {
  {
    // The inner block destroys this store before the file is opened again, so whatever the second
    // store knows has come from disk.
    auto c = Open();
    EXPECT_FALSE(os::FileExistsOnDisk(name_)) << "nothing is written before a change";
    bool failed;
    c->AddUser("bob", "secret", "Sales clerk", false, 7);
    c->AddDatabase("Sales", "Orders", folder_ / "sales", failed);
    c->AddDatabaseUser("Sales", "bob", 1);
    c->AddProcedure("Report", "monthly");
    c->AddProcedureUser("Report", "*", 1);
    TConfigEvent event;
    event.Description = "weekly";
    event.RunType = TScheduleKind::Weekly;
    event.StartDate = 46000;
    event.StartTime = 0.5;
    event.Interval = 2;
    event.DaysOfWeek = {false, true, false, true, false, false, false};
    event.Months.fill(true);
    c->AddEvent("Tidy", event);
    TConfigSettings s = c->GetSettings();
    s.ConnectionLimit = 7;
    s.LoginsDisabled = true;
    c->SetSettings(s, {"127.*", "10.*"}, {"10.0.0.5"});
  }
  const std::vector<uint8_t> bytes = ReadFile(name_);
  ASSERT_GE(bytes.size(), 8u);
  // 42500 is 0xA604, stored lowest byte first; the version stays readable because it is not
  // enciphered.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{0x04, 0xa6, 0, 0, 0, 0, 0, 0}));
  // Each change saves, so from the second change on there was a previous file to keep.
  EXPECT_TRUE(os::FileExistsOnDisk(folder_ / "dbsrvr.scb"));

  auto c = Open();
  EXPECT_TRUE(log_.empty());
  TConfigUser bob;
  ASSERT_TRUE(c->GetUser("bob", bob));
  EXPECT_EQ(bob.Password, "secret");
  EXPECT_EQ(bob.Description, "Sales clerk");
  EXPECT_EQ(bob.MaxConnections, 7);
  EXPECT_EQ(c->GetDatabaseRights("bob", "Sales"), 1u);
  // bob has no entry of his own on this procedure; the right comes from the pattern "*".
  EXPECT_TRUE(c->CanExecuteProcedure("bob", "Report"));
  std::string description;
  EXPECT_TRUE(c->GetProcedure("Report", description));
  EXPECT_EQ(description, "monthly");
  TConfigEvent event;
  // Lower case on purpose: names loaded from the file must still compare ignoring case.
  ASSERT_TRUE(c->GetEvent("tidy", event));
  EXPECT_EQ(event.RunType, TScheduleKind::Weekly);
  EXPECT_EQ(event.Interval, 2);
  EXPECT_EQ(event.DaysOfWeek, (std::array<bool, 7>{false, true, false, true, false, false, false}));
  EXPECT_DOUBLE_EQ(event.StartTime, 0.5);
  std::vector<std::string> allow, block;
  const TConfigSettings s = c->GetSettings(&allow, &block);
  EXPECT_EQ(s.ConnectionLimit, 7);
  EXPECT_TRUE(s.LoginsDisabled);
  EXPECT_EQ(allow, (std::vector<std::string>{"127.*", "10.*"}));
  EXPECT_EQ(block, std::vector<std::string>{"10.0.0.5"});
  // A load by itself must not count as a change.
  EXPECT_FALSE(c->Changed());
}

// A wrong password makes the file unreadable: defaults, the message, and the
// file kept under a new name so that no later save destroys it.
TEST_F(ConfigurationFileTest, AnUnreadableFileIsKeptAndTheDefaultsUsed) {
  // AddUser saves before it returns, so the file is complete although the temporary store is gone
  // at the end of this statement.
  Open()->AddUser("bob", "secret", "", false, 1);
  const std::vector<uint8_t> saved = ReadFile(name_);
  auto c = Open("other password");
  EXPECT_EQ(log_, std::vector<std::string>{kCorrupt});
  TConfigUser user;
  EXPECT_FALSE(c->GetUser("bob", user));
  EXPECT_TRUE(c->GetUser("Admin", user));
  // The file was renamed, not copied, and loading the defaults has not written a new one.
  EXPECT_FALSE(os::FileExistsOnDisk(name_));
  EXPECT_EQ(ReadFile(name_ + ".invalid"), saved);
  // This change makes a new file under the normal name; the kept one must stay untouched.
  c->AddUser("carol", "", "", false, 1);
  EXPECT_EQ(ReadFile(name_ + ".invalid"), saved);
}

// Damaged files of every kind are refused as a whole; none is read past its end.
TEST_F(ConfigurationFileTest, DamagedFilesAreRefused) {
  // The four zero counts are the users, databases, procedures and events: the smallest complete
  // store in the current format.
  const std::vector<uint8_t> good = TPayload().Head().Int(0, 4).Int(0, 4).Int(0, 4).Int(0, 4).File(42500);
  std::vector<uint8_t> flipped = good;
  // Offset 12 lies behind the 8-byte version, so the damage hits the enciphered payload and not
  // the header.
  flipped[12] ^= 0x40;
  // Cases that File() builds have a sound outer wrapping, so the reader itself has to refuse them.
  // In "users past the end" the count says 3 but 7 bytes remain (a length and "bob"); 7 / 4 allows
  // 1 entry, so the count is refused. In "bad run type" the 9 lies above Monthly, which is 4.
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"short header", {0x04, 0xa6, 0}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"cut payload", std::vector<uint8_t>(good.begin(), good.end() - 9)},
      {"flipped byte", flipped},
      {"string of 256", TPayload().Int(1, 4).Str(std::string(256, 'a')).File(42500)},
      {"huge count", TPayload().Int(0x7fffffff, 4).File(42500)},
      {"users past the end", TPayload().Head().Int(3, 4).Str("bob").File(42500)},
      {"bad run type", TPayload().Head().Int(0, 4).Int(0, 4).Int(0, 4).Int(1, 4).Str("e").Str("")
                            .Int(9, 1).File(42500)},
      {"legacy cut", TPayload(true).Int(1, 4).Str("*").Int(5, 4).File(30000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    log_.clear();
    WriteFile(name_, c.Bytes);
    auto store = Open();
    EXPECT_EQ(log_, std::vector<std::string>{kCorrupt});
    std::vector<std::string> users;
    store->GetUserNames(users);
    // Nothing read before the failure may remain; the default administrator is the sole user.
    EXPECT_EQ(users, std::vector<std::string>{"Admin"});
    // Frees the name for the next case, whose file would otherwise be kept as ".invalid1".
    std::remove((name_ + ".invalid").c_str());
  }
  // The undamaged file must load without a message, which shows that the refusals above come from
  // the damage and not from the way the files are built.
  WriteFile(name_, good);
  log_.clear();
  Open();
  EXPECT_TRUE(log_.empty());
}

// Older formats: fields they lack keep their defaults.
TEST_F(ConfigurationFileTest, OlderFormatsLoad) {
  // 4.04: users without maximum connections, no procedure list, events.
  WriteFile(name_, TPayload()
                       .Head()
                       .Int(1, 4).Str("bob").Str("").Str("pw").Str("d").Int(0, 1)
                       .Int(1, 4).Str("Sales").Str("/srv/sales").Int(1, 4).Str("bob").Int(3, 4)
                       .Int(1, 4).Str("Tidy").Str("ev").Int(2, 1).Int(0, 8).Int(0, 8).Int(0, 8).Int(0, 8)
                       .Int(1, 2).Int(0, 2).Int(0, 7).Int(1, 1).Int(1, 1).Int(0, 12).Int(0, 8)
                       .File(40400));
  // In the event above, Int(0, 2) is the repeated pair of days the reader skips, and Int(0, 7) is
  // the week itself.
  auto c = Open();
  EXPECT_TRUE(log_.empty());
  TConfigUser bob;
  ASSERT_TRUE(c->GetUser("bob", bob));
  EXPECT_EQ(bob.MaxConnections, 100);
  // Rights 3 are bits 0 and 1, read here from a four-byte field.
  EXPECT_EQ(c->GetDatabaseRights("bob", "Sales"), 3u);
  std::vector<std::string> names;
  c->GetEventNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Tidy"});
  names.clear();
  c->GetProcedureNames("Admin", false, names);
  EXPECT_TRUE(names.empty());

  // Before 4.00: plain, scrambled strings, one-byte rights.
  WriteFile(name_, TPayload(true)
                       .Head()
                       .Int(1, 4).Str("carol").Str("").Str("Pw").Str("").Int(1, 1)
                       .Int(1, 4).Str("Old").Str("/srv/old").Int(1, 4).Str("*").Int(0x81, 1)
                       .File(30000));
  c = Open();
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(c->CheckLogin("carol", "Pw"));
  EXPECT_TRUE(c->IsAdminUser("carol"));
  // dave is not among the file's users; the pattern "*" gives him the rights. 0x81 has the top bit
  // of its single byte set and must widen to 0x81 without sign extension.
  EXPECT_EQ(c->GetDatabaseRights("dave", "Old"), 0x81u);
}

TEST_F(ConfigurationFileTest, EverySaveKeepsThePreviousFileAsBackup) {
  auto c = Open();
  c->AddUser("one", "", "", false, 1);
  const std::vector<uint8_t> first = ReadFile(name_);
  c->AddUser("two", "", "", false, 1);
  // The backup is one save behind: it holds the file as it was after "one" was added.
  EXPECT_EQ(ReadFile(folder_ / "dbsrvr.scb"), first);
  EXPECT_NE(ReadFile(name_), first);
  EXPECT_FALSE(os::FileExistsOnDisk(name_ + ".tmp"));
}

TEST_F(ConfigurationFileTest, AFailedSaveIsLoggedAndRetried) {
  auto c = std::make_unique<TConfiguration>();
  // The folder "missing" is never created, so the temporary file cannot be opened.
  c->SetFileName(folder_ / "missing/dbsrvr");
  c->SetLog([this](const std::string& m) { log_.push_back(m); });
  c->Load();
  c->AddUser("bob", "", "", false, 1);
  // Load found no file and took the defaults silently, so the one message comes from the save
  // inside AddUser.
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].rfind("Server could not save configuration file to disk - ", 0), 0u);
  // The engine's error for the missing folder, naming the file it could not make.
  EXPECT_NE(log_[0].find("Tarn Engine Error # 11010 "), std::string::npos) << log_[0];
  EXPECT_NE(log_[0].find("missing/dbsrvr"), std::string::npos) << log_[0];
  // The flag stays set after the failure, so a later Save will not return early.
  EXPECT_TRUE(c->Changed());
}

}  // namespace
}  // namespace tarn
