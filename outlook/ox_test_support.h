// What the client's tests share: the layer started for each test, and the
// stand-in Outlook registered over a fixture contact file with given options.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "outlook/ox_shared.h"
#include "platform/com/class_registry.h"
#include "platform/outlook/stand_in_registration.h"

namespace ox::testing {

inline std::string ContactFixture(const char* name) {
  return std::string(FERROVANE_CONTACT_FIXTURES) + "/" + name;
}

class OxTest : public ::testing::Test {
 protected:
  void SetUp() override { OxSharedInitialize(); }
  void TearDown() override {
    outlook_app::UnregisterStandIn();
    com::SetExtendedCreationAvailable(false);
    OxSharedFinalize();
  }
  // Registers the stand-in over contacts.vcf (or the named file).
  static void RegisterOutlook(outlook_app::StandInOptions options = {},
                              const char* file = "contacts.vcf") {
    options.contacts_path = ContactFixture(file);
    ASSERT_TRUE(outlook_app::RegisterStandIn(options));
  }
  // Restarts the layer so that it looks for remote activation again.
  static void RestartLayer(bool remote_available) {
    OxSharedFinalize();
    com::SetExtendedCreationAvailable(remote_available);
    OxSharedInitialize();
  }
};

}  // namespace ox::testing
