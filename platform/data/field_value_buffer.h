// TFieldValueBuffer: a zero-filled buffer for one field value in its native
// form, the size of the field's DataSize, followed by one zero byte more that
// nothing writes (a text read back from it always ends).
//
// Reading or writing a text field goes through such a buffer for every
// value; values under kInlineSize bytes (every usual string field) are held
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
    if (size >= kInlineSize) heap_ = std::make_unique<char[]>(size + 1);
    else std::memset(inline_, 0, size + 1);
  }
  TFieldValueBuffer(const TFieldValueBuffer&) = delete;
  TFieldValueBuffer& operator=(const TFieldValueBuffer&) = delete;

  char* data() { return heap_ ? heap_.get() : inline_; }
  std::size_t size() const { return size_; }
  // The text in the buffer, up to its first zero.
  std::size_t TextLength() { return std::strlen(data()); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> heap_;
  char inline_[kInlineSize];
};

}  // namespace data
