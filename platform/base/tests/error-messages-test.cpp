// FormatMessage for system codes: texts, line end, sizes and failures.
#include "platform/base/error-messages.h"

#include "platform/base/win32-errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Most rows below use both flags: a system message with inserts is refused without IGNORE_INSERTS.
constexpr DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

TEST(ErrorMessages, SystemTextsEndWithCrLfInBothWidths) {
  char narrow[256];
  WCHAR wide[256];
  // 19 is the 17 characters of the text plus CR and LF; the terminator is not counted.
  EXPECT_EQ(FormatMessageA(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, narrow, 256, nullptr), 19u);
  EXPECT_EQ(std::string(narrow), "Access is denied.\r\n");
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_NOT_READY, 0, wide, 256, nullptr), 26u);
  EXPECT_EQ(std::u16string(wide), u"The device is not ready.\r\n");
  // The text for a missing message keeps its %1 and %2 as written, 89 characters with CR LF.
  EXPECT_EQ(FormatMessageA(kSystem, nullptr, ERROR_MR_MID_NOT_FOUND, 0, narrow, 256, nullptr), 89u);
  EXPECT_EQ(std::string(narrow),
            "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n");
}

TEST(ErrorMessages, Failures) {
  char buf[64];
  struct Row {
    DWORD flags;
    DWORD code;
    DWORD size;
    DWORD error;
  } rows[] = {
      {kSystem, 12345, 64, ERROR_MR_MID_NOT_FOUND},
      {kSystem, ERROR_ACCESS_DENIED, 19, ERROR_INSUFFICIENT_BUFFER},  // needs 20 with terminator
      {kSystem, ERROR_ACCESS_DENIED, 0, ERROR_INSUFFICIENT_BUFFER},
      {FORMAT_MESSAGE_FROM_SYSTEM, ERROR_MR_MID_NOT_FOUND, 64, ERROR_INVALID_PARAMETER},
      {FORMAT_MESSAGE_IGNORE_INSERTS, ERROR_ACCESS_DENIED, 64, ERROR_INVALID_PARAMETER},
      {kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_ACCESS_DENIED, 64, ERROR_INVALID_PARAMETER},
  };
  // The last error is cleared first, so the expected error must come from this call, which returns
  // 0 on each row.
  for (const Row& row : rows) {
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(row.flags, nullptr, row.code, 0, buf, row.size, nullptr), 0u) << row.code;
    EXPECT_EQ(GetLastError(), row.error) << row.code;
  }
  // 20 is the 19 characters plus the terminator, the smallest capacity that succeeds after 19 was
  // refused above.
  EXPECT_EQ(FormatMessageA(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, buf, 20, nullptr), 19u);
  // Messages without inserts need no IGNORE_INSERTS.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_SUCCESS, 0, buf, 64, nullptr), 39u);
}

}  // namespace
