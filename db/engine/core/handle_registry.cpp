/*
 * Issues random ids for engine objects and resolves them again under one mutex. Add draws an id
 * and stores the object with its kind and owner; Lookup and Remove accept the id only if both
 * match, and UnregisterSession clears what an owner left behind.
 */
#include "db/engine/core/handle_registry.h"

#include <memory>
#include <random>

#include "db/engine/core/raise_error.h"

namespace tarn {

namespace {

THandleRegistry::TIdSource RandomIds() {
  // std::function needs a copyable callable, and the shared pointer lets its copies advance one
  // generator instead of each repeating the same sequence.
  auto generator = std::make_shared<std::mt19937>(std::random_device{}());
  return [generator] { return static_cast<uint32_t>((*generator)()); };
}

}  // namespace

THandleRegistry::THandleRegistry() : source_(RandomIds()) {}
THandleRegistry::THandleRegistry(TIdSource source) : source_(std::move(source)) {}

int32_t THandleRegistry::Add(THandleKind kind, void* object, const TDataSession* owner) {
  // The lock also covers source_, whose generator changes state on each draw.
  std::lock_guard<std::mutex> guard(mutex_);
  for (;;) {
    // The mask keeps ids non-negative: 0x80000005 becomes 5, while 0x80000000 becomes 0 and is
    // drawn again.
    const auto id = static_cast<int32_t>(source_() & 0x7FFFFFFFu);
    if (id == 0) continue;
    // A taken id leaves the existing entry untouched and the loop draws again, so a custom source
    // must eventually yield a free one.
    if (entries_.try_emplace(id, TEntry{kind, object, owner}).second) return id;
  }
}

void* THandleRegistry::Lookup(int32_t id, THandleKind kind, const TDataSession* owner) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.Kind != kind || it->second.Owner != owner) return nullptr;
  return it->second.Object;
}

bool THandleRegistry::Remove(int32_t id, THandleKind kind, const TDataSession* owner) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.Kind != kind || it->second.Owner != owner) return false;
  entries_.erase(it);
  return true;
}

std::size_t THandleRegistry::UnregisterSession(const TDataSession* owner) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The owner is only compared as an address, never dereferenced.
  return std::erase_if(entries_, [owner](const auto& entry) { return entry.second.Owner == owner; });
}

std::size_t THandleRegistry::Count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}

void THandleRegistry::RaiseInvalid() { RaiseEngineError(TARN_REMOTEINVREQUEST); }

}  // namespace tarn
