// The Encoding page: its form, the printer's options that enable its groups, and the
// magnetic actions: load, encode, read, eject.
#include "manager/encoding-page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "cardlang/answer-fields.h"
#include "cardlang/track-data.h"
#include "manager/page-exchange.h"
#include "trace/trace.h"

namespace {

// The button is created without a parent; the layout it is added to reparents it.
QPushButton* slot_button(const char* name, const char* text) {
  auto* button = new QPushButton(QLatin1String(text));
  button->setObjectName(QLatin1String(name));
  return button;
}

QLineEdit* named_edit(const QString& name, bool read_only) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  edit->setReadOnly(read_only);
  return edit;
}

// The pixmap comes from a Qt resource path and is scaled into a fixed 64x64 label.
QLabel* group_picture(const char* picture) {
  auto* label = new QLabel;
  label->setFixedSize(64, 64);
  label->setScaledContents(true);
  label->setPixmap(QPixmap(QLatin1String(picture)));
  return label;
}

}  // namespace

EncodingPage::EncodingPage(QWidget* parent) : MyPage(parent) { build_form(); }

// Lays out picture, three buttons and a read-only ATR edit in a row; each button is connected to
// the matching member-function pointer from ChipSlots, and the edit takes the spare width.
QGroupBox* EncodingPage::chip_group(const char* name, const char* title, const char* picture, const ChipSlots& chip) {
  auto* group = new QGroupBox(QLatin1String(title));
  group->setObjectName(QLatin1String(name));
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(group_picture(picture));
  const struct {
    const char* name;
    const char* text;
    void (EncodingPage::*action)();
  } buttons[] = {
      {chip.load, "Load", chip.on_load}, {chip.atr, "Read ATR", chip.on_atr}, {chip.eject, "Eject", chip.on_eject}};
  for (const auto& b : buttons) {
    auto* button = slot_button(b.name, b.text);
    connect(button, &QPushButton::clicked, this, b.action);
    layout->addWidget(button);
  }
  layout->addWidget(named_edit(QLatin1String(chip.atr_edit), true), 1);
  return group;
}

void EncodingPage::build_form() {
  setWindowTitle(QStringLiteral("Encoding"));
  contact_ = chip_group(
      "Contact", "Contact Chip Encoding", ":/images/contact.png",
      {"cLoad", "cATR", "cEject", "eCATR", &EncodingPage::cLoad, &EncodingPage::cATR, &EncodingPage::cEject});
  contactless_ = chip_group(
      "Contactless", "Contactless Chip Encoding", ":/images/contactless.png",
      {"clLoad", "clATR", "clEject", "eClATR", &EncodingPage::clLoad, &EncodingPage::clATR, &EncodingPage::clEject});

  magnetic_ = new QGroupBox(QStringLiteral("Magnetic"));
  magnetic_->setObjectName(QStringLiteral("Magnetic"));
  auto* grid = new QGridLayout(magnetic_);
  // The picture spans rows 0-2 of column 0; each track row holds its label, editable data and a
  // narrow read-only result; the action buttons sit in row 3 across columns 1-3.
  grid->addWidget(group_picture(":/images/encoding.png"), 0, 0, 3, 1, Qt::AlignTop);
  for (int t = 0; t < 3; ++t) {
    grid->addWidget(new QLabel(QStringLiteral("Track %1").arg(t + 1)), t, 1);
    tracks_[t] = named_edit(QStringLiteral("eTrack%1").arg(t + 1), false);
    results_[t] = named_edit(QStringLiteral("res%1").arg(t + 1), true);
    results_[t]->setFixedWidth(50);
    results_[t]->setAlignment(Qt::AlignCenter);
    grid->addWidget(tracks_[t], t, 2);
    grid->addWidget(results_[t], t, 3);
  }
  auto* buttons = new QHBoxLayout;
  const struct {
    const char* name;
    const char* text;
    void (EncodingPage::*action)();
  } actions[] = {{"mLoad", "Load", &EncodingPage::mLoad},
                 {"mEncode", "Encode", &EncodingPage::mEncode},
                 {"mRead", "Read", &EncodingPage::mRead},
                 {"mEject", "Eject", &EncodingPage::mEject}};
  for (const auto& a : actions) {
    auto* button = slot_button(a.name, a.text);
    connect(button, &QPushButton::clicked, this, a.action);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  grid->addLayout(buttons, 3, 1, 1, 3);
  // Only the track data column grows when the page widens.
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Encoding"));
  QFont title_font = title->font();
  title_font.setPointSize(14);
  title_font.setBold(true);
  title->setFont(title_font);
  layout->addWidget(title);
  layout->addWidget(contact_);
  layout->addWidget(contactless_);
  layout->addWidget(magnetic_);
  layout->addStretch();
}

void EncodingPage::Activate() {
  dbg_print("<i>EncodingPage::Activate\n");
  const PrinterReply reply = exchange("\x1bVers 0\r");
  // With no answer an empty view is parsed, so neither label is found in it.
  const std::string_view text = reply.answered ? reply.text() : std::string_view();
  magnetic_->setEnabled(orvena::cardlang::answer_flag_after_label(text, "Magnetic:"));
  // One "Smart:" flag enables both the contact and the contactless groups.
  const bool chip = orvena::cardlang::answer_flag_after_label(text, "Smart:");
  contact_->setEnabled(chip);
  contactless_->setEnabled(chip);
}

void EncodingPage::move_card(const char* first, const char* second) {
  // && short-circuits: the second move is sent only when the first was acknowledged.
  const bool ok = exchange(first).is_ack() && exchange(second).is_ack();
  tell_outcome(this, ok, QLatin1String(ok ? "OK!" : "KO!"));
}

// From the front feeder through the flip-over station to the encoder in the print station.
void EncodingPage::mLoad() {
  dbg_print("<b>EncodingPage::mLoad()\n");
  move_card("\x1bmCM 1 2\r", "\x1bmCM 2 5\r");
}

// Back to the flip-over station, then out to the output hopper.
void EncodingPage::mEject() {
  dbg_print("<b>EncodingPage::mEject()\n");
  move_card("\x1bmCM 5 2\r", "\x1bmCM 2 7\r");
}

// repaint paints the result at once instead of when the slot returns, so each track's outcome
// shows while later tracks are still being exchanged.
void EncodingPage::mark(int track, bool ok) {
  QLineEdit* result = results_[track];
  result->setText(QLatin1String(ok ? "OK" : "KO"));
  QPalette palette = result->palette();
  palette.setColor(QPalette::Text, ok ? Qt::darkGreen : Qt::darkRed);
  result->setPalette(palette);
  result->repaint();
}

void EncodingPage::mEncode() {
  dbg_print("<b>EncodingPage::mEncode()\n");
  // Data a track cannot hold is not sent: the user is told what is wrong with it first.
  std::string typed[3];
  QStringList problems;
  // Empty tracks are neither checked nor sent; each other track is checked against its track
  // number 1-3 and marked KO when refused.
  for (int t = 0; t < 3; ++t) {
    typed[t] = tracks_[t]->text().toStdString();
    if (typed[t].empty()) continue;
    if (const std::string problem = orvena::cardlang::track_data_problem(t + 1, typed[t]); !problem.empty()) {
      problems << QString::fromStdString(problem);
      mark(t, false);
    }
  }
  // One refused track stops the whole write before any command reaches the printer.
  if (!problems.isEmpty()) {
    dbg_print("<FF0000>track data refused: %s\n", qPrintable(problems.join(QStringLiteral("; "))));
    tell_outcome(this, false,
                 QStringLiteral("Nothing was written. Correct the track data:\n") + problems.join(QLatin1Char('\n')));
    return;
  }
  for (int t = 0; t < 3; ++t) {
    if (typed[t].empty()) continue;
    // For example track 2 holding "1234" gives "\033eMb 2 1234\r".
    const std::string command = "\033eMb " + std::to_string(t + 1) + " " + typed[t] + "\r";
    mark(t, exchange(command.c_str()).is_ack());
  }
  // Sent even when no track had data or a track was not acknowledged; the final message depends
  // only on this reply.
  const bool written = exchange("\033eMw 0\r").is_ack();
  tell_outcome(this, written, QLatin1String(written ? "Write Tracks OK!" : "Write Tracks KO!"));
}

void EncodingPage::mRead() {
  dbg_print("<b>EncodingPage::mRead()\n");
  // Old data and results are cleared first, so a track that fails to read stays empty.
  for (int t = 0; t < 3; ++t) {
    tracks_[t]->clear();
    results_[t]->clear();
    tracks_[t]->repaint();
    results_[t]->repaint();
  }
  bool all_read = true;
  for (int t = 0; t < 3; ++t) {
    const std::string command = "\033eMr " + std::to_string(t + 1) + "\r";
    const PrinterReply reply = exchange(command.c_str());
    // A track is read when the printer answered with data; an error frame, or no
    // answer at all, fails it.
    const bool read = reply.answered && !reply.is_error();
    if (read) {
      const std::string_view text = reply.text();
      // The reply bytes are taken as Latin-1 with an explicit length, not read up to a terminator.
      tracks_[t]->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
      tracks_[t]->repaint();
    }
    mark(t, read);
    // Every track is still read after a failure; a single failed track makes the summary "Read
    // with errors".
    all_read = all_read && read;
  }
  tell_outcome(this, all_read, QLatin1String(all_read ? "Read OK" : "Read with errors"));
}
