// Rendering trace mark-up into the viewer's rich-text control.
#include "traceview/trace-render.h"

#include <QColor>
#include <QTextCursor>
#include <QPlainTextEdit>

TraceRender::TraceRender(QPlainTextEdit* edit) : edit_(edit) {}

QTextCharFormat TraceRender::char_format(const MarkupFormat& format) {
  QTextCharFormat out;
  out.setFontFamily(QString::fromLatin1(kTraceFace));
  out.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
  out.setFontItalic(format.italic);
  out.setForeground(QColor::fromRgb(format.colour >> 16 & 0xFF, format.colour >> 8 & 0xFF, format.colour & 0xFF));
  return out;
}

// Text and newline tokens collect in pending_. Any other token first inserts pending_ in the
// current format and then changes format_, so each run is inserted in the format in force when it
// was read. A newline also flushes and passes through markup_apply.
void TraceRender::render(std::string_view text) {
  QTextCursor cursor(edit_->document());
  cursor.beginEditBlock();  // one layout pass for the whole refresh
  while (!text.empty()) {
    const MarkupToken token = markup_next(text);
    text.remove_prefix(token.bytes.size());
    if (token.kind == MarkupKind::Text || token.kind == MarkupKind::Newline) {
      // Trace bytes are taken as Latin-1, one character per byte.
      pending_ += QString::fromLatin1(token.bytes.data(), static_cast<int>(token.bytes.size()));
      if (token.kind == MarkupKind::Text) continue;
    }
    flush();
    markup_apply(format_, token);
  }
  flush();
  cursor.endEditBlock();
}

const QTextCharFormat& TraceRender::cached_format(const MarkupFormat& format) {
  // The key packs the 24-bit colour with bold at bit 24 and italic at bit 25; for example, bold
  // red 0xFF0000 gives 0x01FF0000.
  const quint32 key = format.colour | (format.bold ? 1u << 24 : 0) | (format.italic ? 1u << 25 : 0);
  auto it = formats_.find(key);
  if (it == formats_.end()) it = formats_.insert(key, char_format(format));
  return *it;
}

void TraceRender::flush() {
  if (pending_.isEmpty()) return;
  QTextCursor cursor(edit_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(pending_, cached_format(format_));
  pending_.clear();
}
