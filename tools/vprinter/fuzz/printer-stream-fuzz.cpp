// Fuzz target: any byte stream, cut in two where the input says, fed to the
// printer as one connection. The printer must answer or ignore, never crash.
#include <cstddef>
#include <cstdint>

#include "tools/vprinter/printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cut = data[0] % size;
  ++data;
  --size;
  orvena::vprinter::EventLog log;  // not opened: nothing is written
  orvena::vprinter::PrinterConfig config;
  config.firmware = size % 2 ? "1.2.0" : "2.0.0";
  orvena::vprinter::Printer printer(config, log, "");
  orvena::vprinter::Session session(1, "tcp");
  printer.receive(session, {data, cut > size ? size : cut});
  if (cut < size) printer.receive(session, {data + cut, size - cut});
  return 0;
}
