/*
 * Decides whether and how often the words of a search text occur in a column's text. Both entry
 * points split the two texts with the same splitter and then compare each search word with the
 * column words, through PrefixMatches for a trailing "*" and FindWord otherwise. Comparison is
 * left to the splitter, so both functions follow the same rules for equality and stop words.
 */
#include "db/table/text_search.h"

#include <algorithm>

namespace tarn {

namespace {

struct TSearchWords {
  std::vector<TTextIndexWord> search;
  std::vector<TTextIndexWord> column;
};

TSearchWords SplitBoth(const TTextIndexWordSplitter& splitter, std::string_view field_name,
                       std::string_view search, std::string_view column) {
  return {splitter.Split(field_name, search, true, false),
          splitter.Split(field_name, column, false, true)};
}

bool IsPrefix(const TTextIndexWord& w) { return !w.Word.empty() && w.Word.back() == '*'; }

// Whether the column word matches the search word taken as a prefix.
bool PrefixMatches(const TTextIndexWordSplitter& splitter, const std::string& prefix_word,
                   const std::string& column_word) {
  // For "ab*" n is 2: "abc" matches, while "a" is refused by the length test before any
  // comparison.
  const std::size_t n = prefix_word.size() - 1;
  if (n == 0) return splitter.Compare(prefix_word, column_word) == 0;
  return column_word.size() >= n && splitter.Compare(prefix_word, column_word, n) == 0;
}

const TTextIndexWord* FindWord(const TTextIndexWordSplitter& splitter,
                               const std::vector<TTextIndexWord>& words, std::string_view word) {
  // The result points into words, so it is valid as long as that vector is.
  for (const TTextIndexWord& w : words)
    if (splitter.Compare(w.Word, word) == 0) return &w;
  return nullptr;
}

}  // namespace

bool TextSearch(const TTextIndexWordSplitter& splitter, std::string_view field_name,
                std::string_view search, std::string_view column) {
  const TSearchWords words = SplitBoth(splitter, field_name, search, column);
  for (const TTextIndexWord& s : words.search) {
    bool found = false;
    if (IsPrefix(s)) {
      for (const TTextIndexWord& c : words.column)
        if (PrefixMatches(splitter, s.Word, c.Word)) found = true;
    } else {
      // A stop word passes without being looked for in the column.
      found = splitter.IsStopWord(s.Word) || FindWord(splitter, words.column, s.Word);
    }
    if (!found) return false;
  }
  // Also reached when the search text yields no words, which counts as a match.
  return true;
}

int32_t TextOccurs(const TTextIndexWordSplitter& splitter, std::string_view field_name,
                   std::string_view search, std::string_view column) {
  const TSearchWords words = SplitBoth(splitter, field_name, search, column);
  // Summed in 64 bits and capped at INT32_MAX on return, so large counts do not turn negative.
  int64_t total = 0;
  for (const TTextIndexWord& s : words.search) {
    if (IsPrefix(s)) {
      for (const TTextIndexWord& c : words.column)
        if (PrefixMatches(splitter, s.Word, c.Word)) total += c.Count;
    } else if (!splitter.IsStopWord(s.Word)) {
      if (const TTextIndexWord* c = FindWord(splitter, words.column, s.Word)) total += c->Count;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace tarn
