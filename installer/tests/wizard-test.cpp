// The wizard on the offscreen platform: the button rules, the transitions of the
// port and LAN pages, the history that Back walks, and the network search page's
// Next that waits for a chosen row. Screenshots of the pages go to the build's
// installer/screenshots folder.
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "installer/pages.h"
#include "platform/base/tests/qt-test-app.h"

namespace {

using kastelin::CKastelinBaseDlg;
using kastelin::CNewWizDialog;

class Wizard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qt_test_app("kastelin-wizard"); }
  void SetUp() override { wizard_.show(); }
  int page() const { return wizard_.active_page()->dialog_id(); }
  // Which of Back, Next, Cancel, Finish are shown, as "BNCF" with "-" for hidden.
  std::string buttons() const {
    std::string shown;
    const std::pair<int, char> order[] = {{CNewWizDialog::kBack, 'B'},
                                          {CNewWizDialog::kNext, 'N'},
                                          {CNewWizDialog::kCancel, 'C'},
                                          {CNewWizDialog::kFinish, 'F'}};
    for (auto [number, letter] : order) shown += wizard_.button(number)->isVisibleTo(&wizard_) ? letter : '-';
    return shown;
  }
  void choose(int radio) { wizard_.active_page()->findChild<QRadioButton*>(QString::number(radio))->setChecked(true); }
  void shot(const char* name) {
    const char* build = std::getenv("ORVENA_BUILD_DIR");
    const std::string folder = build ? std::string(build) + "/installer/screenshots" : test_folder();
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    wizard_.grab().save(QString::fromStdString(path));
    std::printf("[  SHOT    ] %s\n", path.c_str());
  }
  CKastelinBaseDlg wizard_;
};

TEST_F(Wizard, TheLanPathGoesForwardAndBackThroughTheHistory) {
  EXPECT_EQ(page(), 131);
  EXPECT_EQ(buttons(), "-NC-");
  shot("port-selection");
  wizard_.OnWizardNext();  // no radio button chosen: stays
  EXPECT_EQ(page(), 131);
  choose(1013);
  wizard_.OnWizardNext();
  EXPECT_EQ(page(), 134);
  EXPECT_EQ(buttons(), "BNC-");
  wizard_.OnWizardNext();  // no LAN type chosen: stays
  EXPECT_EQ(page(), 134);
  choose(1020);
  wizard_.OnWizardNext();
  EXPECT_EQ(page(), 135);
  wizard_.OnWizardNext();
  EXPECT_EQ(page(), 136);
  shot("network-search");
  auto* next = wizard_.button(CNewWizDialog::kNext);
  EXPECT_FALSE(next->isEnabled());
  wizard_.OnWizardNext();  // no row selected: refused
  EXPECT_EQ(page(), 136);
  // Back walks the history: DHCP, LAN type, port selection.
  for (int expected : {135, 134, 131}) {
    wizard_.OnWizardBack();
    EXPECT_EQ(page(), expected);
  }
  EXPECT_TRUE(wizard_.history().isEmpty());
  wizard_.OnWizardBack();  // first page: nothing
  EXPECT_EQ(page(), 131);
}

TEST_F(Wizard, TheSearchPagesNextWaitsForARowEveryTimeItIsShown) {
  choose(1013);
  wizard_.OnWizardNext();
  choose(1020);
  wizard_.OnWizardNext();
  wizard_.OnWizardNext();
  auto* list = wizard_.active_page()->findChild<QTableWidget*>("1033");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "MAC Address");
  auto* next = wizard_.button(CNewWizDialog::kNext);
  EXPECT_FALSE(next->isEnabled());
  list->insertRow(0);
  for (int c = 0; c < 3; ++c) list->setItem(0, c, new QTableWidgetItem("x"));
  list->selectRow(0);
  EXPECT_TRUE(next->isEnabled());
  wizard_.OnWizardBack();
  EXPECT_TRUE(next->isEnabled());  // leaving the page enables Next again
  wizard_.OnWizardNext();
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(Wizard, FinishIsShownOnlyOnTheFinishPageInThePlaceOfNext) {
  choose(1012);
  wizard_.OnWizardNext();
  EXPECT_EQ(page(), 132);
  EXPECT_EQ(buttons(), "BNC-");
  shot("usb-connection");
  auto* finish = wizard_.button(CNewWizDialog::kFinish);
  auto* next = wizard_.button(CNewWizDialog::kNext);
  EXPECT_EQ(finish->geometry(), next->geometry());
}

}  // namespace
