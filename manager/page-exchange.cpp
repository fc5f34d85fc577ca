// The pages' command exchange under a busy cursor, reply reading and outcome boxes.
#include "manager/page-exchange.h"

#include <QApplication>
#include <QMessageBox>

#include <span>

#include "cardlang/answer-fields.h"
#include "cardlang/reply-classify.h"

namespace {

// Only the first count bytes of the reply buffer are classified.
orvena::cardlang::Reply classify(const PrinterReply& reply) {
  return orvena::cardlang::classify_reply(std::span<const std::uint8_t>(reply.bytes, reply.count));
}

// Shows the wait cursor while the main thread is held by an exchange.
class BusyCursor {
 public:
  // The wait cursor is set when the object is made and restored when it is destroyed, so it comes
  // back on every way out of exchange. Copying is deleted so that the cursor is restored exactly
  // once.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

bool PrinterReply::is_ack() const { return classify(*this).kind == orvena::cardlang::ReplyKind::ack; }

bool PrinterReply::is_error() const { return classify(*this).kind == orvena::cardlang::ReplyKind::error; }

// This classifies the reply again on each call. The number means something only when is_error()
// holds.
int PrinterReply::code() const { return classify(*this).code; }

std::string_view PrinterReply::text() const {
  return orvena::cardlang::text_up_to_ack(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

PrinterReply exchange(const char* command) {
  BusyCursor busy;
  PrinterReply reply;
  // Only a return value of 1 counts as an answer. Any other value leaves answered false.
  reply.answered = Fendrano(command, reply.bytes, &reply.count) == 1;
  return reply;
}

void tell_outcome(QWidget* parent, bool success, const QString& text) {
  // exec makes the box modal, so the caller continues only after the user closes it.
  QMessageBox box(success ? QMessageBox::Information : QMessageBox::Critical, QStringLiteral("Orvena Printer Manager"),
                  text, QMessageBox::Ok, parent);
  box.exec();
}
