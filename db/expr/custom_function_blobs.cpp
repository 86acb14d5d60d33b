#include "db/expr/custom_function_blobs.h"

#include <mutex>
#include <random>
#include <unordered_map>

namespace tarn {

namespace {

// The handles of the calls in progress in this process.
struct BlobRegistry {
  std::mutex Lock;
  std::unordered_map<std::uint32_t, std::string_view> Entries;
  std::mt19937 Random{std::random_device{}()};
};

BlobRegistry& Registry() {
  static BlobRegistry registry;
  return registry;
}

}  // namespace

TCustomFunctionBlobHandle::TCustomFunctionBlobHandle(std::string_view content) {
  BlobRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  std::uniform_int_distribution<std::uint32_t> draw(1, 0x7FFFFFFF);
  do {
    handle_ = draw(r.Random);
  } while (r.Entries.count(handle_) != 0);
  r.Entries.emplace(handle_, content);
}

TCustomFunctionBlobHandle::~TCustomFunctionBlobHandle() {
  BlobRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Entries.erase(handle_);
}

bool LookupCustomFunctionBlob(std::uint32_t handle, std::string_view& content) {
  BlobRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  auto it = r.Entries.find(handle);
  if (it == r.Entries.end()) return false;
  content = it->second;
  return true;
}

}  // namespace tarn
