// Service control of the "spooler" service against the real daemon: stopping it
// cleanly, starting it again the way it last ran, the states and process id it
// reports, the one-daemon-per-root rule, and the Windows errors of bad calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/base/win32-errors.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winsvc.h"

using namespace orvena::spooler::testing;

namespace {

// The service manager and the spooler service with all rights.
struct SpoolerService {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
  ~SpoolerService() {
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  SERVICE_STATUS_PROCESS status() const {
    SERVICE_STATUS_PROCESS s{};
    DWORD needed = 0;
    EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&s), sizeof s, &needed));
    return s;
  }
  bool reaches(DWORD state) const {
    return wait_until([&] { return status().dwCurrentState == state; });
  }
  // Stops a daemon the test started through service control, whatever happened.
  void stop_if_running() const {
    SERVICE_STATUS ignored{};
    if (ControlService(service, SERVICE_CONTROL_STOP, &ignored)) reaches(SERVICE_STOPPED);
  }
};

TEST(SpoolerServiceControl, StopsCleanlyAndStartsAgainAsItLastRan) {
  Daemon daemon;
  add_test_printers();
  SpoolerService spooler;
  ASSERT_NE(spooler.service, nullptr) << GetLastError();

  SERVICE_STATUS_PROCESS running = spooler.status();
  EXPECT_EQ(running.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(running.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(running.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(running.dwProcessId, static_cast<DWORD>(daemon.pid()));
  EXPECT_FALSE(StartServiceW(spooler.service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  SERVICE_STATUS after_stop{};
  ASSERT_TRUE(ControlService(spooler.service, SERVICE_CONTROL_STOP, &after_stop)) << GetLastError();
  EXPECT_EQ(after_stop.dwCurrentState, SERVICE_STOP_PENDING);
  ASSERT_TRUE(spooler.reaches(SERVICE_STOPPED));
  EXPECT_EQ(spooler.status().dwProcessId, 0u);
  EXPECT_EQ(daemon.stop(), 0) << "the stop request ends the daemon cleanly";
  SERVICE_STATUS interrogated{};
  EXPECT_FALSE(ControlService(spooler.service, SERVICE_CONTROL_STOP, &interrogated));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  // Started again without arguments, it runs with the manifest of its last start:
  // the test monitors load and a job prints.
  ASSERT_TRUE(StartServiceW(spooler.service, 0, nullptr)) << GetLastError();
  EXPECT_NE(spooler.status().dwCurrentState, SERVICE_STOPPED);
  ASSERT_TRUE(spooler.reaches(SERVICE_RUNNING));
  // This process's connection to the old daemon may take a call to notice it is gone.
  ASSERT_TRUE(wait_until(spooler_answers));
  DWORD pid = spooler.status().dwProcessId;
  EXPECT_NE(pid, 0u);
  EXPECT_NE(pid, static_cast<DWORD>(getpid()));
  DWORD job = print_raw(u"Plain", "after the restart");
  EXPECT_NE(job, 0u) << GetLastError();
  EXPECT_TRUE(wait_until([&] { return job_gone(u"Plain", job); }));
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "after the restart");

  // One daemon per root: a second one is refused and the first keeps serving.
  RunResult second = run_program({ORVENA_SPOOLD, "--drivers", daemon.path("drivers.manifest")});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(spooler.status().dwProcessId, pid);
  EXPECT_TRUE(ControlService(spooler.service, SERVICE_CONTROL_INTERROGATE, &interrogated));
  EXPECT_EQ(interrogated.dwCurrentState, SERVICE_RUNNING);

  spooler.stop_if_running();
  EXPECT_EQ(spooler.status().dwCurrentState, SERVICE_STOPPED);
}

TEST(SpoolerServiceControl, AProgramThatCannotServeFailsTheStart) {
  Daemon daemon;
  SpoolerService spooler;
  ASSERT_EQ(daemon.stop(), 0);
  struct Case {
    const char* program;
    DWORD error;
  } cases[] = {{"/nonexistent/orvena-spoold", ERROR_FILE_NOT_FOUND},
               {"/bin/false", ERROR_PROCESS_ABORTED}};
  for (const auto& c : cases) {
    setenv("ORVENA_SPOOLD", c.program, 1);
    EXPECT_FALSE(StartServiceW(spooler.service, 0, nullptr)) << c.program;
    EXPECT_EQ(GetLastError(), c.error) << c.program;
    EXPECT_EQ(spooler.status().dwCurrentState, SERVICE_STOPPED) << c.program;
  }
  unsetenv("ORVENA_SPOOLD");
  // Arguments given to the start are the daemon's: with a manifest that is not
  // there it starts, gives up, and the service ends stopped.
  LPCWSTR arguments[] = {u"--drivers", u"/nonexistent/drivers.manifest"};
  if (StartServiceW(spooler.service, 2, arguments)) {
    EXPECT_TRUE(spooler.reaches(SERVICE_STOPPED));
  }
  EXPECT_NE(read_file(daemon.path("log/spoold.log")).find("/nonexistent/drivers.manifest"), std::string::npos);
  spooler.stop_if_running();
}

TEST(SpoolerServiceControl, BadCallsGetTheirWindowsErrors) {
  Daemon daemon;
  SpoolerService spooler;
  SC_HANDLE query_only = OpenServiceW(spooler.manager, u"spooler", SERVICE_QUERY_STATUS);
  ASSERT_NE(query_only, nullptr);
  SERVICE_STATUS status{};
  BYTE buffer[64];
  DWORD needed = 0;
  int not_a_handle = 0;
  auto* bogus = reinterpret_cast<SC_HANDLE>(&not_a_handle);
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  } cases[] = {
      {"remote machine", [&] { return OpenSCManagerW(u"\\\\printserver", nullptr, SC_MANAGER_CONNECT) != nullptr; },
       RPC_S_SERVER_UNAVAILABLE},
      {"other database", [&] { return OpenSCManagerW(nullptr, u"ServicesFailed", SC_MANAGER_CONNECT) != nullptr; },
       ERROR_INVALID_NAME},
      {"other service", [&] { return OpenServiceW(spooler.manager, u"lanmanserver", SERVICE_QUERY_STATUS) != nullptr; },
       ERROR_SERVICE_DOES_NOT_EXIST},
      {"service on a bogus manager", [&] { return OpenServiceW(bogus, u"spooler", SERVICE_QUERY_STATUS) != nullptr; },
       ERROR_INVALID_HANDLE},
      {"query on the manager", [&] { return QueryServiceStatus(spooler.manager, &status) != FALSE; },
       ERROR_INVALID_HANDLE},
      {"close a bogus handle", [&] { return CloseServiceHandle(bogus) != FALSE; }, ERROR_INVALID_HANDLE},
      {"buffer too small",
       [&] { return QueryServiceStatusEx(spooler.service, SC_STATUS_PROCESS_INFO, buffer, 35, &needed) != FALSE; },
       ERROR_INSUFFICIENT_BUFFER},
      {"unknown level",
       [&] {
         return QueryServiceStatusEx(spooler.service, static_cast<SC_STATUS_TYPE>(1), buffer, sizeof buffer,
                                     &needed) != FALSE;
       },
       ERROR_INVALID_LEVEL},
      {"pause control", [&] { return ControlService(spooler.service, 2, &status) != FALSE; },
       ERROR_INVALID_SERVICE_CONTROL},
      {"stop without the right", [&] { return ControlService(query_only, SERVICE_CONTROL_STOP, &status) != FALSE; },
       ERROR_ACCESS_DENIED},
      {"start without the right", [&] { return StartServiceW(query_only, 0, nullptr) != FALSE; },
       ERROR_ACCESS_DENIED},
      {"start with a null argument", [&] { return StartServiceW(spooler.service, 1, nullptr) != FALSE; },
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_FALSE(QueryServiceStatusEx(spooler.service, SC_STATUS_PROCESS_INFO, buffer, 35, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
  EXPECT_EQ(sizeof(SERVICE_STATUS_PROCESS), 36u);
  EXPECT_TRUE(CloseServiceHandle(query_only));
  EXPECT_FALSE(CloseServiceHandle(query_only));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What the command line says when a call cannot reach the spooler: a daemon that
// runs but cannot be reached is not reported as one to start.
TEST(SpoolerClientErrors, AMissingSpoolerIsToldApartFromOneThatRunsAndFails) {
  Daemon daemon;
  auto cli_says = [] { return run_program({ORVENA_CLI, "jobs"}, {.merge_errors = true}).output; };
  const std::string socket = daemon.path("run/spoold.sock");
  ASSERT_EQ(rename(socket.c_str(), (socket + ".away").c_str()), 0);
  std::string running = cli_says();
  EXPECT_NE(running.find("error 1722"), std::string::npos) << running;
  EXPECT_NE(running.find("runs but did not carry out the call; see " + daemon.path("log/spoold.log")),
            std::string::npos)
      << running;
  EXPECT_EQ(running.find("has not been started"), std::string::npos) << running;
  ASSERT_EQ(rename((socket + ".away").c_str(), socket.c_str()), 0);

  EXPECT_EQ(daemon.stop(), 0);
  std::string stopped = cli_says();
  EXPECT_NE(stopped.find("error 1062: The service has not been started."), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("start it with `orvena spooler start`"), std::string::npos) << stopped;
}

}  // namespace
