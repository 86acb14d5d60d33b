// TEXTSEARCH and TEXTOCCURS: the words of a search text matched against the
// words of a column's text, with the table's full-text parameters.
//
// The search text is split with wildcards allowed and without the text hook;
// the column text passes the text hook and is split without wildcards.  A
// search word ending in "*" is a prefix: it matches every column word whose
// first n characters equal its first n (n = its length - 1; a lone "*" compares
// whole words).  Other search words that are stop words are ignored.
// TextSearch is true when every search word is matched or ignored; TextOccurs
// adds the counts of the matching column words (a repeated search word counts
// once, a prefix counts each column word once).
#pragma once

#include <cstdint>
#include <string_view>

#include "db/table/full_text_words.h"

namespace tarn {

bool TextSearch(const TTextIndexWordSplitter& splitter, std::string_view field_name,
                std::string_view search, std::string_view column);
int32_t TextOccurs(const TTextIndexWordSplitter& splitter, std::string_view field_name,
                   std::string_view search, std::string_view column);

}  // namespace tarn
