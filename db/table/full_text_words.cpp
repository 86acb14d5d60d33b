/*
 * Cuts texts into words and compares words under one table's locale, character sets and stop
 * words. Split lets the engine replace the text, then has it cut the words using Compare; stop
 * words remain in the result, and callers drop them with IsStopWord.
 */
#include "db/table/full_text_words.h"

#include <algorithm>

#include "db/engine/text/locale_text.h"

namespace tarn {

TTextIndexWordSplitter::TTextIndexWordSplitter(std::string table_name, int32_t locale,
                                               const TTextIndexParams& params)
    : table_name_(std::move(table_name)),
      locale_(locale),
      space_(params.Space),
      include_(params.Include),
      stop_words_(params.StopWords) {
  // IsStopWord does a binary search on this list, so it must be sorted by the same Compare;
  // another order would miss words.
  auto less = [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; };
  std::sort(stop_words_.begin(), stop_words_.end(), less);
}

int TTextIndexWordSplitter::Compare(std::string_view a, std::string_view b, std::size_t n) const {
  // Zero means whole strings; with n = 3, "quick" is compared as "qui".
  if (n > 0) {
    a = a.substr(0, n);
    b = b.substr(0, n);
  }
  return LocaleCompareText(locale_, a, b, true);
}

bool TTextIndexWordSplitter::IsStopWord(std::string_view word) const {
  auto it = std::lower_bound(stop_words_.begin(), stop_words_.end(), word,
                             [this](const std::string& s, std::string_view w) {
                               return Compare(s, w) < 0;
                             });
  return it != stop_words_.end() && Compare(*it, word) == 0;
}

std::vector<TTextIndexWord> TTextIndexWordSplitter::Split(std::string_view field_name,
                                                          std::string_view text, bool wildcards,
                                                          bool filter_text) const {
  TDataEngine& engine = GetEngine();
  std::string filtered;
  // The view then points into filtered, which must therefore live until the split is done.
  if (filter_text && engine.FilterTextIndexText(table_name_, field_name, text, filtered))
    text = filtered;
  // The lambda captures nothing; the splitter reaches it through self, the last argument of the
  // call below.
  auto compare = [](void* self, std::string_view a, std::string_view b) {
    return static_cast<const TTextIndexWordSplitter*>(self)->Compare(a, b);
  };
  std::vector<TTextIndexWord> words;
  engine.SplitTextIndexWords(table_name_, field_name, text, include_, space_, wildcards, words,
                             compare, const_cast<TTextIndexWordSplitter*>(this));
  return words;
}

}  // namespace tarn
