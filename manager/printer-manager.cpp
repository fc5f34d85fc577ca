// The main window: page buttons, page switching, Back, and hiding on close.
#include "manager/printer-manager.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "manager/encoding-page.h"
#include "manager/maintenance-page.h"
#include "manager/preferences-page.h"
#include "manager/printer-channel.h"
#include "manager/printer-selection.h"
#include "manager/printer-slots.h"
#include "manager/selected-printer.h"
#include "manager/settings-page.h"
#include "manager/status-page.h"
#include "trace/trace.h"

namespace {

constexpr QSize kButtonIconSize(60, 60);

// The Active state always shows the highlighted image. The Normal state shows it only for the
// current page, which marks that page's button.
QIcon page_icon(const PageEntry& entry, bool current) {
  QIcon icon;
  icon.addFile(QLatin1String(entry.highlighted), kButtonIconSize, QIcon::Active);
  icon.addFile(QLatin1String(current ? entry.highlighted : entry.normal), kButtonIconSize, QIcon::Normal);
  return icon;
}

}  // namespace

PrinterManager::PrinterManager(int width, int height) {
  dbg_print("PrinterManager::PrinterManager()\n");
  setWindowIcon(QIcon(QStringLiteral(":/images/heart.png")));
  setWindowTitle(QStringLiteral("Orvena Printer Manager - ver 1.11 (03sep14)"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  button_panel_ = new QWidget;
  button_panel_->setStyleSheet(QStringLiteral("background-color: #ede5b7;"));
  auto* buttons = new QVBoxLayout(button_panel_);
  // Buttons are numbered from 1 like the pages: button n is stored in buttons_[n-1], and its click
  // calls changePage(n).
  for (int page = 1; page <= kPageCount; ++page) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIconSize(kButtonIconSize);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(QLatin1String(page_table[page - 1].title));
    button->setIcon(page_icon(page_table[page - 1], false));
    connect(button, &QToolButton::clicked, this, [this, page] { changePage(page); });
    buttons->addWidget(button);
    buttons_[page - 1] = button;
  }

  const int slot = printer_slot(selected_printer.name);
  // The selected printer's own status page when it has a slot; with no slot, a fresh page is used.
  status_page_ = slot >= 0 ? status_pages[slot] : new StatusPage;
  stack_ = new QStackedWidget;
  // Widgets are added in page order, so page n is the stack index n-1 that changePage selects.
  stack_->addWidget(status_page_);
  stack_->addWidget(new PreferencesPage);
  stack_->addWidget(new MaintenancePage);
  stack_->addWidget(new EncodingPage);
  stack_->addWidget(new SettingsPage);

  back_ = new QPushButton(QStringLiteral("Back"));
  connect(back_, &QPushButton::clicked, this, &PrinterManager::back);

  auto* top = new QHBoxLayout;
  top->addWidget(button_panel_, 0);
  top->addWidget(stack_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(back_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);

  resize(width, height);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Edges as the platform gives them: right = left + width, bottom = top + height.
  const int top_edge = (area.y() + area.height() - height) / 2;
  // The window is centred horizontally, and vertically it is raised 100 pixels, or placed at the
  // top when the centred top is under 100. On a 1920x1040 area with a 600-high window, top_edge is
  // 220 and y becomes 120.
  move((area.x() + area.width() - width) / 2, top_edge < 100 ? 0 : top_edge - 100);

  changePage(kStatusPage);
}

void PrinterManager::changePage(int index) {
  dbg_print("<808080>changing to page %d (origin 1)\n", index);
  if (index < 1 || index > kPageCount) return;
  // current_page_ 0 means no page has been shown yet, so the first call has no button to reset.
  if (current_page_ != 0) buttons_[current_page_ - 1]->setIcon(page_icon(page_table[current_page_ - 1], false));
  stack_->setCurrentIndex(index - 1);
  current_page_ = index;
  buttons_[index - 1]->setIcon(page_icon(page_table[index - 1], true));
  // Activate runs on every switch, even to the page already shown; for Preferences this opens the
  // driver's dialog each time.
  static_cast<MyPage*>(stack_->currentWidget())->Activate();
}

void PrinterManager::back() {
  dbg_print("PrinterManager::back()\n");
  PRINTER_ENTRY* list = nullptr;
  const int count = enum_card_printers(&list);
  // The list is used only when two or more card printers are found; otherwise it is just freed.
  if (count >= 2) build_printer_table(count, list);
  close();
  // Freed after close; list stays null when no printer is found, and free on null does nothing.
  std::free(list);
}

void PrinterManager::closeEvent(QCloseEvent* event) {
  dbg_print("PrinterManager::closeEvent()\n");
  // The status page may be one taken from status_pages, so it is hidden explicitly before the
  // dialog's own close handling.
  status_page_->hide();
  QDialog::closeEvent(event);
}
