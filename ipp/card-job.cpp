// Spooling and cancelling the cards of IPP jobs through the card drawing library.
#include "ipp/card-job.h"

#include "platform/base/wide-string.h"
#include "platform/spooler/winspool.h"
#include "tools/cardprint/card-failure.h"
#include "tools/cardprint/card-print.h"

namespace orvena::ipp {

DWORD spool_card(const CardRequest& request, const std::vector<orvena::cardprint::Picture>& sides, std::string& error) {
  // Zero pages or more than two are refused before any layout is built; 0 is the failure value
  // callers check.
  if (sides.empty() || sides.size() > 2) {
    error = "a card has a front and at most a back";
    return 0;
  }
  orvena::cardprint::CardLayout layout;
  layout.document = request.title;
  // The card's orientation is its front page's shape: landscape on the card-shaped
  // medium, portrait from a client that rendered a portrait page.
  layout.landscape = sides[0].width >= sides[0].height;
  orvena::cardprint::LayoutPictures pictures;
  static const char* const kSideNames[2] = {"front page", "back page"};
  for (std::size_t i = 0; i < sides.size(); ++i) {
    orvena::cardprint::LayoutSide side;
    orvena::cardprint::ImageItem page;
    // The side name is also the key into pictures, which is how print_layout matches this item to
    // its picture.
    page.path = kSideNames[i];
    page.width = layout.width();
    page.height = layout.height();
    page.mode = orvena::cardprint::StretchMode::halftone;
    side.items.emplace_back(page);
    // Extras go only on the front, after its page image in the item list.
    if (i == 0) side.items.insert(side.items.end(), request.extras.begin(), request.extras.end());
    layout.sides.push_back(std::move(side));
    pictures.emplace(page.path, sides[i]);
  }
  return orvena::cardprint::print_layout(layout, pictures,
                                         orvena::cardprint::PrintRequest{request.queue, request.title, 1}, error);
}

bool cancel_card(const std::string& queue, DWORD job, std::string& error) {
  const std::u16string name = utf8_to_utf16(queue);
  HANDLE printer = nullptr;
  // Full access is requested because the job is deleted through SetJobW.
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.c_str(), &printer, &defaults)) {
    error = orvena::cardprint::last_error_failure("opening the queue \"" + queue + "\"");
    return false;
  }
  const bool ok = SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE);
  // The error is read before ClosePrinter runs, so the last error still belongs to SetJobW.
  if (!ok)
    error = orvena::cardprint::last_error_failure("deleting job " + std::to_string(job) + " on \"" + queue + "\"");
  ClosePrinter(printer);
  return ok;
}

}  // namespace orvena::ipp
