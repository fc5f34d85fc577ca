// The Maintenance page: its form, the test card job and the cleaning cycles.
#include "manager/maintenance-page.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "cardlang/answer-fields.h"
#include "manager/page-exchange.h"
#include "manager/selected-printer.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace {

// The error code a cleaning reply carries when a ribbon is still inside; clean turns it into a
// plain request to remove the ribbon.
constexpr int kRibbonInside = 14;  // the printer's RIBBON DETECTION ERROR

const char kStandardTitle[] =
    "<html><head/><body><p><span style=\" font-size:14pt;\">Standard</span></p></body></html>";
const char kAdvancedTitle[] =
    "<html><head/><body><p><span style=\" font-size:14pt;\">Advanced</span></p></body></html>";
const char kStickyCardInstruction[] =
    "<html><head/><body><p align=\"center\"><span style=\" font-size:10pt; font-style:italic; "
    "color:#0000ff;\">before pressing the button, please</span></p><p align=\"center\"><span style=\" "
    "font-size:10pt; font-style:italic; color:#0000ff;\">remove the ribbon cartdridge</span></p><p "
    "align=\"center\"><span style=\" font-size:10pt; font-style:italic; color:#0000ff;\">and set the </span><span "
    "style=\" font-size:10pt; color:#0000ff;\">sticky card</span><span style=\" font-size:10pt; font-style:italic; "
    "color:#0000ff;\"> in back slot</span></p></body></html>";
const char kTCardInstruction[] =
    "<html><head/><body><p align=\"center\"><span style=\" font-size:10pt; font-style:italic; "
    "color:#0000ff;\">before pressing the button, please</span></p><p align=\"center\"><span style=\" "
    "font-size:10pt; font-style:italic; color:#0000ff;\"> remove the ribbon cartdridge</span></p><p "
    "align=\"center\"><span style=\" font-size:10pt; font-style:italic; color:#0000ff;\">and set the </span><span "
    "style=\" font-size:10pt; color:#0000ff;\">T-card</span><span style=\" font-size:10pt; font-style:italic; "
    "color:#0000ff;\"> in back slot</span></p></body></html>";

QLabel* named_label(const char* name, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QLatin1String(name));
  return label;
}

// The icon is loaded from the program's resources by path and shown at 60 by 60 beside the text.
QPushButton* action_button(const char* name, const QString& text, const char* icon) {
  auto* button = new QPushButton(text);
  button->setObjectName(QLatin1String(name));
  button->setIcon(QIcon(QLatin1String(icon)));
  button->setIconSize(QSize(60, 60));
  return button;
}

// A fixed 101-pixel square with the picture scaled to fill it, so any image shows at the same
// size.
QLabel* card_picture(const char* name, const char* picture) {
  auto* label = named_label(name, QString());
  label->setFixedSize(101, 101);
  label->setScaledContents(true);
  label->setPixmap(QPixmap(QLatin1String(picture)));
  return label;
}

// Read-only, because the counters come from the printer and are refreshed only by read_counters.
QLineEdit* counter_edit(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignCenter);
  return edit;
}

// One cleaning column: title, counter, button, instruction and the card it needs.
void add_cleaning_column(QGridLayout* grid, int column, QLabel* title, QLabel* counter_label, QLineEdit* counter,
                         QPushButton* button, QLabel* instruction, QLabel* picture) {
  // Fills rows 0 to 4 of the given column: title, counter label, counter, button, then the
  // instruction with its card picture.
  instruction->setAlignment(Qt::AlignCenter);
  grid->addWidget(title, 0, column, Qt::AlignCenter);
  grid->addWidget(counter_label, 1, column, Qt::AlignCenter);
  grid->addWidget(counter, 2, column);
  grid->addWidget(button, 3, column);
  // The card beside its instruction keeps the page within the window's height.
  auto* card = new QHBoxLayout;
  card->addWidget(instruction, 1);
  card->addWidget(picture);
  grid->addLayout(card, 4, column);
}

}  // namespace

MaintenancePage::MaintenancePage(QWidget* parent) : MyPage(parent) { build_form(); }

void MaintenancePage::build_form() {
  setWindowTitle(QStringLiteral("Maintenance"));

  // Built without a parent; the layout set on the page at the end reparents every group to the
  // page.
  testcard_ = new QGroupBox(QStringLiteral("Test Card"));
  testcard_->setObjectName(QStringLiteral("testcard"));
  auto* graphic = action_button("GraphicCard", QStringLiteral("Graphic"), ":/images/color.png");
  connect(graphic, &QPushButton::clicked, this, &MaintenancePage::rawprint);
  auto* testcard_layout = new QHBoxLayout(testcard_);
  testcard_layout->addWidget(graphic);
  testcard_layout->addStretch();

  cleaning_ = new QGroupBox(QStringLiteral("Cleaning"));
  cleaning_->setObjectName(QStringLiteral("cleaning"));
  standard_count_ = counter_edit("lineEdit");
  advanced_count_ = counter_edit("lineEdit_2");
  auto* stdclean = action_button("stdclean", QStringLiteral("Start Cleaning"), ":/images/cleanstd.png");
  auto* advclean = action_button("advclean", QStringLiteral("Start Cleaning"), ":/images/cleanadv.png");
  // Both buttons go through clean, with kind 0 for standard and kind 1 for advanced.
  connect(stdclean, &QPushButton::clicked, this, &MaintenancePage::cleaning1);
  connect(advclean, &QPushButton::clicked, this, &MaintenancePage::cleaning2);
  const QString printed = QStringLiteral("Cards printed\nsince last cleaning");
  auto* grid = new QGridLayout(cleaning_);
  add_cleaning_column(grid, 0, named_label("label", QLatin1String(kStandardTitle)), named_label("label_3", printed),
                      standard_count_, stdclean, named_label("label_5", QLatin1String(kStickyCardInstruction)),
                      card_picture("stickycard", ":/images/sticky card.jpg"));
  add_cleaning_column(grid, 1, named_label("label_2", QLatin1String(kAdvancedTitle)), named_label("label_4", printed),
                      advanced_count_, advclean, named_label("label_6", QLatin1String(kTCardInstruction)),
                      card_picture("tcard", ":/images/t card.jpg"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(testcard_);
  // Stretch 1 gives the cleaning group the spare height, leaving the test card group at its
  // natural size.
  layout->addWidget(cleaning_, 1);
}

void MaintenancePage::Activate() {
  dbg_print("<i>MaintenancePage::Activate\n");
  // The cleaning runs over the direct USB channel; a printer on the network has none.
  cleaning_->setEnabled(selected_printer.is_usb);
  // Counters are read only when the printer is reached by USB; otherwise the edits keep whatever
  // they showed before.
  if (selected_printer.is_usb) read_counters();
}

void MaintenancePage::read_counters() {
  // One request and reply over the page's exchange; the reply is parsed only if the printer
  // answered.
  const PrinterReply reply = exchange("\x1bpGCP\r");
  const auto counters = reply.answered ? orvena::cardlang::cleaning_counters(reply.text()) : std::nullopt;
  // Each counter is eight characters taken as they come; no answer, or a reply the parser rejects,
  // clears both edits.
  standard_count_->setText(counters ? QString::fromLatin1(counters->standard.data(), 8) : QString());
  advanced_count_->setText(counters ? QString::fromLatin1(counters->advanced.data(), 8) : QString());
}

void MaintenancePage::rawprint() {
  dbg_print("<b>MaintenancePage::rawprint()\n");
  // The test card is a ready-made printer job built into the program's resources, sent unchanged
  // as RAW data.
  QFile resource(QStringLiteral(":/images/testpage.prn"));
  if (!resource.open(QIODevice::ReadOnly)) {
    dbg_print("<FF0000>the test card job is missing from the program\n");
    return;
  }
  QByteArray job = resource.readAll();
  HANDLE printer = nullptr;
  if (!OpenPrinterW(selected_printer.name, &printer, nullptr)) {
    dbg_error("OpenPrinter", 0);
    return;
  }
  // Writable arrays, because DOC_INFO_1W holds non-const string pointers.
  WCHAR document[] = u"ColorTestPage";
  WCHAR datatype[] = u"RAW";
  DOC_INFO_1W info{document, nullptr, datatype};
  // Zero means no job was created; any other value is the spooler's job id, which is only logged
  // here.
  const DWORD job_id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
  if (job_id == 0) {
    dbg_error("StartDocPrinter", 0);
  } else {
    dbg_print("<808080>created document %d\n", static_cast<int>(job_id));
    // Stays false when the page could not be started, or when the write failed or came up short,
    // so the job is aborted in each of those cases.
    bool written = false;
    if (!StartPagePrinter(printer)) {
      dbg_error("StartPagePrinter", 0);
    } else {
      DWORD count = 0;
      written = WritePrinter(printer, job.data(), static_cast<DWORD>(job.size()), &count) &&
                count == static_cast<DWORD>(job.size());
      if (!written) dbg_error("WritePrinter", 0);
      // The page is closed whenever it was started, even after a failed write, before the job is
      // aborted or ended.
      if (!EndPagePrinter(printer)) dbg_error("EndPagePrinter", 0);
    }
    // A job cut short would print part of a card: it is taken back rather than ended.
    if (!written) {
      if (!AbortPrinter(printer)) dbg_error("AbortPrinter", 0);
    } else if (!EndDocPrinter(printer)) {
      dbg_error("EndDocPrinter", 0);
    }
  }
  // Reached on every path after OpenPrinterW succeeded, so the handle is closed once in each case.
  if (!ClosePrinter(printer)) dbg_error("ClosePrinter", 0);
}

void MaintenancePage::cleaning1() { clean(0); }

void MaintenancePage::cleaning2() { clean(1); }

// Sends the cleaning command for kind, rereads the counters whatever the outcome, then tells the
// user one of four results.
void MaintenancePage::clean(int kind) {
  dbg_print("<b>MaintenancePage::cleaning%d()\n", kind + 1);
  // ESC written in octal: "\x1bC" would read as one hex escape.
  const PrinterReply reply = exchange(kind ? "\033Clean 1\r" : "\033Clean 0\r");
  // Read after the cleaning request, so the edits show the printer's counters as they stand after
  // the attempt; this is an exchange of its own and happens even on a timeout.
  read_counters();
  if (reply.answered && reply.is_ack()) {
    tell_outcome(this, true, QStringLiteral("OK!"));
  } else if (reply.answered && reply.is_error() && reply.code() == kRibbonInside) {
    tell_outcome(this, false, QStringLiteral("Please remove the ribbon before performing the cleaning"));
  } else if (reply.answered && reply.is_error()) {
    tell_outcome(this, false, QStringLiteral("KO! FW error %1\n").arg(reply.code()));
  } else {
    // Reached when the printer did not answer, and also when it answered with neither an
    // acknowledgement nor an error.
    tell_outcome(this, false, QStringLiteral("KO: timeout"));
  }
}
