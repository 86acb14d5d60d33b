// The engine object's locale and whole-file copy members.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/text/locale_format_settings.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

// LoadLocales is deliberately not called, so the members that use the list must answer from their
// null branches.
TEST(DataEngineLocalesTest, BeforeLoadingOnlyTheBuiltInLocaleAnswers) {
  TDataEngine engine;
  EXPECT_FALSE(engine.LocaleExists("ANSI Standard"));
  EXPECT_EQ(engine.GetLocaleID("English (United States)"), 0);
  std::uint8_t table[256];
  // 1033 has a table of its own once the list is loaded; here it must still fall back to code
  // order.
  engine.GetCollationTable(1033, table);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i) << i;
  EXPECT_TRUE(engine.IsValidLocaleID(0));
}

TEST(DataEngineLocalesTest, LoadedListAnswersNamesIdentifiersAndTables) {
  TDataEngine engine;
  engine.LoadLocales();
  ASSERT_NE(engine.Locales(), nullptr);
  struct Case {
    const char* name;
    bool exists;
    std::int32_t id;
  };
  // Pairs differing only in case must give the same answer. 0x10407 carries a sort order of 1
  // above the German language 0x0407, so the identifier does not fit in 16 bits. Unknown and empty
  // names share the identifier 0 with "ANSI Standard", which is why exists is checked separately.
  const Case cases[] = {
      {"ANSI Standard", true, 0},
      {"ansi standard", true, 0},
      {"English (United States)", true, 1033},
      {"ENGLISH (UNITED STATES)", true, 1033},
      {"German (German Phone Book)", true, 0x10407},
      {"Klingon (Qo'noS)", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.LocaleExists(c.name), c.exists) << c.name;
    EXPECT_EQ(engine.GetLocaleID(c.name), c.id) << c.name;
  }
  struct Valid {
    std::int32_t id;
    bool valid;
  };
  // 0x0411 is a well-formed identifier, the Japanese one, yet it is expected to be refused along
  // with the negative and the unassigned value.
  for (const Valid& v : {Valid{0, true}, Valid{1033, true}, Valid{0x0407, true},
                         Valid{0x7FFF, false}, Valid{-1, false}, Valid{0x0411, false}})
    EXPECT_EQ(engine.IsValidLocaleID(v.id), v.valid) << v.id;

  // An unknown identifier must yield code order just as locale 0 does, while English must differ
  // from it; otherwise a table that was never loaded would go unnoticed.
  std::uint8_t builtin[256], english[256], unknown[256];
  engine.GetCollationTable(0, builtin);
  engine.GetCollationTable(1033, english);
  engine.GetCollationTable(0x7FFF, unknown);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(builtin[i], i);
  EXPECT_EQ(std::vector<std::uint8_t>(unknown, unknown + 256),
            std::vector<std::uint8_t>(builtin, builtin + 256));
  EXPECT_NE(std::vector<std::uint8_t>(english, english + 256),
            std::vector<std::uint8_t>(builtin, builtin + 256));

  // Freeing must bring back the answers given before loading, even for the built-in name.
  engine.FreeLocales();
  EXPECT_FALSE(engine.LocaleExists("ANSI Standard"));
  EXPECT_EQ(engine.GetLocaleID("English (United States)"), 0);
}

TEST(DataEngineLocalesTest, FormatSettingsForwardAndRestore) {
  TDataEngine engine;
  // One copy comes from the free function and one through the engine; equal fields show that the
  // member passes the identifier and the result through.
  rtl::TFormatSettings direct, forwarded;
  GetLocaleFormatSettings(0x0407, direct);
  engine.GetLocaleFormatSettings(0x0407, forwarded);
  EXPECT_EQ(forwarded.DecimalSeparator, direct.DecimalSeparator);
  EXPECT_EQ(forwarded.ThousandSeparator, direct.ThousandSeparator);
  EXPECT_EQ(forwarded.ShortDateFormat, direct.ShortDateFormat);
  EXPECT_EQ(forwarded.LongMonthNames, direct.LongMonthNames);
  EXPECT_EQ(forwarded.DecimalSeparator, ',');

  // Saving and restoring take no engine state, so they act on settings that outlive this engine.
  // The lock is held until the original values are back, which keeps the German ones from reaching
  // later tests.
  engine.LockFormatSettings();
  rtl::TFormatSettings saved;
  engine.SaveFormatSettings(saved);
  engine.RestoreFormatSettings(forwarded);
  rtl::TFormatSettings now;
  engine.SaveFormatSettings(now);
  EXPECT_EQ(now.DecimalSeparator, ',');
  EXPECT_EQ(now.ShortDateFormat, forwarded.ShortDateFormat);
  engine.RestoreFormatSettings(saved);
  engine.SaveFormatSettings(now);
  EXPECT_EQ(now.DecimalSeparator, saved.DecimalSeparator);
  EXPECT_EQ(now.ShortDateFormat, saved.ShortDateFormat);
  engine.UnlockFormatSettings();
}

// TearDown runs before the members are destroyed, so the file table is emptied while the scratch
// folder still exists. scratch_ must stay declared before dir_, because dir_ is initialised from
// it.
class DataEngineCopyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EngineFiles().Clear();
  }
  std::string Path(const std::string& name) const { return dir_ + name; }
  rtl::test_support::ScratchFolder scratch_;
  const std::string dir_ = scratch_.Path();
};

// Builds repeatable content that compresses only in part: every third byte is pseudo-random from a
// fixed seed, and the others hold i / 512, which stays the same over 512 positions. At i = 131072
// the quotient is 256 and wraps to 0.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = (i % 3 == 0) ? static_cast<std::uint8_t>(x >> 24) : static_cast<std::uint8_t>(i / 512);
  }
  return bytes;
}

// Rewinds first because writing leaves the position at the end. An empty file skips the read, as
// data() of an empty vector may be null.
std::vector<std::uint8_t> ReadAll(TEngineFile& file) {
  std::vector<std::uint8_t> back(static_cast<std::size_t>(file.GetSize()));
  file.Seek(0, 0);
  if (!back.empty()) file.ReadBytes(back.data(), static_cast<std::int32_t>(back.size()));
  return back;
}

TEST_F(DataEngineCopyTest, CompressedWholeFileCopyReadsBackByteForByte) {
  struct Case {
    std::size_t size;
    int level;
    std::int64_t copy_size;  // -1: not checked
  };
  // An empty source still takes 17 bytes at level 6 but none at level 0. At level 0 the copy is
  // exactly as long as its source, 300001 bytes, so nothing is added around the content.
  // Compressed lengths of non-empty content are left unchecked.
  const Case cases[] = {{0, 6, 17}, {0, 0, 0}, {65528, 1, -1}, {300001, 9, -1}, {300001, 0, 300001}};
  TDataEngine& engine = GetEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, level " << c.level);
    const std::vector<std::uint8_t> content = Pattern(c.size);
    {
      // The source object lives only in this block, so it is gone before the copy is measured and
      // read back.
      TEngineFile source;
      source.FileName = Path("src.dat");
      source.CreateFile();
      if (!content.empty()) source.WriteBytes(content.data(), static_cast<std::int32_t>(content.size()));
      ASSERT_EQ(engine.CopyToNewFile(source.File, source.Handle, 0, nullptr, nullptr, c.level,
                                     Path("copy.cmp"), false),
                0);
    }
    if (c.copy_size >= 0) {
      EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(Path("copy.cmp"))), c.copy_size);
    }
    TEngineFile target;
    target.FileName = Path("dst.dat");
    target.CreateFile();
    ASSERT_EQ(engine.CopyFromNamedFile(target.File, target.Handle, 0, nullptr, nullptr,
                                       Path("copy.cmp"), false),
              0);
    EXPECT_EQ(ReadAll(target), content);
    target.Close();
    // The table is cleared before the files are removed, so the next case creates the same names
    // afresh.
    EngineFiles().Clear();
    std::filesystem::remove(Path("src.dat"));
    std::filesystem::remove(Path("dst.dat"));
    std::filesystem::remove(Path("copy.cmp"));
  }
}

// The target is valid and open, so the expected code can only come from the absent source name.
TEST_F(DataEngineCopyTest, MissingNamedSourceAnswersMinusNotFound) {
  TEngineFile target;
  target.FileName = Path("dst.dat");
  target.CreateFile();
  EXPECT_EQ(GetEngine().CopyFromNamedFile(target.File, target.Handle, 0, nullptr, nullptr,
                                          Path("none.cmp"), false),
            -11010);
}

// The store holds a plain copy, a compressed copy and a four-byte marker, in that order. Skipping
// has to stop exactly at the second copy, and reading that one has to stop exactly at the marker.
TEST_F(DataEngineCopyTest, StoredCopyIsReadAndSkippedByItsSize) {
  TDataEngine& engine = GetEngine();
  const std::vector<std::uint8_t> content = Pattern(140000);
  TEngineFile source;
  source.FileName = Path("s.dat");
  source.CreateFile();
  source.WriteBytes(content.data(), static_cast<std::int32_t>(content.size()));
  TEngineFile store;
  store.FileName = Path("store.bak");
  store.CreateFile();
  // The source is not rewound between the two passes, so each copy has to start from the beginning
  // of the source by itself.
  for (int level : {0, 7}) ASSERT_EQ(engine.CopyIntoFile(source.File, source.Handle, 0, nullptr,
                                                         nullptr, level, store.File, store.Handle),
                                     0);
  store.WriteBytes("END!", 4);
  store.Seek(0, 0);
  ASSERT_EQ(engine.SkipStoredCopy(store.File, store.Handle, 140000), 0);  // the plain one
  TEngineFile target;
  target.FileName = Path("t.dat");
  target.CreateFile();
  ASSERT_EQ(engine.CopyFromFile(target.File, target.Handle, 0, nullptr, nullptr, 140000, store.File,
                                store.Handle),
            0);  // the compressed one
  EXPECT_EQ(ReadAll(target), content);
  // Reading the marker from the current position shows that the compressed copy was consumed to
  // its last byte and no further.
  char end[4];
  store.ReadBytes(end, 4);
  EXPECT_EQ(std::string(end, 4), "END!");
}

}  // namespace
}  // namespace tarn
