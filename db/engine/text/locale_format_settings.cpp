/*
 * Fills a TFormatSettings for a locale and saves or restores the shared default one.
 * GetLocaleFormatSettings lays down fixed values first and then overwrites them field by field
 * with what ICU gives; the helpers yield nothing on failure, so a field ICU cannot supply keeps
 * its fixed value. Text goes through ToAnsi on the way, because the settings hold single-byte
 * strings, and date and currency patterns are translated into the runtime's codes. The time
 * formats are composed last from two flags.
 */
#include "db/engine/text/locale_format_settings.h"

#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/unum.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/engine/text/locale_services.h"

namespace tarn {
namespace {

// Lets unique_ptr release the ICU handle when it leaves scope; the call is skipped when an open
// has returned null.
struct NumberFormatCloser {
  void operator()(UNumberFormat* f) const { unum_close(f); }
};
struct DateFormatCloser {
  void operator()(UDateFormat* f) const { udat_close(f); }
};

// UTF-16 text of ICU into Windows-1252; nothing when a character has no
// single-byte form (a space separator becomes the no-break space).
std::optional<std::string> ToAnsi(const UChar* text, int32_t length) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open("windows-1252", &st), &ucnv_close);
  if (U_FAILURE(st)) return std::nullopt;
  // Without the stop callback ICU would put a substitute in place of a character it cannot map,
  // and the check below would not see a failure.
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
  std::string out;
  for (int32_t i = 0; i < length; ++i) {
    UChar c = text[i];
    // A narrow no-break space (U+202F), for example, becomes 0xA0 and so still fits a
    // one-character separator; the plain blank is kept.
    if (c != 0xA0 && u_charType(c) == U_SPACE_SEPARATOR && c != u' ') c = 0xA0;
    char buf[4];
    st = U_ZERO_ERROR;
    ucnv_reset(conv.get());
    int32_t n = ucnv_fromUChars(conv.get(), buf, sizeof buf, &c, 1, &st);
    // Units are converted singly, so half of a surrogate pair fails here and the whole text is
    // refused.
    if (U_FAILURE(st) || n != 1) return std::nullopt;
    out.push_back(buf[0]);
  }
  return out;
}

std::optional<std::string> NumberSymbol(const UNumberFormat* f, UNumberFormatSymbol symbol) {
  UChar buf[32];
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = unum_getSymbol(f, symbol, buf, 32, &st);
  if (U_FAILURE(st) || n <= 0) return std::nullopt;
  return ToAnsi(buf, n);
}

std::optional<char> SingleChar(const std::optional<std::string>& s) {
  // The separator fields are single characters, so a longer or empty text is refused and the
  // caller keeps what it has.
  if (!s || s->size() != 1) return std::nullopt;
  return (*s)[0];
}

std::u16string Pattern(const UDateFormat* f) {
  UChar buf[128];
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = udat_toPattern(f, false, buf, 128, &st);
  if (U_FAILURE(st) || n <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
}

// An ICU date pattern in the runtime's format codes: day, month, year and
// weekday letters carry over, literal text keeps its quotes, other fields go.
std::optional<std::string> DatePatternToFormat(const std::u16string& pattern) {
  if (pattern.empty()) return std::nullopt;
  std::string out;
  // Works run by run: EEEE, MMMM d, y gives dddd, mmmm d, yyyy, since a single y is a full year in
  // ICU.
  for (std::size_t i = 0; i < pattern.size();) {
    char16_t c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == u'\'') {
      // Quoted text is copied as a unit so its letters are not taken for fields; a missing end
      // quote runs to the end of the pattern, and an empty pair adds nothing.
      std::size_t end = pattern.find(u'\'', i + 1);
      if (end == std::u16string::npos) end = pattern.size();
      auto text = ToAnsi(reinterpret_cast<const UChar*>(pattern.data() + i + 1), static_cast<int32_t>(end - i - 1));
      if (text && !text->empty()) out += "'" + *text + "'";
      i = end + 1;
      continue;
    }
    if (c == u'd') {
      out += run >= 2 ? "dd" : "d";
    } else if (c == u'M' || c == u'L') {
      out += run >= 4 ? "mmmm" : run == 3 ? "mmm" : run == 2 ? "MM" : "M";
    } else if (c == u'y') {
      out += run == 2 ? "yy" : "yyyy";
    } else if (c == u'E' || c == u'c') {
      out += run >= 4 ? "dddd" : "ddd";
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      // an era or other field: left out
    } else {
      auto text = ToAnsi(reinterpret_cast<const UChar*>(&pattern[i]), static_cast<int32_t>(run));
      // Literal text with no single-byte form is dropped and the rest of the pattern still counts.
      if (text) out += *text;
    }
    i += run;
  }
  return out;
}

std::optional<std::string> DateSymbol(const UDateFormat* f, UDateFormatSymbolType type, int32_t index) {
  UChar buf[64];
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = udat_getSymbols(f, type, index, buf, 64, &st);
  if (U_FAILURE(st) || n <= 0) return std::nullopt;
  return ToAnsi(buf, n);
}

// Positive and negative currency formats from the ICU currency pattern.
void CurrencyFormats(const std::u16string& pattern, rtl::TFormatSettings& s) {
  // A pattern may hold a positive and a negative part split by a semicolon; without one, substr
  // takes the whole text.
  const std::size_t semicolon = pattern.find(u';');
  const std::u16string positive = pattern.substr(0, semicolon);
  const std::size_t symbol = positive.find(u'\u00A4');
  const std::size_t digit = positive.find_first_of(u"#0");
  if (symbol == std::u16string::npos || digit == std::u16string::npos) return;
  // In "#,##0.00 ¤" the first digit is at 0 and the symbol at 9 after a blank, so it is a spaced
  // suffix and gets 3 and 8; "¤#,##0.00" gets 0 and 1.
  const bool prefix = symbol < digit;
  bool spaced;
  if (prefix) {
    spaced = symbol + 1 < positive.size() && u_isspace(positive[symbol + 1]);
    s.CurrencyFormat = spaced ? 2 : 0;
    s.NegCurrFormat = spaced ? 9 : 1;
  } else {
    spaced = symbol > 0 && u_isspace(positive[symbol - 1]);
    s.CurrencyFormat = spaced ? 3 : 1;
    s.NegCurrFormat = spaced ? 8 : 5;
  }
  // Parentheses in the negative part override the negative code chosen above.
  if (semicolon != std::u16string::npos && pattern.find(u'(', semicolon) != std::u16string::npos)
    s.NegCurrFormat = prefix ? (spaced ? 14 : 0) : (spaced ? 15 : 4);
}

void BuiltInSettings(rtl::TFormatSettings& s) {
  // Starts from a fresh object so nothing the caller had in s carries over.
  s = rtl::TFormatSettings{};  // English names, "AM"/"PM", ":" and "," already
  s.CurrencyString = "";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '-';
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
}

}  // namespace

void GetLocaleFormatSettings(std::int32_t locale_id, rtl::TFormatSettings& s) {
  BuiltInSettings(s);
  // Locale 0 keeps the built-in values, with the year-first date, and does not touch ICU.
  if (locale_id == 0) return;
  // Defaults of an operating-system locale, each replaced by ICU's value.
  s.CurrencyString.assign(1, '$');
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  bool leading_zero = false, twenty_four = false;
  const TLocaleData* data = FindLocaleData(locale_id);
  if (data != nullptr) {
    const char* name = data->IcuName.c_str();
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, NumberFormatCloser> number(unum_open(UNUM_DECIMAL, nullptr, 0, name, nullptr, &st));
    if (U_SUCCESS(st)) {
      if (auto c = SingleChar(NumberSymbol(number.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL))) s.DecimalSeparator = *c;
      if (auto c = SingleChar(NumberSymbol(number.get(), UNUM_GROUPING_SEPARATOR_SYMBOL))) s.ThousandSeparator = *c;
    }
    // ICU calls return at once when the status passed in already holds a failure, so it is cleared
    // before each open; otherwise one failed formatter would disable the next.
    st = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, NumberFormatCloser> money(unum_open(UNUM_CURRENCY, nullptr, 0, name, nullptr, &st));
    if (U_SUCCESS(st)) {
      if (auto symbol = NumberSymbol(money.get(), UNUM_CURRENCY_SYMBOL); symbol && !symbol->empty())
        s.CurrencyString = *symbol;
      // Follows the currency: one without minor units, such as the yen, gives 0.
      s.CurrencyDecimals = static_cast<std::uint8_t>(unum_getAttribute(money.get(), UNUM_FRACTION_DIGITS));
      UChar buf[128];
      st = U_ZERO_ERROR;
      int32_t n = unum_toPattern(money.get(), false, buf, 128, &st);
      if (U_SUCCESS(st) && n > 0) CurrencyFormats(std::u16string(reinterpret_cast<char16_t*>(buf), static_cast<std::size_t>(n)), s);
    }
    st = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, DateFormatCloser> short_date(
        udat_open(UDAT_NONE, UDAT_SHORT, name, nullptr, 0, nullptr, 0, &st));
    if (U_SUCCESS(st)) {
      const std::u16string pattern = Pattern(short_date.get());
      if (auto f = DatePatternToFormat(pattern)) {
        // Four-digit years, as the short formats of the system give them.
        std::string format = *f;
        // M/d/yy becomes M/d/yyyy. The test for yyyy is needed because yy also matches inside it,
        // and the replacement would then make six letters.
        if (std::size_t yy = format.find("yy"); yy != std::string::npos && format.find("yyyy") == std::string::npos)
          format.replace(yy, 2, "yyyy");
        s.ShortDateFormat = format;
      }
      // The first character that is neither letter nor quote counts: a slash for M/d/yy, a dot for
      // dd.MM.yy. The search ends there even when it cannot be converted.
      for (char16_t c : pattern)
        if (!u_isalpha(c) && c != u'\'') {
          if (auto sep = SingleChar(ToAnsi(reinterpret_cast<const UChar*>(&c), 1))) s.DateSeparator = *sep;
          break;
        }
      for (int i = 0; i < 12; ++i) {
        if (auto m = DateSymbol(short_date.get(), UDAT_SHORT_MONTHS, i)) s.ShortMonthNames[static_cast<std::size_t>(i)] = *m;
        if (auto m = DateSymbol(short_date.get(), UDAT_MONTHS, i)) s.LongMonthNames[static_cast<std::size_t>(i)] = *m;
      }
      for (int i = 0; i < 7; ++i) {  // ICU counts weekdays from 1 = Sunday
        if (auto d = DateSymbol(short_date.get(), UDAT_SHORT_WEEKDAYS, i + 1)) s.ShortDayNames[static_cast<std::size_t>(i)] = *d;
        if (auto d = DateSymbol(short_date.get(), UDAT_WEEKDAYS, i + 1)) s.LongDayNames[static_cast<std::size_t>(i)] = *d;
      }
      if (auto am = DateSymbol(short_date.get(), UDAT_AM_PMS, 0); am && !am->empty()) s.TimeAMString = *am;
      if (auto pm = DateSymbol(short_date.get(), UDAT_AM_PMS, 1); pm && !pm->empty()) s.TimePMString = *pm;
    }
    st = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, DateFormatCloser> long_date(
        udat_open(UDAT_NONE, UDAT_FULL, name, nullptr, 0, nullptr, 0, &st));
    if (U_SUCCESS(st))
      if (auto f = DatePatternToFormat(Pattern(long_date.get()))) s.LongDateFormat = *f;
    st = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, DateFormatCloser> short_time(
        udat_open(UDAT_SHORT, UDAT_NONE, name, nullptr, 0, nullptr, 0, &st));
    if (U_SUCCESS(st)) {
      const std::u16string pattern = Pattern(short_time.get());
      // H and k are ICU's 24-hour letters: HH:mm sets both flags, h:mm a sets neither.
      twenty_four = pattern.find_first_of(u"Hk") != std::u16string::npos;
      leading_zero = pattern.find(u"HH") != std::u16string::npos || pattern.find(u"hh") != std::u16string::npos;
      // Blanks are passed over here, so the one before an AM/PM mark is not taken for the
      // separator.
      for (char16_t c : pattern)
        if (!u_isalpha(c) && c != u'\'' && !u_isspace(c)) {
          if (auto sep = SingleChar(ToAnsi(reinterpret_cast<const UChar*>(&c), 1))) s.TimeSeparator = *sep;
          break;
        }
    }
  }
  // Built outside the ICU branch, so a locale without data still gets h:mm AMPM from the two false
  // flags.
  const std::string hour = leading_zero ? "hh" : "h";
  const std::string suffix = twenty_four ? "" : " AMPM";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;
}

void SaveFormatSettings(rtl::TFormatSettings& settings) { settings = rtl::SnapshotFormatSettings(); }

void RestoreFormatSettings(const rtl::TFormatSettings& settings) {
  // Holds the mutex of the defaults while the whole structure is replaced, so code that takes the
  // same lock cannot see it half written.
  std::lock_guard<std::mutex> lock(rtl::DefaultFormatSettingsMutex());
  rtl::MutableDefaultFormatSettings() = settings;
}

}  // namespace tarn
