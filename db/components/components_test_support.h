// A fixture for the component tests: the component layer started around each
// case, and a scratch folder for table files, which is also the default
// session's private folder (result tables and their lock file go there, never
// into the current folder).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_table.h"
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

// A components test with the database "Work" on the scratch folder; the
// table components a case makes through WorkTable are freed after it.
class WorkTablesTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    database_ = new TTarnDatabase(nullptr);
    database_->SetDatabaseName("Work");
    database_->SetDirectory(Dir());
  }
  void TearDown() override {
    for (TTarnTable* t : tables_) rtl::TComponent::Free(t);
    tables_.clear();
    rtl::TComponent::Free(database_);
    ComponentsTest::TearDown();
  }
  // A table component of the given component name on table, bound to "Work".
  TTarnTable* WorkTable(const std::string& component, const std::string& table) {
    auto* t = new TTarnTable(nullptr);
    t->SetName(component);
    t->SetDatabaseName("Work");
    t->SetTableName(table);
    tables_.push_back(t);
    return t;
  }

  TTarnDatabase* database_ = nullptr;
  std::vector<TTarnTable*> tables_;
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
