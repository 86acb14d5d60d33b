/*
 * Converts in three stages and stops at the first that suffices: the text as given, its canonical
 * composition, and finally a walk by code point that copies what the code page holds and
 * transliterates each run of the rest. Only the last stage marks the result as replaced. It also
 * creates the transliterator, which stays in latin_ for later calls.
 */
#include "platform/outlook/readable_ansi.h"

#include <unicode/normalizer2.h>
#include <unicode/parseerr.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "platform/com/wide_text.h"

namespace outlook_app {

namespace {

// Latin letters for any script, then plain letters for those Latin ones that
// Windows-1252 lacks; the half rings of Arabic and Hebrew transcriptions
// become apostrophes.
constexpr const char16_t* kLatinRules = u"::Any-Latin; ::Latin-ASCII; [\\u02BE\\u02BF] > \\';";

// A character the code page lacks is recognised by its conversion to "?", so a real question mark
// has to be accepted first.
bool InCodePage(UChar32 c) {
  if (c == u'?') return true;
  if (c > 0xFFFF) return false;
  const char16_t unit = static_cast<char16_t>(c);
  return com::WideToAnsi(std::u16string_view(&unit, 1)) != "?";
}

bool Exact(std::u16string_view text) { return com::AnsiToWide(com::WideToAnsi(text)) == text; }

std::u16string_view View(const icu::UnicodeString& s) {
  return std::u16string_view(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// Capitals at the start of each word, for text from a script without case.
void CapitaliseWords(std::u16string& text) {
  // Only a to z are raised, and only straight after a space, a hyphen or the start. An apostrophe
  // uses up the word start, so "mhmd 'ly" becomes "Mhmd 'ly".
  bool word_start = true;
  for (char16_t& c : text) {
    if (word_start && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    word_start = c == u' ' || c == u'-';
  }
}

}  // namespace

struct ReadableAnsi::Latin {
  std::unique_ptr<icu::Transliterator> rules;
  bool failed = false;
};

ReadableAnsi::ReadableAnsi() = default;
ReadableAnsi::~ReadableAnsi() = default;

AnsiText ReadableAnsi::Convert(std::u16string_view text) {
  if (Exact(text)) return {com::WideToAnsi(text), false};
  UErrorCode status = U_ZERO_ERROR;
  // This form borrows the caller's characters without copying them; false says that no terminating
  // null is promised.
  icu::UnicodeString composed(false, text.data(), static_cast<int32_t>(text.size()));
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) composed = nfc->normalize(composed, status);
  if (U_FAILURE(status)) composed.setTo(text.data(), static_cast<int32_t>(text.size()));
  if (Exact(View(composed))) return {com::WideToAnsi(View(composed)), false};

  if (!latin_) {
    latin_ = std::make_unique<Latin>();
    UParseError where;
    latin_->rules.reset(icu::Transliterator::createFromRules("ReadableLatin", icu::UnicodeString(kLatinRules),
                                                            UTRANS_FORWARD, where, status));
    // A failure is kept too and not retried; runs then stay in their own script and end as "?".
    latin_->failed = U_FAILURE(status) || !latin_->rules;
  }
  std::u16string out;
  const int32_t length = composed.length();
  int32_t i = 0;
  while (i < length) {
    UChar32 c = composed.char32At(i);
    if (InCodePage(c)) {
      out.append(View(composed.tempSubString(i, U16_LENGTH(c))));
      i += U16_LENGTH(c);
      continue;
    }
    // A run of characters that the code page does not hold.
    const int32_t start = i;
    // One cased character anywhere in the run turns capitalising off, since the transliteration
    // then carries the original's case.
    bool cased = false;
    while (i < length && !InCodePage(c = composed.char32At(i))) {
      cased = cased || u_hasBinaryProperty(c, UCHAR_CASED);
      i += U16_LENGTH(c);
    }
    icu::UnicodeString run = composed.tempSubString(start, i - start);
    if (!latin_->failed) latin_->rules->transliterate(run);
    std::u16string latin(View(run));
    if (!cased) CapitaliseWords(latin);
    out += latin;
  }
  return {com::WideToAnsi(out), true};
}

}  // namespace outlook_app
