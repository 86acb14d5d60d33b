/*
 * Keeps one mutex-guarded set of addresses that construction, destruction and the validity check
 * share. Signature and set change under the same lock, so a checking thread sees both changes or
 * neither.
 */
#include "db/engine/core/safe_object.h"

#include <mutex>
#include <unordered_set>

namespace tarn {

namespace {

// The live safe objects of the process.
struct LiveObjects {
  std::mutex mutex;
  std::unordered_set<const TSafeObject*> objects;
};

LiveObjects& Live() {
  // Built on first use, so objects constructed during static initialisation elsewhere find it
  // ready.
  static LiveObjects live;
  return live;
}

}  // namespace

TSafeObject::TSafeObject() {
  LiveObjects& live = Live();
  std::lock_guard<std::mutex> guard(live.mutex);
  signature_ = std::string(kSafeObjectSignature);
  live.objects.insert(this);
}

TSafeObject::~TSafeObject() {
  LiveObjects& live = Live();
  std::lock_guard<std::mutex> guard(live.mutex);
  signature_.clear();
  live.objects.erase(this);
}

bool TSafeObject::IsValid(const TSafeObject* object) {
  if (object == nullptr) return false;
  LiveObjects& live = Live();
  std::lock_guard<std::mutex> guard(live.mutex);
  if (live.objects.count(object) == 0) return false;
  // Still under the lock, which the destructor needs before it can clear the string.
  return object->signature_ == kSafeObjectSignature;
}

}  // namespace tarn
