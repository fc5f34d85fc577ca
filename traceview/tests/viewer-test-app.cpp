// The shared application and waits of the viewer's widget tests.
#include "traceview/tests/viewer-test-app.h"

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

void viewer_test_app() {
  // Never destroyed: Qt 5's offscreen platform does not free its screen when the
  // application goes, which the leak checker would report at exit.
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ORVENA_NS", ("tracevue-test-" + std::to_string(getpid())).c_str(), 1);
    static int argc = 1;
    static char name[] = "tracevue-test";
    static char* argv[] = {name, nullptr};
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
