// Listing queues and ports (EnumPrintersW, EnumPortsW) and setting a port's
// status (SetPortW level 3).
#include "platform/spooler/winspool-private.h"

using namespace orvena::winspool;
using orvena::spooler::to_utf8;

// *pcReturned stays zero unless pack_into succeeds, so a failed or undersized call reports no
// entries.
BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    // Both out-pointers are checked before *pcReturned is written, so a null one fails without any
    // write.
    if (!pcReturned || !pcbNeeded) return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    if (Level != 1 && Level != 2 && Level != 4) return fail(ERROR_INVALID_LEVEL);
    // Only the local machine is served: a non-empty server name is refused, while null or an empty
    // string is accepted.
    if (Name && *Name) return fail(ERROR_INVALID_NAME);
    pb::PrinterList list;
    // Only local queues exist; a request for connections alone lists nothing.
    if (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT)) {
      pb::Empty req;
      auto ctx = call_context();
      if (!succeeded(stub().EnumPrinters(ctx.get(), req, &list), list)) return FALSE;
    }
    // With PRINTER_ENUM_DEFAULT and without PRINTER_ENUM_LOCAL, only the queue marked is_default
    // is kept; otherwise every listed queue is kept. Example: Flags = DEFAULT keeps just the
    // default queue, and Flags = LOCAL|DEFAULT keeps all of them. With neither flag set, the list
    // is empty and the call succeeds with zero entries.
    std::vector<const pb::PrinterRecord*> chosen;
    for (const auto& p : list.printers())
      if (!(Flags & PRINTER_ENUM_DEFAULT) || (Flags & PRINTER_ENUM_LOCAL) || p.is_default()) chosen.push_back(&p);
    BOOL ok = pack_into(pPrinterEnum, cbBuf, pcbNeeded, [&](Packer& p) {
      if (Level == 1) {
        auto* out = p.structs<PRINTER_INFO_1W>(chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) {
          out[i].Flags = 0x00800000;  // PRINTER_ENUM_ICON8
          // The description joins name, driver and location with commas. A queue "Lab" on driver
          // "PS" at "Room 2" gives "Lab,PS,Room 2", and empty parts leave adjacent commas.
          out[i].pDescription = p.string(chosen[i]->name() + "," + chosen[i]->driver() + "," + chosen[i]->location());
          out[i].pName = p.string(chosen[i]->name());
          out[i].pComment = p.string(chosen[i]->comment());
        }
      } else if (Level == 2) {
        auto* out = p.structs<PRINTER_INFO_2W>(chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) fill_printer_2(p, out[i], *chosen[i]);
      } else {
        auto* out = p.structs<PRINTER_INFO_4W>(chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) {
          out[i].pPrinterName = p.string(chosen[i]->name());
          out[i].Attributes = chosen[i]->attributes();
        }
      }
    });
    // The count matches the array laid out above, because both come from chosen.
    if (ok) *pcReturned = static_cast<DWORD>(chosen.size());
    return ok;
  });
}

// Unlike EnumPrintersW, there is no filter: every port the spooler lists is returned, and the
// count is ports.size().
BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!pcReturned || !pcbNeeded) return fail(ERROR_INVALID_PARAMETER);
    *pcReturned = 0;
    if (Level != 1 && Level != 2) return fail(ERROR_INVALID_LEVEL);
    if (pName && *pName) return fail(ERROR_INVALID_NAME);
    pb::Empty req;
    pb::PortList list;
    auto ctx = call_context();
    if (!succeeded(stub().EnumPorts(ctx.get(), req, &list), list)) return FALSE;
    const auto& ports = list.ports();
    BOOL ok = pack_into(pPorts, cbBuf, pcbNeeded, [&](Packer& p) {
      if (Level == 1) {
        // The size of a protobuf repeated field is an int, so it is widened for structs and
        // compared as an int in the loops.
        auto* out = p.structs<PORT_INFO_1W>(static_cast<std::size_t>(ports.size()));
        for (int i = 0; i < ports.size(); ++i) out[i].pName = p.string(ports[i].name());
      } else {
        auto* out = p.structs<PORT_INFO_2W>(static_cast<std::size_t>(ports.size()));
        for (int i = 0; i < ports.size(); ++i) {
          out[i].pPortName = p.string(ports[i].name());
          out[i].pMonitorName = p.string(ports[i].monitor());
          out[i].pDescription = p.string(ports[i].description());
          out[i].fPortType = ports[i].type();
          // Reserved is written as zero explicitly, so the record does not depend on what the
          // caller's buffer held.
          out[i].Reserved = 0;
        }
      }
    });
    if (ok) *pcReturned = static_cast<DWORD>(ports.size());
    return ok;
  });
}

// Only level 3 (status code, status text and severity) is accepted. pName must be null or empty,
// and pPortName must be a non-empty name.
BOOL SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (pName && *pName) return fail(ERROR_INVALID_NAME);
    if (dwLevel != 3) return fail(ERROR_INVALID_LEVEL);
    if (!pPortName || !*pPortName || !pPortInfo) return fail(ERROR_INVALID_PARAMETER);
    const auto* info = reinterpret_cast<const PORT_INFO_3W*>(pPortInfo);
    pb::SetPortRequest req;
    req.set_name(to_utf8(pPortName));
    req.set_status(info->dwStatus);
    req.set_status_text(to_utf8(info->pszStatus));
    req.set_severity(info->dwSeverity);
    pb::Reply reply;
    auto ctx = call_context();
    return succeeded(stub().SetPort(ctx.get(), req, &reply), reply);
  });
}
