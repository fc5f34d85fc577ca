// Checking a layout against the card settings of its queue.
#include "tools/cardprint/card-queue-check.h"

#include <vector>

#include "platform/base/wide-string.h"
#include "platform/spooler/winspool.h"
#include "render/card-settings.h"

namespace orvena::cardprint {

namespace {

// Compared with the last part of the driver's path only, so the folder it is installed in does not
// matter.
constexpr char16_t kCardRenderer[] = u"liborvenadrv.so";

// The queue's driver renders with the card driver (its settings mean something).
bool card_driver_queue(const std::u16string& queue) {
  HANDLE printer = nullptr;
  // A queue that cannot be opened counts as not a card queue, so the check passes and print_layout
  // later reports the failed open.
  if (!OpenPrinterW(queue.c_str(), &printer, nullptr)) return false;
  DWORD needed = 0;
  // This call only sizes the buffer; if needed stays below sizeof(DRIVER_INFO_2W) the queue is not
  // a card queue.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  bool card = false;
  if (needed >= sizeof(DRIVER_INFO_2W) && GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) {
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    const std::u16string path = info->pDriverPath ? info->pDriverPath : u"";
    // The text after the last slash: "a/b/liborvenadrv.so" gives "liborvenadrv.so"; a path with no
    // slash is taken whole.
    const std::u16string name = path.substr(path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1);
    card = name == kCardRenderer;
  }
  ClosePrinter(printer);
  return card;
}

// For setting "magnetic_encoding" this appends "; turn on magnetic_encoding with `orvena settings
// -P "Q" --set magnetic_encoding=1`, or print on a queue that has it".
std::string setting_advice(const std::string& queue, const char* setting) {
  return std::string("; turn on ") + setting + " with `orvena settings -P \"" + queue + "\" --set " + setting +
         "=1`, or print on a queue that has it";
}

}  // namespace

bool layout_fits_options(const CardLayout& layout, const QueueCardOptions& options, const std::string& queue,
                         std::string& error) {
  // Only the number of sides matters here, not what the back holds.
  if (layout.sides.size() > 1 && !options.double_sided) {
    error = "the layout has a back side but queue \"" + queue + "\" prints the front only" +
            setting_advice(queue, "double_sided");
    return false;
  }
  // The first magnetic item on either side is enough to refuse.
  for (const LayoutSide& side : layout.sides)
    for (const LayoutItem& item : side.items)
      if (std::holds_alternative<MagneticItem>(item) && !options.magnetic) {
        error = "the layout has magnetic track data but queue \"" + queue + "\" does not encode magnetic stripes" +
                setting_advice(queue, "magnetic_encoding");
        return false;
      }
  return true;
}

bool layout_fits_queue(const CardLayout& layout, const std::string& queue, std::string& error) {
  const std::u16string name = utf8_to_utf16(queue);
  if (!card_driver_queue(name)) return true;
  orvena::render::CardSettings settings;
  // A failed read fails the check with read_card_settings's message.
  if (!orvena::render::read_card_settings(name, settings, error)) return false;
  const DWORD flags = settings.record.Flags;
  QueueCardOptions options;
  options.double_sided = (flags & orvena::render::kFlagDoubleSided) != 0;
  // Magnetic encoding counts only when both flags are set.
  options.magnetic = (flags & orvena::render::kFlagMagnetic) && (flags & orvena::render::kFlagMagneticEnable);
  return layout_fits_options(layout, options, queue, error);
}

}  // namespace orvena::cardprint
