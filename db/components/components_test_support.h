// A fixture for the component tests: the component layer started around each
// case, and a scratch directory for table files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/components/component_globals.h"
#include "db/components/tarn_engine.h"

namespace tarn {

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentsStartup();
    char pattern[] = "/tmp/ferrovane-components-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    ComponentsShutdown();
    std::filesystem::remove_all(dir_);
  }
  TTarnEngine& Engine() { return *GetEngineComponent(); }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// The message of the exception that fn raises ("" when it raises nothing).
template <typename Fn>
std::string MessageOf(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace tarn
