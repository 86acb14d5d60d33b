/*
 * Pins the message texts, the sign rule that separates success from failure, and the exception
 * OleCheck raises.
 */
#include "platform/com/hresult.h"

#include <gtest/gtest.h>

#include "platform/com/ole_error.h"

namespace com {
namespace {

TEST(HResult, SystemTexts) {
  struct Case {
    HRESULT hr;
    const char* text;
  } cases[] = {
      {S_OK, "The operation completed successfully."},
      {E_NOINTERFACE, "No such interface supported"},
      {E_NOTIMPL, "Not implemented"},
      {E_FAIL, "Unspecified error"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {DISP_E_UNKNOWNNAME, "Unknown name."},
      {DISP_E_BADINDEX, "Invalid index."},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
      {HRESULT_RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
      {MakeHResult(0x8ABC0001u), "OLE error 8ABC0001"},
  };
  // The last row has no case of its own and exercises the hex fallback.
  for (const auto& c : cases) EXPECT_EQ(HResultText(c.hr), c.text);
}

// S_FALSE is 1, so code that compares with S_OK instead of calling Succeeded would take it for a
// failure.
TEST(HResult, SuccessIsNonNegative) {
  EXPECT_TRUE(Succeeded(S_OK));
  EXPECT_TRUE(Succeeded(S_FALSE));
  EXPECT_TRUE(Failed(E_FAIL));
  EXPECT_FALSE(Failed(S_FALSE));
}

TEST(HResult, OleCheckRaisesWithTheSystemText) {
  // Success codes come back unchanged, which lets a caller still tell S_FALSE from S_OK.
  EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
  try {
    OleCheck(DISP_E_BADINDEX);
    FAIL() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_BADINDEX);
    EXPECT_EQ(e.Message(), "Invalid index.");
  }
}

}  // namespace
}  // namespace com
