// orvena-regedit run as the installer runs it, on .reg fixtures: every value kind lands
// with its type and bytes, faulty files are reported by line and leave the registry
// untouched, and an export imports back to the same registry.
#include "platform/registry/tests/test-support.h"

#include <fstream>

using namespace registry_test;

namespace {

// REGEDIT_PATH and REGEDIT_FIXTURES are macros defined outside this file. Every fixture path is
// formed as kFixtures + "/" + name, and the faulty-file test expects each diagnostic to begin with
// that same path.
const std::string kRegedit = REGEDIT_PATH;
const std::string kFixtures = REGEDIT_FIXTURES;

using RegeditTest = RegistryTest;

// Opens path read-only under root, then reads one value through read_value. If the open fails, its
// code is returned in rc and the other ValueRead fields keep their defaults, so a caller checks rc
// alone to see whether the key or the value is missing.
ValueRead read_at(HKEY root, const char16_t* path, const char16_t* name) {
  HKEY key = nullptr;
  ValueRead read;
  read.rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
  if (read.rc != ERROR_SUCCESS) return read;
  read = read_value(key, name);
  RegCloseKey(key);
  return read;
}

// Returns the open's own code rather than a bool, so a failed expectation prints which error came
// back; the handle is closed at once because only the outcome matters.
LONG key_exists(HKEY root, const char16_t* path) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc;
}

// Each string view passed in is given a length that counts its trailing NUL, so the expected data
// includes the terminator that registry string data carries; u"v\0" with length 2 gives two UTF-16
// units.
std::vector<BYTE> text(std::u16string_view value) { return bytes_of(value); }

TEST_F(RegeditTest, ImportsEveryKindOfValue) {
  // With /s the import must print nothing on stdout; each value is then read back and both its
  // type and its exact bytes are compared.
  RunResult result = run_program({kRegedit, "/s", kFixtures + "/every-kind.reg"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "") << "silent";
  const char16_t* every = u"SOFTWARE\\Orvena\\Every";
  struct Expect {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  const Expect expects[] = {
      {u"", REG_SZ, text(std::u16string_view(u"the default value\0", 18))},
      {u"Escaped", REG_SZ, text(std::u16string_view(u"a \"quoted\" C:\\path\\\0", 20))},
      {u"Empty", REG_SZ, text(std::u16string_view(u"\0", 1))},
      {u"Timeout", REG_DWORD, {0x60, 0xEA, 0, 0}},
      {u"Small", REG_DWORD, {0x3C, 0, 0, 0}},
      {u"Binary", REG_BINARY, {0, 1, 0xFE, 0xFF}},
      {u"Wrapped", REG_BINARY, {1, 2, 3, 4, 5, 6}},
      {u"None", REG_NONE, {}},
      {u"Expand", REG_EXPAND_SZ, text(std::u16string_view(u"%A%\0", 4))},
      {u"Multi", REG_MULTI_SZ, text(std::u16string_view(u"a\0b\0\0", 5))},
      {u"Quad", REG_QWORD, {0x00, 0xE8, 0x76, 0x48, 0x17, 0, 0, 0}},
      {u"Name with = and ; inside", REG_SZ, text(std::u16string_view(u"v\0", 2))},
  };
  for (const auto& e : expects) {
    ValueRead read = read_at(HKEY_LOCAL_MACHINE, every, e.name);
    // The char16_t name is copied unit by unit into a std::string only for the failure message;
    // every name in the table is ASCII, so it prints as written.
    ASSERT_EQ(read.rc, ERROR_SUCCESS) << "value \"" << std::string(e.name, e.name + std::char_traits<char16_t>::length(e.name)) << "\"";
    EXPECT_EQ(read.type, e.type);
    EXPECT_EQ(read.data, e.data);
  }
  EXPECT_EQ(read_at(HKEY_LOCAL_MACHINE, every, u"Plain").rc, ERROR_FILE_NOT_FOUND) << "\"Plain\"=- deleted it";
  // A key deleted by the file is gone while its parent Software\Orvena survives, so a key deletion
  // takes only the named key.
  EXPECT_EQ(key_exists(HKEY_CURRENT_USER, u"Software\\Orvena\\Gone"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key_exists(HKEY_CURRENT_USER, u"Software\\Orvena"), ERROR_SUCCESS);
}

TEST_F(RegeditTest, ImportsUtf16AndAnsiFiles) {
  // Uppercase /S must be accepted like /s. This fixture is UTF-16, and è and € must reach the
  // value unchanged.
  RunResult utf16 = run_program({kRegedit, "/S", kFixtures + "/kpx-port-utf16.reg"});
  ASSERT_EQ(utf16.status, 0) << utf16.errors;
  const char16_t* port =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Orvena TcpMon\\Ports\\KPX_1234567";
  EXPECT_EQ(read_at(HKEY_LOCAL_MACHINE, port, u"Description").data,
            text(std::u16string_view(u"Carte d'acc\u00e8s \u20ac\0", 16)));
  // %ORVENA_ROOT% is stored as written: the import does no expansion of environment references.
  EXPECT_EQ(read_at(HKEY_LOCAL_MACHINE, port, u"Spool").data, text(std::u16string_view(u"%ORVENA_ROOT%\0", 14)));

  // Without /s the run reports on stdout; this fixture is an 8-bit REGEDIT4 file, whose é and €
  // must still arrive as the same UTF-16 characters.
  RunResult ansi = run_program({kRegedit, kFixtures + "/regedit4-ansi.reg"});
  ASSERT_EQ(ansi.status, 0) << ansi.errors;
  EXPECT_NE(ansi.output.find("successfully added"), std::string::npos) << "not silent: " << ansi.output;
  EXPECT_EQ(read_at(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvena\\Ansi", u"Word").data,
            text(std::u16string_view(u"caf\u00e9 \u20ac5\0", 8)));
  ValueRead path = read_at(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvena\\Ansi", u"Path");
  EXPECT_EQ(path.type, REG_EXPAND_SZ);
  EXPECT_EQ(path.data, text(std::u16string_view(u"%A%\0", 4)));
}

// Both fixtures run in turn against the same registry, and the final check on Bad covers both runs
// at once.
TEST_F(RegeditTest, AFaultyFileIsReportedByLineAndNothingOfItIsApplied) {
  // A key the faulty files would write into, made beforehand: it must stay as it was.
  HKEY key = nullptr;
  // Bad is created beforehand so that the final check sees a key that exists but holds no "Good"
  // value.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvena\\Bad", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  struct Case {
    const char* fixture;
    std::string diagnostic;
    const char16_t* absent_key;
  };
  const Case cases[] = {
      {"bad-dword.reg", "bad-dword.reg:7: unexpected text \"x\" after the value", nullptr},
      {"bad-name-utf16.reg", "bad-name-utf16.reg:5: The parameter is incorrect.", u"SOFTWARE\\Orvena\\Late"},
  };
  for (const auto& c : cases) {
    RunResult result = run_program({kRegedit, "/s", kFixtures + "/" + c.fixture});
    EXPECT_EQ(result.status, 1) << c.fixture;
    // The search includes the kFixtures prefix and the trailing newline, so the report must be
    // exactly "path:line: message" on a line of its own.
    EXPECT_NE(result.errors.find(kFixtures + "/" + c.diagnostic + "\n"), std::string::npos)
        << c.fixture << " reported:\n"
        << result.errors;
    if (c.absent_key != nullptr) {
      EXPECT_EQ(key_exists(HKEY_LOCAL_MACHINE, c.absent_key), ERROR_FILE_NOT_FOUND);
    }
  }
  EXPECT_EQ(read_at(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvena\\Bad", u"Good").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegeditTest, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stream_text;
  };
  // Each search runs over stdout and stderr joined, so the test does not fix which stream carries
  // the text. A missing file and an unknown root on --export both fail with status 1. An unknown
  // option exits with its own status and names the option.
  const Case cases[] = {
      {{"--help"}, 0, "Usage:"},
      {{}, 1, "give either a FILE"},
      {{"/s", root_ + "/missing.reg"}, 1, "missing.reg: cannot open the file"},
      {{"--export", "HKEY_NOWHERE\\X"}, 1, "The system cannot find the file specified."},
      {{"--bogus"}, 109, "--bogus"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kRegedit};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult result = run_program(argv);
    EXPECT_EQ(result.status, c.status) << c.stream_text;
    EXPECT_NE((result.output + result.errors).find(c.stream_text), std::string::npos) << result.output << result.errors;
  }
}

TEST_F(RegeditTest, AnExportImportsBackToTheSameRegistry) {
  ASSERT_EQ(run_program({kRegedit, "/s", kFixtures + "/every-kind.reg"}).status, 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvena\\Every\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The 100 bytes are long enough to force the export to wrap hex lines. i * 7 wraps modulo 256,
  // so i = 37 gives 259 and stores 3.
  std::vector<BYTE> long_binary(100);
  for (std::size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(RegSetValueExW(key, u"Long", 0, REG_BINARY, long_binary.data(), 100), ERROR_SUCCESS);
  // Two bytes give a lone high surrogate with no terminator, so the round trip must keep both an
  // unpaired surrogate and an unterminated string.
  ASSERT_EQ(RegSetValueExW(key, u"Unpaired", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"\xD800"), 2), ERROR_SUCCESS);
  RegCloseKey(key);

  RunResult first = run_program({kRegedit, "--export", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvena"});
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_NE(first.output.find("\"Escaped\"=\"a \\\"quoted\\\" C:\\\\path\\\\\""), std::string::npos) << first.output;
  // A wrapped hex line ends in ",\" and its continuation is indented by two spaces.
  EXPECT_NE(first.output.find(",\\\n  "), std::string::npos) << "long hex data is wrapped:\n" << first.output;

  std::string exported = root_ + "/exported.reg";
  // The temporary ofstream is flushed and closed at the end of this statement, before the import
  // reads the file.
  std::ofstream(exported) << first.output;
  // The whole tree is deleted first, so the second export can only show what the import rebuilt
  // from the exported text.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvena"), ERROR_SUCCESS);
  RunResult import = run_program({kRegedit, "/s", exported});
  ASSERT_EQ(import.status, 0) << import.errors;
  RunResult second = run_program({kRegedit, "--export", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvena"});
  // Equal text requires the export order and formatting to be deterministic, and every value to
  // survive the trip.
  EXPECT_EQ(second.output, first.output);
}

TEST_F(RegeditTest, AKeyDeeperThanTheStackAllowsForRecursionIsExportedWhole) {
  constexpr int kDepth = 2000;
  std::u16string path = u"SOFTWARE\\Deep";
  for (int i = 0; i < kDepth; ++i) path += u"\\k";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Bottom", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kDepth), 4), ERROR_SUCCESS);
  RegCloseKey(key);

  // A 256 KiB stack: a walk that recurses per level runs out long before the bottom.
  RunResult exported = run_program(
      {"/bin/sh", "-c", "ulimit -s 256 && exec \"$0\" --export 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep'", kRegedit});
  ASSERT_EQ(exported.status, 0) << exported.errors;
  int keys = 0;
  // Each section header starts after a newline. Deep and its 2000 nested k keys give 2001 headers.
  for (auto at = exported.output.find("\n["); at != std::string::npos; at = exported.output.find("\n[", at + 1)) ++keys;
  EXPECT_EQ(keys, kDepth + 1);
  // The deepest key has no subkeys, so it is printed last, with Bottom set to kDepth: 2000 is
  // 0x7d0, padded to 8 digits as 000007d0.
  std::string bottom = "\\k]\n\"Bottom\"=dword:000007d0\n";
  EXPECT_EQ(exported.output.substr(exported.output.size() - bottom.size()), bottom);
}

}  // namespace
