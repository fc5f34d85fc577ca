// orvenamgr: the card printer manager in the notification area. One per desktop user;
// a new one ends the one running and takes over.
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <cstdio>
#include <string_view>

#include "manager/manager-resources.h"
#include "manager/single-instance.h"
#include "manager/tray.h"
#include "trace/trace-reader.h"
#include "trace/trace.h"

namespace {

// Printed by --help between the usage line and the list of options.
const char kDescription[] =
    "The card printer manager: a tray icon (a heart) whose menu opens the printer manager window for a\n"
    "card printer queue (status with LEDs and ribbon gauge, preferences, maintenance, encoding and\n"
    "settings pages), and switches the print error and job pop-ups. A double click on the icon opens\n"
    "the window too. One manager runs per user: starting another ends the one running. The desktop\n"
    "session starts it (XDG autostart); it traces as \"Printer Manager\" (see tracecat, tracevue).";

// Answers --help and --version before any display is needed; -1 to go on.
int answer_command_line(int argc, char** argv) {
  // With no argument the manager starts as usual: -1 tells main to go on and open the display.
  if (argc < 2) return -1;
  const std::string_view option = argv[1];
  // Help and version count only as the sole argument, so "orvenamgr --help x" falls through to the
  // unknown-argument branch.
  if (argc == 2 && (option == "-h" || option == "--help")) {
    std::printf(
        "Usage: orvenamgr [--help | --version]\n\n%s\n\n"
        "Options:\n  -h, --help     Show this help\n  -v, --version  Show the program's version\n",
        kDescription);
    return 0;
  }
  if (argc == 2 && (option == "-v" || option == "--version")) {
    std::printf("orvenamgr %s\n", program_version());
    return 0;
  }
  // Any other first argument, or anything after a known option, ends the program with status 2,
  // the usual code for a usage error.
  std::fprintf(stderr, "orvenamgr: unknown argument '%s' (the manager takes no options); see orvenamgr --help\n",
               argv[1]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A status of 0 or more ends the program before QApplication exists, so --help and --version
  // work without a display.
  if (const int status = answer_command_line(argc, argv); status >= 0) return status;

  // The pictures are registered before anything loads a ":/images/" path.
  register_manager_resources();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("orvenamgr"));
  app.setQuitOnLastWindowClosed(false);  // the manager lives in the tray
  // Without a notification area the tray icon would have nowhere to appear, so the manager stops
  // with status 1.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    QMessageBox::critical(nullptr, QStringLiteral("Systray"),
                          QStringLiteral("I couldn't detect any system tray on this system."), QMessageBox::Ok);
    return 1;
  }
  dbg_init("Printer Manager", 1);
  // This runs before the tray is built, so only the instance that keeps running shows an icon.
  take_single_instance();
  Tray tray;
  tray.setVisible(true);
  return app.exec();
}
