/*
 * Turns a text into index keys and moves them through the sink. Each operation splits the text
 * with Words and builds its keys with Key, and all but DeleteWords drop stop words before touching
 * the sink. The splitter also supplies the locale for comparing and upper-casing. Splitter and
 * sink are held by reference, so both must outlive this object.
 */
#include "db/table/full_text_word_keys.h"

namespace tarn {

std::vector<TTextIndexWord> TTextIndexWordKeys::Words(TTextIndexField field,
                                                      std::string_view text) const {
  return splitter_.Split(field.Name, text, false, true);
}

TTextIndexKey TTextIndexWordKeys::Key(TTextIndexField field, std::string_view word,
                                      int32_t record_id) const {
  return MakeTextIndexKey(field.Number, word, record_id, splitter_.Locale());
}

void TTextIndexWordKeys::AddWords(TTextIndexField field, int32_t record_id, std::string_view text,
                                  int32_t record_number) {
  for (const TTextIndexWord& w : Words(field, text))
    if (!splitter_.IsStopWord(w.Word)) sink_.InsertKey(Key(field, w.Word, record_id), record_number);
}

void TTextIndexWordKeys::DeleteWords(TTextIndexField field, int32_t record_id,
                                     std::string_view text) {
  for (const TTextIndexWord& w : Words(field, text)) {
    // Asking first matters because DeleteKey raises an error for a missing key, and a stop word or
    // a word that was never indexed may have none.
    const TTextIndexKey key = Key(field, w.Word, record_id);
    if (sink_.KeyExists(key)) sink_.DeleteKey(key);
  }
}

bool TTextIndexWordKeys::UpdateWords(TTextIndexField field, std::string_view new_text,
                                     std::string_view old_text, int32_t new_record_id,
                                     int32_t old_record_id, int32_t record_number) {
  std::vector<TTextIndexWord> added = Words(field, new_text);
  std::vector<TTextIndexWord> removed = Words(field, old_text);
  // With a changed RecordID the full lists stay, since every old key carries the old RecordID.
  if (new_record_id == old_record_id) {
    // Both lists are sorted: words present in both keep their keys.
    std::vector<TTextIndexWord> only_new, only_old;
    std::size_t i = 0, j = 0;
    while (i < added.size() || j < removed.size()) {
      // An exhausted list yields to the other. For old blue, red and new blue, green: blue is
      // equal and skipped, green sorts before red and is added, then red is removed.
      const int c = i == added.size()     ? 1
                    : j == removed.size() ? -1
                                          : splitter_.Compare(added[i].Word, removed[j].Word);
      if (c < 0) only_new.push_back(std::move(added[i++]));
      else if (c > 0) only_old.push_back(std::move(removed[j++]));
      else ++i, ++j;
    }
    added.swap(only_new);
    removed.swap(only_old);
  }
  bool changed = false;
  // Deletions come first: should an old and a new word give the same key, the reverse order would
  // delete the key just inserted.
  for (const TTextIndexWord& w : removed) {
    if (splitter_.IsStopWord(w.Word)) continue;
    sink_.DeleteKey(Key(field, w.Word, old_record_id));
    changed = true;
  }
  for (const TTextIndexWord& w : added) {
    if (splitter_.IsStopWord(w.Word)) continue;
    sink_.InsertKey(Key(field, w.Word, new_record_id), record_number);
    changed = true;
  }
  return changed;
}

bool TTextIndexWordKeys::CheckWords(TTextIndexField field, int32_t record_id,
                                    std::string_view text, int32_t record_number) {
  for (const TTextIndexWord& w : Words(field, text)) {
    if (splitter_.IsStopWord(w.Word)) continue;
    if (!sink_.KeyExistsForRecord(Key(field, w.Word, record_id), record_number)) return false;
  }
  return true;
}

}  // namespace tarn
