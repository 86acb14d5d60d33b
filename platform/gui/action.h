// Actions: TBasicAction runs OnExecute; TAction adds the properties it shares
// with the controls linked to it (Caption, Enabled, Checked, Visible, Hint).
// A control's Action links it: the action's properties are copied to the
// control whenever they change, and the control's click executes the action
// (unless the control has an OnClick of its own).  Actions are updated
// (OnUpdate) when the message loop goes idle.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/control.h"

namespace gui {

class TBasicAction : public rtl::TComponent {
 public:
  explicit TBasicAction(rtl::TComponent* owner);
  ~TBasicAction() override;
  std::string ClassName() const override { return "TBasicAction"; }
  // Runs OnExecute; false when there is none.
  virtual bool Execute();
  virtual bool Update();
  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  void RegisterClient(TControl* c);
  void UnRegisterClient(TControl* c);
  const std::vector<TControl*>& Clients() const { return clients_; }
  // Every live action (for the idle update).
  static const std::vector<TBasicAction*>& All();

 protected:
  virtual void ApplyTo(TControl*) {}
  void Changed();

 private:
  std::vector<TControl*> clients_;
};

class TAction : public TBasicAction {
 public:
  using TBasicAction::TBasicAction;
  std::string ClassName() const override { return "TAction"; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int i);
  bool Execute() override;

 protected:
  void ApplyTo(TControl* c) override;

 private:
  std::string caption_;
  bool enabled_ = true, checked_ = false, visible_ = true;
  std::string hint_;
  int image_index_ = -1;
};

// Links a control to an action (nullptr unlinks).
void SetControlAction(TControl* control, TBasicAction* action);
TBasicAction* ControlAction(const TControl* control);
// Runs the OnUpdate of every action.
void UpdateActions();

}  // namespace gui
