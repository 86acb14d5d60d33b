/*
 * Turns a contact file into one shared, read-only state and registers a class factory that passes
 * that state to each application object it makes. The path is found first, then the file is
 * loaded, then the values are composed; a failure in the first two steps returns before any class
 * is registered.
 */
#include "platform/outlook/stand_in_registration.h"

#include <unistd.h>

#include <memory>

#include "platform/com/class_registry.h"
#include "platform/outlook/contact_source.h"
#include "platform/outlook/object_model.h"
#include "platform/outlook/stand_in_application.h"

namespace outlook_app {

std::string NoContactSource(const std::vector<std::string>& looked_for) {
  // A relative name is taken from the current folder, which the user may not
  // think of: the message gives it whole.
  char cwd[4096];
  // If the folder cannot be read, the prefix is empty and relative names are shown as given.
  const std::string here = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" : std::string();
  std::string names;
  for (const std::string& name : looked_for)
    names += (names.empty() ? "" : " or ") + (name.empty() || name.front() == '/' ? name : here + name);
  return "no contact export found (looked for " + names + "): " + kNoContactSource;
}

bool RegisterStandIn(const StandInOptions& options, std::string* problem) {
  // Done before anything can fail, so no early return leaves an older registration in place.
  UnregisterStandIn();
  std::string path = FindContactSource(options.contacts_path);
  std::vector<ContactData> contacts;
  if (path.empty()) {
    if (problem) *problem = NoContactSource(ContactSourceCandidates(options.contacts_path));
    return false;
  }
  if (!LoadContactFile(path, &contacts, problem)) return false;
  auto state = std::make_shared<StandInState>();
  state->options = options;
  state->entries.reserve(contacts.size());
  for (const auto& c : contacts) state->entries.push_back({c.distribution_list, ComposeContact(c)});
  StandInStatePtr shared = state;
  // The factory holds its own reference to the state, which therefore lives on after this function
  // returns. Application objects made earlier keep the state they were given.
  auto factory = [shared](const com::GUID& iid, void** object) {
    com::ComPtr<StandInApplication> app(new StandInApplication(shared));
    return app->QueryInterface(iid, object);
  };
  if (options.register_newer_class) com::RegisterClassFactory(kApplicationClass, factory);
  if (options.register_older_class) com::RegisterClassFactory(kApplicationClassOlder, factory);
  return true;
}

void UnregisterStandIn() {
  com::UnregisterClassFactory(kApplicationClass);
  com::UnregisterClassFactory(kApplicationClassOlder);
}

}  // namespace outlook_app
