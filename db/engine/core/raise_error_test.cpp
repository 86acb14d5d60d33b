// Only the small raise header and the exception class: raising needs nothing
// else of the engine.
#include "db/engine/core/raise_error.h"

#include <gtest/gtest.h>

#include <string>

#include "db/engine/core/engine_error_exception.h"

namespace tarn {
namespace {

TEST(RaiseEngineErrorTest, ThrowsTheCodeWithItsContextAndMessage) {
  const std::string table = "Contacts";
  try {
    RaiseEngineError(TARN_OSENOENT, {.TableName = table});
    FAIL() << "RaiseEngineError returned";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_OSENOENT);
    EXPECT_EQ(e.TableName(), "Contacts");
    EXPECT_NE(std::string(e.what()).find("Table or backup file 'Contacts' does not exist"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tarn
