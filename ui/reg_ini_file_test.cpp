/*
 * Exercises the settings store against real files in scratch folders. One group checks INI reading
 * and the exact bytes after writes, a second checks the default path, rebuild counts and access
 * masks, and the RegistryStore fixture redirects the registry's file into a scratch folder. Tests
 * prepare text with Spit, go through the store, and compare some results with the raw file.
 * Storage opens on the first read or write, so expectations on Path and build count follow one.
 */
#include "ui/reg_ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/program_info.h"
#include "platform/rtl/scratch_folder.h"

namespace ui {
namespace {

using rtl::test_support::ScratchFolder;

// Binary mode keeps the bytes as stored, so tests can compare line ends exactly.
std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& file, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // store opens it.
  std::ofstream(file, std::ios::binary) << text;
}

TEST(RegIniFileIni, ReadsValuesByTheIniRules) {
  ScratchFolder dir;
  std::string file = (dir / "settings.ini");
  Spit(file,
       "[Server]\r\nHex=0x1F\r\nHexUpper=0X10\r\nJustPrefix=0x\r\nTrailing=12abc\r\n"
       "Two=2\r\nZero=0\r\nNeg=-5\r\nBlanks=  42  \r\nQuoted=\"a b\"\r\nOver=99999999999\r\n");
  TVnRegIniFile store(nullptr);
  store.SetPath(file);
  // The default -7 stands nowhere in the file, so it marks text that is refused: a bare "0x",
  // trailing letters, a number too large for int, or a missing key. Blanks around 42 are ignored,
  // and 0x1F gives 31.
  struct Case {
    const char* ident;
    int expected;
  } cases[] = {{"Hex", 31},      {"HexUpper", 16}, {"JustPrefix", -7}, {"Trailing", -7},
               {"Two", 2},       {"Zero", 0},      {"Neg", -5},        {"Blanks", 42},
               {"Missing", -7},  {"Over", -7}};
  for (const Case& c : cases)
    EXPECT_EQ(store.ReadInteger("Server", c.ident, -7), c.expected) << c.ident;
  // 2 reads as true, so the value need not be 1. Each default here is the opposite of the expected
  // result, so falling back to it would fail the test.
  EXPECT_TRUE(store.ReadBool("Server", "Two", false));
  EXPECT_FALSE(store.ReadBool("Server", "Zero", true));
  // These two keys are missing, so the expected value is the default itself.
  EXPECT_TRUE(store.ReadBool("Server", "UseServerIP", true));
  EXPECT_FALSE(store.ReadBool("Server", "UseServerHost", false));
  // The surrounding quotes are stripped from the value.
  EXPECT_EQ(store.ReadString("Server", "Quoted", ""), "a b");
  EXPECT_EQ(store.ReadString("Server", "Nothing", "dflt"), "dflt");
  EXPECT_EQ(store.ReadString("NoSection", "Hex", "dflt"), "dflt");
}

TEST(RegIniFileIni, SectionsAndKeysIgnoreCase) {
  ScratchFolder dir;
  std::string file = (dir / "case.ini");
  // The same key in a second section would expose a lookup that let a later section win.
  Spit(file, "[Settings]\r\nDataDirectory=C:/data\r\n[Other]\r\nDataDirectory=wrong\r\n");
  TVnRegIniFile store(nullptr);
  store.SetPath(file);
  for (const char* section : {"Settings", "SETTINGS", "settings"})
    for (const char* key : {"DataDirectory", "DATADIRECTORY", "datadirectory"})
      EXPECT_EQ(store.ReadString(section, key, ""), "C:/data") << section << " " << key;
}

TEST(RegIniFileIni, LongValuesAreCutTo2047Characters) {
  ScratchFolder dir;
  std::string file = (dir / "long.ini");
  std::string value(3000, 'x');
  // Index 2046 is the 2047th character, so finding y at the end proves that the value is cut right
  // after it and that nothing is lost at the front.
  value[2046] = 'y';
  Spit(file, "[S]\r\nK=" + value + "\r\n");
  TVnRegIniFile store(nullptr);
  store.SetPath(file);
  std::string read = store.ReadString("S", "K", "");
  ASSERT_EQ(read.size(), 2047u);
  EXPECT_EQ(read.back(), 'y');
}

TEST(RegIniFileIni, ForeignCrlfFileRoundTrips) {
  ScratchFolder dir;
  std::string file = (dir / "OutlookSettings.ini");
  const std::string original =
      "; written elsewhere\r\n[OutlookSettings]\r\ncomAddress1=3\r\n\r\n[ImportOptions]\r\n"
      "Private=0\r\n";
  Spit(file, original);
  TVnRegIniFile store(nullptr);
  store.SetPath(file);
  // The section is matched without regard to case and keeps its spelling, while the key's line
  // takes the caller's: Private=0 becomes PRIVATE=1.
  store.WriteBool("importoptions", "PRIVATE", true);
  store.WriteBool("ImportOptions", "AddOnly", false);
  // A new key goes in after the section's last one, before the blank line; the unknown section
  // written next is appended at the end of the file.
  store.WriteInteger("OutlookSettings", "comAddress2", 7);
  store.WriteInteger("NewSection", "Value", -12);
  EXPECT_EQ(Slurp(file),
            "; written elsewhere\r\n[OutlookSettings]\r\ncomAddress1=3\r\ncomAddress2=7\r\n\r\n"
            "[ImportOptions]\r\nPRIVATE=1\r\nAddOnly=0\r\n[NewSection]\r\nValue=-12\r\n");
  EXPECT_EQ(store.ReadInteger("OutlookSettings", "comAddress1", -1), 3);
  EXPECT_EQ(store.ReadInteger("OutlookSettings", "comAddress2", -1), 7);
  EXPECT_TRUE(store.ReadBool("ImportOptions", "Private", false));
  EXPECT_EQ(store.ReadInteger("newsection", "value", 0), -12);
}

TEST(RegIniFileIni, WriteCreatesFileAndSection) {
  ScratchFolder dir;
  std::string file = (dir / "new.ini");
  TVnRegIniFile store(nullptr);
  store.SetPath(file);
  store.WriteInteger("A", "B", 5);
  EXPECT_EQ(Slurp(file), "[A]\r\nB=5\r\n");
}

TEST(RegIniFileIni, WriteIntoReadOnlyFolderRaises) {
  ScratchFolder dir;
  std::string file = (dir / "denied.ini");
  // Mode 0555 takes away write permission, so the file cannot be created in the folder. Root is
  // not bound by file modes, so the test needs an ordinary account.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  TVnRegIniFile store(nullptr);
  store.SetPath(file);
  try {
    store.WriteBool("S", "K", true);
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + file);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(RegIniFileIni, WriteIntoReadOnlyFileRaises) {
  ScratchFolder dir;
  std::string file = (dir / "ro.ini");
  Spit(file, "[S]\r\nK=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  TVnRegIniFile store(nullptr);
  store.SetPath(file);
  EXPECT_THROW(store.WriteInteger("S", "K", 2), EIniFileException);
  // The refused write must leave the old value readable through the same store.
  EXPECT_EQ(store.ReadInteger("S", "K", 0), 1);
}

TEST(RegIniFileStorage, EmptyPathIsTheProgramNameWithIni) {
  TVnRegIniFile store(nullptr);
  // This read is what fills in Path; until then it is empty.
  EXPECT_EQ(store.ReadString("S", "K", "d"), "d");
  EXPECT_EQ(store.Path(), ChangeFileExt(ProgramFileName(), ".ini"));
  EXPECT_NE(store.Path().find(".ini"), std::string::npos);
}

TEST(RegIniFileStorage, RebuildsOnlyAfterEffectiveChanges) {
  ScratchFolder dir;
  TVnRegIniFile store(nullptr);
  struct Step {
    const char* what;
    std::function<void()> change;
    int builds_after_read;
  };
  std::string a = (dir / "a.ini");
  // The steps share one store and the counts add up, so their order matters. Repeating a value
  // adds no build. A path that differs only in case does, and so does a new access set, even
  // though an INI file makes no use of it.
  std::vector<Step> steps = {
      {"first read", [] {}, 1},
      {"path", [&] { store.SetPath(a); }, 2},
      {"same path", [&] { store.SetPath(a); }, 2},
      {"same path type", [&] { store.SetPathType(ptIniFile); }, 2},
      {"same key", [&] { store.SetRegKey(hkeyCurrentUser); }, 2},
      {"path in other case", [&] { store.SetPath((dir / "A.ini")); }, 3},
      {"access", [&] { store.SetRegAccess(RegAccessOf(keyRead)); }, 4},
  };
  for (const Step& s : steps) {
    s.change();
    // The setters only mark the storage as outdated, so a read has to follow before the count can
    // move.
    store.ReadInteger("S", "K", 0);
    EXPECT_EQ(store.StorageBuildCount(), s.builds_after_read) << s.what;
  }
}

TEST(RegIniFileStorage, AccessMaskIsTheUnionOfRights) {
  EXPECT_EQ(RegAccessMask(RegAccessOf(keyAllAccess)), 0xF003Fu);
  EXPECT_EQ(RegAccessMask(RegAccessOf(keyQueryValue) | RegAccessOf(keyNotify)), 0x11u);
  // Both rights contain 0x20000, so adding them instead of using OR would give 0x4001F.
  EXPECT_EQ(RegAccessMask(RegAccessOf(keyRead) | RegAccessOf(keyWrite)), 0x2001Fu);
  EXPECT_EQ(RegAccessMask(0), 0u);
}

// Points XDG_CONFIG_HOME at a scratch folder and sets a title, so the tests stay away from the
// user's own settings and get a predictable default key. Both are process-wide, which is why
// TearDown has to undo them for later tests.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_ = old ? old : "";
    // Tells a variable that was unset from one that was set to nothing, so TearDown can choose
    // between unsetting and restoring.
    had_ = old != nullptr;
    ::setenv("XDG_CONFIG_HOME", dir_.Path().substr(0, dir_.Path().size() - 1).c_str(), 1);
    SetApplicationTitle("Ferrovane");
  }
  void TearDown() override {
    if (had_) ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    SetApplicationTitle("");
  }
  ScratchFolder dir_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(RegistryStore, EmptyPathOpensTempKeyOfTheTitle) {
  TVnRegIniFile store(nullptr);
  store.SetPathType(ptRegistry);
  // The read alone opens the key and, as the KeyExists check below shows, creates it.
  EXPECT_EQ(store.ReadInteger("S", "K", 9), 9);
  EXPECT_EQ(store.Path(), "\\Software\\Temp\\Ferrovane");
  ASSERT_NE(store.Registry(), nullptr);
  // hkeyCurrentUser is the default and has position 1 in TVnRegKey, so the root is one past
  // HKEY_CLASSES_ROOT.
  EXPECT_EQ(store.Registry()->RootKey(), HKEY_CURRENT_USER);
  EXPECT_EQ(store.Registry()->Access(), 0xF003Fu);
  EXPECT_TRUE(store.Registry()->KeyExists("Software\\Temp\\Ferrovane"));
  EXPECT_EQ(os::RegistryFileName(), dir_.Path() + "ferrovane/registry.ini");
}

TEST_F(RegistryStore, ValuesLiveInSubkeysOfTheOpenedKey) {
  TVnRegIniFile store(nullptr);
  store.SetPathType(ptRegistry);
  // Path type, root and path are all set before the first access, so the storage is built just
  // once for them.
  store.SetRegKey(hkeyLocalMachine);
  store.SetPath("\\Software\\Larkspan");
  store.WriteInteger("Options", "Count", 0x1F);
  store.WriteBool("Options", "On", true);
  EXPECT_EQ(store.ReadInteger("OPTIONS", "count", 0), 31);
  EXPECT_TRUE(store.ReadBool("Options", "On", false));
  EXPECT_EQ(store.ReadString("Options", "Missing", "d"), "d");
  EXPECT_EQ(store.ReadString("Other", "Count", "d"), "d");
  // Reads the backing file directly. Its section name joins root, opened key and section with
  // backslashes, without the path's leading one doubled, and 0x1F is stored as decimal 31.
  TIniFile raw(os::RegistryFileName());
  EXPECT_EQ(raw.ReadString("HKEY_LOCAL_MACHINE\\Software\\Larkspan\\Options", "Count", ""),
            "31");
  // The same key under another root is a different key.
  store.SetRegKey(hkeyCurrentUser);
  // The new root forces a rebuild on this read while Path stays the same; getting -1 shows that
  // the value is not found there.
  EXPECT_EQ(store.ReadInteger("Options", "Count", -1), -1);
}

}  // namespace
}  // namespace ui
