// The status page's tables: LED pictures and texts by status, ribbon names, the gauge.
#include "manager/status-display.h"

#include "manager/printer-channel.h"

namespace {

const char* const kStatusTexts[] = {"Printer ready",
                                    "Printer sleeping\n(click on printer icon to wake up)",
                                    "Printhead cover open",
                                    "No Ribbon",
                                    "Input Hopper Empty",
                                    "Output hopper open or full",
                                    "Near end of ribbon",
                                    "Standard cleaning required",
                                    "Standard cleaning suggested",
                                    "Not allowed ribbon",
                                    "End of ribbon",
                                    "Advanced cleaning suggested"};

const QString kGreen = QStringLiteral(":/images/led_green.png");
const QString kGray = QStringLiteral(":/images/led_gray.png");
const QString kYellow = QStringLiteral(":/images/led_yellow.png");
const QString kRed = QStringLiteral(":/images/led_red.png");

}  // namespace

QString printer_status_text(int status) {
  if (status == kStatusUnknown) return QStringLiteral("Printer offline");
  if (status < 0 || status > 11) return {};
  return QString::fromUtf8(kStatusTexts[status]);
}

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

unsigned ribbon_gauge(std::uint32_t first, std::uint32_t second) {
  // In 64 bits: second × 100 must not wrap for a large count.
  return first == 0 ? 0u : static_cast<unsigned>(std::uint64_t{second} * 100 / first);
}

QString ribbon_gauge_style(unsigned value) {
  const char* colour = value > 20 ? "#9df6b2" : value > 10 ? "#ffe365" : "#fe0002";
  return QStringLiteral(
             "#ribbstatus::chunk { background-color: %1; }"
             "#ribbstatus {border: 2px solid grey;border-radius: 5px;text-align: center;}")
      .arg(QLatin1String(colour));
}
