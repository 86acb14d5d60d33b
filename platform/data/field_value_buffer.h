// TFieldValueBuffer: a zero-filled buffer for one field value in its native
// form, the size of the field's DataSize.
//
// Reading or writing a text field goes through such a buffer for every
// value; values up to kInlineSize bytes (every usual string field) are held
// inside the object, so that a read or write allocates nothing, and larger
// ones on the heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace data {

class TFieldValueBuffer {
 public:
  static constexpr std::size_t kInlineSize = 256;

  explicit TFieldValueBuffer(std::size_t size) : size_(size) {
    if (size > kInlineSize) heap_ = std::make_unique<char[]>(size);
    else std::memset(inline_, 0, size);
  }
  TFieldValueBuffer(const TFieldValueBuffer&) = delete;
  TFieldValueBuffer& operator=(const TFieldValueBuffer&) = delete;

  char* data() { return heap_ ? heap_.get() : inline_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> heap_;
  char inline_[kInlineSize];
};

}  // namespace data
