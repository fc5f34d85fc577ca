// Values and enumeration: typed round trips, the size protocol with ERROR_MORE_DATA,
// enumeration order and ERROR_NO_MORE_ITEMS, and key information.
#include "platform/registry/tests/test-support.h"

using namespace registry_test;

namespace {

// Fixture that gives each test one key under the fresh root from RegistryTest, and closes it
// before the base class drops the store.
class RegistryValuesTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // RegistryTest::SetUp runs first, so the key is created in this test's own empty root.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvena\\Values", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  // key_ is closed before RegistryTest::TearDown closes the store and removes the root, so the
  // handle never outlives the store.
  void TearDown() override {
    RegCloseKey(key_);
    RegistryTest::TearDown();
  }
  // data.size() is the byte count, so an empty vector sets a zero-length value.
  LONG set(const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExW(key_, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  }
  HKEY key_ = nullptr;
};

TEST_F(RegistryValuesTest, EveryTypeRoundTripsAsTheCallerSeesIt) {
  using Bytes = std::vector<BYTE>;
  // The explicit length of 9 keeps the inner terminator and the double terminator, where a plain
  // literal would stop at the first one.
  const std::u16string multi(u"one\0two\0\0", 9);
  // The length 3 keeps the trailing terminator; 0xD800 is a high surrogate with no low half after
  // it.
  const std::u16string unpaired(u"a\xD800\0", 3);
  struct Case {
    const char* what;
    DWORD type;
    Bytes given;
    Bytes read;
  };
  // Each case sets `given` and expects `read`. The two differ only for the REG_SZ given without a
  // terminator: "abc" goes in as 6 bytes and comes back as 8.
  const Case cases[] = {
      {"REG_SZ with terminator", REG_SZ, bytes_of(std::u16string_view(u"Orvena\0", 7)),
       bytes_of(std::u16string_view(u"Orvena\0", 7))},
      {"REG_SZ without terminator gets one", REG_SZ, bytes_of(std::u16string_view(u"abc")),
       bytes_of(std::u16string_view(u"abc\0", 4))},
      {"REG_SZ empty string", REG_SZ, bytes_of(std::u16string_view(u"\0", 1)), bytes_of(std::u16string_view(u"\0", 1))},
      {"REG_SZ beyond ASCII", REG_SZ, bytes_of(std::u16string_view(u"\u00e9\u20ac\U0001F5A8\0", 5)),
       bytes_of(std::u16string_view(u"\u00e9\u20ac\U0001F5A8\0", 5))},
      {"REG_SZ with an unpaired surrogate keeps its bytes", REG_SZ, bytes_of(std::u16string_view(unpaired)),
       bytes_of(std::u16string_view(unpaired))},
      {"REG_SZ of odd length keeps its bytes", REG_SZ, Bytes{'a', 0, 'b'}, Bytes{'a', 0, 'b'}},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, bytes_of(std::u16string_view(u"%ORVENA_ROOT%\\spool\0", 20)),
       bytes_of(std::u16string_view(u"%ORVENA_ROOT%\\spool\0", 20))},
      {"REG_MULTI_SZ", REG_MULTI_SZ, bytes_of(std::u16string_view(multi)), bytes_of(std::u16string_view(multi))},
      {"REG_BINARY with zero bytes", REG_BINARY, Bytes{0, 1, 0, 0xFF}, Bytes{0, 1, 0, 0xFF}},
      {"REG_BINARY empty", REG_BINARY, Bytes{}, Bytes{}},
      {"REG_DWORD", REG_DWORD, Bytes{0x3C, 0, 0, 0}, Bytes{0x3C, 0, 0, 0}},
      {"REG_QWORD", REG_QWORD, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
      {"REG_NONE", REG_NONE, Bytes{9}, Bytes{9}},
      {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN, Bytes{0, 0, 0, 1}, Bytes{0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    // Every case overwrites the same value. It is set as "value" and read as "VALUE", so each
    // round trip also checks that name lookup ignores case.
    ASSERT_EQ(set(u"value", c.type, c.given), ERROR_SUCCESS) << c.what;
    ValueRead read = read_value(key_, u"VALUE");
    ASSERT_EQ(read.rc, ERROR_SUCCESS) << c.what;
    // The type is checked as well, so rewriting a value with another type must replace the old
    // type.
    EXPECT_EQ(read.type, c.type) << c.what;
    EXPECT_EQ(read.data, c.read) << c.what;
  }
}

TEST_F(RegistryValuesTest, SizeQueriesAndShortBuffers) {
  ASSERT_EQ(set(u"Port", REG_SZ, bytes_of(std::u16string_view(u"USB001\0", 7))), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With null data, size receives the needed byte count: "USB001" is 6 UTF-16 units plus the
  // terminator, 7 × 2 = 14 bytes.
  EXPECT_EQ(RegQueryValueExW(key_, u"Port", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 14u) << "the size of a REG_SZ counts its terminator";
  EXPECT_EQ(type, REG_SZ);

  BYTE buffer[32];
  // The 0xAA fill lets the test tell whether a failed query wrote into the buffer.
  std::fill(std::begin(buffer), std::end(buffer), 0xAA);
  // 13 is one byte short of the 14 needed, the largest buffer that must still fail.
  size = 13;
  type = 0;
  EXPECT_EQ(RegQueryValueExW(key_, u"Port", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u) << "ERROR_MORE_DATA reports the size needed";
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(buffer[0], 0xAA) << "a short buffer is left alone";

  // The 32-byte buffer fits, and size then comes back as the bytes actually written.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExW(key_, u"Port", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), 7), std::u16string(u"USB001\0", 7));

  // A query with both data and size null is accepted when only the type is asked for.
  EXPECT_EQ(RegQueryValueExW(key_, u"Port", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS) << "type only";
  // A data buffer with no size pointer is rejected.
  EXPECT_EQ(RegQueryValueExW(key_, u"Port", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  // A non-null reserved pointer is refused even though it points at zero.
  EXPECT_EQ(RegQueryValueExW(key_, u"Port", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key_, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Null data with a nonzero length gives ERROR_NOACCESS, not ERROR_INVALID_PARAMETER.
  EXPECT_EQ(RegSetValueExW(key_, u"Null", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
}

// A null name and the empty name reach the same default value: it is set through nullptr, read and
// deleted through u"", then found missing through nullptr.
TEST_F(RegistryValuesTest, TheDefaultValueIsTheEmptyName) {
  ASSERT_EQ(set(nullptr, REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(read_value(key_, u"").data, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(RegDeleteValueW(key_, u""), ERROR_SUCCESS);
  EXPECT_EQ(read_value(key_, nullptr).rc, ERROR_FILE_NOT_FOUND);
  // Deleting a default value that is already gone reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteValueW(key_, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValuesTest, EnumerationOrderAndEnd) {
  // Each name becomes both a subkey and a value, in the order zeta, Alpha, mid, so the two
  // enumerations can show different orders.
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    ASSERT_EQ(set(name, REG_BINARY, {1}), ERROR_SUCCESS);
  }
  ASSERT_EQ(set(u"ALPHA", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);  // set again: keeps place and spelling

  std::vector<std::u16string> keys;
  for (DWORD index = 0;; ++index) {
    WCHAR name[16];
    // size goes in as the buffer's capacity in characters and comes back as the name's length
    // without its terminator, which is why emplace_back(name, size) builds the exact name.
    DWORD size = 16;
    FILETIME written{};
    LONG rc = RegEnumKeyExW(key_, index, name, &size, nullptr, nullptr, nullptr, &written);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // A nonzero high word shows that the last-write time was filled in.
    EXPECT_NE(written.dwHighDateTime, 0u);
    keys.emplace_back(name, size);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"mid", u"zeta"})) << "subkeys in case-insensitive order";

  std::vector<std::u16string> values;
  for (DWORD index = 0;; ++index) {
    WCHAR name[16];
    DWORD size = 16, type = 0, data_size = 0;
    // Null data with a data_size pointer asks only for each value's type and size.
    LONG rc = RegEnumValueW(key_, index, name, &size, nullptr, &type, nullptr, &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    values.emplace_back(name, size);
    // "Alpha" keeps its first spelling after the set as "ALPHA", but takes REG_DWORD, the type of
    // that second set.
    if (values.back() == u"Alpha") {
      EXPECT_EQ(type, REG_DWORD);
    }
  }
  EXPECT_EQ(values, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"})) << "values in the order first set";

  // Five characters hold "Alpha" but not its terminator.
  WCHAR name[5];
  DWORD size = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u) << "a short buffer keeps its size";
  WCHAR wide[6];
  // Six characters fit "Alpha" with its terminator; size then comes back as 5, the length without
  // it.
  size = 6;
  EXPECT_EQ(RegEnumKeyExW(key_, 0, wide, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);

  // In first-set order, index 1 is "Alpha", whose DWORD needs 4 bytes against a 1-byte buffer.
  BYTE data[1];
  DWORD data_size = 1;
  size = 16;
  WCHAR value_name[16];
  EXPECT_EQ(RegEnumValueW(key_, 1, value_name, &size, nullptr, nullptr, data, &data_size), ERROR_MORE_DATA);
  EXPECT_EQ(data_size, 4u) << "the dword needs 4 bytes";
}

TEST_F(RegistryValuesTest, QueryInfoKeyCountsAndMaxima) {
  HKEY sub = nullptr;
  // "KPX_1234567" is 11 characters, longer than the 2 UTF-16 units of the other subkey's name, so
  // it sets max_subkey.
  ASSERT_EQ(RegCreateKeyExW(key_, u"KPX_1234567", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  // U+1F5A8 is stored as a surrogate pair, which is two units.
  ASSERT_EQ(RegCreateKeyExW(key_, u"\U0001F5A8", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  ASSERT_EQ(set(u"EOJTimeout", REG_BINARY, std::vector<BYTE>(8)), ERROR_SUCCESS);
  // "0123456789" plus its terminator is 11 units, 22 bytes, more than EOJTimeout's 8 bytes, so it
  // sets max_data.
  ASSERT_EQ(set(u"Name", REG_SZ, bytes_of(std::u16string_view(u"0123456789\0", 11))), ERROR_SUCCESS);
  // max_class starts at 9 and class_name holds 'x', so the checks below show that the call reset
  // them to an empty class.
  DWORD subkeys = 0, max_subkey = 0, max_class = 9, values = 0, max_name = 0, max_data = 0, security = 9;
  FILETIME written{};
  WCHAR class_name[4] = {u'x'};
  DWORD class_size = 4;
  ASSERT_EQ(RegQueryInfoKeyW(key_, class_name, &class_size, nullptr, &subkeys, &max_subkey, &max_class, &values,
                             &max_name, &max_data, &security, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(max_subkey, 11u) << "characters without the terminator";
  EXPECT_EQ(values, 2u);
  // "EOJTimeout" has 10 characters, more than the 4 of "Name".
  EXPECT_EQ(max_name, 10u) << "\"EOJTimeout\"";
  EXPECT_EQ(max_data, 22u) << "bytes of the longest value";
  EXPECT_EQ(class_size, 0u);
  EXPECT_EQ(class_name[0], u'\0');
  EXPECT_EQ(max_class, 0u);
  EXPECT_NE(written.dwHighDateTime, 0u);
}

}  // namespace
