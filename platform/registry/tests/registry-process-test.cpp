// Sharing one store: two processes each see the other's committed writes, a key deleted
// by one process is ERROR_KEY_DELETED through the other's open handle, and concurrent
// writers, processes or threads of one process, all get through.
#include "platform/registry/tests/test-support.h"

#include "platform/base/wide-string.h"

#include <atomic>
#include <thread>

using namespace registry_test;

namespace {

// Each Child started with this path runs the peer program, which reads commands on its pipe and
// answers each with one line.
const std::string kPeer = REGISTRY_PEER_PATH;

using RegistrySharingTest = RegistryTest;

// The parent writes and closes its key before starting the peer, so the peer's first read finds a
// committed value; the peer then creates a key that the parent reads back.
TEST_F(RegistrySharingTest, EachProcessSeesTheOthersWrites) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Shared\\FromParent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::u16string text = u"written by the parent";
  ASSERT_EQ(RegSetValueExW(key, u"who", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  Child peer({kPeer});
  // The path and the value name differ in case from how they were written ("fromparent", "WHO"),
  // so this read also checks that lookups ignore case across processes.
  peer.write_line("get Shared\\fromparent WHO");
  EXPECT_EQ(peer.read_line(), "0 written by the parent");
  // Opening before the key exists must fail, so the later successful open at the same path shows
  // that the create made it.
  peer.write_line("open Shared\\FromPeer");
  EXPECT_EQ(peer.read_line(), "2") << "ERROR_FILE_NOT_FOUND before it exists";
  peer.write_line("create Shared\\FromPeer");
  EXPECT_EQ(peer.read_line(), "0");
  peer.write_line("open Shared\\FromPeer");
  EXPECT_EQ(peer.read_line(), "0");
  // "set" acts on the key held by the previous "open", so that open must have succeeded first.
  peer.write_line("set who peer");
  EXPECT_EQ(peer.read_line(), "0");

  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Shared\\FromPeer", 0, KEY_READ, &key), ERROR_SUCCESS);
  ValueRead read = read_value(key, u"who");
  RegCloseKey(key);
  ASSERT_EQ(read.rc, ERROR_SUCCESS);
  // The peer stores (size + 1) * 2 bytes, so "peer" comes back as five UTF-16 units including the
  // terminator, which is 10 bytes.
  EXPECT_EQ(read.data, bytes_of(std::u16string_view(u"peer\0", 5)));
  EXPECT_EQ(peer.wait(), 0);
}

// The peer keeps Shared\Held open while the parent deletes the whole "Shared" tree, so the peer's
// handle outlives the key it names.
TEST_F(RegistrySharingTest, AKeyDeletedByAnotherProcessIsKeyDeletedThroughAnOpenHandle) {
  Child peer({kPeer});
  peer.write_line("create Shared\\Held");
  ASSERT_EQ(peer.read_line(), "0");
  peer.write_line("open Shared\\Held");
  ASSERT_EQ(peer.read_line(), "0");
  peer.write_line("set v 1");
  ASSERT_EQ(peer.read_line(), "0");

  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Shared"), ERROR_SUCCESS);
  peer.write_line("query v");
  // A read and a write through the stale handle must both fail the same way.
  EXPECT_EQ(peer.read_line(), "1018") << "ERROR_KEY_DELETED";
  peer.write_line("set v 2");
  EXPECT_EQ(peer.read_line(), "1018");
  EXPECT_EQ(peer.wait(), 0);
}

// Both peers get their burst command before either answer is read, so their writes of 200 keys
// each overlap in time.
TEST_F(RegistrySharingTest, ConcurrentWritersAllGetThrough) {
  constexpr int kKeysEach = 200;
  Child first({kPeer}), second({kPeer});
  first.write_line("burst Burst\\A " + std::to_string(kKeysEach));
  second.write_line("burst Burst\\B " + std::to_string(kKeysEach));
  // "0 0" means no failures and a first-rc still at ERROR_SUCCESS (0).
  EXPECT_EQ(first.read_line(std::chrono::seconds(60)), "0 0") << "failures and first error of the first writer";
  EXPECT_EQ(second.read_line(std::chrono::seconds(60)), "0 0") << "failures and first error of the second writer";
  for (const char16_t* path : {u"Burst\\A", u"Burst\\B"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD subkeys = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // Counting the subkeys under each root shows that neither writer lost keys or wrote into the
    // other's tree.
    EXPECT_EQ(subkeys, static_cast<DWORD>(kKeysEach)) << utf16_to_utf8(path);
    RegCloseKey(key);
  }
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
}

// Four threads each create 50 differently named keys, so every create must report
// REG_CREATED_NEW_KEY.
TEST_F(RegistrySharingTest, ThreadsOfOneProcessShareTheStoreSafely) {
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kKeysEach; ++i) {
        // Names such as "2-17" (thread 2, key 17) are unique across threads, so no two creates
        // target the same key.
        std::u16string path = u"Threads\\" + utf8_to_utf16(std::to_string(t) + "-" + std::to_string(i));
        HKEY key = nullptr;
        DWORD disposition = 0;
        LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  &disposition);
        if (rc == ERROR_SUCCESS) {
          DWORD value = static_cast<DWORD>(i);
          rc = RegSetValueExW(key, u"i", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
          RegCloseKey(key);
        }
        // disposition stays 0 when the create fails, so this one test counts both kinds of
        // failure.
        if (rc != ERROR_SUCCESS || disposition != REG_CREATED_NEW_KEY) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Threads", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD subkeys = 0;
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 4 threads times 50 keys is 200 subkeys.
  EXPECT_EQ(subkeys, static_cast<DWORD>(kThreads * kKeysEach));
  RegCloseKey(key);
}

}  // namespace
