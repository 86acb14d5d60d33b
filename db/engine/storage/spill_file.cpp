#include "db/engine/storage/spill_file.h"

#include <cerrno>

#include "platform/os/os_error.h"

namespace tarn {

TSpillFile::TSpillFile(std::string folder, uint32_t block_size)
    : folder_(std::move(folder)), block_size_(block_size) {}

bool TSpillFile::Open() {
  if (file_) return true;
  file_ = os::CreateAnonymousOSFile(folder_);
  return file_ != nullptr;
}

uint32_t& TSpillFile::SlotEntry(uint32_t block) {
  const uint32_t page = block >> kPageBits;
  if (page >= pages_.size()) pages_.resize(static_cast<std::size_t>(page) + 1);
  if (!pages_[page]) pages_[page] = std::make_unique<TPage>();
  return pages_[page]->Slots[block & (kPageSize - 1)];
}

bool TSpillFile::Put(const uint32_t* blocks, const uint8_t* images, std::size_t count) {
  if (count == 0) return true;
  if (!Open()) return false;
  // Slots first (a block spilled before keeps its own), then one write per
  // run of consecutive slots.
  std::vector<uint32_t> slots(count);
  std::vector<bool> fresh(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t held = SlotOf(blocks[i]);
    if (held != 0) {
      slots[i] = held - 1;
    } else {
      slots[i] = next_slot_++;
      fresh[i] = true;
    }
  }
  std::size_t i = 0;
  while (i < count) {
    std::size_t j = i + 1;
    while (j < count && slots[j] == slots[j - 1] + 1) ++j;
    const int64_t bytes = static_cast<int64_t>(j - i) * block_size_;
    if (file_->WriteAt(images + i * block_size_, bytes, static_cast<int64_t>(slots[i]) * block_size_) != bytes) {
      // What went out before stays held; a block spilled before whose new
      // image may be half-written is held no more.
      for (std::size_t k = i; k < count; ++k)
        if (!fresh[k]) Forget(blocks[k]);
      return false;
    }
    for (std::size_t k = i; k < j; ++k) {
      if (!fresh[k]) continue;
      SlotEntry(blocks[k]) = slots[k] + 1;
      ++held_;
    }
    i = j;
  }
  return true;
}

bool TSpillFile::Get(uint32_t block, uint8_t* image) {
  const uint32_t slot = SlotOf(block);
  if (slot == 0 || !file_) {
    os::SetLastOSError(EINVAL);
    return false;
  }
  return file_->ReadAt(image, block_size_, static_cast<int64_t>(slot - 1) * block_size_) == block_size_;
}

bool TSpillFile::Get(const uint32_t* blocks, std::size_t count, uint8_t* images) {
  std::size_t i = 0;
  while (i < count) {
    const uint32_t slot = SlotOf(blocks[i]);
    if (slot == 0 || !file_) {
      os::SetLastOSError(EINVAL);
      return false;
    }
    std::size_t j = i + 1;
    while (j < count && SlotOf(blocks[j]) == slot + (j - i)) ++j;
    const int64_t bytes = static_cast<int64_t>(j - i) * block_size_;
    if (file_->ReadAt(images + i * block_size_, bytes, static_cast<int64_t>(slot - 1) * block_size_) != bytes)
      return false;
    i = j;
  }
  return true;
}

void TSpillFile::Forget(uint32_t block) {
  const uint32_t page = block >> kPageBits;
  if (page >= pages_.size() || !pages_[page]) return;
  uint32_t& slot = pages_[page]->Slots[block & (kPageSize - 1)];
  if (slot == 0) return;
  slot = 0;
  --held_;
}

std::vector<uint32_t> TSpillFile::Blocks() const {
  std::vector<uint32_t> blocks;
  blocks.reserve(held_);
  ForEachBlock([&](uint32_t block) { blocks.push_back(block); });
  return blocks;
}

}  // namespace tarn
