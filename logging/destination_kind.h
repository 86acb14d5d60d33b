// TBaseDestination: one kind of place that a destination description names
// (viewer, log file, TCP, UDP, HTTP, alias), and the two kinds without settings
// of their own beyond a name: TViewerDestination and TAliasDestination.
//
// A kind belongs to a TBeaconDestination (its owner).  Every setter stores a
// changed value and then calls Changed, which asks the owner to bring its hash
// up to date; an unchanged value calls nothing.  Reset and SetOption write the
// fields directly.  An inactive kind renders as empty text.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/component.h"

namespace beacon {

class TBeaconDestination;

class TBaseDestination : public rtl::TPersistent {
 public:
  TBaseDestination(TBeaconDestination* owner, std::string dest_name)
      : owner_(owner), dest_name_(std::move(dest_name)) {}
  std::string ClassName() const override { return "TBaseDestination"; }

  TBeaconDestination* Owner() const { return owner_; }
  const std::string& DestName() const { return dest_name_; }
  bool Active() const { return active_; }
  void SetActive(bool value) { Store(active_, value); }

  // From any kind: copies Active through its setter; kinds copy their own
  // settings when the source is of their class.  Anything else raises.
  void Assign(const rtl::TPersistent* source) override;

  // Raises EBeaconInvalidDestination when an active kind lacks a setting.
  virtual void Validate() {}
  virtual void Reset() { active_ = false; }
  virtual void Changed();
  virtual void SetOption(std::string_view /*name*/, std::string_view /*value*/) {}
  virtual std::string GetDestinationString() const;

  // Applies "Name=Value;Name=Value" through SetOption (a repeated name takes the
  // value of its first occurrence every time).
  void ParseOptions(std::string_view options);
  // Raises the missing-or-incorrect error naming the first option whose text
  // has unbalanced brackets: such an option would swallow the options after
  // it and would not read back as it was written.
  void CheckOptionSyntax(std::string_view options) const;

 protected:
  template <class T>
  void Store(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }

  bool active_ = false;

 private:
  TBeaconDestination* owner_;
  std::string dest_name_;
};

// The dispatcher's live viewer: "Viewer", options ignored.
class TViewerDestination : public TBaseDestination {
 public:
  explicit TViewerDestination(TBeaconDestination* owner) : TBaseDestination(owner, "Viewer") {
    Reset();
  }
  std::string ClassName() const override { return "TViewerDestination"; }
};

// A named alias that the dispatcher resolves: "Alias[Name=...]".
class TAliasDestination : public TBaseDestination {
 public:
  explicit TAliasDestination(TBeaconDestination* owner) : TBaseDestination(owner, "Alias") {
    Reset();
  }
  std::string ClassName() const override { return "TAliasDestination"; }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { Store(name_, value); }

  void Assign(const rtl::TPersistent* source) override;
  void Validate() override;
  void Reset() override;
  void SetOption(std::string_view name, std::string_view value) override;
  std::string GetDestinationString() const override;

 private:
  std::string name_;
};

}  // namespace beacon
