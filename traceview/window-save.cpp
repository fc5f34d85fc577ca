// The save dialog of a window and writing its text as RTF or plain text.
#include "traceview/window-save.h"

#include "traceview/rtf-writer.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace {

const QString kRichTextFilter = QStringLiteral("Rich Text Files (*.rtf)");
const QString kPlainTextFilter = QStringLiteral("Text Files (*.txt)");

}  // namespace

bool write_window_text(const QPlainTextEdit& edit, const QString& path, SaveFormat format, QString* error) {
  // The trace text is 8-bit; plain text goes back out as the same bytes.
  const QByteArray bytes =
      format == SaveFormat::PlainText ? edit.toPlainText().toLatin1() : document_to_rtf(*edit.document());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    *error = file.errorString();
    return false;
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    *error = file.errorString();
    return false;
  }
  return true;
}

void save_window(QWidget* window, const QPlainTextEdit& edit) {
  QFileDialog dialog(window, QStringLiteral("Where do you want to save your trace?"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({kRichTextFilter, kPlainTextFilter});
  dialog.setDefaultSuffix(QStringLiteral("rtf"));
  // A name typed without extension gets the chosen filter's.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter == kPlainTextFilter ? QStringLiteral("txt") : QStringLiteral("rtf"));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const SaveFormat format =
      dialog.selectedNameFilter() == kPlainTextFilter ? SaveFormat::PlainText : SaveFormat::RichText;
  QString error;
  if (!write_window_text(edit, dialog.selectedFiles().front(), format, &error)) {
    QMessageBox::critical(window, QStringLiteral("ErrorMessage"), error);
  }
}
