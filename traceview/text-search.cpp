// Search in a window's text, with a second attempt from the start.
#include "traceview/text-search.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QPlainTextEdit>

bool search_text(QPlainTextEdit* edit, const QString& needle) {
  if (needle.isEmpty()) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int from = edit->textCursor().selectionEnd();
    const QTextCursor found = edit->document()->find(needle, from);
    if (!found.isNull()) {
      edit->setTextCursor(found);
      edit->ensureCursorVisible();
      return true;
    }
    QTextCursor start(edit->document());
    edit->setTextCursor(start);
  }
  return false;
}
