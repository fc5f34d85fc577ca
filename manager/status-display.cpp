// The status page's tables: LED pictures by status (the texts are the pop-ups'), ribbon
// names, the gauge.
#include "manager/status-display.h"

#include "manager/error-info.h"
#include "manager/printer-channel.h"

namespace {

// The four LED pictures that status_look chooses from; an empty picture stands for the blinking
// animation instead.
const QString kGreen = QStringLiteral(":/images/led_green.png");
const QString kGray = QStringLiteral(":/images/led_gray.png");
const QString kYellow = QStringLiteral(":/images/led_yellow.png");
const QString kRed = QStringLiteral(":/images/led_red.png");

}  // namespace

// A negative status never reaches the unsigned overload and gets no text; whatever that overload
// returns, null becomes an empty QString.
QString printer_status_text(int status) {
  const char* text = status < 0 ? nullptr : printer_status_text(static_cast<std::uint32_t>(status));
  return text ? QString::fromUtf8(text) : QString();
}

// kPrinterBusy wins over any status value. Every listed case sets both flags. Status 2, for
// example, gives an empty picture (the blinking animation) with its text. A value that is not
// listed, such as 12, leaves both flags false, so the page keeps what it shows.
StatusLook status_look(int state, int status) {
  if (state == kPrinterBusy) return {true, kGreen, true, QStringLiteral("Printer busy")};
  const QString text = printer_status_text(status);
  switch (status) {
    case 0: return {true, kGreen, true, text};
    case 1: return {true, kGray, true, text};
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 11: return {true, QString(), true, text};
    case 6:
    case 10: return {true, kYellow, true, text};
    case 7:
    case 9: return {true, kRed, true, text};
    case kStatusUnknown: return {true, kGray, true, text};
    default: return {false, QString(), false, QString()};
  }
}

// Ribbon 0 names types 5 to 13 by table index type − 5: type 5 gives "BLACK" and type 13 gives
// "HOLO". Any other type under ribbon 0 falls through to "UNKNOWN". Under ribbon 1, every type
// except 1 gives the half-panel name.
QString ribbon_name(int ribbon, int type) {
  if (ribbon == 0) {
    static const char* const kSpecial[] = {"BLACK",  "WHITE", "BLUE",       "RED", "GREEN",
                                           "SILVER", "GOLD",  "SCRATCHOFF", "HOLO"};
    if (type >= 5 && type <= 13) return QString::fromLatin1(kSpecial[type - 5]);
  }
  if (ribbon == 1) return type == 1 ? QStringLiteral("YMCKO") : QStringLiteral("YMCKO_HalfPanels");
  if (ribbon == 2) return QStringLiteral("YMCKOK");
  if (ribbon == 8) return QStringLiteral("KO");
  return QStringLiteral("UNKNOWN");
}

// The quotient is truncated and is not capped at 100: first 400 and second 90 give 9000 / 400 =
// 22.
unsigned ribbon_gauge(std::uint32_t first, std::uint32_t second) {
  // In 64 bits: second × 100 must not wrap for a large count.
  return first == 0 ? 0u : static_cast<unsigned>(std::uint64_t{second} * 100 / first);
}

// Values of 21 and up are green, 11 to 20 yellow, 10 and below red. The sheet selects the gauge by
// its object name "ribbstatus".
QString ribbon_gauge_style(unsigned value) {
  const char* colour = value > 20 ? "#9df6b2" : value > 10 ? "#ffe365" : "#fe0002";
  return QStringLiteral(
             "#ribbstatus::chunk { background-color: %1; }"
             "#ribbstatus {border: 2px solid grey;border-radius: 5px;text-align: center;}")
      .arg(QLatin1String(colour));
}
