// Keys: create and open with dispositions, case-insensitive names that keep their
// spelling, path rules, access rights, handle validity, delete rules and the store's
// file modes.
#include "platform/registry/tests/test-support.h"

#include <sqlite3.h>
#include <sys/stat.h>

using namespace registry_test;

namespace {

constexpr const char16_t* kMonitors = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";

// Closes the handle when it goes out of scope, so create and open below report only the return
// code. A test that closes the handle itself sets key to null first.
struct KeyGuard {
  HKEY key = nullptr;
  ~KeyGuard() {
    if (key != nullptr) RegCloseKey(key);
  }
};

// Defaults to full access and a non-volatile key; disposition is filled only when a pointer is
// passed.
LONG create(HKEY root, const char16_t* path, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
  KeyGuard guard;
  return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &guard.key, disposition);
}

LONG open(HKEY root, const char16_t* path, REGSAM access = KEY_READ) {
  KeyGuard guard;
  return RegOpenKeyExW(root, path, 0, access, &guard.key);
}

using RegistryKeysTest = RegistryTest;

TEST_F(RegistryKeysTest, CreateAndOpenFollowWindowsDispositionsAndPathRules) {
  struct Step {
    const char* what;
    bool create;
    const char16_t* path;
    LONG rc;
    DWORD disposition;
  };
  // One component of 255 units is the longest accepted; 256 is refused below.
  const std::u16string longest = u"SYSTEM\\" + std::u16string(255, u'n');
  // The steps run in order and share one store: "create again" and the opens rely on the creates
  // before them. Case folding extends past ASCII (É and é). A trailing backslash is accepted, but
  // a leading one, an empty component or an unpaired surrogate is refused.
  const Step steps[] = {
      {"open before create", false, u"SYSTEM\\Orvena", ERROR_FILE_NOT_FOUND, 0},
      {"create with intermediates", true, u"SYSTEM\\Orvena\\Ports\\KPX_1234567", ERROR_SUCCESS, REG_CREATED_NEW_KEY},
      {"create again", true, u"SYSTEM\\Orvena\\Ports\\KPX_1234567", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
      {"create in other case", true, u"system\\ORVENA\\ports\\kpx_1234567", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
      {"open an intermediate", false, u"SYSTEM\\Orvena\\Ports", ERROR_SUCCESS, 0},
      {"open in other case", false, u"sYsTeM\\oRvEnA", ERROR_SUCCESS, 0},
      {"non-ASCII case folding", true, u"SYSTEM\\\u00c9t\u00e9", ERROR_SUCCESS, REG_CREATED_NEW_KEY},
      {"non-ASCII other case", false, u"system\\\u00e9T\u00c9", ERROR_SUCCESS, 0},
      {"trailing backslash", false, u"SYSTEM\\Orvena\\", ERROR_SUCCESS, 0},
      {"leading backslash", false, u"\\SYSTEM", ERROR_INVALID_PARAMETER, 0},
      {"empty name inside", true, u"SYSTEM\\\\Orvena", ERROR_INVALID_PARAMETER, 0},
      {"unpaired surrogate", true, u"SYSTEM\\\xD800x", ERROR_INVALID_PARAMETER, 0},
      {"name of 255", true, longest.c_str(), ERROR_SUCCESS, REG_CREATED_NEW_KEY},
  };
  for (const auto& step : steps) {
    DWORD disposition = 0;
    LONG rc = step.create ? create(HKEY_LOCAL_MACHINE, step.path, &disposition) : open(HKEY_LOCAL_MACHINE, step.path);
    EXPECT_EQ(rc, step.rc) << step.what;
    // Disposition is compared only for creates that succeeded; failed steps leave it unset.
    if (step.create && rc == ERROR_SUCCESS) {
      EXPECT_EQ(disposition, step.disposition) << step.what;
    }
  }
  std::u16string too_long = u"SYSTEM\\" + std::u16string(256, u'n');
  EXPECT_EQ(create(HKEY_LOCAL_MACHINE, too_long.c_str()), ERROR_INVALID_PARAMETER);
  // The roots are separate trees.
  EXPECT_EQ(open(HKEY_CURRENT_USER, u"SYSTEM\\Orvena"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeysTest, KeysKeepTheSpellingTheyWereCreatedWith) {
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\MixedCase"), ERROR_SUCCESS);
  // This create differs from the one above only in case, so it opens the existing key and must not
  // rename it.
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\MIXEDCASE\\Child"), ERROR_SUCCESS);
  KeyGuard software;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, KEY_READ, &software.key), ERROR_SUCCESS);
  WCHAR name[64];
  DWORD size = 64;
  // size goes in as the buffer's capacity in WCHARs and comes back as the name's length without
  // the NUL. MixedCase is the only subkey this test creates under Software.
  ASSERT_EQ(RegEnumKeyExW(software.key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, size), u"MixedCase");
}

TEST_F(RegistryKeysTest, PredefinedRootsWithEmptyPathGiveTheRootItself) {
  HKEY key = nullptr;
  // A null or empty path against a predefined root gives back that root's own handle, and closing
  // it still succeeds.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(key, HKEY_USERS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryKeysTest, BadArgumentsAndHandlesAreRefused) {
  // key starts as a bogus value so that the check below shows the failed calls reset it to null.
  // The three calls pass a null result pointer, a null subkey and an options value of 1.
  HKEY key = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, nullptr, 1, KEY_READ, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key, nullptr) << "a failed open or create leaves a null handle";

  HKEY bogus = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(bogus, u"X", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle closed once is refused by every later call, both close and query.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "a handle closed twice";
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, &type, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeysTest, HandlesCarryOnlyTheRightsTheyWereOpenedWith) {
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Rights\\Sub"), ERROR_SUCCESS);
  struct Case {
    REGSAM access;
    LONG set, query, enumerate, create_sub;
  };
  // KEY_READ is the first case, run before any iteration has set v, so its query finds no value.
  // The QUERY_VALUE case succeeds only because v was set in an earlier iteration. Enumeration
  // succeeds wherever it is allowed, because Sub exists.
  const Case cases[] = {
      {KEY_READ, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {KEY_WRITE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
      {KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
      {KEY_QUERY_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << c.access);
    KeyGuard rights;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Rights", 0, c.access, &rights.key), ERROR_SUCCESS);
    DWORD value = 7;
    EXPECT_EQ(RegSetValueExW(rights.key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), c.set);
    DWORD size = 0;
    // Null type and data pointers with a size pointer ask only for the value's size.
    EXPECT_EQ(RegQueryValueExW(rights.key, u"v", nullptr, nullptr, nullptr, &size), c.query);
    WCHAR name[16];
    DWORD length = 16;
    EXPECT_EQ(RegEnumKeyExW(rights.key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), c.enumerate);
    EXPECT_EQ(create(rights.key, u"New"), c.create_sub);
    // Opening an existing subkey needs no right on the parent handle.
    EXPECT_EQ(create(rights.key, u"Sub"), ERROR_SUCCESS);
    // New is removed after each iteration, so the next create_sub check is a fresh create.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Rights\\New");
    RegDeleteValueW(HKEY_LOCAL_MACHINE, u"v");
  }
}

TEST_F(RegistryKeysTest, DeleteRules) {
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Del\\Parent\\Child\\Grandchild"), ERROR_SUCCESS);
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Del\\Leaf"), ERROR_SUCCESS);
  struct Step {
    const char* what;
    // Matches both RegDeleteKeyW and RegDeleteTreeW, so one table drives both.
    LONG (*call)(HKEY, LPCWSTR);
    const char16_t* path;
    LONG rc;
  };
  const Step steps[] = {
      {"key with subkeys", RegDeleteKeyW, u"Del\\Parent", ERROR_ACCESS_DENIED},
      {"missing key", RegDeleteKeyW, u"Del\\Missing", ERROR_FILE_NOT_FOUND},
      {"null subkey", RegDeleteKeyW, nullptr, ERROR_INVALID_PARAMETER},
      {"root itself", RegDeleteKeyW, u"", ERROR_ACCESS_DENIED},
      {"leaf in other case", RegDeleteKeyW, u"del\\LEAF", ERROR_SUCCESS},
      {"leaf again", RegDeleteKeyW, u"Del\\Leaf", ERROR_FILE_NOT_FOUND},
      {"tree", RegDeleteTreeW, u"Del\\Parent", ERROR_SUCCESS},
      {"tree again", RegDeleteTreeW, u"Del\\Parent", ERROR_FILE_NOT_FOUND},
      {"tree of a root", RegDeleteTreeW, u"", ERROR_ACCESS_DENIED},
  };
  for (const auto& step : steps) EXPECT_EQ(step.call(HKEY_LOCAL_MACHINE, step.path), step.rc) << step.what;
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Del\\Parent\\Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
  // Del was never a target itself, so it stays after its children are gone.
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Del"), ERROR_SUCCESS);
}

TEST_F(RegistryKeysTest, DeleteTreeWithoutSubkeyEmptiesTheKeyAndKeepsIt) {
  KeyGuard key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Clear", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(create(key.key, u"A\\B"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.key, u"v", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1), ERROR_SUCCESS);
  KeyGuard reader;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Clear", 0, KEY_READ, &reader.key), ERROR_SUCCESS);
  // A null subkey makes RegDeleteTreeW clear the key behind the handle. That needs DELETE, which a
  // KEY_READ handle lacks.
  EXPECT_EQ(RegDeleteTreeW(reader.key, nullptr), ERROR_ACCESS_DENIED) << "needs DELETE on the handle";
  ASSERT_EQ(RegDeleteTreeW(key.key, nullptr), ERROR_SUCCESS);
  // Both counts start at 1, so a query that wrote nothing would fail the zero checks.
  DWORD subkeys = 1, values = 1;
  ASSERT_EQ(RegQueryInfoKeyW(key.key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
}

// Every call through a handle on a deleted key reports ERROR_KEY_DELETED, except close, which
// still succeeds and releases it.
TEST_F(RegistryKeysTest, AKeyDeletedUnderAnOpenHandleReportsKeyDeleted) {
  KeyGuard held;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Gone\\Held", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &held.key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Gone"), ERROR_SUCCESS);
  // Recreating the same path makes a new key; the old handle stays on the deleted one.
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Gone\\Held"), ERROR_SUCCESS);
  DWORD value = 1, size = 4;
  WCHAR name[8];
  DWORD length = 8;
  EXPECT_EQ(RegSetValueExW(held.key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(held.key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyExW(held.key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumValueW(held.key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(create(held.key, u"Sub"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegFlushKey(held.key), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(held.key, u""), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(held.key), ERROR_SUCCESS);
  // Cleared so that KeyGuard does not close the already closed handle again.
  held.key = nullptr;
}

TEST_F(RegistryKeysTest, TheStoreIsCreatedOwnerOnlyWhateverTheUmask) {
  // A zero umask would let default modes through, so the modes checked below must be set
  // explicitly. The umask is restored before any ASSERT, because a failing ASSERT returns early
  // and would leave it changed for later tests.
  mode_t old_mask = umask(0);
  LONG rc = create(HKEY_LOCAL_MACHINE, u"Probe");
  umask(old_mask);
  ASSERT_EQ(rc, ERROR_SUCCESS);
  struct stat info {};
  ASSERT_EQ(stat((root_ + "/var").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((root_ + "/var/registry.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The -wal file exists because the store runs in WAL mode, and it must be owner-only like the
  // database.
  ASSERT_EQ(stat((root_ + "/var/registry.db-wal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(RegistryKeysTest, KeysAndValuesPersistAcrossReopeningTheStore) {
  KeyGuard key;
  std::u16string path = std::u16string(kMonitors) + u"\\OrvenaLang";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.key,
                            nullptr),
            ERROR_SUCCESS);
  const BYTE timeout[8] = {0x60, 0xEA, 0, 0, 0, 0, 0, 0};  // 60000, little-endian
  ASSERT_EQ(RegSetValueExW(key.key, u"EOJTimeout", 0, REG_BINARY, timeout, 8), ERROR_SUCCESS);
  // The store is closed while the handle stays open. The read must still succeed through that
  // handle, and it names the value in another case.
  registry_close_store();
  ValueRead read = read_value(key.key, u"eojtimeout");
  ASSERT_EQ(read.rc, ERROR_SUCCESS);
  EXPECT_EQ(read.type, REG_BINARY);
  EXPECT_EQ(read.data, std::vector<BYTE>(timeout, timeout + 8));
}

TEST_F(RegistryKeysTest, AStoreFromANewerVersionIsRefused) {
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Probe"), ERROR_SUCCESS);
  // Closing first means the next registry call opens the store again, which is when the schema
  // version is checked.
  registry_close_store();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((root_ + "/var/registry.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE meta SET value = 99 WHERE name = 'schema_version'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // A store marked with a newer schema version is refused, and the API reports ERROR_BADDB.
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Probe"), ERROR_BADDB);
}

}  // namespace
