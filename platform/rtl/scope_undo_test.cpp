#include "platform/rtl/scope_undo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace rtl {
namespace {

// Leaves a scope with two guards: kept or not, by an error or not.
struct TUndoCase {
  const char* name;
  bool keep;
  bool fail;
  const char* undone;  // the steps run, in order
};

TEST(ScopeUndoTest, RunsItsStepsInReverseOrderUnlessTheWorkWasKept) {
  const TUndoCase cases[] = {
      {"kept", true, false, ""},
      {"left early", false, false, "21"},
      {"failed", false, true, "21"},
      // Keep comes after the work: an error before it is still undone.
      {"failed before keep", true, true, "21"},
  };
  for (const TUndoCase& c : cases) {
    std::string undone;
    try {
      TScopeUndo first([&] { undone += "1"; });
      TScopeUndo second([&] { undone += "2"; });
      if (c.fail) throw std::runtime_error("work");
      if (c.keep) {
        first.Keep();
        second.Keep();
      }
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(c.fail) << c.name;
    }
    EXPECT_EQ(undone, c.undone) << c.name;
  }
}

TEST(ScopeUndoTest, TheWorksErrorReachesTheCallerOverTheSteps) {
  std::string undone;
  try {
    TScopeUndo first([&] { undone += "1"; });
    TScopeUndo second([&] {
      undone += "2";
      throw std::logic_error("undo");
    });
    throw std::runtime_error("work");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "work");
  }
  EXPECT_EQ(undone, "21");
}

}  // namespace
}  // namespace rtl
