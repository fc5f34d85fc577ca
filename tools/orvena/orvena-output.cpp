// Output helpers of the `orvena` command: errors, JSON strings, hex, status names.
#include <cstdio>
#include <vector>

#include "platform/base/runtime-root.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "tools/orvena/orvena.h"

namespace orvena::cli {

namespace {
// Each ORVENA_ERROR entry of the included table expands to one case that returns that error's
// text, so the switch covers exactly the table's codes and any other code falls to the default.
const char* error_text(DWORD error) {
  switch (error) {
#define ORVENA_ERROR(name, value, text) \
  case value:                           \
    return text;
#include "platform/base/win32-error-table.h"
#undef ORVENA_ERROR
    default:
      return "Unknown error.";
  }
}
}  // namespace

// Prints the failing step, the numeric code and its text on standard error, then one extra hint
// for the three spooler codes below; it always returns 1, so a command can return it directly as
// its exit code.
int report_error(const std::string& what, DWORD error) {
  std::fprintf(stderr, "orvena: %s: error %u: %s\n", what.c_str(), error, error_text(error));
  // What to do next when the spooler itself is the cause.
  const std::string root = orvena::runtime_root();
  if (error == ERROR_SERVICE_NOT_ACTIVE)
    std::fprintf(stderr, "orvena: no spooler (orvena-spoold) runs for %s; start it with `orvena spooler start`\n",
                 root.c_str());
  else if (error == ERROR_TOO_MANY_OPEN_FILES)
    std::fprintf(stderr, "orvena: the spooler has as many documents open as it allows (for this program or in all); "
                         "try again once some have ended\n");
  else if (error == RPC_S_SERVER_UNAVAILABLE)
    std::fprintf(stderr, "orvena: the spooler of %s runs but did not carry out the call; see %s/log/spoold.log\n",
                 root.c_str(), root.c_str());
  return 1;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Each byte becomes two lowercase hex digits, with single spaces between them: "AB" gives "41 42",
// and empty input gives an empty string.
std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char pair[4];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%s%02x", out.empty() ? "" : " ", c);
    out += pair;
  }
  return out;
}

// Names the set bits in table order, joined by ", ": paused plus error gives "paused, error", and
// a status with none of these bits reads "queued".
std::string job_status_names(DWORD status) {
  static const struct {
    DWORD bit;
    const char* name;
  } kNames[] = {{JOB_STATUS_PAUSED, "paused"},     {JOB_STATUS_ERROR, "error"},     {JOB_STATUS_DELETING, "deleting"},
                {JOB_STATUS_SPOOLING, "spooling"}, {JOB_STATUS_PRINTING, "printing"}, {JOB_STATUS_OFFLINE, "offline"},
                {JOB_STATUS_PRINTED, "printed"},   {JOB_STATUS_DELETED, "deleted"}, {JOB_STATUS_RESTART, "restart"},
                {JOB_STATUS_COMPLETE, "sent"}};
  std::string out;
  for (const auto& n : kNames)
    if (status & n.bit) out += (out.empty() ? "" : ", ") + std::string(n.name);
  return out.empty() ? "queued" : out;
}

// Asks each local queue for the job without a buffer: success or ERROR_INSUFFICIENT_BUFFER means
// that queue holds the id. The result is empty when no queue has the job or the listing fails.
std::string printer_of_job(DWORD job_id) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + sizeof(PRINTER_INFO_4W));
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), static_cast<DWORD>(buffer.size()), &needed,
                     &count))
    return {};
  auto* printers = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(printers[i].pPrinterName, &h, nullptr)) continue;
    DWORD job_needed = 0;
    bool found = GetJobW(h, job_id, 1, nullptr, 0, &job_needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    ClosePrinter(h);
    if (found) return to_utf8(printers[i].pPrinterName);
  }
  return {};
}

}  // namespace orvena::cli
