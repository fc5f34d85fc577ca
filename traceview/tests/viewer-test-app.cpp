// The shared application and waits of the viewer's widget tests.
#include "traceview/tests/viewer-test-app.h"

#include "platform/base/tests/test-process.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <unistd.h>

void viewer_test_app() {
  static std::unique_ptr<QApplication> app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ORVENA_NS", ("tracevue-test-" + std::to_string(getpid())).c_str(), 1);
    static int argc = 1;
    static char name[] = "tracevue-test";
    static char* argv[] = {name, nullptr};
    auto made = std::make_unique<QApplication>(argc, argv);
    made->setQuitOnLastWindowClosed(false);
    return made;
  }();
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
