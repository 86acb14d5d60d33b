// The full-text index routines of the engine: the text and word filters, the
// splitting of a text into its distinct words, the default index parameters.
#include <algorithm>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/locale_string_list.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

// Returns true only when a hook ran to its end; in the other cases filtered is left untouched and
// the caller still has its own text.
bool TDataEngine::FilterTextIndexText(std::string_view table_name, std::string_view field_name,
                                      std::string_view text, std::string& filtered) {
  TEngineHooks* hooks = HookFor(TEngineEvent::TextIndexFilter);
  if (hooks == nullptr) return false;
  try {
    // The hook edits a copy, so changes made before an exception are dropped with it.
    std::string work(text);
    hooks->TextIndexFilter(table_name, field_name, work);
    filtered = std::move(work);
    return true;
  } catch (...) {
    return false;  // an exception of the filter leaves the text unfiltered
  }
}

bool TDataEngine::FilterTextIndexToken(std::string_view table_name, std::string_view field_name,
                                       std::string_view word) {
  TEngineHooks* hooks = HookFor(TEngineEvent::TextIndexTokenFilter);
  if (hooks == nullptr) return true;
  // Preset to true, so a hook that does not touch the flag keeps the word.
  bool include = true;
  try {
    hooks->TextIndexTokenFilter(table_name, field_name, word, include);
  } catch (...) {
    return true;  // an exception of the filter accepts the word
  }
  return include;
}

// Collects the distinct words with their counts, sorted by the comparison in use. A byte in space
// ends a word, a byte in include extends it, and a byte in neither is dropped without ending the
// word. With the default sets "don't" therefore becomes "dont".
void TDataEngine::SplitTextIndexWords(std::string_view table_name, std::string_view field_name,
                                      std::string_view text, const TCharSet& include,
                                      const TCharSet& space, bool wildcards,
                                      std::vector<TTextIndexWord>& words,
                                      TWordCompare compare_text, void* compare_context) {
  // Bytes past this length are skipped up to the next space, so long words that share their first
  // 60 bytes count as one.
  constexpr std::size_t kMaxWord = 60;
  auto compare = [&](std::string_view a, std::string_view b) {
    return compare_text != nullptr ? compare_text(compare_context, a, b)
                                   : rtl::AnsiCompareText(a, b);
  };
  words.clear();
  std::string word;
  auto end_word = [&] {
    if (FilterTextIndexToken(table_name, field_name, word)) {
      // Finds either the equal entry or the place to insert, which keeps words sorted at each
      // step. The comparison must be a consistent order for this to hold.
      auto it = std::lower_bound(words.begin(), words.end(), word,
                                 [&](const TTextIndexWord& entry, const std::string& w) {
                                   return compare(entry.Word, w) < 0;
                                 });
      if (it != words.end() && compare(it->Word, word) == 0) {
        // The count stops at 65535; further repeats leave it there. The entry keeps the spelling
        // met first.
        if (it->Count < 65535) ++it->Count;
      } else {
        words.insert(it, TTextIndexWord{word, 1});
      }
    }
    word.clear();
  };
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    // With wildcards on, '*' belongs to the word even if space contains it, as the default set
    // does.
    const bool wildcard = wildcards && c == '*';
    if (!space.Contains(c) || wildcard) {
      if ((include.Contains(c) || wildcard) && word.size() < kMaxWord) word += ch;
    } else if (!word.empty()) {
      end_word();
    }
  }
  // The last word has no space after it to end it.
  if (!word.empty()) end_word();
}

void TDataEngine::SplitTextIndexWords(std::string_view table_name, std::string_view field_name,
                                      std::string_view text, const TCharSet& include,
                                      const TCharSet& space, bool wildcards,
                                      TLocaleStringList& words) {
  auto compare = [](void* list, std::string_view a, std::string_view b) {
    return static_cast<TLocaleStringList*>(list)->CompareStrings(a, b);
  };
  std::vector<TTextIndexWord> found;
  // The list lends its own comparison through the context pointer, so words that it holds equal
  // are merged and counted before they are added.
  SplitTextIndexWords(table_name, field_name, text, include, space, wildcards, found, compare,
                      &words);
  words.Clear();
  words.SetDuplicates(rtl::dupIgnore);
  words.SetSorted(true);
  for (const TTextIndexWord& w : found) {
    // The object slot carries the count itself, not an address; it must be cast back to a number
    // and not followed or freed.
    words.AddObject(w.Word, reinterpret_cast<void*>(static_cast<uintptr_t>(w.Count)));
  }
}

void TDataEngine::GetDefaultTextIndexParams(std::vector<std::string>& stop_words, TCharSet& space,
                                            TCharSet& include) const {
  stop_words.clear();
  stop_words.reserve(22);
  for (const char* w : {"A", "AN", "AND", "BE", "FOR", "HOW", "IN", "IS", "IT", "OF", "ON",
                        "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY",
                        "WILL"}) {
    stop_words.emplace_back(w);
  }
  space = TCharSet{};
  // Control characters and the blank separate words. Byte 0 is in neither set, so it is dropped
  // inside a word.
  for (int c = 1; c <= 32; ++c) space.Include(static_cast<uint8_t>(c));
  for (char c : std::string_view("*+,-./:;<=>\\`")) space.Include(static_cast<uint8_t>(c));
  include = TCharSet{};
  for (int c = '0'; c <= '9'; ++c) include.Include(static_cast<uint8_t>(c));
  for (int c = 'A'; c <= 'Z'; ++c) include.Include(static_cast<uint8_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) include.Include(static_cast<uint8_t>(c));
  include.Include('_');
  // Bytes from 128 up count as word characters, so words with non-ASCII letters stay whole.
  for (int c = 128; c <= 254; ++c) include.Include(static_cast<uint8_t>(c));
}

}  // namespace tarn
