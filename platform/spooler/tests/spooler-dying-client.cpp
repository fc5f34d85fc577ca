// Test helper: starts a document on the printer named by its argument, writes
// 2 MiB of it, prints the job id and dies by SIGKILL without ending it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winspool.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: spooler-dying-client PRINTER\n");
    return 2;
  }
  HANDLE h = nullptr;
  std::u16string printer = orvena::spooler::to_utf16(argv[1]);
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return 1;
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"never ended"), nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  std::string data(2 * 1024 * 1024, 'D');
  DWORD written = 0;
  if (!job || !WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written)) return 1;
  std::printf("%u\n", job);
  std::fflush(stdout);
  kill(getpid(), SIGKILL);
  return 1;
}
