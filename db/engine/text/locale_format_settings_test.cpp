/*
 * Checks the format records for the fixed locale 0, for two system locales and for an unknown
 * identifier, then a save and restore of the process-wide settings. The first three tests only
 * fill a local record. The last one changes settings shared by the whole process, so it has to put
 * them back before it ends.
 */
#include "db/engine/text/locale_format_settings.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(LocaleFormatSettingsTest, BuiltInLocaleHasFixedFormats) {
  rtl::TFormatSettings s;
  GetLocaleFormatSettings(0, s);
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  // The name arrays count from 0, so index 11 is the twelfth month and index 6 the seventh day of
  // a week that starts on Sunday.
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(LocaleFormatSettingsTest, SystemLocalesTakeTheirOwnFormats) {
  rtl::TFormatSettings us;
  // 1033 is 0x0409 in the hexadecimal form used for the other locales here.
  GetLocaleFormatSettings(1033, us);
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.DecimalSeparator, '.');
  EXPECT_EQ(us.ThousandSeparator, ',');
  EXPECT_EQ(us.DateSeparator, '/');
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(us.LongMonthNames[0], "January");

  rtl::TFormatSettings de;
  GetLocaleFormatSettings(0x0407, de);
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.CurrencyString, "\x80");  // the euro sign of Windows-1252
  EXPECT_EQ(de.ShortTimeFormat, "hh:mm");
  // The escape ends at "r", which is no hexadecimal digit, so the string holds the single byte
  // 0xE4 between "M" and "rz".
  EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(de.LongDayNames[0], "Sonntag");
  EXPECT_EQ(de.CurrencyFormat, 3);  // "1 €"
}

TEST(LocaleFormatSettingsTest, UnknownLocaleKeepsTheDefaults) {
  rtl::TFormatSettings s;
  GetLocaleFormatSettings(0x7FFF, s);
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
}

TEST(LocaleFormatSettingsTest, SaveAndRestoreTheProcessSettings) {
  rtl::TFormatSettings saved;
  SaveFormatSettings(saved);
  rtl::TFormatSettings german;
  GetLocaleFormatSettings(0x0407, german);
  // Restore doubles as the setter here: it overwrites the process-wide settings with whatever
  // record it is given.
  RestoreFormatSettings(german);
  EXPECT_EQ(rtl::DefaultFormatSettings().DecimalSeparator, ',');
  // Later tests in this process would see the German separators without this call. The check above
  // is an EXPECT, which lets the test go on after a failure, so this line still runs.
  RestoreFormatSettings(saved);
  EXPECT_EQ(rtl::DefaultFormatSettings().DecimalSeparator, saved.DecimalSeparator);
  EXPECT_EQ(rtl::DefaultFormatSettings().ShortDateFormat, saved.ShortDateFormat);
}

}  // namespace
}  // namespace tarn
