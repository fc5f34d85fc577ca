// For the installer's tests: the port a spooler queue prints to.
#pragma once

#include <string>
#include <vector>

#include "platform/spooler/winspool.h"

// The queue's port, or empty when the queue cannot be opened or read.
inline std::u16string queue_port(const std::u16string& name) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.c_str(), &h, nullptr)) return u"";
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : 1);
  std::u16string port;
  if (needed && GetPrinterW(h, 2, buffer.data(), needed, &needed))
    port = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pPortName;
  ClosePrinter(h);
  return port;
}
