// The mark-up renderer of the viewer: trace text appended to a rich-text control in
// pieces between tags, each piece inserted once at the end with the format in effect
// (colour, bold, italic). The format carries on from one call to the next, as a
// refresh starts with the format the last line left (plain black after a line end).
#pragma once

#include "trace/markup.h"

#include <QHash>
#include <QString>
#include <QTextCharFormat>

#include <string_view>

class QPlainTextEdit;

// The face every piece is written in.
inline constexpr const char* kTraceFace = "MS Sans Serif";

class TraceRender {
 public:
  explicit TraceRender(QPlainTextEdit* edit);

  // Renders trace text (8-bit characters) at the end of the control.
  void render(std::string_view text);
  // Inserts the pending text, if any, at the end of the control.
  void flush();
  // Forgets the format (after the control was emptied).
  void reset() { format_ = MarkupFormat{}; }

  static QTextCharFormat char_format(const MarkupFormat& format);

 private:
  // The character format of a mark-up format, made once per distinct one (a refresh
  // uses a handful of them thousands of times).
  const QTextCharFormat& cached_format(const MarkupFormat& format);

  QPlainTextEdit* edit_;
  QString pending_;
  MarkupFormat format_;
  QHash<quint32, QTextCharFormat> formats_;
};
