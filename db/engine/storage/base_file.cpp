/*
 * Keeps the books for one shared file: numbered handles with a position each, one size common to
 * them, and a table of held byte ranges sorted by start. No bytes are moved here; Read and Write
 * only advance positions and adjust the size, so real storage must come from an overriding class.
 * A user takes a handle from CreateNew or Open, passes it to the calls that read, write or seek,
 * and returns it through Close. Handles and ranges sit behind two separate locks, so a range
 * request does not wait for a read.
 */
#include "db/engine/storage/base_file.h"

#include <algorithm>

namespace tarn {

namespace {
constexpr std::size_t kInitialLockCapacity = 8192;
constexpr std::size_t kLockGrowth = 1024;
constexpr std::size_t kInitialHandleCapacity = 64;
}  // namespace

TBaseFile::TBaseFile(std::string file_name) : FileName(std::move(file_name)) {
  LockList.reserve(kInitialLockCapacity);
  Handles.reserve(kInitialHandleCapacity);
}

int64_t TBaseFile::GetSize() { return Size; }

// The counter only goes up, so the first handle is 1 and a closed number is not handed out again.
// Callers hold the access lock.
int32_t TBaseFile::AddHandle() {
  ++OpenCount;
  ++NextHandle;
  Handles.push_back({NextHandle, 0});
  return NextHandle;
}

// An unknown handle changes nothing, so closing one twice lowers OpenCount only once.
void TBaseFile::RemoveHandle(int32_t handle) {
  int index = FindHandle(handle);
  if (index < 0) return;
  Handles.erase(Handles.begin() + index);
  if (OpenCount > 0) --OpenCount;
}

int TBaseFile::FindHandle(int32_t handle) const {
  if (OpenCount <= 0) return -1;
  for (std::size_t i = 0; i < Handles.size(); ++i)
    if (Handles[i].Handle == handle) return static_cast<int>(i);
  return -1;
}

// The pointer leads into Handles and is good only until a handle is added or removed, so it is
// used under the access lock.
int64_t* TBaseFile::HandlePosition(int32_t handle) {
  int index = FindHandle(handle);
  return index < 0 ? nullptr : &Handles[index].Position;
}

int32_t TBaseFile::CreateNew() {
  os::TCriticalSectionGuard guard(access_lock_);
  int32_t handle = AddHandle();
  Size = 0;
  return handle;
}

int32_t TBaseFile::Open() {
  os::TCriticalSectionGuard guard(access_lock_);
  return AddHandle();
}

void TBaseFile::Close(int32_t handle) {
  os::TCriticalSectionGuard guard(access_lock_);
  RemoveHandle(handle);
}

int32_t TBaseFile::Rename(const std::string& new_name) {
  os::TCriticalSectionGuard guard(access_lock_);
  FileName = new_name;
  return 0;
}

int32_t TBaseFile::Delete() { return 0; }

int32_t TBaseFile::Read(int32_t handle, void*, int32_t count) {
  os::TCriticalSectionGuard guard(access_lock_);
  int64_t* position = HandlePosition(handle);
  // A position equal to Size passes and yields 0 bytes. With Size 100 and position 90, a request
  // for 20 gives 10.
  if (!position || *position < 0 || *position > Size || count <= 0) return 0;
  int64_t n = std::min<int64_t>(count, Size - *position);
  *position += n;
  return static_cast<int32_t>(n);
}

int32_t TBaseFile::ReadAt(int32_t handle, void* buffer, int32_t count, int64_t offset) {
  os::TCriticalSectionGuard guard(access_lock_);
  // The guard spans both calls, which enter the same re-entrant lock again, so no other thread can
  // move the position between them.
  Seek(handle, 0, offset);
  return Read(handle, buffer, count);
}

int32_t TBaseFile::Write(int32_t handle, const void*, int32_t count) {
  os::TCriticalSectionGuard guard(access_lock_);
  int64_t* position = HandlePosition(handle);
  if (!position || count < 0) return 0;
  if (count == 0) {
    Size = *position;
    return 0;
  }
  // Writing past the end grows the file over the gap: Size 100, position 150 and count 10 give
  // Size 160.
  Size = std::max(Size, *position + count);
  *position += count;
  return count;
}

bool TBaseFile::Flush() { return true; }

int64_t TBaseFile::Seek(int32_t handle, int origin, int64_t offset) {
  os::TCriticalSectionGuard guard(access_lock_);
  int64_t* position = HandlePosition(handle);
  if (!position) return 0;
  switch (origin) {
    case 0: *position = offset; break;
    case 1: *position += offset; break;
    default: *position = Size + offset; break;
  }
  return *position;
}

bool TBaseFile::Lock(int64_t offset, int64_t length) {
  if (length <= 0 || offset < 0) return false;
  os::TCriticalSectionGuard guard(lock_list_lock_);
  int64_t end = offset + length - 1;
  auto it = std::lower_bound(LockList.begin(), LockList.end(), offset,
                             [](const TFileLockRecord& r, int64_t s) { return r.Start < s; });
  // Held ranges never overlap, so only the two neighbours of the new start need checking. With 10
  // to 19 held, offset 5 length 5 ends at 9 and passes this test, while length 6 ends at 10 and is
  // refused.
  if (it != LockList.end() && it->Start <= end) return false;  // same start or starts inside
  if (it != LockList.begin() && std::prev(it)->End >= offset) return false;
  if (LockList.size() == LockList.capacity()) LockList.reserve(LockList.capacity() + kLockGrowth);
  LockList.insert(it, {offset, end, length});
  return true;
}

bool TBaseFile::Unlock(int64_t offset, int64_t) {
  os::TCriticalSectionGuard guard(lock_list_lock_);
  auto it = std::lower_bound(LockList.begin(), LockList.end(), offset,
                             [](const TFileLockRecord& r, int64_t s) { return r.Start < s; });
  if (it == LockList.end() || it->Start != offset) return false;
  LockList.erase(it);
  return true;
}

bool TBaseFile::UnlockRun(int64_t offset, int64_t length) {
  if (length <= 0 || offset < 0) return false;
  os::TCriticalSectionGuard guard(lock_list_lock_);
  const int64_t last = offset + length - 1;
  auto first = std::lower_bound(LockList.begin(), LockList.end(), offset,
                                [](const TFileLockRecord& r, int64_t s) { return r.Start < s; });
  auto it = first;
  for (int64_t at = offset;;) {
    // Each range must start right after the one before. For offset 10 and length 10, ranges 10 to
    // 14 and 15 to 19 match; a gap or a range ending past 19 returns before anything is erased.
    if (it == LockList.end() || it->Start != at || it->End > last) return false;
    const int64_t end = (it++)->End;
    if (end == last) break;
    at = end + 1;
  }
  LockList.erase(first, it);
  return true;
}

bool TBaseFile::LockOver(int64_t, int64_t, std::size_t) { return false; }

bool TBaseFile::UnlockKeeping(int64_t, int64_t, std::span<const int64_t>) { return false; }

std::size_t TBaseFile::LockCount() {
  os::TCriticalSectionGuard guard(lock_list_lock_);
  return LockList.size();
}

}  // namespace tarn
