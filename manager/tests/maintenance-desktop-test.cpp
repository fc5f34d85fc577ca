// The Maintenance and Encoding pages on an X display (Xvfb) in the main window, against
// the real spooler, language monitor and virtual USB printer: the colour test card
// printed from the Maintenance page's button onto the printer, whose picture of the card
// is kept with the screenshots of both pages (manager/tests/artefacts in the build tree).
#include <QGroupBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "manager/printer-manager.h"
#include "manager/printer-slots.h"
#include "manager/tests/manager-desktop-test.h"
#include "manager/tests/message-boxes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using MaintenanceDesktop = ManagerDesktopTest;

TEST_F(MaintenanceDesktop, TheTestCardPrintsFromTheMaintenancePage) {
  start_desktop("orvenamgr-maintenance-desktop-test");
  PrinterManager window(1000, 600);
  window.show();
  ASSERT_TRUE(process_until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }))
      << "the main window did not show";
  BoxAnswerer boxes;

  window.changePage(kMaintenancePage);
  window.repaint();
  EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/maintenance-page.png"));
  auto* graphic = window.pages()->currentWidget()->findChild<QPushButton*>("GraphicCard");
  ASSERT_NE(graphic, nullptr) << "no test card button on the Maintenance page";
  graphic->click();
  EXPECT_TRUE(boxes.boxes().empty()) << boxes.take().text;
  std::string front;
  ASSERT_TRUE(process_until(
      [&] {
        for (const std::string& picture : rig_->pictures())
          if (picture.ends_with("-front.png")) front = picture;
        return !front.empty();
      },
      90s))
      << "the printer pictured no card";
  // The printer's channel is free again (for the Encoding page) once the job has ended.
  ASSERT_TRUE(process_until([&] {
    const auto commands = rig_->commands();
    return !commands.empty() && commands.back().mnemonic == "ENDJOB";
  })) << "the test card's job did not end";
  fs::copy_file(front, artefacts_ + "/maintenance-test-card-front.png", fs::copy_options::overwrite_existing);
  for (const auto& c : rig_->commands()) EXPECT_EQ(c.error, 0) << c.text();

  // The page asks the printer for its encoders when it opens; while the monitor still
  // holds the port after the job, the groups stay grey and the user opens it again.
  QGroupBox* magnetic = nullptr;
  EXPECT_TRUE(process_until(
      [&] {
        window.changePage(kEncodingPage);
        magnetic = window.pages()->currentWidget()->findChild<QGroupBox*>("Magnetic");
        return magnetic && magnetic->isEnabled();
      },
      20s))
      << "the printer's encoder was not found";
  window.repaint();
  EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/encoding-page.png"));
}

}  // namespace
