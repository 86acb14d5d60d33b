// TCursorBlobs: TEXTSEARCH answered from the table's full-text index.
//
// The index holds, for every live record, one key per distinct word of each
// indexed field that is not a stop word: the field number, the word
// upper-cased (at most 60 characters) and the RecordID.  A search word then
// matches the records of the keys of its field that hold the word, or, for
// a word ending in "*", every word starting with the rest; a record passes
// when it matches every search word that is not a stop word, as TextSearch
// decides record by record.  Under locale 0 words compare byte by byte once
// upper-cased, so a word and a prefix are key ranges; under other locales
// the field's keys are read once and each word compared as TextSearch does.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/data_table.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/full_text_key.h"

namespace tarn {

namespace {

// Offsets in a full-text key: the word area after the has-value byte and
// the field number.
constexpr std::size_t kWordOffset = 3;
constexpr std::size_t kWordLength = TTextIndexWordSplitter::kMaxWordLength;

struct TSearchTerm {
  std::string Word;  // without the "*" of a prefix
  bool Prefix = false;
};

// Makes the full-text index active for a scope.
class TTextIndexActive {
 public:
  explicit TTextIndexActive(TDataCursor& cursor) : cursor_(cursor), saved_(cursor.GetActiveIndex()) {
    cursor_.SetActiveIndex(kTextIndexSlot);
  }
  ~TTextIndexActive() { cursor_.SetActiveIndex(saved_); }
  TTextIndexActive(const TTextIndexActive&) = delete;
  TTextIndexActive& operator=(const TTextIndexActive&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t saved_;
};

std::string_view KeyWord(const uint8_t* key) {
  const char* word = reinterpret_cast<const char*>(key + kWordOffset);
  return std::string_view(word, strnlen(word, kWordLength));
}

}  // namespace

bool TCursorBlobs::CollectTextSearch(uint16_t field_number, std::string_view field_name,
                                     std::string_view search, TRecordsBitmap& set) {
  // A remote cursor's full-text index is the server's, which answers the
  // filter this is for.
  if (local_ == nullptr || !IsTextIndexField(field_number)) return false;
  const TTextIndexWordSplitter& splitter = Splitter();
  const std::vector<std::string>& stop_words = LoadTextIndexParams().StopWords;
  std::vector<TSearchTerm> terms;
  for (const TTextIndexWord& w : splitter.Split(field_name, search, true, false)) {
    const bool prefix = !w.Word.empty() && w.Word.back() == '*';
    if (!prefix) {
      if (!splitter.IsStopWord(w.Word)) terms.push_back({w.Word, false});
      continue;
    }
    TSearchTerm term{w.Word.substr(0, w.Word.size() - 1), true};
    // A lone "*" compares as a whole word; a prefix of a stop word would
    // match column words the index does not keep.
    if (term.Word.empty()) return false;
    for (const std::string& stop : stop_words)
      if (stop.size() >= term.Word.size() && splitter.Compare(term.Word, stop, term.Word.size()) == 0)
        return false;
    terms.push_back(std::move(term));
  }
  if (terms.empty()) return false;

  const int32_t locale = cursor_.Table()->GetLocaleID();
  TDataCursor& cursor = *local_;
  TTextIndexActive active(cursor);
  TRecordsBitmap found;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const TSearchTerm& term = terms[i];
    TRecordsBitmap& into = i == 0 ? set : found;
    if (locale == 0) {
      const TTextIndexKey low = MakeTextIndexKey(field_number, term.Word, INT32_MIN, locale);
      TTextIndexKey high = MakeTextIndexKey(field_number, term.Word, INT32_MAX, locale);
      if (term.Prefix) {
        // Every word that starts with the prefix sorts below the prefix
        // followed by the highest byte.
        std::memset(&high[kWordOffset + term.Word.size()], 0xFF, kWordLength - term.Word.size());
      }
      cursor.CollectKeyRange({low.data(), kTextIndexKeySize, true}, {high.data(), kTextIndexKeySize, true},
                              into);
    } else {
      const TTextIndexKey low = MakeTextIndexKey(field_number, "", INT32_MIN, locale);
      const TTextIndexKey high = MakeTextIndexKey(static_cast<uint16_t>(field_number + 1), "", INT32_MIN, locale);
      cursor.CollectKeyRangeIf(
          {low.data(), kTextIndexKeySize, true}, {high.data(), kTextIndexKeySize, false},
          [&](const uint8_t* key) {
            const std::string_view word = KeyWord(key);
            if (!term.Prefix) return splitter.Compare(term.Word, word) == 0;
            return word.size() >= term.Word.size() && splitter.Compare(term.Word, word, term.Word.size()) == 0;
          },
          into);
    }
    if (i > 0) set.AndWith(found);
  }
  return true;
}

}  // namespace tarn
