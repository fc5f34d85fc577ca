// The printing preferences dialog over the card settings library.
#include "render/ui/card-settings-dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "trace/trace.h"

namespace {
constexpr int kNameColumn = 0, kValueColumn = 1, kMeaningColumn = 2;

// Name and meaning cells cannot be edited. The value cells keep the default flags, so they are the
// only editable column.
QTableWidgetItem* fixed_cell(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}
}  // namespace

CardSettingsDialog::CardSettingsDialog(const std::u16string& queue, QWidget* parent) : QDialog(parent), queue_(queue) {
  setObjectName(QStringLiteral("CardSettingsDialog"));
  setWindowTitle(QString::fromUtf16(queue.c_str()) + QStringLiteral(" Printing Preferences"));
  // The table is built even when reading fails, from whatever settings_ then holds. The caller
  // checks loaded() before showing the dialog.
  loaded_ = orvena::render::read_card_settings(queue, settings_, error_);
  const auto fields = orvena::render::describe_settings(settings_);
  // One row per described field, in describe_settings order. accept() depends on row n still
  // matching field n.
  table_ = new QTableWidget(static_cast<int>(fields.size()), 3, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("Setting"), QStringLiteral("Value"), QStringLiteral("Meaning")});
  table_->verticalHeader()->hide();
  for (int row = 0; row < static_cast<int>(fields.size()); ++row) {
    table_->setItem(row, kNameColumn, fixed_cell(fields[row].name));
    table_->setItem(row, kValueColumn, new QTableWidgetItem(QString::fromStdString(fields[row].value)));
    table_->setItem(row, kMeaningColumn, fixed_cell(fields[row].meaning));
  }
  table_->resizeColumnsToContents();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CardSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CardSettingsDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);
  resize(760, 560);
}

void CardSettingsDialog::accept() {
  // Every changed value is checked before anything is written: a refused one names the
  // field and what it accepts, and the dialog stays open.
  orvena::render::CardSettings changed = settings_;
  // Describes the settings held since opening again, so each row's text is compared with its
  // original value. Unchanged rows never reach set_setting.
  const auto fields = orvena::render::describe_settings(settings_);
  std::string error;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const std::string value = table_->item(row, kValueColumn)->text().toStdString();
    if (value == fields[row].value) continue;
    // The first refused value stops the loop with error set, and later rows are not applied.
    if (!orvena::render::set_setting(changed, fields[row].name, value, error)) break;
  }
  // Checks across fields run only once every single value has been accepted.
  if (error.empty()) orvena::render::check_settings(changed, error);
  DWORD code = 0;
  // settings_ is replaced and the dialog closed only after a successful write. code receives the
  // write's error code but is not used here.
  if (error.empty() && orvena::render::write_card_settings(queue_, changed, code, error)) {
    dbg_print("<158015>printing preferences of %ws saved\n", queue_.c_str());
    settings_ = changed;
    QDialog::accept();
    return;
  }
  dbg_print("<FF0000>printing preferences not saved: %s\n", error.c_str());
  // The dialog stays open with the edited table intact, so the user can correct the named field.
  QMessageBox::warning(this, QStringLiteral("Preferences"), QString::fromStdString(error), QMessageBox::Ok);
}
