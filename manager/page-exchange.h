// What the Maintenance and Encoding pages share: one card command exchanged with the
// selected printer while the window shows that it waits, the reply read by the card
// language's rules, and the message box that tells the user the outcome.
#pragma once

#include <QString>

#include <string_view>

#include "manager/printer-channel.h"

class QWidget;

struct PrinterReply {
  BYTE bytes[kUsbReplySize] = {};
  DWORD count = 0;
  bool answered = false;  // the command went out and a reply came back in time

  bool is_ack() const;
  // An error frame: NAK, two digits, EOT; code() is the printer's error number.
  bool is_error() const;
  int code() const;
  // The text of a data reply, up to its ACK (excluded).
  std::string_view text() const;
};

// Sends the command with a reply request and waits for the reply (the time-outs of the
// command exchange), the window's cursor busy meanwhile.
PrinterReply exchange(const char* command);

// "Orvena Printer Manager" box with the information icon on success, the error icon
// otherwise; modal, returns when the user closed it.
void tell_outcome(QWidget* parent, bool success, const QString& text);
