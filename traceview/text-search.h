// Searching a window's text: downward from the end of the selection, case ignored,
// parts of words included; when nothing is found there, once more from the start.
#pragma once

#include <QString>

class QPlainTextEdit;

// Selects and shows the text found; false (caret at the start) after two misses.
bool search_text(QPlainTextEdit* edit, const QString& needle);
