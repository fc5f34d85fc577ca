// Rich text (RTF) of a window's text: one run per piece with its colour (from a colour
// table), bold and italic, the 8-bit characters as the code page's characters.
#pragma once

#include <QByteArray>

class QTextDocument;

QByteArray document_to_rtf(const QTextDocument& document);
