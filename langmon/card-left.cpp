// A card left inside by a job that an error stopped or that was cut off (the spooler
// killed mid-card): found with the card sensors query and moved out through the print
// station, so that the next job's feed does not run into it.
#include <string_view>

#include "cardlang/answer-fields.h"
#include "cardlang/error-messages.h"
#include "langmon/langmon-private.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {
constexpr char kCardSensors[] = "\x1bpGSM\r";
}  // namespace

void eject_card_left(IniPort* port) {
  dbg_print("\t\t<i>looking for a card left inside (pGSM)\n");
  port->operation = OP_QUERY;
  if (send_text_command(port, kCardSensors, false) != orvena::cardlang::kErrUnexpectedAnswer) return;
  const auto position =
      orvena::cardlang::card_left_at(std::string_view(reinterpret_cast<const char*>(port->reply), port->reply_length));
  if (!position || *position == 0) return;
  // From where it stands to the print station, then out behind it.
  const char* moves = *position == 5   ? "\x1bmCM 5 6\r"
                      : *position == 3 ? "\x1bmCM 3 2\r\x1bmCM 2 5\r\x1bmCM 5 6\r"
                                       : "\x1bmCM 2 5\r\x1bmCM 5 6\r";
  dbg_print("<B75727>\tcard left at position %d: ejecting it\n", *position);
  port->operation = OP_MOVE;
  // A failed eject is only traced: the job's own feed then reports the card.
  if (DWORD result = send_text_command(port, moves, false))
    dbg_print("<FF0000>\tthe card left inside could not be ejected: error %d\n", static_cast<int>(result));
}

}  // namespace orvena::langmon
