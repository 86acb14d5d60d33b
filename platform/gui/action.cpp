/*
 * Links controls to actions through one map from control to action and a client list in each
 * action. SetControlAction keeps the two in step; RegisterClient and UnRegisterClient alter the
 * client list alone. When a TAction property changes, Changed copies the properties to the clients
 * through ApplyTo and then notifies them with ActionChange.
 */
#include "platform/gui/action.h"

#include <algorithm>
#include <map>

namespace gui {

namespace {
std::vector<TBasicAction*>& Actions() {
  static std::vector<TBasicAction*> actions;
  return actions;
}
std::map<const TControl*, TBasicAction*>& Links() {
  static std::map<const TControl*, TBasicAction*> links;
  return links;
}
}  // namespace

TBasicAction::TBasicAction(rtl::TComponent* owner) : rtl::TComponent(owner) { Actions().push_back(this); }

TBasicAction::~TBasicAction() {
  // Iterates over a copy, since SetControlAction removes each control from clients_ as it unlinks
  // it.
  std::vector<TControl*> clients = clients_;
  for (TControl* c : clients) SetControlAction(c, nullptr);
  Actions().erase(std::remove(Actions().begin(), Actions().end(), this), Actions().end());
}

const std::vector<TBasicAction*>& TBasicAction::All() { return Actions(); }

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::RegisterClient(TControl* c) {
  if (std::find(clients_.begin(), clients_.end(), c) == clients_.end()) clients_.push_back(c);
  ApplyTo(c);
  // True marks the moment of linking; Changed passes false for later updates.
  c->ActionChange(this, true);
}

void TBasicAction::UnRegisterClient(TControl* c) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
}

void TBasicAction::Changed() {
  std::vector<TControl*> clients = clients_;
  for (TControl* c : clients) {
    ApplyTo(c);
    c->ActionChange(this, false);
  }
}

void TAction::SetCaption(const std::string& c) {
  if (c == caption_) return;
  caption_ = c;
  Changed();
}
void TAction::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Changed();
}
void TAction::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  Changed();
}
void TAction::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed();
}
void TAction::SetHint(const std::string& h) {
  if (h == hint_) return;
  hint_ = h;
  Changed();
}
void TAction::SetImageIndex(int i) {
  if (i == image_index_) return;
  image_index_ = i;
  // ApplyTo does not copy the image index or Checked; clients learn of them through ActionChange.
  Changed();
}

bool TAction::Execute() {
  // OnUpdate runs first, so it can still disable the action before enabled_ is tested.
  Update();
  if (!enabled_) return false;
  return TBasicAction::Execute();
}

void TAction::ApplyTo(TControl* c) {
  // An action without a caption leaves the control's own caption in place.
  if (!caption_.empty() || c->Caption().empty()) c->SetCaption(caption_);
  c->SetEnabled(enabled_);
  c->SetVisible(visible_);
  c->SetHint(hint_);
}

void SetControlAction(TControl* control, TBasicAction* action) {
  auto& links = Links();
  auto it = links.find(control);
  if (it != links.end()) {
    it->second->UnRegisterClient(control);
    links.erase(it);
  }
  if (action) {
    // The map entry is set first, so ControlAction already answers the new action while
    // ActionChange runs.
    links[control] = action;
    action->RegisterClient(control);
  }
}

TBasicAction* ControlAction(const TControl* control) {
  auto it = Links().find(control);
  return it == Links().end() ? nullptr : it->second;
}

void UpdateActions() {
  // An OnUpdate handler may create or destroy actions. The copy keeps the loop valid, and the
  // lookup skips pointers to actions that are gone.
  std::vector<TBasicAction*> all = Actions();
  for (TBasicAction* a : all)
    if (std::find(Actions().begin(), Actions().end(), a) != Actions().end()) a->Update();
}

}  // namespace gui
