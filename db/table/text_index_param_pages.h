// TTextIndexParamPages: a table's full-text parameters stored in a chain of
// index pages of kind 4 in its index file, the first named by the full-text
// index's parameter-page field of the index header.
//
// The payload of a page (page size - 13 bytes) carries, in order: the stop-word
// count (32-bit), each stop word as its length (32-bit) and characters, then
// the space set and the include set, each as its length (32-bit, 32) and its
// bytes.  No value straddles two pages: a value that does not fit in the rest
// of a page starts at offset 0 of the next page of the chain.
//
// Read checks everything it takes from the file before use: a page that is not
// of kind 4, a chain that ends or loops before the stream does, a negative
// count, a length outside 0..payload, a stop word of 256 or more characters or
// a set longer than 32 bytes raise 8965; a page read that finds the table
// changed starts the read again.  Write reuses the old chain's pages in order
// (only pages of kind 4 not yet used by this write) before it allocates new
// ones, zeroes each page's payload before filling it, and writes each word as
// at most 255 characters.
#pragma once

#include <cstdint>

#include "db/table/full_text_params.h"

namespace tarn {

class TCacheCursor;
class TIndexFile;

class TTextIndexParamPages {
 public:
  TTextIndexParamPages(TIndexFile& file, TCacheCursor* cursor) : file_(file), cursor_(cursor) {}

  // The stored parameters into params; false (params untouched) when the
  // table stores none.
  bool Read(TTextIndexParams& params);
  void Write(const TTextIndexParams& params);

 private:
  class TReader;
  class TWriter;

  TIndexFile& file_;
  TCacheCursor* cursor_;
};

}  // namespace tarn
