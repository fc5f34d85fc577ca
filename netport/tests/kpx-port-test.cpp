// kpx in this process: the port table read from the registry, EnumPorts, the
// parameter checks, time-outs, writes and reads over TCP, the address lookup with
// the model prefixes. Runs in a private network namespace; the printer is a socket
// of the test on 127.0.0.1:9100 named through $ORVENA_HOSTS. The poller thread is
// stopped so that each lookup happens exactly when the test asks for it.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "netport/kpx-private.h"
#include "netport/tests/kpx-test-support.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/clock.h"
#include "platform/net/icmp.h"
#include "platform/net/tests/private-network.h"
#include "platform/registry/registry.h"

namespace {

using namespace std::chrono_literals;
using orvena::kpx::testing::PrivateRoot;
using orvena::kpx::testing::TraceText;
using orvena::net::testing::private_network_failure;

// Runs at static initialisation, before any test, by evaluating the registration for its side
// effect; the int itself is unused.
const int kEnvironment = (orvena::net::testing::register_private_network_environment(), 0);

// The registry functions of MONITORINIT on this process's registry.
HKEY key(HANDLE h) { return static_cast<HKEY>(h); }
// These adapters match the MONITORREG function types and forward to the registry calls. The
// trailing spooler handle is ignored, and the key handle is cast back to HKEY.
LONG create_key(HANDLE k, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa, PHANDLE out,
                PDWORD disposition, HANDLE) {
  return RegCreateKeyExW(key(k), sub, 0, nullptr, options, sam, sa, reinterpret_cast<PHKEY>(out), disposition);
}
LONG close_key(HANDLE k, HANDLE) { return RegCloseKey(key(k)); }
LONG enum_key(HANDLE k, DWORD index, LPWSTR name, PDWORD chars, PFILETIME written, HANDLE) {
  return RegEnumKeyExW(key(k), index, name, chars, nullptr, nullptr, nullptr, written);
}

struct Monitor {
  PrivateRoot root;
  MONITORREG reg{};
  MONITORINIT init{};
  HKEY monitor_root = nullptr;
  LPMONITOR2 table = nullptr;
  HANDLE handle = nullptr;

  Monitor() {
    // Four ports are written, one with a 15-character name, so the initialisation test can see it
    // left out.
    root.add_registry_ports({u"KPX_1234567", u"KPX_7654321", u"KPX_0000001", u"KPX_123456789AB"});
    // The monitor's key is passed as the registry root of MONITORINIT, whose later fields mark the
    // monitor local with no server name.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Orvena TcpMon", 0,
                    nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &monitor_root, nullptr);
    reg.cbSize = sizeof reg;
    reg.fpCreateKey = create_key;
    reg.fpCloseKey = close_key;
    reg.fpEnumKey = enum_key;
    init = MONITORINIT{sizeof init, nullptr, monitor_root, &reg, TRUE, nullptr};
    // Attaches first, as a library load would, then initialises, and only after that stops the
    // poller.
    orvena::kpx::monitor_process_attach();
    // handle receives the monitor handle, which the initialisation test expects to be &g_table.
    table = InitializePrintMonitor2Fn(orvena::kpx::initialize_print_monitor2)(&init, &handle);
    orvena::kpx::poller_stop();
  }
};

Monitor& monitor() {
  // One monitor per process, as the spooler loads it once; it lives until the
  // process ends, and its private root is removed then.
  static auto* m = [] {
    auto* made = new Monitor;
    // The exit handler calls monitor() again, which returns the instance already made. The Monitor
    // is never deleted, so the root is removed here.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(monitor().root.path(), ignored);
    });
    return made;
  }();
  return *m;
}

// Reads g_table directly, without going through an entry point.
orvena::kpx::IniPort* port_named(const char16_t* name) { return orvena::kpx::port_find(&orvena::kpx::g_table, name); }

// A listener on 127.0.0.1:9100 that stands for the printer.
class FakePrinter {
 public:
  FakePrinter() {
    // SO_REUSEADDR lets a later test bind 9100 again while connections of an earlier one are still
    // in TIME_WAIT.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9100);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failure is kept in bound_ rather than thrown, so the test can assert with its own message.
    bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 4) == 0;
  }
  ~FakePrinter() {
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }
  bool bound() const { return bound_; }
  // Waits up to 10 s. A new connection replaces the previous peer, as happens after a write that
  // reconnects.
  bool accept_one() {
    pollfd wait{listener_, POLLIN, 0};
    if (poll(&wait, 1, 10000) != 1) return false;
    if (peer_ >= 0) close(peer_);
    peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }
  // Returns early with whatever arrived when 10 s pass without data or the peer closes.
  std::string receive(std::size_t size) {
    std::string data;
    while (data.size() < size) {
      pollfd wait{peer_, POLLIN, 0};
      if (poll(&wait, 1, 10000) != 1) break;
      char buffer[256];
      ssize_t n = recv(peer_, buffer, std::min(sizeof buffer, size - data.size()), 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }
  // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
  void answer(const std::string& bytes) { send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void close_peer() {
    // peer_ is set to -1 so that the destructor and accept_one do not close it twice.
    close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  bool bound_ = false;
};

class KpxPort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!private_network_failure().empty())
      GTEST_SKIP() << "needs a private network namespace, which this machine refused: " << private_network_failure();
    // Builds the shared monitor on the first test that runs.
    monitor();
  }
  // Tests that reach a printer need ICMP echo on a raw socket.
  bool raw_icmp_available() {
    SOCKET s = orvena::net::open_icmp_socket();
    if (s == INVALID_SOCKET) return false;
    closesocket(s);
    return true;
  }
  void TearDown() override {
    // Closing the three table ports drops any socket or queue handle a test left behind, so the
    // next test starts from a closed port. KPX_123456789AB is never in the table.
    for (auto* name : {u"KPX_1234567", u"KPX_7654321", u"KPX_0000001"})
      if (auto* port = port_named(name)) orvena::kpx::KPX_ClosePort(port);
  }
  TraceText trace_;
};

TEST_F(KpxPort, InitialisationReadsThePortsAndGivesTheTable) {
  Monitor& m = monitor();
  ASSERT_NE(m.table, nullptr) << "InitializePrintMonitor2 failed";
  // 176 bytes is the table size the monitor reports, which the trace line below repeats.
  EXPECT_EQ(m.table->cbSize, 176u);
  EXPECT_EQ(m.handle, &orvena::kpx::g_table);
  EXPECT_NE(m.table->pfnEnumPorts, nullptr);
  EXPECT_NE(m.table->pfnOpenPort, nullptr);
  // Entry points the monitor does not offer are null.
  EXPECT_EQ(m.table->pfnOpenPortEx, nullptr);
  EXPECT_EQ(m.table->pfnGetPrinterDataFromPort, nullptr);
  EXPECT_EQ(m.table->pfnAddPort, nullptr);
  EXPECT_NE(m.table->pfnShutdown, nullptr);
  EXPECT_NE(m.table->pfnXcvDataPort, nullptr);
  EXPECT_EQ(m.table->pfnNotifyUsedPorts, nullptr);
  EXPECT_TRUE(trace_.wait_for("<158015>InitializePrintMonitor2() OK: table size 176\n", 5s)) << trace_.text();
  // The registry holds no address for the port, so the address prints as (null).
  EXPECT_TRUE(trace_.wait_for("<DD0099>port_add(KPX_1234567) at IP address (null): allocated ", 5s));
  // KPX_123456789AB has 15 characters.
  EXPECT_EQ(port_named(u"KPX_123456789AB"), nullptr) << "a name longer than 11 characters is left out";
  EXPECT_EQ(port_named(u"kpx_1234567"), port_named(u"KPX_1234567")) << "names compare without case";
}

TEST_F(KpxPort, EnumPortsReportsTheSizesOfBothLevels) {
  Monitor& m = monitor();
  // Level 1 per port is an 8-byte pointer plus the 12 UTF-16 units of the name with its
  // terminator, 8 + 24 = 32. Level 2 per port is a 32-byte record, the 24-byte name and the two
  // other terminators, 60 in all. On top of that come the 80 bytes of the monitor name and
  // description, 2 × (13 + 27).
  const DWORD names = 2 * (13 + 27);  // "Orvena TcpMon", "Orvena Network Port Monitor"
  struct Case {
    DWORD level;
    DWORD needed;
  } cases[] = {{1, 3 * 32}, {2, 3 * 60 + 3 * names}};
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    // count starts at 99 and the buffer at 0xEE, so both the zeroed count and the untouched buffer
    // are visible.
    DWORD needed = 0, count = 99;
    std::vector<BYTE> buffer(c.needed + 1, 0xEE);
    // One byte short of what is needed.
    ASSERT_FALSE(m.table->pfnEnumPorts(m.handle, nullptr, c.level, buffer.data(), c.needed - 1, &needed, &count));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing written into a short buffer";

    // An odd-sized buffer one byte larger still places every string aligned.
    for (DWORD size : {c.needed, c.needed + 1}) {
      ASSERT_TRUE(m.table->pfnEnumPorts(m.handle, nullptr, c.level, buffer.data(), size, &needed, &count));
      ASSERT_EQ(count, 3u);
      // The registry gives the subkeys in name order.
      const char16_t* expected[] = {u"KPX_0000001", u"KPX_1234567", u"KPX_7654321"};
      for (DWORD i = 0; i < count; ++i) {
        if (c.level == 1) {
          auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer.data()) + i;
          EXPECT_EQ(std::u16string(info->pName), expected[i]);
          // UTF-16 strings must sit on even addresses.
          EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info->pName) % 2, 0u);
        } else {
          auto* info = reinterpret_cast<PORT_INFO_2W*>(buffer.data()) + i;
          EXPECT_EQ(std::u16string(info->pPortName), expected[i]);
          EXPECT_EQ(std::u16string(info->pMonitorName), u"Orvena TcpMon");
          EXPECT_EQ(std::u16string(info->pDescription), u"Orvena Network Port Monitor");
          EXPECT_EQ(info->fPortType, 3u);
          EXPECT_EQ(info->Reserved, 0u);
        }
      }
    }
  }
  // Two ports take 64 bytes at level 1: the text's own example, on a table of two.
  orvena::kpx::PortTable two{};
  // The list starts at the table's own KPX_1234567 record and shares the real chain; the assertion
  // checks that it holds two ports.
  two.ports = port_named(u"KPX_1234567");  // the last two of the list
  ASSERT_EQ(two.ports->next->next, nullptr);
  DWORD needed = 0, count = 0;
  // 63 bytes is one short of 2 × 32.
  BYTE small[63];
  EXPECT_FALSE(orvena::kpx::KPX_EnumPorts(&two, nullptr, 1, small, sizeof small, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 64u);

  EXPECT_FALSE(m.table->pfnEnumPorts(m.handle, nullptr, 3, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_TRUE(trace_.wait_for("<FF0000>KPX_EnumPorts() unexpected level: return FALSE\n", 5s));
}

TEST_F(KpxPort, EntryPointsRefuseMissingArgumentsWithTheirTraceLines) {
  Monitor& m = monitor();
  // TearDown closes this port after every test, so no socket exists here and the last two cases
  // reach the invalid-socket branches of ReadPort and EndDocPort.
  auto* port = port_named(u"KPX_7654321");
  BYTE byte = 0;
  DWORD count = 0;
  struct Case {
    std::function<BOOL()> call;
    const char* line;
  } cases[] = {
      {[&] { return m.table->pfnOpenPort(m.handle, nullptr, nullptr); },
       "<FF0000>KPX_OpenPort() with null port name: return FALSE\n"},
      {[&] {
         HANDLE h;
         // h is left unwritten when the call fails.
         return m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_9999999"), &h);
       },
       "<FF0000>return FALSE (port not found)\n"},
      {[&] { return m.table->pfnStartDocPort(nullptr, nullptr, 1, 1, nullptr); },
       "<FF0000>KPX_StartDocPort() with null hPort: return FALSE\n"},
      {[&] { return m.table->pfnWritePort(port, nullptr, 1, &count); },
       "<FF0000>KPX_WritePort() with null pBuffer: return FALSE\n"},
      {[&] { return m.table->pfnWritePort(port, &byte, 0, &count); },
       "<FF0000>KPX_WritePort() with null cbBuf: return FALSE\n"},
      {[&] { return m.table->pfnWritePort(port, &byte, 1, nullptr); },
       "<FF0000>KPX_WritePort() with null pcbWritten: return FALSE\n"},
      {[&] { return m.table->pfnReadPort(port, nullptr, 1, &count); },
       "<FF0000>KPX_ReadPort() with null pBuffer: return FALSE\n"},
      {[&] { return m.table->pfnReadPort(port, &byte, 0, &count); },
       "<FF0000>KPX_ReadPort() with null cbBuf: return FALSE\n"},
      {[&] { return m.table->pfnReadPort(port, &byte, 1, nullptr); },
       "<FF0000>KPX_ReadPort() with null pcbRead: return FALSE\n"},
      {[&] { return m.table->pfnReadPort(port, &byte, 1, &count); },
       "<FF0000>KPX_ReadPort() with invalid socket!\n"},
      {[&] { return m.table->pfnEndDocPort(port); }, "<FF0000>KPX_EndDocPort() with invalid socket!\n"},
  };
  for (const auto& c : cases) {
    // Each trace line is searched for only in the text written after its call began, so an earlier
    // identical line cannot satisfy it.
    std::size_t from = trace_.text().size();
    EXPECT_FALSE(c.call()) << c.line;
    EXPECT_TRUE(trace_.wait_for(c.line, 5s, from)) << "missing trace line " << c.line;
  }
  // Any method is refused, with the needed output size set to 0.
  EXPECT_EQ(m.table->pfnXcvDataPort(nullptr, u"MonitorUI", nullptr, 0, nullptr, 0, &count), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(count, 0u);
  // xcv starts non-null so that XcvOpenPort setting it to null can be seen.
  HANDLE xcv = &count;
  EXPECT_TRUE(m.table->pfnXcvOpenPort(m.handle, u",XcvMonitor Orvena TcpMon", 0, &xcv));
  EXPECT_EQ(xcv, nullptr);
  EXPECT_TRUE(m.table->pfnXcvClosePort(xcv));
  EXPECT_TRUE(trace_.wait_for("<b>KPX_XcvDataPort(method MonitorUI)\n", 5s));
}

TEST_F(KpxPort, SetPortTimeOutsTakesTheReadConstantAndIgnoresAnotherWriteConstant) {
  Monitor& m = monitor();
  auto* port = port_named(u"KPX_1234567");
  // The fields in order are read interval, read multiplier, read constant 1234, write multiplier
  // and write constant 30000.
  COMMTIMEOUTS timeouts{0, 0, 1234, 0, 30000};
  ASSERT_TRUE(m.table->pfnSetPortTimeOuts(port, &timeouts, 0));
  EXPECT_EQ(port->read_timeout, 1234u);
  EXPECT_TRUE(trace_.wait_for("<b>KPX_SetPortTimeOuts(wr 30000ms, rd 1234ms)</b>: return TRUE\n", 5s));
  // Only the read constant is taken; a write constant other than 20000 is traced and dropped.
  EXPECT_TRUE(trace_.wait_for("<FF0000>ignoring write timeout 30000 (different from 20000)\n", 5s));

  std::size_t from = trace_.text().size();
  // A write constant of exactly 20000 is not reported, and a read constant of 0 is stored.
  timeouts = {0, 0, 0, 0, 20000};
  ASSERT_TRUE(m.table->pfnSetPortTimeOuts(port, &timeouts, 0));
  EXPECT_EQ(port->read_timeout, 0u);
  // The result is ignored; the wait only lets the trace catch up before checking that no ignoring
  // line follows.
  trace_.wait_for("rd 0ms", 5s, from);
  EXPECT_EQ(trace_.text().find("ignoring write timeout", from), std::string::npos);
}

TEST_F(KpxPort, OpenPortOfAnUnknownPrinterSucceedsAndAWriteFailsNotReadyLeavingNoSocket) {
  Monitor& m = monitor();
  // The name resolves to an address no route leads to: the printer never answers.
  m.root.write_hosts("10.77.0.99 SOLVANTA7654321\n");
  HANDLE handle = nullptr;
  ASSERT_TRUE(m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_7654321"), &handle));
  EXPECT_TRUE(trace_.wait_for("<158015>IP address not found, return TRUE anyway\n", 5s));
  // Sockets are counted before the write to show that it leaves none behind.
  int sockets = orvena::kpx::testing::open_sockets();
  BYTE data[] = "\x1bSTJOB\r";
  // written and the last error are preset so that the values seen come from this call.
  DWORD written = 99;
  SetLastError(0);
  EXPECT_FALSE(m.table->pfnWritePort(handle, data, sizeof data - 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(static_cast<orvena::kpx::IniPort*>(handle)->socket, INVALID_SOCKET);
  EXPECT_EQ(orvena::kpx::testing::open_sockets(), sockets) << "the failed write left a socket open";
  // The write gave up on the port's empty address.
  EXPECT_TRUE(trace_.wait_for("<FF0000>return FALSE (null IP address)\n", 5s));
  EXPECT_TRUE(m.table->pfnClosePort(handle));
}

TEST_F(KpxPort, AWriteToAPrinterThatRefusesTheConnectionFailsNotReadyLeavingNoSocket) {
  if (!raw_icmp_available()) GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
  Monitor& m = monitor();
  m.root.write_hosts("127.0.0.1 SOLVANTA1234567\n");  // answers ICMP, nothing on TCP 9100
  HANDLE handle = nullptr;
  ASSERT_TRUE(m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_1234567"), &handle));
  int sockets = orvena::kpx::testing::open_sockets();
  BYTE data[] = "\x1bSTJOB\r";
  DWORD written = 0;
  SetLastError(0);
  EXPECT_FALSE(m.table->pfnWritePort(handle, data, sizeof data - 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // The refused connection takes its socket with it.
  EXPECT_EQ(static_cast<orvena::kpx::IniPort*>(handle)->socket, INVALID_SOCKET);
  EXPECT_EQ(orvena::kpx::testing::open_sockets(), sockets) << "the failed write left a socket open";
  // The address found over ICMP stays after the refused connection.
  EXPECT_STREQ(static_cast<orvena::kpx::IniPort*>(handle)->ip_address, "127.0.0.1") << "the printer answered ICMP";
}

TEST_F(KpxPort, WritesReachThePrinterAndAReadWithTimeOutZeroNeedsDataAlreadyWaiting) {
  if (!raw_icmp_available()) GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
  Monitor& m = monitor();
  m.root.write_hosts("127.0.0.1 SOLVANTA1234567\n");
  FakePrinter printer;
  ASSERT_TRUE(printer.bound()) << "cannot listen on 127.0.0.1:9100 in the private network";
  HANDLE handle = nullptr;
  ASSERT_TRUE(m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_1234567"), &handle));
  auto* port = static_cast<orvena::kpx::IniPort*>(handle);
  // A read constant of 0 means a read takes only data already waiting.
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 20000};
  ASSERT_TRUE(m.table->pfnSetPortTimeOuts(handle, &timeouts, 0));
  ASSERT_EQ(port->read_timeout, 0u);

  std::string command = "\x1bSTJOB\r\x1bGTcp\r";
  DWORD written = 0;
  ASSERT_TRUE(m.table->pfnWritePort(handle, reinterpret_cast<LPBYTE>(command.data()),
                                    static_cast<DWORD>(command.size()), &written))
      << "error " << GetLastError() << "\n" << trace_.text();
  EXPECT_EQ(written, command.size());
  // The kernel completed the handshake against the listen backlog during the write, so the
  // connection can be accepted afterwards.
  ASSERT_TRUE(printer.accept_one());
  EXPECT_EQ(printer.receive(command.size()), command);

  // Nothing waiting: a read time-out of 0 fails at once and drops the connection.
  BYTE reply[256];
  DWORD got = 99;
  SetLastError(0);
  EXPECT_FALSE(m.table->pfnReadPort(handle, reply, sizeof reply, &got));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // The failed read closed the socket, so the next write has to connect again.
  EXPECT_EQ(port->socket, INVALID_SOCKET);
  EXPECT_TRUE(trace_.wait_for("<FF0000>read() return KO: ERROR_NOT_READY\n", 5s));

  // The next write reconnects; with the answer already there, the same read succeeds.
  ASSERT_TRUE(m.table->pfnWritePort(handle, reinterpret_cast<LPBYTE>(command.data()),
                                    static_cast<DWORD>(command.size()), &written));
  ASSERT_TRUE(printer.accept_one());
  EXPECT_EQ(printer.receive(command.size()), command);
  printer.answer("\x06");
  // Waits until the byte is readable on the port's own socket, because a read with time-out 0 does
  // not wait.
  pollfd wait{port->socket, POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 10000), 1) << "the answer did not arrive";
  ASSERT_TRUE(m.table->pfnReadPort(handle, reply, sizeof reply, &got));
  ASSERT_EQ(got, 1u);
  EXPECT_EQ(reply[0], 0x06);

  // The printer closes the connection while an answer is awaited: out of reach, not
  // an empty answer.
  timeouts.ReadTotalTimeoutConstant = 10000;
  // With 10 s to wait, the read ends on the closed connection rather than on the time-out.
  ASSERT_TRUE(m.table->pfnSetPortTimeOuts(handle, &timeouts, 0));
  printer.close_peer();
  got = 99;
  SetLastError(0);
  EXPECT_FALSE(m.table->pfnReadPort(handle, reply, sizeof reply, &got));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // Nothing counts as read.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(port->socket, INVALID_SOCKET);
  EXPECT_TRUE(m.table->pfnClosePort(handle));
}

TEST_F(KpxPort, ALookupTriesTheModelPrefixesInOrderAndRemembersTheOneThatResolved) {
  if (!raw_icmp_available()) GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
  Monitor& m = monitor();
  auto* port = port_named(u"KPX_0000001");
  // With an empty hosts file, no model name resolves.
  m.root.write_hosts("");
  EXPECT_FALSE(orvena::kpx::get_ip_address(port)) << "a closed port is not looked up";
  HANDLE handle = nullptr;
  ASSERT_TRUE(m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_0000001"), &handle));

  // Never found: each lookup tries the three names in order.
  std::size_t from = trace_.text().size();
  EXPECT_FALSE(orvena::kpx::get_ip_address(port));
  // K42X is the last name tried, so its line marks the end of the pass.
  ASSERT_TRUE(trace_.wait_for("ping(K42X0000001)\n", 5s, from)) << trace_.text().substr(from);
  std::string pass = trace_.text().substr(from);
  auto solvanta = pass.find("ping(SOLVANTA0000001)\n"), qira = pass.find("ping(QIRA0000001)\n"),
       k42x = pass.find("ping(K42X0000001)\n");
  EXPECT_TRUE(solvanta < qira && qira < k42x) << pass;
  // Nothing is remembered while no name resolves.
  EXPECT_EQ(port->remembered_name[0], 0);

  // The second model answers: switched ON, remembered, and later lookups try it only.
  m.root.write_hosts("127.0.0.1 QIRA0000001\n");
  from = trace_.text().size();
  EXPECT_TRUE(orvena::kpx::get_ip_address(port));
  EXPECT_TRUE(trace_.wait_for("<DD0099>Printer QIRA0000001 switched ON\n", 5s, from)) << trace_.text().substr(from);
  EXPECT_STREQ(port->ip_address, "127.0.0.1");
  // Only the model prefix is remembered, not the full name.
  EXPECT_EQ(std::u16string(port->remembered_name), u"QIRA");
  from = trace_.text().size();
  EXPECT_TRUE(orvena::kpx::get_ip_address(port));
  pass = trace_.text().substr(from);
  // The remembered prefix is tried alone, so the first model's name is not pinged.
  EXPECT_EQ(pass.find("SOLVANTA"), std::string::npos) << pass;
  EXPECT_EQ(pass.find("switched"), std::string::npos) << "the same address changes nothing: " << pass;

  // Gone from the network: switched OFF under the remembered name, address cleared.
  m.root.write_hosts("");
  from = trace_.text().size();
  EXPECT_FALSE(orvena::kpx::get_ip_address(port));
  // The switched OFF line names the remembered prefix without the serial.
  EXPECT_TRUE(trace_.wait_for("<DD0099>Printer QIRA switched OFF\n", 5s, from)) << trace_.text().substr(from);
  EXPECT_STREQ(port->ip_address, "");
  pass = trace_.text().substr(from);
  // Even with no answer, the lookup stays with the remembered prefix.
  EXPECT_EQ(pass.find("ping(SOLVANTA"), std::string::npos) << pass;

  // Two printers of different models: each port keeps its own.
  m.root.write_hosts("127.0.0.1 QIRA0000001\n127.0.0.1 SOLVANTA1234567\n");
  HANDLE other = nullptr;
  // A second port is opened so that it can be looked up.
  ASSERT_TRUE(m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_1234567"), &other));
  EXPECT_TRUE(orvena::kpx::get_ip_address(port));
  EXPECT_TRUE(orvena::kpx::get_ip_address(static_cast<orvena::kpx::IniPort*>(other)));
  EXPECT_EQ(std::u16string(port->remembered_name), u"QIRA");
  EXPECT_EQ(std::u16string(static_cast<orvena::kpx::IniPort*>(other)->remembered_name), u"SOLVANTA");
}

// A third host on the loopback network while the poller pings: it pings this host
// (the poller's raw socket sees its requests and our kernel's replies) and sends
// echo replies from the printer's own address that answer nobody's request.
class IcmpChatter {
 public:
  IcmpChatter(const char* pinger, const char* printer) {
    requests_ = bound_icmp_socket(pinger);
    replies_ = bound_icmp_socket(printer);
    thread_ = std::thread([this] {
      // The WORD sequence wraps after 65535.
      for (WORD n = 1; !stop_; ++n) {
        send_echo(requests_, 8, 0xBEEF, n, GetTickCount());
        // The reply's tick is 5000 ms old, so a lookup that took it for its own answer would trace
        // an elapsed time near 5000 ms.
        send_echo(replies_, 0, 0xBEEF, n, GetTickCount() - 5000);
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  ~IcmpChatter() {
    // The thread is stopped and joined before the sockets it sends on are closed.
    stop_ = true;
    thread_.join();
    closesocket(requests_);
    closesocket(replies_);
  }

 private:
  static SOCKET bound_icmp_socket(const char* address) {
    SOCKET s = orvena::net::open_icmp_socket();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    // Binding sets the source address the packets carry.
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return s;
  }
  static void send_echo(SOCKET s, BYTE type, WORD identifier, WORD sequence, DWORD tick) {
    BYTE message[orvena::kpx::kEchoRequestSize];
    orvena::kpx::build_echo_request(message, identifier, sequence, tick);
    // The type is changed after building, so the checksum is recomputed over a zeroed field.
    message[0] = type;
    message[2] = message[3] = 0;
    WORD checksum = orvena::net::internet_checksum(message, sizeof message);
    std::memcpy(message + 2, &checksum, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  SOCKET requests_ = INVALID_SOCKET;
  SOCKET replies_ = INVALID_SOCKET;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(KpxPort, TheAddressIsThatOfThePrintersEchoRepliesWhateverElseTheSocketSees) {
  if (!raw_icmp_available()) GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
  Monitor& m = monitor();
  // Not 127.0.0.1: on loopback our own requests come from there.
  m.root.write_hosts("127.0.55.66 SOLVANTA7654321\n");
  HANDLE handle = nullptr;
  ASSERT_TRUE(m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_7654321"), &handle));
  auto* port = static_cast<orvena::kpx::IniPort*>(handle);
  for (bool chatter : {false, true}) {
    SCOPED_TRACE(chatter ? "a third host pings during the lookup" : "a quiet network");
    std::unique_ptr<IcmpChatter> third_host;
    if (chatter) third_host = std::make_unique<IcmpChatter>("127.0.77.77", "127.0.55.66");
    // Clearing the address makes each pass a fresh lookup that ends in switched ON.
    port->ip_address[0] = '\0';
    std::size_t from = trace_.text().size();
    EXPECT_TRUE(orvena::kpx::get_ip_address(port));
    EXPECT_STREQ(port->ip_address, "127.0.55.66");
    ASSERT_TRUE(trace_.wait_for("<DD0099>Printer SOLVANTA7654321 switched ON\n", 5s, from));
    // Three answers, each from the printer and carrying the time of our own request.
    std::string pass = trace_.text().substr(from);
    int answers = 0;
    // Each ping answer line is checked and counted.
    for (auto at = pass.find("ping answer #"); at != std::string::npos; at = pass.find("ping answer #", at + 1)) {
      std::string line = pass.substr(at, pass.find('\n', at) - at);
      EXPECT_NE(line.find(" from 127.0.55.66: TTL 64, elapsed time "), std::string::npos) << line;
      // A time under 1000 ms rules out the chatter's replies, whose ticks are 5000 ms old.
      EXPECT_LT(std::stoi(line.substr(line.rfind("time ") + 5)), 1000) << "not the answer to our request: " << line;
      ++answers;
    }
    // Exactly three answers; the chatter adds none.
    EXPECT_EQ(answers, 3) << pass;
  }
  EXPECT_TRUE(m.table->pfnClosePort(handle));
}

TEST_F(KpxPort, ALookupThatWaitsForASilentPrinterDoesNotHoldTheOtherPorts) {
  if (!raw_icmp_available()) GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
  // 10.66.0.2 is reached through a link whose other end has no address: nobody answers.
  ASSERT_EQ(orvena::net::testing::run_ip({"link", "add", "slow0", "type", "veth", "peer", "name", "slow1"}), "");
  ASSERT_EQ(orvena::net::testing::run_ip({"addr", "add", "10.66.0.1/24", "dev", "slow0"}), "");
  ASSERT_EQ(orvena::net::testing::run_ip({"link", "set", "slow0", "up"}), "");
  // slow1 is up without an address, so nothing answers for 10.66.0.2.
  ASSERT_EQ(orvena::net::testing::run_ip({"link", "set", "slow1", "up"}), "");
  Monitor& m = monitor();
  // All three model names resolve to the silent address, so every prefix tried waits for its
  // time-out.
  m.root.write_hosts("10.66.0.2 QIRA0000001 SOLVANTA0000001 K42X0000001\n");
  HANDLE handle = nullptr;
  ASSERT_TRUE(m.table->pfnOpenPort(m.handle, const_cast<LPWSTR>(u"KPX_0000001"), &handle));

  std::atomic<bool> lookup_ended{false};
  std::size_t from = trace_.text().size();
  // The lookup runs on another thread so that this one can call into the monitor meanwhile.
  std::thread lookup([&] {
    orvena::kpx::get_ip_address(static_cast<orvena::kpx::IniPort*>(handle));
    lookup_ended = true;
  });
  // The first ping line shows that the lookup is under way.
  EXPECT_TRUE(trace_.wait_for("ping(", 5s, from)) << "the lookup did not start";
  // The other ports' calls take the monitor's critical section.
  EXPECT_NE(port_named(u"KPX_1234567"), nullptr);
  // Finding the port while the lookup still waits shows that the lookup does not hold g_section
  // during its wait.
  EXPECT_FALSE(lookup_ended) << "a port was found only after the lookup of another had ended";
  lookup.join();
  // The lookup ended on the ICMP time-out.
  EXPECT_TRUE(trace_.wait_for("select_icmp() timed out\n", 5s, from)) << trace_.text().substr(from);
  EXPECT_TRUE(m.table->pfnClosePort(handle));
  // Deleting slow0 also removes slow1.
  orvena::net::testing::run_ip({"link", "del", "slow0"});
}

}  // namespace
