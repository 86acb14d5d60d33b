// TTextIndexWordKeys: keeps the full-text keys of one field of one record in
// step with its text.
//
// Every distinct word that is not a stop word has one key (field number, word,
// RecordID) pointing at the record's physical number.  The keys go in and out
// through TTextIndexKeySink, which the cursor implements on its B-tree with
// the full-text index active.  Update touches only the words found in one of
// the two texts but not both; the old text's keys are built with the old
// RecordID, the new text's with the new one, so a record that changes its
// RecordID loses exactly the keys it had.  Update and Check raise nothing of
// their own; a key Update must delete and the index lacks is the sink's 8965.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/table/full_text_key.h"
#include "db/table/full_text_words.h"

namespace tarn {

class TTextIndexKeySink {
 public:
  virtual ~TTextIndexKeySink() = default;
  virtual void InsertKey(const TTextIndexKey& key, int32_t record_number) = 0;
  // Raises 8965 when the key is not in the index.
  virtual void DeleteKey(const TTextIndexKey& key) = 0;
  virtual bool KeyExists(const TTextIndexKey& key) = 0;
  virtual bool KeyExistsForRecord(const TTextIndexKey& key, int32_t record_number) = 0;
};

// One field of one record: what the word operations are about.
struct TTextIndexField {
  uint16_t Number = 0;
  std::string_view Name;
};

class TTextIndexWordKeys {
 public:
  TTextIndexWordKeys(const TTextIndexWordSplitter& splitter, TTextIndexKeySink& sink)
      : splitter_(splitter), sink_(sink) {}

  void AddWords(TTextIndexField field, int32_t record_id, std::string_view text,
                int32_t record_number);
  // Removes the keys of every word that has one (stop words included).
  void DeleteWords(TTextIndexField field, int32_t record_id, std::string_view text);
  // True when a key was deleted or inserted.
  bool UpdateWords(TTextIndexField field, std::string_view new_text, std::string_view old_text,
                   int32_t new_record_id, int32_t old_record_id, int32_t record_number);
  // True when every word that is not a stop word has its key for the record.
  bool CheckWords(TTextIndexField field, int32_t record_id, std::string_view text,
                  int32_t record_number);

 private:
  std::vector<TTextIndexWord> Words(TTextIndexField field, std::string_view text) const;
  TTextIndexKey Key(TTextIndexField field, std::string_view word, int32_t record_id) const;

  const TTextIndexWordSplitter& splitter_;
  TTextIndexKeySink& sink_;
};

}  // namespace tarn
