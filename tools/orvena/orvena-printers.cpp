// `orvena printers`, `add-printer`, `delete-printer`.
#include <cstdio>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "tools/orvena/orvena.h"

namespace orvena::cli {

namespace {

// A first call with no buffer gets the size, then the local queues are listed at level 2 for name,
// port, driver, status, job count and attributes.
int list_printers(const Options& options) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  // The extra struct's worth keeps the buffer non-empty even when the first call reports that
  // nothing is needed.
  std::vector<BYTE> buffer(needed + sizeof(PRINTER_INFO_2W));
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed,
                     &count))
    return report_error("listing printers", GetLastError());
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  // In JSON the output is a single array, each element after the first preceded by a comma; with
  // no queues it is "[]".
  if (options.json) std::printf("[");
  for (DWORD i = 0; i < count; ++i) {
    const auto& p = printers[i];
    bool is_default = p.Attributes & PRINTER_ATTRIBUTE_DEFAULT;
    // Only the offline bit decides the state; JSON also carries the raw status number.
    const char* state = p.Status & PRINTER_STATUS_OFFLINE ? "offline" : "ready";
    if (options.json) {
      std::printf("%s{\"name\":%s,\"port\":%s,\"driver\":%s,\"status\":%u,\"state\":\"%s\",\"jobs\":%u,"
                  "\"default\":%s}",
                  i ? "," : "", json_string(to_utf8(p.pPrinterName)).c_str(), json_string(to_utf8(p.pPortName)).c_str(),
                  json_string(to_utf8(p.pDriverName)).c_str(), p.Status, state, p.cJobs,
                  is_default ? "true" : "false");
    } else {
      // The default queue is marked with "* " and the others are indented to match; the count
      // reads "1 job" but "0 jobs" and "2 jobs".
      std::printf("%s%s  port %s  driver %s  %s  %u job%s\n", is_default ? "* " : "  ",
                  to_utf8(p.pPrinterName).c_str(), to_utf8(p.pPortName).c_str(), to_utf8(p.pDriverName).c_str(),
                  state, p.cJobs, p.cJobs == 1 ? "" : "s");
    }
  }
  if (options.json) std::printf("]\n");
  else if (count == 0) std::printf("no printers\n");
  return 0;
}

int add_printer(const Options& options, const std::string& name, const std::string& port, const std::string& driver,
                bool make_default) {
  // These UTF-16 copies must live until AddPrinterW returns, because info only points into them.
  std::u16string n = to_utf16(name), p = to_utf16(port), d = to_utf16(driver);
  PRINTER_INFO_2W info{};
  info.pPrinterName = n.data();
  info.pPortName = p.data();
  info.pDriverName = d.data();
  info.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!h) return report_error("adding printer \"" + name + "\"", GetLastError());
  // Only the creation matters here, so the new queue's handle is closed at once.
  ClosePrinter(h);
  // Making the queue the default comes after the add, so when that step fails the queue stays
  // added but the command exits with 1.
  if (make_default && !SetDefaultPrinterW(n.c_str()))
    return report_error("making \"" + name + "\" the default printer", GetLastError());
  if (options.json) std::printf("{\"added\":%s}\n", json_string(name).c_str());
  else std::printf("printer \"%s\" added on port %s with driver %s\n", name.c_str(), port.c_str(), driver.c_str());
  return 0;
}

int delete_printer(const Options& options, const std::string& name) {
  std::u16string n = to_utf16(name);
  HANDLE h = nullptr;
  // Full access is asked for because this handle is used to delete the queue.
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(n.c_str(), &h, &admin)) return report_error("opening \"" + name + "\"", GetLastError());
  BOOL ok = DeletePrinter(h);
  // Read before ClosePrinter, which could change the thread's last error.
  DWORD error = GetLastError();
  ClosePrinter(h);
  if (!ok) return report_error("deleting \"" + name + "\"", error);
  if (options.json) std::printf("{\"deleted\":%s}\n", json_string(name).c_str());
  else std::printf("printer \"%s\" deleted\n", name.c_str());
  return 0;
}

}  // namespace

void add_printer_commands(CLI::App& app, const Options& options, int& exit_code) {
  app.add_subcommand("printers", "list the printer queues (* marks the default)")->callback([&] {
    exit_code = list_printers(options);
  });

  auto* add = app.add_subcommand("add-printer", "add a printer queue");
  // Static because CLI11 writes the parsed values and runs the callbacks during CLI11_PARSE in
  // main, after this function has returned; the lambdas capture these by reference.
  static std::string name, port, driver;
  static bool make_default = false;
  add->add_option("NAME", name, "queue name")->required();
  add->add_option("--port", port, "port name, e.g. USB001 or KPX_1234567")->required();
  add->add_option("--driver", driver, "driver name, e.g. \"Solvanta\"")->required();
  add->add_flag("--default", make_default, "make it the default printer");
  add->callback([&] { exit_code = add_printer(options, name, port, driver, make_default); });

  auto* del = app.add_subcommand("delete-printer", "delete a printer queue and its jobs");
  static std::string del_name;
  del->add_option("NAME", del_name, "queue name")->required();
  del->callback([&] { exit_code = delete_printer(options, del_name); });
}

}  // namespace orvena::cli
