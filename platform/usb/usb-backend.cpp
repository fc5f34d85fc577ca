// Choosing the backend: the virtual device folder when $ORVENA_USB_DIR names one,
// otherwise the system's usblp printers through udev.
#include "platform/usb/usb-private.h"

#include <cstdlib>

namespace orvena::usb {

std::unique_ptr<Backend> select_backend() {
  const char* folder = std::getenv("ORVENA_USB_DIR");
  if (folder && *folder) return make_virtual_backend(folder);
  return make_udev_backend();
}

}  // namespace orvena::usb

std::unique_ptr<UsbWatch> usb_watch_start(UsbChangeHandler handler) {
  return orvena::kernel::no_throw(std::unique_ptr<UsbWatch>(),
                                  [&] { return orvena::usb::select_backend()->watch(std::move(handler)); });
}
