// Device-mode helpers shared by the daemon (a new queue's default) and the
// client (checking a caller's device mode before it crosses the RPC).
#include <algorithm>
#include <cstring>

#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler {

std::string default_devmode(const std::string& printer) {
  DEVMODEW dm{};
  std::u16string name = to_utf16(printer);
  std::size_t n = std::min<std::size_t>(name.size(), CCHDEVICENAME - 1);
  std::memcpy(dm.dmDeviceName, name.data(), n * sizeof(WCHAR));
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_DUPLEX | DM_COLLATE;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  dm.dmCopies = 1;
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmDuplex = DMDUP_SIMPLEX;
  return std::string(reinterpret_cast<const char*>(&dm), sizeof dm);
}

std::size_t devmode_size(const void* bytes, std::size_t available) {
  if (!bytes || available < sizeof(DEVMODEW)) return 0;
  DEVMODEW dm;
  std::memcpy(&dm, bytes, sizeof dm);
  std::size_t size = std::size_t{dm.dmSize} + dm.dmDriverExtra;
  if (dm.dmSize < sizeof(DEVMODEW) || size > available) return 0;
  return size;
}

}  // namespace orvena::spooler
