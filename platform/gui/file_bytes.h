// Whole-file reading for the picture loaders, and a bounds-checked reader of
// little-endian binary data (every read past the end raises EInvalidGraphic).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/graphic.h"

namespace gui {

std::string ReadWholeFile(const std::string& file_name);

class TByteReader {
 public:
  TByteReader(const std::string& bytes, size_t start = 0) : data_(bytes), pos_(start) {}
  size_t Pos() const { return pos_; }
  size_t Size() const { return data_.size(); }
  void Seek(size_t pos) {
    if (pos > data_.size()) Fail();
    pos_ = pos;
  }
  void Need(size_t n) const {
    if (n > data_.size() || pos_ > data_.size() - n) Fail();
  }
  std::uint8_t U8() {
    Need(1);
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  std::uint16_t U16() {
    std::uint16_t a = U8();
    return static_cast<std::uint16_t>(a | (U8() << 8));
  }
  std::uint32_t U32() {
    std::uint32_t a = U16();
    return a | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  [[noreturn]] static void Fail() { throw EInvalidGraphic("Invalid or truncated picture data"); }

 private:
  const std::string& data_;
  size_t pos_;
};

}  // namespace gui
