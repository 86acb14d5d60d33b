#include "db/table/leaf_image_packer.h"

#include <algorithm>
#include <cstring>

#include "db/engine/storage/index_descriptor.h"
#include "db/engine/text/key_bytes.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/index_page.h"

namespace tarn {

TLeafImagePacker::TLeafImagePacker(uint32_t page_size, uint16_t key_length, bool unique, uint8_t compression,
                                   TIndexFile* file)
    : page_size_(page_size),
      k_(key_length),
      unique_(unique),
      c_(compression),
      format_(key_length, unique, compression),
      file_(file),
      image_(page_size) {
  Start();
}

bool TLeafImagePacker::Usable(uint32_t page_size, uint16_t key_length, uint8_t compression) {
  // The largest entry (key, L, T, value) fits an empty page.
  return compression <= icFull && page_size > TPage::kHeaderSize &&
         key_length + 6u <= page_size - TPage::kHeaderSize;
}

void TLeafImagePacker::Start() {
  out_ = image_.data() + TPage::kHeaderSize;
  count_ = 0;
  first_ = prev_ = nullptr;
}

bool TLeafImagePacker::Add(const uint8_t* key, int32_t value) {
  const int k = static_cast<int>(k_);
  int lead = 0, trail = 0;
  if (format_.Leading && prev_) lead = CommonPrefixLength(prev_, key, k);
  if (format_.Trailing) {
    if (unique_) trail = k - lead > 0 ? CountTrailingZeroBytes(key + k - 1, k - lead) : 0;
    else trail = k - lead < 5 ? 0 : CountTrailingZeroBytes(key + k - 5, k - lead - 4);
  }
  // A page is overfull exactly when its packed entries pass its end (an
  // uncompressed page's entries all have the same size), so an entry the
  // page has no room for is refused here; on an empty page no entry can be.
  uint8_t* out = PackLeafEntry(format_, key, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), value, out_,
                               image_.data() + page_size_);
  if (!out) {
    if (count_ > 0) return false;
    RaiseIndexPageCorrupt(file_);
  }
  out_ = out;
  if (!first_) first_ = key;
  prev_ = key;
  ++count_;
  return true;
}

const uint8_t* TLeafImagePacker::Finish(uint8_t kind, int32_t prev, int32_t next) {
  uint8_t* image = image_.data();
  image[0] = kind;
  PutLE16(image + 1, count_);
  PutLE32(image + 3, static_cast<uint32_t>(prev));
  PutLE32(image + 7, static_cast<uint32_t>(next));
  const std::ptrdiff_t packed = out_ - (image + TPage::kHeaderSize);
  PutLE16(image + 11, static_cast<uint16_t>(c_ != icNone ? std::min<std::ptrdiff_t>(packed, 0xFFFF) : 0));
  std::memset(out_, 0, static_cast<std::size_t>(image + page_size_ - out_));
  return image;
}

}  // namespace tarn
