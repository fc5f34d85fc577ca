// The driver's user interface entry: the queue's printing preferences as a modal
// dialog over the calling program's active window. It needs the program's Qt
// application; a program without one gets ERROR_NOT_SUPPORTED.
#include <QApplication>

#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "render/ui/card-settings-dialog.h"
#include "trace/trace.h"

extern "C" __attribute__((visibility("default"))) LONG DrvDocumentPropertiesDialog(HWND, LPCWSTR printer_name) {
  if (!printer_name || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    SetLastError(printer_name ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return -1;
  }
  CardSettingsDialog dialog(printer_name, QApplication::activeWindow());
  if (!dialog.loaded()) {
    dbg_print("<FF0000>%s\n", dialog.error().c_str());
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
