// TTextIndexWordSplitter: cuts the texts of one table into the words of its
// full-text index, with the table's parameters and locale.
//
// Split gives the distinct words of a text in the locale's case-insensitive
// order, each with its count (at most 65,535): space characters end a word
// ("*" does not when wildcards are allowed), include characters (and "*" with
// wildcards) make it up, anything else is skipped without ending it, and a word
// keeps its first 60 characters.  Each word passes the engine's token hook,
// which may refuse it; when asked, the whole text first passes the engine's
// text hook.  Words and stop words compare under the table's locale without
// regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/table/full_text_params.h"

namespace tarn {

class TTextIndexWordSplitter {
 public:
  static constexpr std::size_t kMaxWordLength = 60;

  TTextIndexWordSplitter(std::string table_name, int32_t locale, const TTextIndexParams& params);

  std::vector<TTextIndexWord> Split(std::string_view field_name, std::string_view text,
                                    bool wildcards, bool filter_text) const;
  bool IsStopWord(std::string_view word) const;
  // Three-way comparison under the table's locale, without regard to case;
  // n > 0 compares only the first n characters of each.
  int Compare(std::string_view a, std::string_view b, std::size_t n = 0) const;

  int32_t Locale() const { return locale_; }
  const std::string& TableName() const { return table_name_; }

 private:
  std::string table_name_;
  int32_t locale_;
  TCharSet space_;
  TCharSet include_;
  std::vector<std::string> stop_words_;  // sorted by Compare
};

}  // namespace tarn
