// The .reg parser on texts that show each rule: what a line becomes, and which line a
// fault is reported on with what message.
#include "platform/registry/regfile.h"

#include <gtest/gtest.h>

#include "platform/base/byte-order.h"

using orvena::registry::parse_reg_file;
using orvena::registry::RegFile;
using Kind = orvena::registry::RegFileEntry::Kind;

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\n";
const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n";

// Builds the expected bytes without going through the parser: each unit is stored by store_le16 at
// offset 2*i, so u"d\0" becomes 4 bytes.
std::vector<BYTE> utf16(std::u16string_view text) {
  std::vector<BYTE> bytes(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) orvena::store_le16(bytes.data() + 2 * i, text[i]);
  return bytes;
}

TEST(RegFileParse, ValueLinesBecomeTypedEntries) {
  struct Case {
    std::string line;
    Kind kind;
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  const Case cases[] = {
      {"\"a\"=\"x\\\\y\\\"z\"", Kind::set_value, u"a", REG_SZ, utf16(std::u16string_view(u"x\\y\"z\0", 6))},
      {"@=\"d\"", Kind::set_value, u"", REG_SZ, utf16(std::u16string_view(u"d\0", 2))},
      {"\"n\\\"q\"=dword:1", Kind::set_value, u"n\"q", REG_DWORD, {1, 0, 0, 0}},
      {"\"d\" = dword:FFFFFFFF", Kind::set_value, u"d", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"\"h\"=hex:0a, b ,FF,", Kind::set_value, u"h", REG_BINARY, {0x0A, 0x0B, 0xFF}},
      {"\"h\"=hex:", Kind::set_value, u"h", REG_BINARY, {}},
      {"\"q\"=hex(b):01,00,00,00,00,00,00,00", Kind::set_value, u"q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"\"t\"=HEX(5):00,00,00,01", Kind::set_value, u"t", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}},
      {"\"gone\"=-", Kind::delete_value, u"gone", REG_NONE, {}},
      {"@=- ; comment", Kind::delete_value, u"", REG_NONE, {}},
  };
  for (const auto& c : cases) {
    RegFile file = parse_reg_file(kHeader + kSection + c.line + "\n");
    ASSERT_FALSE(file.error) << c.line << ": " << file.error->message;
    ASSERT_EQ(file.entries.size(), 2u) << c.line;
    const auto& entry = file.entries[1];
    EXPECT_EQ(entry.kind, c.kind) << c.line;
    EXPECT_EQ(entry.line, 3) << c.line;
    EXPECT_EQ(entry.root, HKEY_LOCAL_MACHINE) << c.line;
    EXPECT_EQ(entry.path, u"SOFTWARE\\T") << c.line;
    EXPECT_TRUE(entry.name == c.name) << c.line;
    // A delete entry's type and data are not compared.
    if (c.kind == Kind::set_value) {
      EXPECT_EQ(entry.type, c.type) << c.line;
      EXPECT_EQ(entry.data, c.data) << c.line;
    }
  }
}

TEST(RegFileParse, SectionsNameARootAndAPath) {
  RegFile file = parse_reg_file(
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n[hkey_users\\S-1\\Printers\\]\r\n[-HKEY_CLASSES_ROOT\\.crd]\r\n");
  ASSERT_FALSE(file.error) << file.error->message;
  ASSERT_EQ(file.entries.size(), 3u);
  EXPECT_EQ(file.entries[0].root, HKEY_CURRENT_USER);
  EXPECT_EQ(file.entries[0].path, u"");
  EXPECT_EQ(file.entries[1].root, HKEY_USERS);
  EXPECT_EQ(file.entries[1].path, u"S-1\\Printers\\");
  EXPECT_EQ(file.entries[2].kind, Kind::delete_key);
  EXPECT_EQ(file.entries[2].root, HKEY_CLASSES_ROOT);
  EXPECT_EQ(file.entries[2].line, 5);
}

TEST(RegFileParse, FaultsNameTheirLine) {
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"", 1, "not a registry file"},
      {"REGEDIT5\n" + kSection, 1, "not a registry file"},
      {"\xFE\xFF", 1, "big-endian"},
      {std::string("\xFF\xFE\x57", 3), 1, "half a character"},
      {kHeader + "\"v\"=\"x\"\n", 2, "value before the first [key] line"},
      {kHeader + "[-HKEY_LOCAL_MACHINE\\X]\n\"v\"=\"x\"\n", 3, "[-key] section"},
      {kHeader + "[HKEY_LOCAL_MACHINE\\X\n", 2, "closing \"]\""},
      {kHeader + "[HKEY_LOCAL_MACHINE\\X] junk\n", 2, "unexpected text \"junk\""},
      {kHeader + "[HKEY_NOWHERE\\X]\n", 2, "unknown root key \"HKEY_NOWHERE\""},
      {kHeader + "[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2, "invalid key name"},
      {kHeader + "[-HKEY_LOCAL_MACHINE]\n", 2, "root key cannot be deleted"},
      {kHeader + kSection + "\"v\"=\"C:\\Windows\"\n", 3, "unknown escape \"\\W\""},
      {kHeader + kSection + "\"v\"=\"open\n", 3, "closing quote"},
      {kHeader + kSection + "\"v\" \"x\"\n", 3, "expected \"=\""},
      {kHeader + kSection + "\"v\"=dword:123456789\n", 3, "more than 8 hex digits"},
      {kHeader + kSection + "\"v\"=dword:\n", 3, "expected hex digits"},
      {kHeader + kSection + "\"v\"=hex:1,2g\n", 3, "expected a comma"},
      {kHeader + kSection + "\"v\"=hex:100\n", 3, "more than 2 hex digits"},
      {kHeader + kSection + "\"v\"=hex(7:00\n", 3, "expected \")\""},
      {kHeader + kSection + "\"v\"=hex 00\n", 3, "expected \":\""},
      {kHeader + kSection + "\"v\"=string\n", 3, "unrecognised value data"},
      {kHeader + kSection + "v=\"x\"\n", 3, "unrecognised line"},
      {kHeader + kSection + "\"a\"=hex:01,\\\n 02,\\\n 0x\n", 3, "expected a comma"},
      {kHeader + kSection + "\"a\"=hex:01,\\", 3, "ends inside a continued line"},
      {kHeader + kSection + std::string("\"a\0b\"=\"x\"\n", 10), 3, "NUL character"},
      {kHeader + std::string("[HKEY_USERS\\a\0b]\n", 17), 2, "NUL character"},
  };
  for (const auto& c : cases) {
    RegFile file = parse_reg_file(c.text);
    ASSERT_TRUE(file.error) << "accepted: " << c.text;
    EXPECT_EQ(file.error->line, c.line) << c.text;
    EXPECT_NE(file.error->message.find(c.message), std::string::npos)
        << c.text << "\ngave: " << file.error->message;
    // A fault discards every entry parsed before it, so nothing of a faulty file can be applied.
    EXPECT_TRUE(file.entries.empty()) << "a faulty file yields no entries";
  }
}

TEST(RegFileParse, EightBitTextIsUtf8WhenValidElseWindows1252) {
  // With a UTF-8 BOM, C3 A9 decodes to é.
  RegFile utf8 = parse_reg_file("\xEF\xBB\xBF" + kHeader + kSection + "\"v\"=\"caf\xC3\xA9\"\n");
  ASSERT_FALSE(utf8.error);
  EXPECT_EQ(utf8.entries[1].data, utf16(std::u16string_view(u"caf\u00e9\0", 5)));
  // No BOM, and E9 and 80 do not form valid UTF-8, so this text is read as Windows-1252: E9 gives
  // é and 80 gives €.
  RegFile ansi = parse_reg_file("REGEDIT4\n" + kSection + "\"v\"=\"caf\xE9 \x80\"\n\"x\"=hex(2):41,80,00\n");
  ASSERT_FALSE(ansi.error);
  EXPECT_EQ(ansi.entries[1].data, utf16(std::u16string_view(u"caf\u00e9 \u20ac\0", 7)));
  // The three bytes 41,80,00 become three UTF-16 units, six bytes in all.
  EXPECT_EQ(ansi.entries[2].data, utf16(std::u16string_view(u"A\u20ac\0", 3)))
      << "REGEDIT4 text in hex(2) is 8-bit and becomes UTF-16";
}

}  // namespace
