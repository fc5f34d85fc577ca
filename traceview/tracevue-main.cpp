// tracevue: the trace viewer. Sits in the notification area as "trace logger"; its
// menu lists the modules that trace and opens a live window on each, or on a trace file.
#include "trace/trace-reader.h"
#include "traceview/trace-viewer.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <string_view>

namespace {

const char kDescription[] =
    "Shows the trace channels of the card printer system live: a tray icon (\"trace logger\") whose\n"
    "menu lists the modules that trace; each opens a window that drains the module's channel every\n"
    "250 ms and shows its lines in colour, to search and to save as RTF or text. \"Open trace file\"\n"
    "shows a trace file written by `tracecat --scrambled-file`. The channels are those of $ORVENA_NS.";

// Answers --help and --version before any display is needed; -1 to go on.
int answer_command_line(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string_view option = argv[1];
  if (argc == 2 && (option == "-h" || option == "--help")) {
    std::printf("Usage: tracevue [--help | --version]\n\n%s\n\n"
                "Options:\n  -h, --help     Show this help\n  -v, --version  Show the program's version\n",
                kDescription);
    return 0;
  }
  if (argc == 2 && (option == "-v" || option == "--version")) {
    std::printf("tracevue %s\n", program_version());
    return 0;
  }
  std::fprintf(stderr, "tracevue: unknown argument '%s' (channels are chosen from the tray menu); see tracevue --help\n",
               argv[1]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = answer_command_line(argc, argv); status >= 0) return status;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tracevue"));
  app.setQuitOnLastWindowClosed(false);  // the program lives in the tray
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::fprintf(stderr, "tracevue: no system tray yet; the icon shows when a tray host starts\n");
  }
  TraceViewer viewer;
  viewer.show_icon();
  return app.exec();
}
