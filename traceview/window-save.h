// Saving a window's text: the user picks a file and a format ("Rich Text Files" or
// "Text Files"); a failure to write shows the system's text in an "ErrorMessage" box.
#pragma once

#include <QString>

class QPlainTextEdit;
class QWidget;

enum class SaveFormat { RichText, PlainText };

// Writes the control's text to path in the format; on failure returns false with the
// system's message in *error.
bool write_window_text(const QPlainTextEdit& edit, const QString& path, SaveFormat format, QString* error);

// Asks where to save, writes, and reports a failure.
void save_window(QWidget* window, const QPlainTextEdit& edit);
