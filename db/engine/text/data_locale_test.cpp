/*
 * Checks the locale list against the locales installed on the machine: its order, lookups,
 * validity checks and collation tables. The LocaleListTest cases share one list, loaded once for
 * the suite, and leave its entries as they are apart from tables built on demand. The
 * LocaleEngineTest cases stand apart, because one needs a list with no tables built yet and the
 * other attaches a list to the engine.
 */
#include "db/engine/text/data_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <array>
#include <set>
#include <thread>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/text/locale_text.h"

namespace tarn {
namespace {

class LocaleListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    list_ = new TLocaleList(&GetEngine());
    list_->LoadLocales();
  }
  static void TearDownTestSuite() {
    delete list_;
    list_ = nullptr;
  }
  static TLocaleList* list_;
};

// A static member that is not inline needs this definition outside the class; SetUpTestSuite fills
// it before the first test.
TLocaleList* LocaleListTest::list_ = nullptr;

TEST_F(LocaleListTest, BuiltInLocaleComesFirstAndTheRestAreSortedByName) {
  // An ASSERT, because the checks below index into the list.
  ASSERT_GT(list_->Count(), 1);
  EXPECT_EQ(list_->Item(0).LocaleId, 0);
  EXPECT_EQ(list_->Item(0).Name, "ANSI Standard");
  EXPECT_EQ(list_->Item(0).Abbreviation, "ANSI");
  std::set<std::int32_t> ids;
  for (int i = 1; i < list_->Count(); ++i) {
    EXPECT_NE(list_->Item(i).LocaleId, 0);
    EXPECT_FALSE(list_->Item(i).Abbreviation.empty());
    // insert reports through second whether the identifier was new, so a repeated one fails here.
    EXPECT_TRUE(ids.insert(list_->Item(i).LocaleId).second) << "duplicate " << list_->Item(i).LocaleId;
    // Comparison starts with entries 1 and 2, since the built-in entry 0 takes no part in the name
    // order.
    if (i > 1) {
      EXPECT_LE(list_->Item(i - 1).Name, list_->Item(i).Name);
    }
  }
}

TEST_F(LocaleListTest, GermanGermanyBringsThePhoneBookSort) {
  TDataLocale* german = list_->FindLocale(0x0407);
  ASSERT_NE(german, nullptr);
  // 0x10407 is the language 0x0407 with sort number 1 in the bits above the low 16.
  TDataLocale* phone_book = list_->FindLocale(0x10407);
  ASSERT_NE(phone_book, nullptr);
  EXPECT_EQ(phone_book->Name, "German (German Phone Book)");
  EXPECT_EQ(phone_book->Abbreviation, "DEP");
  EXPECT_EQ(list_->FindLocale(1033)->Name, "English (United States)");
}

TEST_F(LocaleListTest, NamesAreFoundWithoutRegardToCase) {
  EXPECT_EQ(list_->GetLocaleID("ansi standard"), 0);
  EXPECT_TRUE(list_->LocaleExists("ansi standard"));
  // The 0 here means "not found", while the same result two lines up is the built-in locale
  // itself; only LocaleExists separates them.
  EXPECT_EQ(list_->GetLocaleID("No Such Locale"), 0);
  EXPECT_FALSE(list_->LocaleExists("No Such Locale"));
  EXPECT_EQ(list_->GetLocaleID("ENGLISH (UNITED STATES)"), 1033);
}

TEST_F(LocaleListTest, ValidityAndAvailability) {
  EXPECT_TRUE(IsValidLocaleID(0));
  EXPECT_TRUE(IsValidLocaleID(1033));
  EXPECT_FALSE(IsValidLocaleID(0x7FFF));
  EXPECT_FALSE(IsValidLocaleID(0x0411));  // double-byte code page
  EXPECT_NO_THROW(CheckLocaleAvailable(0, "People"));
  EXPECT_NO_THROW(CheckLocaleAvailable(1033, "People"));
  try {
    CheckLocaleAvailable(0x7FFF, "People");
    // FAIL records the failure and returns from the test, so the handler below is reached only by
    // a thrown error.
    FAIL() << "no error for an unknown locale";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_CANNOTLOADLDDRV);
    EXPECT_EQ(e.TableName(), "People");
  }
}

TEST_F(LocaleListTest, BuiltInAndUnknownLocalesHaveTheIdentityTable) {
  // 0x7FFF has no entry in the list, so what remains is the built-in locale's table.
  for (std::int32_t id : {0, 0x7FFF}) {
    std::uint8_t table[256];
    list_->GetCollationTable(id, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << "locale " << id;
  }
}

TEST_F(LocaleListTest, LocaleTableKeepsControlCodesAndSortsTheRest) {
  std::uint8_t table[256];
  list_->GetCollationTable(1033, table);
  std::vector<int> sorted(table, table + 256);
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> all(256);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(sorted, all);  // a permutation
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(table[i], i) << "control code " << i << " stays in place";
  // The first pair compared is positions 31 and 32, because position 30 holds a control code
  // outside the sort. Characters that compare equal may stand side by side, hence "at most 0".
  for (int i = 32; i < 256; ++i)
    EXPECT_LE(CompareCharsInLocale(1033, table[i - 1], table[i]), 0) << "position " << i;
  // English sorts letters apart from their codes: the characters from 31 on
  // are not left in code order.
  EXPECT_FALSE(std::is_sorted(table + 31, table + 256));
  // The table maps position to character, so finding a character gives its rank. By code "B" (66)
  // would come before "a" (97); the locale puts it between "a" and "c".
  auto pos = [&](std::uint8_t c) { return std::find(table, table + 256, c) - table; };
  EXPECT_LT(pos('a'), pos('B'));
  EXPECT_LT(pos('B'), pos('c'));
  EXPECT_TRUE(list_->FindLocale(1033)->CollationBuilt);
}

TEST(LocaleEngineTest, CollationTablesBuildOnceAcrossThreads) {
  TLocaleList list(&GetEngine());
  list.LoadLocales();
  // The vector has its full size before the threads start, so the pointers they get stay valid,
  // and each thread writes to its own table. The list is what they share.
  std::vector<std::array<std::uint8_t, 256>> tables(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < tables.size(); ++t)
    threads.emplace_back([&list, &tables, t] { list.GetCollationTable(0x0407, tables[t].data()); });
  for (auto& th : threads) th.join();
  for (const auto& table : tables) EXPECT_EQ(table, tables[0]);
  // Reading the plain bool is free of a data race because the threads have been joined.
  EXPECT_TRUE(list.FindLocale(0x0407)->CollationBuilt);
}

TEST(LocaleEngineTest, LoadEngineLocalesAttachesTheList) {
  LoadEngineLocales(GetEngine());
  ASSERT_NE(GetEngine().Locales(), nullptr);
  EXPECT_EQ(GetEngine().Locales()->Item(0).Name, "ANSI Standard");
}

}  // namespace
}  // namespace tarn
