/*
 * Keeps block images in a file of fixed-size slots and maps each held block to its slot. The map
 * is split into pages: a page stays a single run while its blocks and slots rise together, and
 * becomes a full table once they do not. Put picks slots, writes, and only then enters new blocks
 * in the map, so a new block whose write failed is not found by Get.
 */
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

// Entries hold slot + 1, so the zeros from make_unique mean "not held". The run is reset last
// because the loop reads it.
void TSpillFile::MakeTable(TPage& p) {
  p.Slots = std::make_unique<uint32_t[]>(kPageSize);
  for (uint32_t k = 0; k < p.RunCount; ++k) p.Slots[p.RunFirst + k] = p.RunSlot + k + 1;
  p.RunFirst = p.RunCount = p.RunSlot = 0;
}

void TSpillFile::SetSlot(uint32_t block, uint32_t slot) {
  const uint32_t page = block >> kPageBits;
  if (page >= pages_.size()) pages_.resize(static_cast<std::size_t>(page) + 1);
  TPage& p = pages_[page];
  const uint32_t k = block & (kPageSize - 1);
  if (!p.Slots) {
    if (p.RunCount == 0) {
      p.RunFirst = k;
      p.RunSlot = slot;
      p.RunCount = 1;
      return;
    }
    // The run grows at its end, or at its start, only with the slots
    // following on from its own.
    if (k == p.RunFirst + p.RunCount && slot == p.RunSlot + p.RunCount) {
      // With blocks 10 to 12 in slots 4 to 6, block 13 joins here only in slot 7, and block 9
      // joins below only in slot 3.
      ++p.RunCount;
      return;
    }
    if (k + 1 == p.RunFirst && slot + 1 == p.RunSlot) {
      --p.RunFirst;
      --p.RunSlot;
      ++p.RunCount;
      return;
    }
    MakeTable(p);
  }
  p.Slots[k] = slot + 1;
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
      // A slot taken here is not handed back if the write fails.
      slots[i] = next_slot_++;
      fresh[i] = true;
    }
  }
  std::size_t i = 0;
  while (i < count) {
    std::size_t j = i + 1;
    while (j < count && slots[j] == slots[j - 1] + 1) ++j;
    const int64_t bytes = static_cast<int64_t>(j - i) * block_size_;
    // On failure the cleanup runs to count, not j: blocks of later runs still have older images on
    // file, which Get would return as current.
    if (file_->WriteAt(images + i * block_size_, bytes, static_cast<int64_t>(slots[i]) * block_size_) != bytes) {
      // What went out before stays held; a block spilled before whose new
      // image may be half-written is held no more.
      for (std::size_t k = i; k < count; ++k)
        if (!fresh[k]) Forget(blocks[k]);
      return false;
    }
    for (std::size_t k = i; k < j; ++k) {
      if (!fresh[k]) continue;
      SetSlot(blocks[k], slots[k]);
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
    // A block not held gives 0 and ends the run; the next pass then fails, with earlier images
    // already filled in.
    std::size_t j = i + 1;
    while (j < count && SlotOf(blocks[j]) == slot + (j - i)) ++j;
    const int64_t bytes = static_cast<int64_t>(j - i) * block_size_;
    if (file_->ReadAt(images + i * block_size_, bytes, static_cast<int64_t>(slot - 1) * block_size_) != bytes)
      return false;
    i = j;
  }
  return true;
}

// Drops only the mapping: the image stays in the file, and a later Put gives the block a new slot.
void TSpillFile::Forget(uint32_t block) {
  if (SlotOf(block) == 0) return;
  TPage& p = pages_[block >> kPageBits];
  const uint32_t k = block & (kPageSize - 1);
  --held_;
  if (!p.Slots) {
    // A run loses a block at either end as it is; one inside it splits it.
    if (k == p.RunFirst + p.RunCount - 1) {
      // Taking the only block of a run leaves RunCount at 0, which SetSlot treats as an empty
      // page.
      --p.RunCount;
      return;
    }
    if (k == p.RunFirst) {
      ++p.RunFirst;
      ++p.RunSlot;
      --p.RunCount;
      return;
    }
    MakeTable(p);
  }
  p.Slots[k] = 0;
}

std::vector<uint32_t> TSpillFile::Blocks() const {
  std::vector<uint32_t> blocks;
  blocks.reserve(held_);
  ForEachBlock([&](uint32_t block) { blocks.push_back(block); });
  return blocks;
}

}  // namespace tarn
