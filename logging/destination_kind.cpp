/*
 * Implements what the kinds share, and the alias. A setter stores its value and calls Changed,
 * which has the owner render and hash itself again; parsing goes from ParseOptions to SetOption,
 * one option at a time.
 */
#include "logging/destination_kind.h"

#include "logging/destination.h"
#include "logging/destination_error.h"
#include "logging/destination_syntax.h"
#include "platform/rtl/ansi_case.h"

namespace beacon {

void TBaseDestination::Assign(const rtl::TPersistent* source) {
  if (const auto* other = dynamic_cast<const TBaseDestination*>(source)) {
    SetActive(other->Active());
    return;
  }
  rtl::TPersistent::Assign(source);
}

void TBaseDestination::Changed() {
  // A kind can stand alone without an owner; then there is no hash to keep.
  if (owner_ != nullptr) owner_->UpdateHash();
}

std::string TBaseDestination::GetDestinationString() const {
  return active_ ? dest_name_ : std::string();
}

void TBaseDestination::CheckOptionSyntax(std::string_view options) const {
  // The whole entry counts: a "[" in the name pairs with the "]" that closes
  // the item when it is written again.
  for (const std::string& entry : SplitOptions(options))
    if (!BracketsBalanced(entry)) RaiseMissingParameter(DestName(), OptionName(entry));
}

void TBaseDestination::ParseOptions(std::string_view options) {
  // Checking all entries first means that unbalanced brackets change no option. An unknown name is
  // found only while applying, so the options before it stay set.
  CheckOptionSyntax(options);
  const std::vector<std::string> entries = SplitOptions(options);
  for (const std::string& entry : entries) {
    const std::string name = OptionName(entry);
    SetOption(name, OptionValue(entries, name));
  }
}

void TAliasDestination::Assign(const rtl::TPersistent* source) {
  TBaseDestination::Assign(source);
  if (const auto* other = dynamic_cast<const TAliasDestination*>(source)) SetName(other->Name());
}

void TAliasDestination::Validate() {
  if (active_ && name_.empty()) RaiseMissingParameter(DestName(), "Name");
}

void TAliasDestination::Reset() {
  TBaseDestination::Reset();
  name_.clear();
}

void TAliasDestination::SetOption(std::string_view name, std::string_view value) {
  // Written without Changed: during parsing the owner hashes once, at the end of its update.
  if (rtl::SameText(name, "Name")) name_ = std::string(value);
  else RaiseUnknownOption(DestName(), name);
}

std::string TAliasDestination::GetDestinationString() const {
  if (!active_) return std::string();
  // An active alias without a name still renders, as "Alias[Name=]"; Validate is what refuses it.
  return DestName() + "[Name=" + name_ + "]";
}

}  // namespace beacon
