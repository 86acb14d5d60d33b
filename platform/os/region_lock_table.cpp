/*
 * Records locked byte ranges in two stores: an ordered map for ranges of two bytes or more, and
 * bit pages for one-byte locks. A request is checked for validity first, because the end offset +
 * (length - 1) is computed without an overflow test afterwards. It is then compared with both
 * stores before anything changes, so a refusal leaves the table as it was. Ranges in the map never
 * overlap each other, which lets a single neighbour decide an overlap. The page counts,
 * byte_count_ and the remembered last page must change together with the bits.
 */
#include "platform/os/region_lock_table.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace os {

namespace {

// Bits lo..hi (0..63, lo <= hi) of a word.
uint64_t BitMask(int lo, int hi) { return (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo); }

}  // namespace

bool TRegionLockTable::IsValidRange(int64_t offset, int64_t length) {
  if (offset < 0 || length < 1) return false;
  // Compares by subtraction so that nothing overflows: at the largest offset, length 2 gives 1 <=
  // 0 and is refused, while length 1 gives 0 <= 0 and passes.
  return length - 1 <= std::numeric_limits<int64_t>::max() - offset;
}

TRegionLockTable::TBytePage* TRegionLockTable::FindPage(int64_t key) const {
  // Valid offsets give keys from 0 up, so the key -1 stands for no remembered page. A miss is not
  // remembered, and map nodes keep their address until erased, so the pointer outlives other
  // insertions.
  if (key == last_key_) return last_page_;
  auto it = pages_.find(key);
  if (it == pages_.end()) return nullptr;
  last_key_ = key;
  last_page_ = const_cast<TBytePage*>(&it->second);
  return last_page_;
}

bool TRegionLockTable::ByteHeld(int64_t offset) const {
  const TBytePage* page = FindPage(offset >> kPageShift);
  // Offset 4160 is in page 1 at bit 64, which is bit 0 of word 1.
  const int64_t bit = offset & (kPageBytes - 1);
  return page && (page->Words[bit >> 6] >> (bit & 63) & 1) != 0;
}

bool TRegionLockTable::AnyByteIn(int64_t offset, int64_t last) const {
  for (auto it = pages_.lower_bound(offset >> kPageShift);
       it != pages_.end() && it->first <= (last >> kPageShift); ++it) {
    // The range is clipped to this page, giving lo and hi from 0 to 4095. The first and last words
    // are masked in part and those between in full.
    const int64_t base = it->first << kPageShift;
    const int lo = static_cast<int>(std::max(offset, base) - base);
    const int hi = static_cast<int>(std::min(last, base + (kPageBytes - 1)) - base);
    for (int w = lo >> 6; w <= hi >> 6; ++w) {
      const int a = w == lo >> 6 ? lo & 63 : 0;
      const int b = w == hi >> 6 ? hi & 63 : 63;
      if (it->second.Words[w] & BitMask(a, b)) return true;
    }
  }
  return false;
}

int64_t TRegionLockTable::ByteRunFrom(int64_t offset, int64_t most) const {
  int64_t run = 0;
  while (run < most) {
    const int64_t at = offset + run;
    const TBytePage* page = FindPage(at >> kPageShift);
    if (!page) break;
    const int bit = static_cast<int>(at & (kPageBytes - 1));
    // The held bytes from this one to the end of its word.
    const int ones = std::countr_one(page->Words[bit >> 6] >> (bit & 63));
    // The shift fills the top with zeros, so a run ends at the word's end at the latest. From 4000
    // (bit 32 of word 62) a full word gives 32 and the next look starts at 4032; fewer ones mean a
    // gap, which stops the loop.
    run += std::min<int64_t>(ones, most - run);
    if (ones < 64 - (bit & 63)) break;
  }
  return run;
}

void TRegionLockTable::ClearBytes(int64_t offset, int64_t last) {
  for (auto it = pages_.lower_bound(offset >> kPageShift);
       it != pages_.end() && it->first <= (last >> kPageShift);) {
    TBytePage& page = it->second;
    const int64_t base = it->first << kPageShift;
    const int lo = static_cast<int>(std::max(offset, base) - base);
    const int hi = static_cast<int>(std::min(last, base + (kPageBytes - 1)) - base);
    for (int w = lo >> 6; w <= hi >> 6; ++w) {
      const uint64_t mask = BitMask(w == lo >> 6 ? lo & 63 : 0, w == hi >> 6 ? hi & 63 : 63);
      const int dropped = std::popcount(page.Words[w] & mask);
      page.Words[w] &= ~mask;
      // Counting the bits that were really set keeps both totals right when part of the range was
      // free.
      page.Count -= static_cast<uint32_t>(dropped);
      byte_count_ -= static_cast<std::size_t>(dropped);
    }
    if (page.Count != 0) {
      ++it;
      continue;
    }
    // The remembered pointer must go before the page is erased, or FindPage would return freed
    // memory.
    if (last_page_ == &page) {
      last_key_ = -1;
      last_page_ = nullptr;
    }
    it = pages_.erase(it);
  }
}

bool TRegionLockTable::Overlaps(int64_t offset, int64_t length) const {
  // The range must already be valid here; Add checks it before calling.
  const int64_t last = offset + (length - 1);
  if (length == 1 ? ByteHeld(offset) : AnyByteIn(offset, last)) return true;
  // The first held range that starts after our last byte; the one before it is
  // the only candidate that can reach into our range.
  auto after = ranges_.upper_bound(last);
  if (after == ranges_.begin()) return false;
  --after;
  // With 10..19 and 30..34 held, asking for 20..29 finds 10..19 as the neighbour, and 19 < 20
  // means free. Asking for 15..34 finds 30..34, and 34 >= 15 means overlap.
  return after->second >= offset;
}

bool TRegionLockTable::Add(int64_t offset, int64_t length) {
  if (!IsValidRange(offset, length) || Overlaps(offset, length)) return false;
  if (length > 1) {
    ranges_.emplace(offset, offset + (length - 1));
    return true;
  }
  const int64_t key = offset >> kPageShift;
  TBytePage* page = FindPage(key);
  if (!page) {
    // A new page starts with all bits clear. It is remembered here because FindPage did not store
    // the miss.
    page = &pages_[key];
    last_key_ = key;
    last_page_ = page;
  }
  const int64_t bit = offset & (kPageBytes - 1);
  page->Words[bit >> 6] |= uint64_t{1} << (bit & 63);
  // Overlaps has shown that the bit was clear, so each count grows by exactly one new lock.
  ++page->Count;
  ++byte_count_;
  return true;
}

bool TRegionLockTable::Holds(int64_t offset, int64_t length) const {
  if (!IsValidRange(offset, length)) return false;
  if (length == 1) return ByteHeld(offset);
  auto it = ranges_.find(offset);
  return it != ranges_.end() && it->second == offset + (length - 1);
}

bool TRegionLockTable::Remove(int64_t offset, int64_t length) {
  if (!Holds(offset, length)) return false;
  if (length == 1) ClearBytes(offset, offset);
  else ranges_.erase(offset);
  return true;
}

bool TRegionLockTable::Covers(int64_t offset, int64_t length) const {
  if (!IsValidRange(offset, length)) return false;
  // From the first byte on, each next byte must begin a held range that ends
  // inside ours or hold a one-byte lock.
  int64_t done = 0;
  while (done < length) {
    const int64_t at = offset + done;
    auto range = ranges_.find(at);
    int64_t step = 0;
    if (range != ranges_.end()) {
      // A range reaching past the end refuses the whole request. With one-byte locks on 4151..4199
      // and a range 4200..4209, length 59 takes steps of 49 and 10; length 58 fails because 10 >
      // 9.
      step = range->second - at + 1;
      if (step > length - done) return false;
    } else {
      step = ByteRunFrom(at, length - done);
      if (step == 0) return false;
    }
    done += step;
  }
  return true;
}

bool TRegionLockTable::RemoveCovering(int64_t offset, int64_t length) {
  if (!Covers(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  // Covers has run before the first erase, so a failed request drops nothing.
  for (auto it = ranges_.lower_bound(offset); it != ranges_.end() && it->first <= last;)
    it = ranges_.erase(it);
  ClearBytes(offset, last);
  return true;
}

std::size_t TRegionLockTable::CountBytesIn(int64_t offset, int64_t length) const {
  if (!IsValidRange(offset, length)) return 0;
  const int64_t last = offset + (length - 1);
  std::size_t count = 0;
  for (auto it = pages_.lower_bound(offset >> kPageShift);
       it != pages_.end() && it->first <= (last >> kPageShift); ++it) {
    const int64_t base = it->first << kPageShift;
    // A page wholly inside the range adds its stored count; a page cut by either end has its bits
    // counted under a mask.
    if (base >= offset && base + (kPageBytes - 1) <= last) {
      count += it->second.Count;
      continue;
    }
    const int lo = static_cast<int>(std::max(offset, base) - base);
    const int hi = static_cast<int>(std::min(last, base + (kPageBytes - 1)) - base);
    for (int w = lo >> 6; w <= hi >> 6; ++w) {
      const uint64_t mask = BitMask(w == lo >> 6 ? lo & 63 : 0, w == hi >> 6 ? hi & 63 : 63);
      count += static_cast<std::size_t>(std::popcount(it->second.Words[w] & mask));
    }
  }
  return count;
}

bool TRegionLockTable::AddOver(int64_t offset, int64_t length, std::size_t own_bytes) {
  if (!IsValidRange(offset, length) || length < 2) return false;
  const int64_t last = offset + (length - 1);
  auto after = ranges_.upper_bound(last);
  // One-byte locks are left out of this test, since they may lie beneath the new range; the count
  // below judges them.
  if (after != ranges_.begin() && std::prev(after)->second >= offset) return false;
  // The table does not know who owns a byte, so a count that differs from the caller's is the sign
  // of somebody else's lock, or of a wrong claim.
  if (CountBytesIn(offset, length) != own_bytes) return false;
  ranges_.emplace(offset, last);
  return true;
}

bool TRegionLockTable::RemoveOver(int64_t offset, int64_t length, const int64_t* keep,
                                  std::size_t keep_count) {
  if (length < 2 || !Holds(offset, length)) return false;
  const int64_t last = offset + (length - 1);
  ranges_.erase(offset);
  ClearBytes(offset, last);
  // The range and its bytes must be gone first, or Add would refuse each kept byte as an overlap.
  // A repeated offset is refused the second time without harm, and a byte that had no lock before
  // gains one.
  for (std::size_t i = 0; i < keep_count; ++i)
    if (keep[i] >= offset && keep[i] <= last) Add(keep[i], 1);
  return true;
}

void TRegionLockTable::Clear() {
  ranges_.clear();
  pages_.clear();
  byte_count_ = 0;
  last_key_ = -1;
  last_page_ = nullptr;
}

}  // namespace os
