// A card made from the pages of an IPP job: its front page (and back page) drawn with
// StretchDIBits (HALFTONE) over the whole card side on a printer DC of the queue, with
// the job's card extras as marker texts on the front, spooled as one document.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win32-types.h"
#include "tools/cardprint/card-layout.h"
#include "tools/cardprint/card-picture.h"

namespace orvena::ipp {

struct CardRequest {
  std::string queue;                          // the spooler queue
  std::string title;                          // the spooler job's document name
  std::vector<orvena::cardprint::LayoutItem> extras;  // magnetic and chip items for the front
};

// Spools one card: sides[0] its front, sides[1] its back when there is one, each drawn
// over the whole side; the card is landscape when its front page is at least as wide as tall.
// Returns the spooler's job id, or 0 with what failed in error (nothing is printed).
DWORD spool_card(const CardRequest& request, const std::vector<orvena::cardprint::Picture>& sides, std::string& error);

// Deletes a spooled card from its queue (a cancelled IPP job). False with error.
bool cancel_card(const std::string& queue, DWORD job, std::string& error);

}  // namespace orvena::ipp
