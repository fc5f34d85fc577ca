// The shared application and waits of the widget tests.
#include "platform/base/tests/qt-test-app.h"

#include "platform/base/tests/test-process.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

// The leak checker's suppressions for these tests: fontconfig keeps a little of the
// configuration it parses for Qt's first font lookup and never frees it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

void qt_test_app(const char* name) {
  // Never destroyed: Qt 5's offscreen platform does not free its screen when the
  // application goes, which the leak checker would report at exit.
  static QApplication* app = [name] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ORVENA_NS", (std::string(name) + "-" + std::to_string(getpid())).c_str(), 1);
    static int argc = 1;
    static char program[] = "qt-test";
    static char* argv[] = {program, nullptr};
    auto* made = new QApplication(argc, argv);
    made->setQuitOnLastWindowClosed(false);
    return made;
  }();
  (void)app;
}

bool process_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return orvena::testing::wait_until(
      [&] {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
      },
      timeout, std::chrono::milliseconds(1));
}

std::string test_folder() {
  static QTemporaryDir folder;
  return folder.path().toStdString();
}
