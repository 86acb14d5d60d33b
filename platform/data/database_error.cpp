/*
 * Builds the "Name: message" text and throws it as an EDatabaseError; a missing component or an
 * empty name leaves the message bare.
 */
#include "platform/data/database_error.h"

namespace data {

std::string DatabaseErrorText(const std::string& message, const rtl::TComponent* component) {
  if (component != nullptr && !component->Name().empty()) return component->Name() + ": " + message;
  return message;
}

void DatabaseError(const std::string& message, const rtl::TComponent* component) {
  throw rtl::EDatabaseError(DatabaseErrorText(message, component));
}

}  // namespace data
