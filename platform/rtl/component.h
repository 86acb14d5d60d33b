// TPersistent and TComponent: the object model of forms, data modules and the
// database components.
//
// A component is created with an owner, which frees it (last created first) when
// the owner itself is freed.  Components may ask to be told when another
// component goes away (FreeNotification); Notification(c, opRemove) reaches them
// before c is freed.  Streaming is mimicked in code: a form builds its components
// under the csLoading flag, sets their stored properties, resolves references and
// then calls Loaded on each in creation order (see LoadingScope).
//
// Creating a component with an owner joins it to the owner from TComponent's
// constructor, before the component's own class exists.  An owner that takes
// only some kinds of component (ChecksInserts) therefore takes them only in two
// steps: Create<T>(owner, ...) builds the whole object first and then hands it
// to the owner's InsertComponent, whose ValidateInsert sees what it is; a
// refused component is freed and the owner's error propagates.  Constructing
// directly with such an owner raises EComponentError and creates nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rtl {

class TPersistent {
 public:
  virtual ~TPersistent() = default;
  // Copies source into this object; raises EConvertError when neither side knows
  // how ("Cannot assign a %s to a %s").
  virtual void Assign(const TPersistent* source);
  virtual std::string ClassName() const { return "TPersistent"; }

 protected:
  virtual void AssignTo(TPersistent* dest) const;
};

// An event that passes only its sender.
using TNotifyEvent = std::function<void(TPersistent* sender)>;

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
  csUpdating = 1u << 5,
  csFixups = 1u << 6,
};

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Marks the component as being destroyed, then deletes it.  Owners free their
  // components this way, so a component's own code sees csDestroying before any
  // destructor runs.  Accepts nullptr.
  static void Free(TComponent* component);

  std::string ClassName() const override { return "TComponent"; }
  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  // Owned component of that name, ignoring case; nullptr when there is none.
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();

  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  unsigned ComponentState() const { return state_; }
  bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
  void SetDesigning(bool value);
  // Sets csDestroying on this component and everything it owns.
  void Destroying();
  // Enters the loading state; Loaded leaves it.
  void BeginLoading() { state_ |= csLoading | csReading; }
  virtual void Loaded();

 protected:
  // Called on the owner tree when a component is inserted into or removed from an
  // owner, and on every component that asked for a free notification.
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void ValidateRename(TComponent* component, const std::string& current,
                              const std::string& next);
  // Asked by InsertComponent before component joins this owner; an owner that
  // accepts only some kinds of component raises here, and nothing changes.  The
  // default accepts everything.  An owner whose check tells kinds apart also
  // answers ChecksInserts, so that nothing joins it before its class exists.
  virtual void ValidateInsert(TComponent* component);
  virtual bool ChecksInserts() const { return false; }

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  int tag_ = 0;
  unsigned state_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
};

// Two-step creation: constructs a T without an owner, then lets owner take it
// through InsertComponent (its ValidateInsert sees the finished object, then the
// insert notification goes out as for any owned component).  When the owner
// refuses, the new component is freed and the owner's error propagates.
template <class T, class... Args>
T* Create(TComponent* owner, Args&&... args) {
  T* component = new T(nullptr, std::forward<Args>(args)...);
  if (owner == nullptr) return component;
  try {
    owner->InsertComponent(component);
  } catch (...) {
    TComponent::Free(component);
    throw;
  }
  return component;
}

// Builds components as a stream reader would: every component registered while
// the scope is open is put into the loading state, and when Finish is called (or
// the scope ends) each receives Loaded in the order it was registered.
class LoadingScope {
 public:
  LoadingScope() = default;
  ~LoadingScope() { Finish(); }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;
  template <class T>
  T* Add(T* component) {
    component->BeginLoading();
    loading_.push_back(component);
    return component;
  }
  void Finish();

 private:
  std::vector<TComponent*> loading_;
};

}  // namespace rtl
