// A fixture for the component tests: the component layer started around each
// case, and a scratch folder for table files, which is also the default
// session's private folder (result tables and their lock file go there, never
// into the current folder).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/components/component_globals.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_session.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentsStartup();
    scratch_.emplace();
    dir_ = scratch_->Path();
    dir_.pop_back();  // the folder without its trailing "/"
    GetDefaultSession()->SetPrivateDir(dir_);
  }
  void TearDown() override {
    ComponentsShutdown();
    scratch_.reset();
  }
  TTarnEngine& Engine() { return *GetEngineComponent(); }
  const std::string& Dir() const { return dir_; }

 private:
  std::optional<rtl::test_support::ScratchFolder> scratch_;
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
