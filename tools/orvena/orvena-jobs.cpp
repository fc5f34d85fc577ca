// `orvena print-raw`, `jobs`, `cancel` and `wait`.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/job-follow.h"
#include "platform/spooler/winspool.h"
#include "tools/orvena/orvena.h"

namespace orvena::cli {

namespace {

// Pieces read and handed to WritePrinter: memory stays bounded whatever the file's size.
constexpr std::size_t kPrintPieceSize = 1024 * 1024;

// The file to print, opened without waiting (a FIFO would block the open) and
// refused unless it is a regular file; -1 after saying why.
int open_print_file(const std::string& file) {
  // "-" means standard input, returned without checks; the callers never close it.
  if (file == "-") return STDIN_FILENO;
  // O_NONBLOCK keeps a FIFO from blocking the open itself. The fstat test then refuses it and
  // every other non-regular file.
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr, "orvena: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "orvena: %s is not a regular file (a folder, device or pipe); name a file, or - for "
                 "standard input\n", file.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

// Copies the descriptor to the started document piece by piece; the bytes sent go to
// *sent. False with the error of the failed read (a Win32 error) or write.
bool send_pieces(HANDLE h, int fd, std::uint64_t* sent, DWORD* error) {
  // One buffer is reused for every piece.
  std::vector<char> piece(kPrintPieceSize);
  for (;;) {
    ssize_t got = read(fd, piece.data(), piece.size());
    // A read interrupted by a signal is simply retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = win32_error_from_errno(errno);
      return false;
    }
    if (got == 0) return true;
    DWORD written = 0;
    // A short write counts as a failure, and `sent` only grows by pieces the spooler took whole.
    if (!WritePrinter(h, piece.data(), static_cast<DWORD>(got), &written) || written != static_cast<DWORD>(got)) {
      *error = GetLastError();
      return false;
    }
    *sent += static_cast<std::uint64_t>(got);
  }
}

// Opens the queue, starts a RAW document, streams the file in pieces and ends the document. Once
// the job has started, any failure aborts it.
int print_raw(const Options& options, const std::string& printer, const std::string& file, std::string title) {
  int fd = open_print_file(file);
  if (fd < 0) return 1;
  if (title.empty()) title = file == "-" ? "standard input" : file;
  std::u16string p = to_utf16(printer), t = to_utf16(title);
  HANDLE h = nullptr;
  if (!OpenPrinterW(p.c_str(), &h, nullptr)) {
    DWORD error = GetLastError();
    // The descriptor is closed on every failure path except for standard input.
    if (fd != STDIN_FILENO) close(fd);
    return report_error("opening \"" + printer + "\"", error);
  }
  DOC_INFO_1W doc{t.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  std::uint64_t sent = 0;
  // The error of a failed StartDocPrinterW is captured at once, and send_pieces runs only when a
  // job exists.
  DWORD error = job ? ERROR_SUCCESS : GetLastError();
  bool ok = job && send_pieces(h, fd, &sent, &error);
  if (ok && !EndDocPrinter(h)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok && job) AbortPrinter(h);  // never leave a cut-short document to be printed
  ClosePrinter(h);
  if (fd != STDIN_FILENO) close(fd);
  if (!ok) return report_error("printing to \"" + printer + "\"", error);
  const auto bytes = static_cast<unsigned long long>(sent);
  if (options.json)
    std::printf("{\"job\":%u,\"printer\":%s,\"bytes\":%llu}\n", job, json_string(printer).c_str(), bytes);
  else
    std::printf("job %u queued on \"%s\" (%llu bytes)\n", job, printer.c_str(), bytes);
  return 0;
}

// Uses the usual two calls: the first reports the size needed, the second fills the buffer. One
// extra record is added so the buffer is never empty, even when no printers exist.
int list_jobs(const Options& options, const std::string& only) {
  std::vector<std::string> printers;
  if (!only.empty()) {
    printers.push_back(only);
  } else {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + sizeof(PRINTER_INFO_4W));
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), static_cast<DWORD>(buffer.size()), &needed,
                       &count))
      return report_error("listing printers", GetLastError());
    auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) printers.push_back(to_utf8(info[i].pPrinterName));
  }
  bool first = true;
  if (options.json) std::printf("[");
  for (const auto& printer : printers) {
    std::u16string p = to_utf16(printer);
    HANDLE h = nullptr;
    if (!OpenPrinterW(p.c_str(), &h, nullptr)) return report_error("opening \"" + printer + "\"", GetLastError());
    DWORD needed = 0, count = 0;
    // Asks for all jobs from position 0 at level 1.
    EnumJobsW(h, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + sizeof(JOB_INFO_1W));
    BOOL ok = EnumJobsW(h, 0, 0xFFFFFFFF, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count);
    // The error is read before ClosePrinter, which may overwrite it.
    DWORD error = GetLastError();
    ClosePrinter(h);
    if (!ok) return report_error("listing the jobs of \"" + printer + "\"", error);
    auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      const auto& j = jobs[i];
      std::string text = to_utf8(j.pStatus);
      if (options.json) {
        std::printf("%s{\"job\":%u,\"printer\":%s,\"document\":%s,\"user\":%s,\"status\":%u,\"state\":%s,"
                    "\"status_text\":%s,\"pages\":%u,\"pages_printed\":%u}",
                    first ? "" : ",", j.JobId, json_string(printer).c_str(), json_string(to_utf8(j.pDocument)).c_str(),
                    json_string(to_utf8(j.pUserName)).c_str(), j.Status,
                    json_string(job_status_names(j.Status)).c_str(), json_string(text).c_str(), j.TotalPages,
                    j.PagesPrinted);
      } else {
        std::printf("%6u  %-16s %-24s %-10s %s%s%s\n", j.JobId, printer.c_str(), to_utf8(j.pDocument).c_str(),
                    to_utf8(j.pUserName).c_str(), job_status_names(j.Status).c_str(), text.empty() ? "" : "  ",
                    text.c_str());
      }
      // `first` decides the comma between JSON objects and the "no jobs" line.
      first = false;
    }
  }
  if (options.json) std::printf("]\n");
  else if (first) std::printf("no jobs\n");
  return 0;
}

int cancel_job(const Options& options, DWORD job) {
  // An empty name means no queue holds the job, which is reported as an invalid parameter.
  std::string printer = printer_of_job(job);
  if (printer.empty()) return report_error("job " + std::to_string(job), ERROR_INVALID_PARAMETER);
  std::u16string p = to_utf16(printer);
  HANDLE h = nullptr;
  if (!OpenPrinterW(p.c_str(), &h, nullptr)) return report_error("opening \"" + printer + "\"", GetLastError());
  BOOL ok = SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE);
  // The error is read before ClosePrinter, which may overwrite it.
  DWORD error = GetLastError();
  ClosePrinter(h);
  if (!ok) return report_error("cancelling job " + std::to_string(job), error);
  if (options.json) std::printf("{\"cancelled\":%u}\n", job);
  else std::printf("job %u cancelled\n", job);
  return 0;
}

// Follows a job, printing its status texts as they change, until it leaves its queue.
int wait_job(const Options& options, DWORD job, double timeout_seconds) {
  // Status texts are printed only in plain output; JSON gets just the final object.
  const auto result = orvena::spooler::follow_job(job, timeout_seconds, [&](const std::string& text) {
    if (!options.json) std::printf("job %u: %s\n", job, text.c_str());
  });
  if (result.error) return report_error("job " + std::to_string(job), result.error);
  if (result.timed_out) {
    std::fprintf(stderr, "orvena: job %u still in its queue after %g seconds\n", job, timeout_seconds);
    return 1;
  }
  const auto& outcome = result.outcome;
  if (options.json)
    std::printf("{\"job\":%u,\"completed\":%s,\"status\":%u,\"status_text\":%s}\n", job,
                outcome.succeeded ? "true" : "false", outcome.status, json_string(outcome.status_text).c_str());
  else
    std::printf("job %u %s\n", job, outcome.succeeded ? "completed" : "did not complete");
  // Exits 0 only when the job finished successfully, so scripts can branch on it.
  return outcome.succeeded ? 0 : 1;
}

}  // namespace

// The variables are static because the callbacks run after this function returns and capture them
// by reference.
void add_job_commands(CLI::App& app, const Options& options, int& exit_code) {
  auto* print = app.add_subcommand("print-raw", "send a file to a printer as one RAW job");
  static std::string printer, file, title;
  print->add_option("-P,--printer", printer, "printer queue")->required();
  print->add_option("FILE", file, "file to print, - for standard input")->required();
  print->add_option("--title", title, "document name (default: the file name)");
  print->callback([&] { exit_code = print_raw(options, printer, file, title); });

  auto* jobs = app.add_subcommand("jobs", "list the jobs of every queue, or of one");
  static std::string jobs_printer;
  jobs->add_option("-P,--printer", jobs_printer, "only this printer queue");
  jobs->callback([&] { exit_code = list_jobs(options, jobs_printer); });

  auto* cancel = app.add_subcommand("cancel", "cancel (delete) a job");
  static DWORD cancel_id = 0;
  cancel->add_option("JOB", cancel_id, "job id")->required();
  cancel->callback([&] { exit_code = cancel_job(options, cancel_id); });

  auto* wait = app.add_subcommand("wait", "follow a job until it ends; exit 0 only when it printed without error");
  static DWORD wait_id = 0;
  static double timeout = 0;
  wait->add_option("JOB", wait_id, "job id")->required();
  // A timeout left at 0 is passed on as it stands; the help text describes it as never giving up.
  wait->add_option("--timeout", timeout, "give up after this many seconds (default: never)");
  wait->callback([&] { exit_code = wait_job(options, wait_id, timeout); });
}

}  // namespace orvena::cli
