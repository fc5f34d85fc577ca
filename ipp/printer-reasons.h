// What the spooler and the printer tell about a card queue, in IPP printer-state-reasons:
// the queue's status bits, the printer's LED status, the status text of a job waiting
// for an answer, and the ribbon counters as a marker level.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

#include "platform/base/win32-types.h"

namespace orvena::ipp {

// The LED status value of a printer that did not answer.
inline constexpr std::uint32_t kStatusUnknown = 1000;

pappl_preason_t reasons_from_queue_status(DWORD status);
pappl_preason_t reasons_from_led_status(std::uint32_t status);
// A job's status text: "error N ..." by the error's code, "switched-off" as off line,
// any progress text as no reason.
pappl_preason_t reasons_from_job_text(const std::string& text);

// The ribbon left in percent from the two supplies counters (total, left), as the tray
// application's gauge shows it; -1 when the total is unknown.
int ribbon_level(std::uint32_t total, std::uint32_t left);

}  // namespace orvena::ipp
