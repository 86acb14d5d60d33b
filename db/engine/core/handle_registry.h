// THandleRegistry: the engine's table of handles, the 32-bit numbers that stand
// for engine objects on the wire and in 32-bit slots.
//
// A handle is a random non-zero id below 2^31, registered with the kind of the
// object and the session that owns it.  A lookup answers the object only when
// the id is registered, of the kind asked for and owned by the session asking;
// a foreign, freed or wrong-kind id answers nothing (Find) or raises
// TARN_REMOTEINVREQUEST (Get).  Nothing is ever stored as a pointer in 32 bits.
//
// The API is typed: a class joins by naming its kind in THandleKindOf (next to
// its own declaration), and THandle<T> carries the id of a T.  Every call is
// thread-safe; the registry does not own the objects, so an owner unregisters
// before it frees (THandleRegistration does it on destruction).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "db/engine/core/error_codes.h"

namespace tarn {

class TDataSession;
class TDataDirectory;

enum class THandleKind : uint8_t {
  Session,
  Database,
  Cursor,
  Statement,
  BlobBuffer,
  FunctionBlobArgument,
};

// THandleKindOf<T>::Kind names the kind of a registrable class.  Unmapped
// classes do not compile.
template <typename T>
struct THandleKindOf;
template <>
struct THandleKindOf<TDataSession> {
  static constexpr THandleKind Kind = THandleKind::Session;
};
template <>
struct THandleKindOf<TDataDirectory> {
  static constexpr THandleKind Kind = THandleKind::Database;
};

// The id of a registered T; 0 is no handle.
template <typename T>
struct THandle {
  int32_t Id = 0;
  explicit operator bool() const { return Id != 0; }
  friend bool operator==(THandle, THandle) = default;
};

class THandleRegistry {
 public:
  // The id source; ids are drawn from it (masked to 31 bits) until one is
  // non-zero and free.  The default is a random device-seeded generator.
  using TIdSource = std::function<uint32_t()>;
  THandleRegistry();
  explicit THandleRegistry(TIdSource source);
  THandleRegistry(const THandleRegistry&) = delete;
  THandleRegistry& operator=(const THandleRegistry&) = delete;

  // Registers object (never null) for owner; a session registers itself with
  // itself as owner.
  template <typename T>
  THandle<T> Register(T* object, const TDataSession* owner) {
    return THandle<T>{Add(THandleKindOf<T>::Kind, object, owner)};
  }
  // The object, or nullptr for an id that is unknown, freed, of another kind
  // or owned by another session.
  template <typename T>
  T* Find(THandle<T> handle, const TDataSession* owner) const {
    return static_cast<T*>(Lookup(handle.Id, THandleKindOf<T>::Kind, owner));
  }
  // The same, raising TARN_REMOTEINVREQUEST when there is no such object.
  template <typename T>
  T* Get(THandle<T> handle, const TDataSession* owner) const {
    T* object = Find(handle, owner);
    if (!object) RaiseInvalid();
    return object;
  }
  // Removes the id; false when it was not registered with this kind and owner.
  template <typename T>
  bool Unregister(THandle<T> handle, const TDataSession* owner) {
    return Remove(handle.Id, THandleKindOf<T>::Kind, owner);
  }
  // Removes every id the session owns (its own included); answers how many.
  std::size_t UnregisterSession(const TDataSession* owner);
  std::size_t Count() const;

 private:
  struct TEntry {
    THandleKind Kind;
    void* Object;
    const TDataSession* Owner;
  };
  int32_t Add(THandleKind kind, void* object, const TDataSession* owner);
  void* Lookup(int32_t id, THandleKind kind, const TDataSession* owner) const;
  bool Remove(int32_t id, THandleKind kind, const TDataSession* owner);
  [[noreturn]] static void RaiseInvalid();

  mutable std::mutex mutex_;
  std::unordered_map<int32_t, TEntry> entries_;
  TIdSource source_;
};

// Keeps an object registered for as long as it lives; movable, not copyable.
template <typename T>
class THandleRegistration {
 public:
  THandleRegistration() = default;
  THandleRegistration(THandleRegistry& registry, T* object, const TDataSession* owner)
      : registry_(&registry), owner_(owner), handle_(registry.Register(object, owner)) {}
  THandleRegistration(THandleRegistration&& other) noexcept { *this = std::move(other); }
  THandleRegistration& operator=(THandleRegistration&& other) noexcept {
    if (this != &other) {
      Reset();
      registry_ = other.registry_;
      owner_ = other.owner_;
      handle_ = other.handle_;
      other.handle_ = {};
    }
    return *this;
  }
  ~THandleRegistration() { Reset(); }
  void Reset() {
    if (handle_) registry_->Unregister(handle_, owner_);
    handle_ = {};
  }
  THandle<T> Handle() const { return handle_; }

 private:
  THandleRegistry* registry_ = nullptr;
  const TDataSession* owner_ = nullptr;
  THandle<T> handle_{};
};

}  // namespace tarn
