/*
 * Answers locale questions from ICU and compares byte texts by a locale's rules. A lookup goes
 * through a per-thread cache to the process-wide registry, which lists the installed identifiers
 * once and builds a locale's tables and two master collators under its lock on first request.
 * Comparison turns bytes into UTF-16 through the locale's table and runs on the calling thread's
 * clone of a master collator. Names, code pages and lead bytes are worked out from the identifier
 * alone, without the registry.
 */
#include "db/engine/text/locale_services.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/rtl/ansi_case.h"

namespace tarn {
namespace {

// The low 16 bits are 0x0407, so the code page and language helpers below treat this identifier
// like plain German; only the ICU name and the fixed names tell them apart.
constexpr std::int32_t kGermanPhoneBook = 0x10407;

// An identifier holds the language in bits 0 to 9 and the sublanguage in bits 10 to 15. For 0x0C1A
// that gives language 0x1A and sublanguage 3; bits above 15 are ignored by both helpers.
int PrimaryLanguage(std::int32_t lcid) { return lcid & 0x3FF; }
int SubLanguage(std::int32_t lcid) { return (lcid >> 10) & 0x3F; }

int CodePageFor(std::int32_t lcid) {
  const int langid = lcid & 0xFFFF;
  // These must be tested before the language switch. 0x0C1A, for example, has language 0x1A and
  // would otherwise end up with 1250 instead of 1251.
  switch (langid) {  // scripts that differ from their language's default
    case 0x0C1A: case 0x1C1A: case 0x201A: case 0x281A: case 0x301A:  // Serbian, Bosnian Cyrillic
    case 0x082C: case 0x0843:                                         // Azeri, Uzbek Cyrillic
      return 1251;
    case 0x042C: case 0x0443:  // Azeri, Uzbek Latin
      return 1254;
    default:
      break;
  }
  switch (PrimaryLanguage(lcid)) {
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24:
      return 1250;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x28: case 0x2F: case 0x3F: case 0x40:
    case 0x44: case 0x50: case 0x6D: case 0x85:
      return 1251;
    case 0x08:
      return 1253;
    case 0x1F: case 0x42:
      return 1254;
    case 0x0D:
      return 1255;
    case 0x01: case 0x20: case 0x29: case 0x80: case 0x8C:
      return 1256;
    case 0x25: case 0x26: case 0x27:
      return 1257;
    case 0x2A:
      return 1258;
    case 0x1E:
      return 874;
    case 0x11:
      return 932;
    case 0x12:
      return 949;
    case 0x04:
      // Sublanguages 2 and 4 (0x0804 and 0x1004) are written in simplified characters and use 936;
      // the others, such as 0x0404, get 950.
      return (SubLanguage(lcid) == 2 || SubLanguage(lcid) == 4) ? 936 : 950;
    default:
      return 1252;
  }
}

bool IsDoubleByteCodePage(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

std::string IcuNameOf(std::int32_t lcid) {
  char buf[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = uloc_getLocaleForLCID(static_cast<uint32_t>(lcid), buf, sizeof buf, &st);
  // An empty name is the sign for an identifier ICU doesn't know; the callers test for it.
  if (U_FAILURE(st) || n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// RAII owner of an ICU converter.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenCodePage(int cp) {
  // ICU knows code pages under several names, so for 1252 this tries "windows-1252" and then
  // "ibm-1252". The result is empty when neither opens.
  for (std::string name : {"windows-" + std::to_string(cp), "ibm-" + std::to_string(cp)}) {
    UErrorCode st = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &st);
    if (U_SUCCESS(st) && c != nullptr) return ConverterPtr(c);
  }
  return {};
}

// Byte -> UTF-16 table of a single-byte code page; bytes the code page leaves
// undefined keep their own value as a code point (as Windows does).
std::array<char16_t, 256> BuildToUnicode(int cp) {
  std::array<char16_t, 256> table{};
  // The table starts as the identity, so a byte that fails to convert below simply keeps its own
  // value. Byte 0 is never converted and stays 0.
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
  ConverterPtr conv = OpenCodePage(cp);
  if (!conv) conv = OpenCodePage(1252);
  if (!conv) return table;
  UErrorCode st = U_ZERO_ERROR;
  // With the stop callback an undefined byte reports an error. ICU's default would deliver a
  // substitution character, which would then be stored as if it were a real mapping.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
  for (int b = 1; b < 256; ++b) {
    char in = static_cast<char>(b);
    UChar out[4] = {};
    st = U_ZERO_ERROR;
    // Clears what a failed byte may have left in the converter, so that one byte can't influence
    // the next. The status is reset for the same reason, because ICU functions do nothing when
    // they are handed a failed status.
    ucnv_reset(conv.get());
    int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &st);
    if (U_SUCCESS(st) && n == 1) table[b] = static_cast<char16_t>(out[0]);
  }
  return table;
}

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// Opens a collator, with a second attempt under a general name if the locale's own fails. The
// result is empty if both fail, and comparisons then fall back to byte order.
CollatorPtr OpenCollator(const std::string& icu_name, bool case_level) {
  UErrorCode st = U_ZERO_ERROR;
  UCollator* c = ucol_open(icu_name.c_str(), &st);
  if (U_FAILURE(st) || c == nullptr) {
    st = U_ZERO_ERROR;
    c = ucol_open("", &st);
    if (U_FAILURE(st) || c == nullptr) return {};
  }
  st = U_ZERO_ERROR;
  // Primary strength compares base letters only, so accents make no difference. The case level
  // adds upper against lower case without bringing accents back, and non-ignorable handling makes
  // spaces and punctuation count as characters.
  ucol_setAttribute(c, UCOL_STRENGTH, UCOL_PRIMARY, &st);
  ucol_setAttribute(c, UCOL_CASE_LEVEL, case_level ? UCOL_ON : UCOL_OFF, &st);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &st);
  return CollatorPtr(c);
}

UCollator* CloneCollator(const UCollator* c) {
  UErrorCode st = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
  UCollator* copy = ucol_clone(c, &st);
#else
  UCollator* copy = ucol_safeClone(c, nullptr, nullptr, &st);
#endif
  return U_SUCCESS(st) ? copy : nullptr;
}

}  // namespace

// Held apart from TLocaleData because the header only declares it, which keeps ICU types out of
// the header. The lcid is the key under which a thread finds its clones.
struct TLocaleCollators {
  std::int32_t lcid = 0;
  CollatorPtr case_sensitive;
  CollatorPtr case_insensitive;
};

namespace {

// The process-wide facts and master collators of one locale.
struct LocaleEntry {
  TLocaleData data;
  TLocaleCollators collators;
};

class LocaleRegistry {
 public:
  static LocaleRegistry& Instance() {
    static LocaleRegistry registry;
    return registry;
  }

  const std::vector<std::int32_t>& Installed() {
    // The list is filled before call_once returns and isn't changed afterwards, so the reference
    // can be read without the mutex.
    std::call_once(installed_once_, [this] { EnumerateInstalled(); });
    return installed_;
  }

  bool IsInstalled(std::int32_t lcid) {
    const auto& ids = Installed();
    return std::binary_search(ids.begin(), ids.end(), lcid);
  }

  const LocaleEntry* Find(std::int32_t lcid) {
    // Unknown identifiers are turned away before the lock and get no entry in the map.
    if (lcid == 0 || !IsInstalled(lcid)) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(lcid);
    if (it != entries_.end()) return it->second.get();
    // Building happens with the lock held, so two threads asking for the same new locale can't
    // both build it; the second waits and finds the entry.
    auto entry = Build(lcid);
    const LocaleEntry* result = entry.get();
    entries_.emplace(lcid, std::move(entry));
    return result;
  }

 private:
  void EnumerateInstalled() {
    std::set<std::int32_t> ids;
    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
      const char* name = uloc_getAvailable(i);
      // Several ICU names can give the same identifier; the set keeps one of each and also
      // delivers them in ascending order, which the binary search in IsInstalled depends on.
      std::int32_t lcid = static_cast<std::int32_t>(uloc_getLCID(name)) & 0xFFFF;
      if (lcid == 0 || SubLanguage(lcid) == 0) continue;  // neutral or unknown
      if (IsDoubleByteCodePage(CodePageFor(lcid))) continue;
      if (IcuNameOf(lcid).empty()) continue;
      ids.insert(lcid);
    }
    // Enumeration cuts identifiers to 16 bits and so can't produce this one. It is added by hand,
    // and only beside plain German.
    if (ids.count(0x0407) && !IcuNameOf(kGermanPhoneBook).empty()) ids.insert(kGermanPhoneBook);
    installed_.assign(ids.begin(), ids.end());
  }

  static std::unique_ptr<LocaleEntry> Build(std::int32_t lcid) {
    auto entry = std::make_unique<LocaleEntry>();
    TLocaleData& d = entry->data;
    d.LocaleId = lcid;
    d.IcuName = IcuNameOf(lcid);
    d.CodePage = CodePageFor(lcid);
    d.DoubleByte = IsDoubleByteCodePage(d.CodePage);
    d.ToUnicode = BuildToUnicode(d.CodePage);
    entry->collators.lcid = lcid;
    entry->collators.case_sensitive = OpenCollator(d.IcuName, true);
    entry->collators.case_insensitive = OpenCollator(d.IcuName, false);
    // Points into the same entry, so an entry must not move once built. The map therefore holds it
    // through a unique_ptr.
    d.Collators = &entry->collators;

    // Simple per-character case mapping, kept only where the result is a
    // character of the same code page.
    std::map<char16_t, unsigned char> from_unicode;
    // Runs downwards so that the lowest byte wins when two bytes share a code point.
    for (int b = 255; b >= 0; --b) from_unicode[d.ToUnicode[b]] = static_cast<unsigned char>(b);
    const bool turkic = PrimaryLanguage(lcid) == 0x1F || PrimaryLanguage(lcid) == 0x2C;
    for (int b = 0; b < 256; ++b) {
      char16_t u = d.ToUnicode[b];
      UChar32 up = u_toupper(u);
      UChar32 lo = u_tolower(u);
      if (turkic) {
        if (u == u'i') up = 0x0130;
        if (u == 0x0131) up = u'I';
        if (u == u'I') lo = 0x0131;
        if (u == 0x0130) lo = u'i';
      }
      // A result outside the code page leaves the byte as it was. In 1252, byte 0xFF has its
      // capital at 0x9F and maps there, while the micro sign 0xB5 has a Greek capital that 1252
      // lacks and stays 0xB5. The first test keeps larger code points from being cut to 16 bits by
      // the cast.
      auto map_back = [&](UChar32 cp) -> unsigned char {
        if (cp > 0xFFFF) return static_cast<unsigned char>(b);
        auto it = from_unicode.find(static_cast<char16_t>(cp));
        return it == from_unicode.end() ? static_cast<unsigned char>(b) : it->second;
      };
      d.Upper[b] = map_back(up);
      d.Lower[b] = map_back(lo);
    }

    // Collation order of the 256 byte values as one-character texts.
    std::array<unsigned char, 256> chars{};
    for (int b = 0; b < 256; ++b) chars[b] = static_cast<unsigned char>(b);
    const UCollator* coll = entry->collators.case_sensitive.get();
    auto compare = [&](unsigned char x, unsigned char y) {
      if (coll == nullptr) return x < y ? -1 : (x > y ? 1 : 0);
      UChar ux = d.ToUnicode[x];
      UChar uy = d.ToUnicode[y];
      // Byte 0 is passed as an empty text, not as a NUL character.
      return static_cast<int>(ucol_strcoll(coll, &ux, x == 0 ? 0 : 1, &uy, y == 0 ? 0 : 1));
    };
    // The sort is stable and starts from ascending bytes, which is what keeps tied characters in
    // code order.
    std::stable_sort(chars.begin(), chars.end(),
                     [&](unsigned char x, unsigned char y) { return compare(x, y) < 0; });
    d.SortedChars = chars;
    std::uint8_t rank = 0;
    for (int i = 0; i < 256; ++i) {
      // Only a real difference from the neighbour raises the rank, so tied characters share one.
      // Weights A, A, B give ranks 0, 0, 1. At most 255 steps can occur, which fits the 8-bit
      // counter.
      if (i > 0 && compare(chars[i - 1], chars[i]) != 0) ++rank;
      d.CharRank[chars[i]] = rank;
    }
    return entry;
  }

  std::once_flag installed_once_;
  std::vector<std::int32_t> installed_;
  std::mutex mutex_;
  std::map<std::int32_t, std::unique_ptr<LocaleEntry>> entries_;
};

// One thread's clones of the collators it has used.
class ThreadCollators {
 public:
  ~ThreadCollators() {
    for (auto& e : entries_) {
      if (e.case_sensitive) ucol_close(e.case_sensitive);
      if (e.case_insensitive) ucol_close(e.case_insensitive);
    }
  }

  // Gives the calling thread its own clone, made on first use. Repeated comparisons in one locale
  // take the last_ shortcut; a change of locale searches the thread's entries. The result is null
  // when there is no master or cloning failed, and that outcome is remembered too.
  UCollator* Get(const TLocaleCollators& locale, bool case_insensitive) {
    Entry* entry = nullptr;
    if (last_ != nullptr && last_->lcid == locale.lcid) {
      entry = last_;
    } else {
      for (auto& e : entries_)
        if (e.lcid == locale.lcid) entry = &e;
      if (entry == nullptr) {
        Entry e;
        e.lcid = locale.lcid;
        if (locale.case_sensitive) e.case_sensitive = CloneCollator(locale.case_sensitive.get());
        if (locale.case_insensitive) e.case_insensitive = CloneCollator(locale.case_insensitive.get());
        // The entry is copied with its raw pointers. Only the stored copy is closed, by the
        // destructor when the thread ends, because Entry itself has no destructor.
        entries_.push_back(e);
        entry = &entries_.back();
      }
      last_ = entry;
    }
    return case_insensitive ? entry->case_insensitive : entry->case_sensitive;
  }

 private:
  struct Entry {
    std::int32_t lcid = 0;
    UCollator* case_sensitive = nullptr;
    UCollator* case_insensitive = nullptr;
  };
  std::deque<Entry> entries_;  // a deque keeps last_ valid as it grows
  Entry* last_ = nullptr;
};

thread_local ThreadCollators t_collators;

// Converts bytes through the locale's table into a stack buffer when they fit.
class Utf16Text {
 public:
  Utf16Text(const TLocaleData& locale, const char* s, std::size_t n) : size_(n) {
    // One byte becomes exactly one UTF-16 unit, so n is also the output length. 256 bytes still
    // fit the inline buffer; 257 go to the heap.
    UChar* out = n <= kInline ? inline_ : (heap_.resize(n), heap_.data());
    for (std::size_t i = 0; i < n; ++i) out[i] = locale.ToUnicode[static_cast<unsigned char>(s[i])];
    data_ = out;
  }
  const UChar* data() const { return data_; }
  int32_t size() const { return static_cast<int32_t>(size_); }

 private:
  static constexpr std::size_t kInline = 256;
  UChar inline_[kInline];
  std::vector<UChar> heap_;
  // May point into this object's own inline buffer, so a copy would refer to the original's
  // storage.
  const UChar* data_ = nullptr;
  std::size_t size_;
};

}  // namespace

const TLocaleData* FindLocaleData(std::int32_t lcid) {
  if (lcid == 0) return nullptr;
  // Entries live as long as the process, so each thread may remember its last
  // answer and skip the registry's lock.
  thread_local std::int32_t cached_id = 0;
  thread_local const TLocaleData* cached = nullptr;
  // The initial id 0 can't match here because 0 has already returned. A null answer is cached as
  // well, which is sound because the installed list never changes.
  if (cached_id == lcid) return cached;
  const LocaleEntry* e = LocaleRegistry::Instance().Find(lcid);
  cached_id = lcid;
  cached = e == nullptr ? nullptr : &e->data;
  return cached;
}

bool IsLocaleInstalled(std::int32_t lcid) { return lcid != 0 && LocaleRegistry::Instance().IsInstalled(lcid); }

const std::vector<std::int32_t>& InstalledLocaleIds() { return LocaleRegistry::Instance().Installed(); }

std::string LocaleLanguageName(std::int32_t lcid) {
  // Both name functions answer for this identifier first, as its language and country alone are
  // those of plain German.
  if (lcid == kGermanPhoneBook) return "German (German Phone Book)";
  std::string icu_name = IcuNameOf(lcid);
  if (icu_name.empty()) return {};
  UChar buf[1024];
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = uloc_getDisplayName(icu_name.c_str(), "en_US", buf, 1024, &st);
  if (U_FAILURE(st) || n <= 0) return {};
  // Into the process code page; what it cannot hold becomes "?".
  ConverterPtr conv = OpenCodePage(1252);
  if (!conv) return {};
  st = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &st);
  // A single-byte code page needs no more than one byte per UTF-16 unit, so this is ample; the
  // string is cut to the written length afterwards.
  std::string out(static_cast<std::size_t>(n) * 2 + 4, '\0');
  st = U_ZERO_ERROR;
  int32_t m = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()), buf, n, &st);
  if (U_FAILURE(st) || m < 0) return {};
  out.resize(static_cast<std::size_t>(m));
  return out;
}

std::string LocaleAbbreviatedName(std::int32_t lcid) {
  if (lcid == kGermanPhoneBook) return "DEP";
  std::string icu_name = IcuNameOf(lcid);
  if (icu_name.empty()) return {};
  char lang[ULOC_LANG_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode st = U_ZERO_ERROR;
  uloc_getLanguage(icu_name.c_str(), lang, sizeof lang, &st);
  st = U_ZERO_ERROR;
  uloc_getCountry(icu_name.c_str(), country, sizeof country, &st);
  if (lang[0] == '\0') return {};
  std::string abbreviation = rtl::UpperCase(lang);
  // Language code plus the first letter of the country: en_US gives "EN" and "U", so "ENU".
  if (country[0] != '\0') abbreviation += rtl::UpperCase(std::string(1, country[0]));
  return abbreviation;
}

int AnsiCodePageOf(std::int32_t lcid) { return lcid == 0 ? 1252 : CodePageFor(lcid); }

int CollateText(const TLocaleData& locale, const char* a, std::size_t a_len, const char* b,
                std::size_t b_len, bool case_insensitive) {
  UCollator* coll = locale.Collators == nullptr ? nullptr : t_collators.Get(*locale.Collators, case_insensitive);
  if (coll == nullptr) {
    // Without a collator the texts compare as unsigned bytes, and a text that is the beginning of
    // the other comes first.
    std::size_t n = std::min(a_len, b_len);
    for (std::size_t i = 0; i < n; ++i) {
      int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
      if (d != 0) return d < 0 ? -1 : 1;
    }
    return a_len < b_len ? -1 : (a_len > b_len ? 1 : 0);
  }
  Utf16Text ua(locale, a, a_len);
  Utf16Text ub(locale, b, b_len);
  UCollationResult r = ucol_strcoll(coll, ua.data(), ua.size(), ub.data(), ub.size());
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Depends on the code page alone, so it also answers for double-byte locales, which the registry
// never lists. In 932 the bytes 0xA0 to 0xDF are not lead bytes, hence the two ranges.
bool IsLeadByteInLocale(std::int32_t lcid, unsigned char c) {
  if (lcid == 0) return false;
  switch (CodePageFor(lcid)) {
    case 932:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936: case 949: case 950:
      return c >= 0x81 && c <= 0xFE;
    default:
      return false;
  }
}

}  // namespace tarn
