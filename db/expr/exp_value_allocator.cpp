#include "db/expr/exp_value_allocator.h"

#include <vector>

namespace tarn {

namespace {

constexpr std::size_t kMaxPooledBuffers = 4096;

// Set when the thread's pool is gone; buffers freed later (by objects that
// outlive it) go straight back to operator delete.
thread_local bool pool_ended = false;

// Frees the kept buffers when the thread ends.
struct TBufferPool {
  std::vector<void*> Free;
  ~TBufferPool() {
    for (void* p : Free) ::operator delete(p);
    Free.clear();
    pool_ended = true;
  }
};

TBufferPool& Pool() {
  thread_local TBufferPool pool;
  return pool;
}

}  // namespace

void* AllocatePooledValueBuffer() {
  if (pool_ended) return ::operator new(kPooledValueBytes);
  TBufferPool& pool = Pool();
  if (pool.Free.empty()) return ::operator new(kPooledValueBytes);
  void* p = pool.Free.back();
  pool.Free.pop_back();
  return p;
}

void FreePooledValueBuffer(void* p) {
  if (pool_ended) {
    ::operator delete(p);
    return;
  }
  TBufferPool& pool = Pool();
  if (pool.Free.size() >= kMaxPooledBuffers) {
    ::operator delete(p);
    return;
  }
  pool.Free.push_back(p);
}

}  // namespace tarn
