// Tests of the network services: the Internet checksum, the hosts file, name
// resolution with $ORVENA_HOSTS, Winsock errors and adapter information. Tests that
// need a network of their own run in a private network namespace and skip without.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/host-resolve.h"
#include "platform/net/icmp.h"
#include "platform/net/iphlpapi.h"
#include "platform/net/tests/private-network.h"
#include "platform/net/winsock.h"

namespace {

using orvena::net::testing::private_network_failure;
using orvena::net::testing::run_ip;

// Also used in a fixture's SetUp, where the skip keeps the test body from running.
#define REQUIRE_PRIVATE_NETWORK()                                                             \
  if (!private_network_failure().empty())                                                    \
  GTEST_SKIP() << "needs a private network namespace, which this machine refused: "          \
               << private_network_failure()

// Dynamic initialisation of a namespace-scope constant registers the environment before the tests
// run; the comma expression only gives the constant a value.
const int kEnvironment = (orvena::net::testing::register_private_network_environment(), 0);

std::vector<BYTE> bytes_of(std::initializer_list<int> values) {
  std::vector<BYTE> out;
  for (int v : values) out.push_back(static_cast<BYTE>(v));
  return out;
}

TEST(InternetChecksum, MatchesKnownSumsAndVerifiesToZero) {
  struct Case {
    std::vector<BYTE> data;
    // Comparing bytes in memory order keeps the expected values the same on any host byte order.
    BYTE high, low;  // the checksum as it lies in memory
  } cases[] = {
      // The worked example of RFC 1071: the sum 0xDDF2 complemented.
      {bytes_of({0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}), 0x22, 0x0D},
      // An odd length pads the last byte with zero: 0x0102 + 0x0300 = 0x0402.
      {bytes_of({0x01, 0x02, 0x03}), 0xFB, 0xFD},
      // Carries fold back in: 0xFFFF + 0x0001 = 0x0001 after the fold.
      {bytes_of({0xFF, 0xFF, 0x00, 0x01}), 0xFF, 0xFE},
      {{}, 0xFF, 0xFF},
  };
  for (const auto& c : cases) {
    WORD sum = orvena::net::internet_checksum(c.data.data(), c.data.size());
    BYTE stored[2];
    std::memcpy(stored, &sum, 2);
    EXPECT_EQ(stored[0], c.high) << "case of " << c.data.size() << " bytes";
    EXPECT_EQ(stored[1], c.low) << "case of " << c.data.size() << " bytes";
    // Only for even lengths does the appended checksum start on a 16-bit boundary, where summing
    // it must give zero.
    if (c.data.size() % 2 == 0) {
      std::vector<BYTE> with_sum = c.data;
      with_sum.push_back(stored[0]);
      with_sum.push_back(stored[1]);
      EXPECT_EQ(orvena::net::internet_checksum(with_sum.data(), with_sum.size()), 0);
    }
  }
}

// The cases fix the rules: a '#' starts a comment, at least one name must follow the address, a
// '#' joined to the address is rejected, a trailing CR is dropped, and only dotted IPv4 with
// octets up to 255 is accepted.
TEST(HostsFile, ParsesAddressesNamesAndComments) {
  struct Case {
    const char* line;
    bool parsed;
    const char* address;
    std::vector<std::string> names;
  } cases[] = {
      {"10.77.0.21 SOLVANTA1234567", true, "10.77.0.21", {"SOLVANTA1234567"}},
      {"  10.1.2.3\tone two\t three  # comment here", true, "10.1.2.3", {"one", "two", "three"}},
      {"10.1.2.3 printer\r", true, "10.1.2.3", {"printer"}},
      {"# 10.1.2.3 commented", false, "", {}},
      {"10.1.2.3", false, "", {}},
      {"10.1.2.3#name", false, "", {}},
      {"::1 ip6-localhost", false, "", {}},
      {"300.1.2.3 bad", false, "", {}},
      {"", false, "", {}},
  };
  for (const auto& c : cases) {
    orvena::net::HostsEntry entry;
    ASSERT_EQ(orvena::net::parse_hosts_line(c.line, entry), c.parsed) << c.line;
    if (!c.parsed) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &entry.address, text, sizeof text);
    EXPECT_STREQ(text, c.address) << c.line;
    EXPECT_EQ(entry.names, c.names) << c.line;
  }
}

TEST(HostsFile, FindsTheFirstLineNamingTheHostIgnoringCase) {
  const char* text =
      "# printers\n"
      "10.0.0.1 other\n"
      "10.0.0.2 Solvanta1234567 alias\n"
      "10.0.0.3 SOLVANTA1234567\n";
  orvena::net::HostsEntry entry;
  ASSERT_TRUE(orvena::net::find_in_hosts_text(text, "SOLVANTA1234567", entry));
  EXPECT_EQ(entry.address.s_addr, inet_addr("10.0.0.2"));
  EXPECT_EQ(entry.names.front(), "Solvanta1234567");
  ASSERT_TRUE(orvena::net::find_in_hosts_text(text, "ALIAS", entry));
  EXPECT_FALSE(orvena::net::find_in_hosts_text(text, "QIRA1234567", entry));
}

class Resolve : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NETWORK();  // a miss in the file must not reach a real resolver
    // The process id keeps test processes running at the same time from sharing one hosts file.
    path_ = std::filesystem::temp_directory_path() / ("orvena-hosts-" + std::to_string(getpid()));
    setenv("ORVENA_HOSTS", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVENA_HOSTS");
    std::filesystem::remove(path_);
  }
  void write_hosts(const std::string& text) { std::ofstream(path_) << text; }
  std::filesystem::path path_;
};

// The second lookup must see the rewritten file, so the file is read on each lookup rather than
// cached.
TEST_F(Resolve, ConsultsTheHostsFileFirstAndSeesEditsAtOnce) {
  write_hosts("10.77.0.21 solvanta1234567 printer\n");
  hostent* host = orvena::net::gethostbyname("SOLVANTA1234567");
  ASSERT_NE(host, nullptr);
  // h_name comes back in the file's spelling, not the spelling asked for.
  EXPECT_STREQ(host->h_name, "solvanta1234567");
  EXPECT_EQ(host->h_addrtype, AF_INET);
  EXPECT_EQ(reinterpret_cast<in_addr*>(host->h_addr_list[0])->s_addr, inet_addr("10.77.0.21"));
  EXPECT_EQ(host->h_addr_list[1], nullptr);

  write_hosts("10.77.0.22 SOLVANTA1234567\n");
  host = orvena::net::gethostbyname("SOLVANTA1234567");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(reinterpret_cast<in_addr*>(host->h_addr_list[0])->s_addr, inet_addr("10.77.0.22"));
}

TEST_F(Resolve, UnknownNamesFailWithAWinsockErrorAndNumbersResolveToThemselves) {
  write_hosts("10.77.0.21 SOLVANTA1234567\n");
  WSASetLastError(0);
  EXPECT_EQ(orvena::net::gethostbyname("QIRA1234567"), nullptr);
  int error = WSAGetLastError();
  // Any of the three Winsock errors is accepted for a name in neither the file nor the resolver.
  EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_DATA) << error;
  EXPECT_EQ(orvena::net::gethostbyname(""), nullptr);
  EXPECT_EQ(orvena::net::gethostbyname(nullptr), nullptr);

  // A dotted address resolves without any entry in the hosts file.
  hostent* host = orvena::net::gethostbyname("10.1.2.3");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(reinterpret_cast<in_addr*>(host->h_addr_list[0])->s_addr, inet_addr("10.1.2.3"));
}

TEST_F(Resolve, AHostsPathThatIsNotARegularFileIsSkippedWithoutWaiting) {
  // A FIFO nobody writes would hold the lookup in open() for ever; a folder cannot be read.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0) << std::strerror(errno);
  // The answer is copied out: the hostent lives in the lookup thread's storage.
  auto looked_up = std::make_shared<std::promise<in_addr_t>>();
  // The promise is shared with the detached thread so it stays alive even if the test gives up
  // first.
  auto answer = looked_up->get_future();
  std::thread([looked_up] {
    hostent* host = orvena::net::gethostbyname("10.1.2.3");
    looked_up->set_value(host ? reinterpret_cast<in_addr*>(host->h_addr_list[0])->s_addr : INADDR_NONE);
  }).detach();
  // A lookup that takes longer than ten seconds counts as held by the FIFO.
  bool ended = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) {
    // Free the blocked lookup (a writer that goes at once) before failing.
    int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    // Waiting here keeps the thread from running past the end of the test.
    answer.wait();
  }
  ASSERT_TRUE(ended) << "the lookup waited on the FIFO named by ORVENA_HOSTS";
  EXPECT_EQ(answer.get(), inet_addr("10.1.2.3")) << "the system resolver is still asked";

  std::filesystem::remove(path_);
  // A directory at the path must be skipped the same way, and the address still resolves.
  std::filesystem::create_directory(path_);
  EXPECT_NE(orvena::net::gethostbyname("10.1.2.3"), nullptr);
}

TEST(Winsock, SocketCallsReportWinsockErrors) {
  unsigned long on = 1;
  WSASetLastError(0);
  EXPECT_EQ(ioctlsocket(-1, FIONBIO_WIN, &on), SOCKET_ERROR);
  // Descriptor -1 fails with EBADF, which the errno mapping turns into ERROR_INVALID_HANDLE.
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(closesocket(-1), SOCKET_ERROR);
  // An unknown command is rejected before descriptor 0 is touched.
  EXPECT_EQ(ioctlsocket(0, 42, &on), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEINVAL));

  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(ioctlsocket(s, FIONBIO_WIN, &on), 0);
  char byte;
  EXPECT_EQ(recv(s, &byte, 1, 0), -1);  // not connected and non-blocking: fails at once
  EXPECT_EQ(closesocket(s), 0);
}

TEST(Winsock, ClosingANonBlockingSocketDoesNotWaitForAPeerThatTakesNothing) {
  REQUIRE_PRIVATE_NETWORK();  // a port of our own on 127.0.0.1
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 lets the kernel choose a free port; getsockname reads it back for connect.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SOCKET peer = accept(listener, nullptr, nullptr);  // never reads
  ASSERT_NE(peer, INVALID_SOCKET);
  int small = 4096;
  // A small receive buffer on a peer that never reads lets the send loop fill both buffers
  // quickly.
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  unsigned long on = 1;
  ASSERT_EQ(ioctlsocket(s, FIONBIO_WIN, &on), 0);
  std::vector<char> chunk(65536, 'x');
  // MSG_NOSIGNAL keeps a send failure from raising SIGPIPE; the loop stops at the first send that
  // does not succeed.
  while (send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN) << "the send buffer should be full";
  linger stay{1, 30};
  // A 30-second linger would hold an ordinary close while unsent data remains, so finishing well
  // under 5 seconds shows the linger was dropped.
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, &stay, sizeof stay), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "closesocket waited for the linger time";
  closesocket(peer);
  closesocket(listener);
}

TEST(AdaptersInfo, ReportsAddressMaskAndGatewayOfEachAdapter) {
  REQUIRE_PRIVATE_NETWORK();
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // In the fresh namespace only loopback exists, and it is not reported as an adapter.
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NO_DATA) << "only loopback exists yet";

  for (auto args : std::vector<std::vector<std::string>>{
           {"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"},
           {"link", "set", "lan0", "address", "02:11:22:33:44:55"},
           {"addr", "add", "10.77.0.10/24", "dev", "lan0"},
           {"addr", "add", "10.77.0.11/24", "dev", "lan0"},
           {"link", "set", "lan0", "up"},
           {"link", "set", "lan1", "up"},
           {"route", "add", "default", "via", "10.77.0.1"}}) {
    std::string failure = run_ip(args);
    // A failed `ip` call skips the test even if earlier commands already changed the namespace.
    if (!failure.empty()) GTEST_SKIP() << "cannot build the test network: " << failure;
  }

  // A size of 1 must be rejected and replaced by the size needed, exactly one IP_ADAPTER_INFO.
  size = 1;
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_BUFFER_OVERFLOW);
  ASSERT_EQ(size, sizeof(IP_ADAPTER_INFO));
  std::vector<BYTE> buffer(size);
  // One byte short of the needed size still overflows.
  ULONG short_size = size - 1;
  EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &short_size), ERROR_BUFFER_OVERFLOW);
  ASSERT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size), ERROR_SUCCESS);
  auto* adapter = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
  EXPECT_STREQ(adapter->AdapterName, "lan0");
  // Of the two addresses on lan0, the first one added is expected.
  EXPECT_STREQ(adapter->IpAddressList.IpAddress.String, "10.77.0.10");
  EXPECT_STREQ(adapter->IpAddressList.IpMask.String, "255.255.255.0");
  EXPECT_STREQ(adapter->GatewayList.IpAddress.String, "10.77.0.1");
  EXPECT_EQ(adapter->AddressLength, 6u);
  EXPECT_EQ(adapter->Address[0], 0x02);
  EXPECT_EQ(adapter->Address[5], 0x55);
  // A single adapter is expected: lan1 has no address.
  EXPECT_EQ(adapter->Next, nullptr);
}

}  // namespace
