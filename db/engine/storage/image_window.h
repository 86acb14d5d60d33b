// TImageWindow: a run of consecutive blocks of a file kept as their disk
// images, read in one transfer ahead of a walk and held outside the block
// cache.  A block taken from the window becomes a cached block only when it is
// asked for, in the form its reader asks for then: an index page, whose form
// depends on the index it belongs to, is never given a layout guessed for it
// when the run was read.
//
// The window holds what the file held when it was read.  Its owner drops it
// whenever that may no longer be so: the file written, the cache dropped (a
// change by another session or process, a rollback, a truncation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarn {

class TImageWindow {
 public:
  bool Holds(uint32_t n) const { return count_ != 0 && n - first_ < count_; }
  uint32_t First() const { return first_; }
  uint32_t Count() const { return count_; }
  // The disk image of block n (Holds(n)).
  const uint8_t* Image(uint32_t n) const {
    return bytes_.get() + static_cast<std::size_t>(n - first_) * stride_;
  }
  // Drops what the window holds and gives room for `bytes` bytes of images
  // `stride` bytes apart; the storage is kept from one run to the next.
  uint8_t* Prepare(std::size_t bytes, uint32_t stride) {
    count_ = 0;
    if (capacity_ < bytes) {
      bytes_.reset();
      // Not zero-filled: only the blocks a read brought are ever used.
      bytes_.reset(new uint8_t[bytes]);
      capacity_ = bytes;
    }
    stride_ = stride;
    return bytes_.get();
  }
  // The images of `count` blocks from first are in the room Prepare gave.
  void Filled(uint32_t first, uint32_t count) {
    first_ = first;
    count_ = count;
  }
  void Drop() { count_ = 0; }
  // Drops the window and gives its storage back.
  void Release() {
    count_ = 0;
    bytes_.reset();
    capacity_ = 0;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  uint32_t stride_ = 0;
};

}  // namespace tarn
