// TLeafImagePacker: leaf entries given in ascending key order packed straight
// into the disk image of an index leaf page, page after page, without the
// unpacked form of a cached page (TPage) in between.  The image holds the
// same bytes TPage::SaveToDisk writes for a page filled by appending the same
// entries (L and T computed against the previous entry of the page), and a
// page takes an entry exactly when a page filled that way would not be
// overfull by it.  Made for the bottom-up load of a new index of a table
// that is not encrypted.
//
// Usable only for the four compression modes and keys whose entry fits an
// empty page.  The keys added stay where they lie until the page is finished
// (the packer keeps pointers to the previous and the first key).  The
// entries are written by PackLeafEntry, as TPage::SaveToDisk writes them; an
// entry it refuses raises the index file's corrupt error.
#pragma once

#include <cstdint>
#include <vector>

#include "db/table/leaf_entry.h"

namespace tarn {

class TIndexFile;

class TLeafImagePacker {
 public:
  // file: the index file the pages are for, whose corrupt error an entry
  // that cannot be written raises (nullptr: the error without a table).
  TLeafImagePacker(uint32_t page_size, uint16_t key_length, bool unique, uint8_t compression,
                   TIndexFile* file = nullptr);

  static bool Usable(uint32_t page_size, uint16_t key_length, uint8_t compression);

  // Adds the entry to the page; false (nothing added) when the page holds
  // entries already and this one would overfill it.
  bool Add(const uint8_t* key, int32_t value);
  uint16_t Count() const { return count_; }
  const uint8_t* FirstKey() const { return first_; }
  // Completes the image with its header (kind, links, packed size) and
  // zeroed tail; the page's size is the image's.  Start begins the next page.
  const uint8_t* Finish(uint8_t kind, int32_t prev, int32_t next);
  void Start();

 private:
  uint32_t page_size_;
  uint32_t k_;
  bool unique_;
  uint8_t c_;
  TLeafEntryFormat format_;
  TIndexFile* file_;
  std::vector<uint8_t> image_;
  uint8_t* out_;
  uint16_t count_ = 0;
  const uint8_t* first_ = nullptr;
  const uint8_t* prev_ = nullptr;
};

}  // namespace tarn
