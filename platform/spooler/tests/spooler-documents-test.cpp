// The documents being spooled, driven through the RPC itself so that calls of one
// client can race: a write in progress keeps its spool file open while the same
// document is aborted and another one created; open documents are limited per
// client and in total; a daemon out of descriptors does not spin on its socket.
#include <grpcpp/grpcpp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-spool-seal.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"
#include "spooler.grpc.pb.h"

using namespace orvena::spooler::testing;
namespace pb = orvena::spooler::rpc;

namespace {

std::unique_ptr<pb::Spooler::Stub> new_stub() {
  grpc::ChannelArguments args;
  args.SetMaxSendMessageSize(8 * 1024 * 1024);
  // A channel of its own: each stub is a connection of its own to the daemon.
  args.SetInt("grpc.use_local_subchannel_pool", 1);
  return pb::Spooler::NewStub(
      grpc::CreateCustomChannel(orvena::spooler::socket_target(), grpc::InsecureChannelCredentials(), args));
}

std::unique_ptr<grpc::ClientContext> context() {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
  return ctx;
}

// StartDoc on a printer: the job id, or 0 with the error in `error`.
DWORD start_doc(pb::Spooler::Stub& stub, const std::string& printer, DWORD* error = nullptr) {
  pb::StartDocRequest req;
  req.set_printer(printer);
  req.set_document("doc");
  pb::JobReply reply;
  grpc::Status status = stub.StartDoc(context().get(), req, &reply);
  if (error) *error = status.ok() ? reply.error() : ERROR_SERVICE_NOT_ACTIVE;
  return status.ok() && !reply.error() ? reply.job_id() : 0;
}

DWORD write_doc(pb::Spooler::Stub& stub, DWORD job, const std::string& data) {
  pb::WriteDocRequest req;
  req.set_job_id(job);
  req.set_data(data);
  pb::Reply reply;
  grpc::Status status = stub.WriteDoc(context().get(), req, &reply);
  return status.ok() ? reply.error() : ERROR_SERVICE_NOT_ACTIVE;
}

DWORD end_doc(pb::Spooler::Stub& stub, DWORD job, bool abort) {
  pb::JobRequest req;
  req.set_job_id(job);
  pb::Reply reply;
  grpc::Status status = abort ? stub.AbortDoc(context().get(), req, &reply) : stub.EndDoc(context().get(), req, &reply);
  return status.ok() ? reply.error() : ERROR_SERVICE_NOT_ACTIVE;
}

TEST(SpoolerDocuments, AWriteRacingAnAbortNeverLandsInAnotherDocument) {
  Daemon daemon;
  add_test_printers();
  HeldPort held(daemon.path("port-TEST2.hold"));  // spool files stay to be read
  std::vector<std::unique_ptr<pb::Spooler::Stub>> writers;
  for (int i = 0; i < 6; ++i) writers.push_back(new_stub());
  auto& writer = writers.front();
  auto other = new_stub();
  const std::string big(7 * 1024 * 1024, 'X');
  const std::string own(4096, 'Y');
  for (int round = 0; round < 20; ++round) {
    DWORD victim = start_doc(*writer, "Plain");
    ASSERT_NE(victim, 0u);
    // Writers one after the other until the document is gone; writes of one file
    // take turns, so several are under way when the abort comes.
    std::vector<std::thread> writes;
    for (auto& stub : writers)
      writes.emplace_back([&] {
        while (write_doc(*stub, victim, big) == ERROR_SUCCESS) {
        }
      });
    // The abort lands at a different moment of the writes each round; the next
    // document's file takes the lowest free descriptor, the aborted one's.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * (round % 10)));
    EXPECT_EQ(end_doc(*other, victim, true), ERROR_SUCCESS);
    DWORD job = start_doc(*other, "Plain");
    ASSERT_NE(job, 0u);
    ASSERT_EQ(write_doc(*other, job, own), ERROR_SUCCESS);
    for (auto& w : writes) w.join();
    ASSERT_EQ(end_doc(*other, job, false), ERROR_SUCCESS);
    // The file holds the document's data, then its seal.
    std::string spooled = read_file(daemon.path("spool/" + std::to_string(job) + ".spl"));
    ASSERT_EQ(spooled.size(), own.size() + orvena::spoold::kSpoolSealSize)
        << "round " << round << ": job " << job << "'s spool file holds another document's bytes";
    ASSERT_EQ(spooled.substr(0, own.size()), own) << "round " << round;
  }
}

// Open documents of this process up to its limit, then one more: the refused
// StartDoc's error. Another client's job after that: the CLI's outcome.
struct LimitCase {
  const char* name;
  std::vector<std::string> options;
  int own;                 // documents this process gets
  bool other_client_gets;  // a job of another process still spools
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class SpoolerDocumentLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SpoolerDocumentLimits, StartDocBeyondTheLimitIsRefusedWithQuotaError) {
  const LimitCase& c = GetParam();
  Daemon daemon({{}, c.options});
  add_test_printers();
  write_file(daemon.path("data.prn"), "other client's job");
  auto stub = new_stub();
  std::vector<DWORD> open;
  for (int i = 0; i < c.own; ++i) {
    open.push_back(start_doc(*stub, "Plain"));
    ASSERT_NE(open.back(), 0u) << "document " << i + 1 << " of " << c.own << " refused";
  }
  DWORD error = 0;
  EXPECT_EQ(start_doc(*stub, "Plain", &error), 0u);
  EXPECT_EQ(error, ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_NE(read_file(daemon.path("log/spoold.log")).find("refused"), std::string::npos);

  RunResult other = run_program({ORVENA_CLI, "print-raw", "-P", "Plain", daemon.path("data.prn")});
  if (c.other_client_gets) {
    EXPECT_EQ(other.status, 0) << other.output;
  } else {
    EXPECT_NE(other.status, 0) << other.output;
  }
  // A document ended gives its place back.
  EXPECT_EQ(end_doc(*stub, open.back(), true), ERROR_SUCCESS);
  EXPECT_NE(start_doc(*stub, "Plain"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, SpoolerDocumentLimits,
                         ::testing::Values(LimitCase{"PerClient", {"--max-client-documents", "3"}, 3, true},
                                           LimitCase{"InTotal", {"--max-documents", "3"}, 3, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// User and system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(SpoolerDocuments, OutOfDescriptorsTheListenerWaitsInsteadOfSpinning) {
  Daemon daemon({{"/usr/bin/prlimit", "--nofile=96:96", "--"}, {}});
  // Plain connections, never spoken on: more than the daemon has descriptors for.
  std::vector<int> connections;
  const std::string socket_path = orvena::spooler::socket_path();
  for (int i = 0; i < 150; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ASSERT_EQ(errno, EAGAIN) << "connection " << i;  // the backlog is full: the daemon is out of descriptors
      close(fd);
      break;
    }
    connections.push_back(fd);
  }
  const std::string fd_dir = "/proc/" + std::to_string(daemon.pid()) + "/fd";
  auto open_descriptors = [&] {
    return std::distance(std::filesystem::directory_iterator(fd_dir), std::filesystem::directory_iterator{});
  };
  ASSERT_TRUE(wait_until([&] { return open_descriptors() >= 90; }))
      << "the daemon did not take the connections; it has " << open_descriptors() << " descriptors";
  const long before = cpu_ticks(daemon.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the measure is CPU time over a span
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double busy = static_cast<double>(cpu_ticks(daemon.pid()) - before) / sysconf(_SC_CLK_TCK);
  EXPECT_LT(busy, 0.25 * seconds) << "the daemon used " << busy << " s of CPU in " << seconds
                                  << " s while it could not accept";
  EXPECT_NE(read_file(daemon.path("log/spoold.log")).find("pausing new connections"), std::string::npos);
  for (int fd : connections) close(fd);
  EXPECT_TRUE(wait_until(spooler_answers)) << "the daemon did not take calls again once descriptors were free";
}

}  // namespace
