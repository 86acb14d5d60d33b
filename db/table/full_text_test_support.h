// Test support of the full-text tests: the full-text index's B-tree as the
// word operations see it, keeping keys in a map and logging every change.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/engine/text/key_bytes.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/full_text_word_keys.h"

namespace tarn::testing_support {

// The B-tree of the full-text index as the word operations see it.
class FakeTextIndex : public TTextIndexKeySink {
 public:
  void InsertKey(const TTextIndexKey& key, int32_t record_number) override {
    keys[key] = record_number;
    log.push_back("+" + Describe(key));
  }
  void DeleteKey(const TTextIndexKey& key) override {
    if (keys.erase(key) == 0) RaiseTableError(TARN_INDEXCORRUPT, "T");
    log.push_back("-" + Describe(key));
  }
  bool KeyExists(const TTextIndexKey& key) override { return keys.count(key) != 0; }
  bool KeyExistsForRecord(const TTextIndexKey& key, int32_t record_number) override {
    auto it = keys.find(key);
    return it != keys.end() && it->second == record_number;
  }
  // "WORD/RecordID" of a key.
  static std::string Describe(const TTextIndexKey& key) {
    return std::string(reinterpret_cast<const char*>(&key[3])) + "/" +
           std::to_string(IntegerFromKeyBytes(&key[64]));
  }
  std::vector<std::string> Words() const {
    std::vector<std::string> out;
    for (const auto& [key, n] : keys) out.push_back(Describe(key));
    return out;
  }
  std::map<TTextIndexKey, int32_t> keys;
  std::vector<std::string> log;
};

}  // namespace tarn::testing_support
