// Writing a text document as RTF: font and colour tables, then the paragraphs with
// their runs. Characters outside printable ASCII are written as \'hh escapes (Latin-1,
// which is what the 8-bit trace text is shown as) or \uN? for anything wider.
#include "traceview/rtf-writer.h"

#include "traceview/trace-render.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <vector>

namespace {

void append_text(QByteArray& out, const QString& text) {
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == 0x2028 || c == 0x2029 || c == '\n') {
      out += "\\line ";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0x100) {
      out += QByteArray("\\'") + QByteArray::number(c, 16).rightJustified(2, '0');
    } else {
      out += "\\u" + QByteArray::number(static_cast<short>(c)) + '?';
    }
  }
}

}  // namespace

QByteArray document_to_rtf(const QTextDocument& document) {
  // The colour table: entry 0 is the default (black text), then each colour in use.
  std::vector<QRgb> colours;
  const auto colour_index = [&colours](const QColor& colour) {
    const QRgb rgb = colour.rgb();
    for (std::size_t i = 0; i < colours.size(); ++i) {
      if (colours[i] == rgb) return static_cast<int>(i) + 1;
    }
    colours.push_back(rgb);
    return static_cast<int>(colours.size());
  };

  QByteArray body;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      body += "\\cf" + QByteArray::number(colour_index(format.foreground().color()));
      body += format.fontWeight() > QFont::Normal ? "\\b" : "\\b0";
      body += format.fontItalic() ? "\\i " : "\\i0 ";
      append_text(body, fragment.text());
    }
    if (block.next().isValid()) body += "\\par\n";
  }

  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl{\\f0\\fswiss ";
  out += kTraceFace;
  out += ";}}\n{\\colortbl ;";
  for (const QRgb rgb : colours) {
    out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) + "\\blue" +
           QByteArray::number(qBlue(rgb)) + ';';
  }
  out += "}\n\\pard\\f0\\fs20 ";
  out += body;
  out += "}\n";
  return out;
}
