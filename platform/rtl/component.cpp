/*
 * Maintains trees of owned components and tells interested ones when another goes away. The
 * owner's list and the child's owner_ pointer change together in Insert and Remove, while
 * free-notification links are kept by both partners, so either may be destroyed first. Free marks
 * the whole subtree before deleting; the destructor then tells the partners, frees the owned
 * components from last to first and finally leaves its owner.
 */
#include "platform/rtl/component.h"

#include <algorithm>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

// A target that knows the source type overrides Assign; otherwise the source gets its chance to
// write itself through AssignTo. When neither does, the base AssignTo raises.
void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  AssignTo(this);  // reports "Cannot assign a nil to a ..."
}

void TPersistent::AssignTo(TPersistent* dest) const {
  // A null source arrives as dest equal to this, which is how "nil" gets into the message.
  std::string from = (dest == this) ? "nil" : ClassName();
  throw EConvertError(Format("Cannot assign a %s to a %s", from.c_str(), dest->ClassName().c_str()));
}

namespace {

// Accepts ASCII letters, digits and underscores with no leading digit: "Edit1" passes, "1Edit"
// does not.
bool IsValidIdent(const std::string& name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) {
    // The owner's check could see only this base part: refuse before joining.
    if (owner->ChecksInserts())
      throw EComponentError(Format("%s checks the components it owns: create them with Create",
                                   owner->ClassName().c_str()));
    owner->Insert(this);
    // Only the TComponent part of the new object exists during this call, so a handler must not
    // treat it as its final class.
    owner->Notification(this, opInsert);
  }
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  // Tell everyone who asked that this component is going away.
  while (!free_notifies_.empty()) {
    // Both ends of the link are cut before the call, so the partner's list no longer holds this
    // component, and a further RemoveFreeNotification from its handler finds nothing to erase.
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    auto& back = other->free_notifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // owner_ is already null when the owner is doing the freeing; this covers a component deleted
  // directly.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::Free(TComponent* component) {
  if (component == nullptr) return;
  component->Destroying();
  delete component;
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EConvertError(Format("'%s' is not a valid component name", name.c_str()));
  // Names must be unique among the owner's components, so the owner checks them. The check comes
  // before the assignment, and an error leaves the old name in place.
  if (owner_ != nullptr)
    owner_->ValidateRename(this, name_, name);
  else
    ValidateRename(nullptr, name_, name);
  name_ = name;
}

void TComponent::ValidateRename(TComponent* component, const std::string& current,
                                const std::string& next) {
  // A change of case only, such as edit1 to Edit1, is let through without a search.
  if (component == nullptr || next.empty() || SameText(current, next)) return;
  TComponent* existing = FindComponent(next);
  if (existing != nullptr && existing != component)
    throw EConvertError(Format("A component named %s already exists", next.c_str()));
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError(Format("List index out of bounds (%d)", index));
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components may be many, so an empty name matches none of them.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::ValidateInsert(TComponent* /*component*/) {}

// Both checks come before any change, so a refused component stays with its present owner. The
// empty current name makes ValidateRename compare the name against the new siblings.
void TComponent::InsertComponent(TComponent* component) {
  ValidateInsert(component);
  if (!component->name_.empty()) ValidateRename(component, "", component->name_);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Goes out before the unlinking, while the component is still in the list and has its owner.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Unlinking first leaves owner_ null, so the child's destructor does not call RemoveComponent
    // on this owner. Reading back() afresh on each pass also copes with a child whose destruction
    // frees others.
    Remove(last);
    Free(last);
  }
}

// The link is stored on both sides and at most once on each, so whichever component dies first can
// tell the other and strike itself from its list.
void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end())
    free_notifies_.push_back(component);
  if (std::find(component->free_notifies_.begin(), component->free_notifies_.end(), this) ==
      component->free_notifies_.end())
    component->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), component),
                       free_notifies_.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // The component is leaving, so the links between it and this one are dropped before the owned
  // components are told.
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  for (size_t i = components_.size(); i-- > 0;) {
    // A handler may shorten the list during the walk. If three components drop to one while index
    // 2 is handled, index 1 is skipped and index 0 is still reached.
    if (i < components_.size()) components_[i]->Notification(component, operation);
  }
}

void TComponent::SetDesigning(bool value) {
  if (value)
    state_ |= csDesigning;
  else
    state_ &= ~static_cast<unsigned>(csDesigning);
  for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::Destroying() {
  // A component already marked is skipped with everything below it, so when an owner frees its
  // subtree the later Free of each child does not walk it again.
  if (state_ & csDestroying) return;
  state_ |= csDestroying;
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::Loaded() { state_ &= ~static_cast<unsigned>(csLoading | csReading); }

void LoadingScope::Finish() {
  std::vector<TComponent*> list;
  // Emptying the member first means a second Finish, such as the one from the destructor, does not
  // call Loaded twice. The pointers are not owned, so registered components must live until then.
  list.swap(loading_);
  for (TComponent* c : list) c->Loaded();
}

}  // namespace rtl
