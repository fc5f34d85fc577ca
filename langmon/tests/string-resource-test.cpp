// The string table reader and LoadStringW over the test language library, loaded
// as a data file the way the monitor loads it.
#include <gtest/gtest.h>

#include <string>

#include "langmon/string-resource.h"
#include "platform/base/win32-errors.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/modules.h"

namespace {

// Each id is read into a 200-unit buffer and the return value must equal the text's length in
// UTF-16 units, terminator excluded; ids 13, 53 and 105 are the 0x000d, 0x0035 and 0x0069 entries
// of the test library's table.
TEST(StringResource, LoadStringFindsTheLibrarysTexts) {
  std::u16string path = utf8_to_utf16(TEST_RESOURCES_PATH);
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(library, nullptr);
  WCHAR text[200];
  const struct {
    UINT id;
    const char16_t* expected;
  } found[] = {{13, u"RUBAN TERMINE!"}, {53, u"CARTE BLOQUEE (53)"}, {105, u"IMPRIMANTE 0"}};
  for (const auto& f : found) {
    EXPECT_EQ(orvena::langmon::LoadStringW(library, f.id, text, 200), static_cast<int>(wide_length(f.expected)));
    EXPECT_EQ(std::u16string(text), f.expected);
  }
  // A string cut to the caller's buffer keeps its terminator.
  EXPECT_EQ(orvena::langmon::LoadStringW(library, 13, text, 6), 5);
  EXPECT_EQ(std::u16string(text), u"RUBAN");
  // Id 54 has no entry, so the call returns 0, sets ERROR_RESOURCE_NAME_NOT_FOUND and still leaves
  // an empty string in the buffer.
  EXPECT_EQ(orvena::langmon::LoadStringW(library, 54, text, 200), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(text[0], 0);
  // A zero-unit buffer cannot even hold the terminator and is refused with
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(orvena::langmon::LoadStringW(library, 13, text, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  FreeLibrary(library);
}

TEST(StringResource, TablesThatBreakOffFindNothingPastTheirEnd) {
  const std::u16string marker = u"ORVENA-STRINGTABLE";
  auto bytes_of = [](const std::u16string& units) {
    std::string bytes;
    // Each UTF-16 unit is written low byte first, the byte order the reader expects.
    for (char16_t u : units) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return bytes;
  };
  // Junk before the marker, then the marker's terminator, one entry (id 0x0d, length 3, "abc") and
  // the 0xffff end unit.
  const std::string table = "junk" + bytes_of(marker + u'\0' + u'\x0d' + u'\x0003' + u"abc" + u'\xffff');
  std::u16string text;
  auto find = [&](const std::string& bytes, UINT id) {
    return orvena::langmon::find_string_resource(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), id, &text);
  };
  ASSERT_TRUE(find(table, 13));
  EXPECT_EQ(text, u"abc");
  EXPECT_FALSE(find(table, 14));
  // Dropping 4 bytes removes the 0xffff unit and the 'c', so the entry promises 3 units but only 2
  // remain.
  EXPECT_FALSE(find(table.substr(0, table.size() - 4), 13)) << "an entry cut by the end of the file";
  EXPECT_FALSE(find(bytes_of(marker), 13)) << "a marker without its terminator";
  EXPECT_FALSE(find("no table here", 13));
}

}  // namespace
