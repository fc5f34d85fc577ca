// The selected printer and the rule that tells a USB printer by its port.
#include "manager/selected-printer.h"

#include "platform/base/wide-string.h"

SelectedPrinter selected_printer{};

bool port_is_usb(const WCHAR* port) { return port && port[0] == u'U' && port[1] == u'S' && port[2] == u'B'; }

void select_printer(const WCHAR* name, const WCHAR* port) {
  wide_copy(selected_printer.name, 128, name);
  selected_printer.is_usb = port_is_usb(port);
}
