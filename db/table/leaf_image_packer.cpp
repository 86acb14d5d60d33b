#include "db/table/leaf_image_packer.h"

#include <algorithm>
#include <cstring>

#include "db/engine/index_descriptor.h"
#include "db/engine/key_bytes.h"
#include "db/engine/le_bytes.h"
#include "db/table/index_page.h"

namespace tarn {

TLeafImagePacker::TLeafImagePacker(uint32_t page_size, uint16_t key_length, bool unique, uint8_t compression)
    : page_size_(page_size),
      k_(key_length),
      unique_(unique),
      c_(compression),
      capacity_((page_size - TPage::kHeaderSize) / (key_length + 4u)),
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
  packed_ = 0;
  first_ = prev_ = nullptr;
}

bool TLeafImagePacker::Add(const uint8_t* key, int32_t value) {
  const int k = static_cast<int>(k_);
  const bool leading = c_ == icDuplicateByte || c_ == icFull;
  const bool trailing = c_ == icTrailingByte || c_ == icFull;
  int lead = 0, trail = 0, size = k + 4;
  if (c_ != icNone) {
    if (leading && prev_) lead = CommonPrefixLength(prev_, key, k);
    if (trailing) {
      if (unique_) trail = k - lead > 0 ? CountTrailingZeroBytes(key + k - 1, k - lead) : 0;
      else trail = k - lead < 5 ? 0 : CountTrailingZeroBytes(key + k - 5, k - lead - 4);
    }
    size = k - lead - trail + 4 + (leading ? 1 : 0) + (trailing ? 1 : 0);
    if (count_ > 0 && packed_ + size > static_cast<int>(page_size_ - TPage::kHeaderSize)) return false;
    packed_ += size;
  } else if (count_ > 0 && count_ >= capacity_) {
    return false;
  }
  uint8_t* out = out_;
  if (leading) *out++ = static_cast<uint8_t>(lead);
  if (trailing) *out++ = static_cast<uint8_t>(trail);
  const uint32_t stored = k_ - static_cast<uint32_t>(lead + trail);
  if (c_ == icNone || c_ == icDuplicateByte || unique_ || k - lead < 5 || k < 4) {
    std::memcpy(out, key + lead, stored);
    out += stored;
  } else {
    // The zero run lies before the record number's four bytes.
    std::memcpy(out, key + lead, stored - 4);
    std::memcpy(out + stored - 4, key + k - 4, 4);
    out += stored;
  }
  PutLE32(out, static_cast<uint32_t>(value));
  out_ = out + 4;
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
  PutLE16(image + 11, static_cast<uint16_t>(c_ != icNone ? std::min(packed_, 0xFFFF) : 0));
  std::memset(out_, 0, static_cast<std::size_t>(image + page_size_ - out_));
  return image;
}

}  // namespace tarn
