// The card commands the driver writes into the job, one spooler write each, and the
// framing of a card around its panels: card start, back-side start, track commands and
// card end.
#pragma once

#include "render/panel-framing.h"
#include "render/pdev.h"

namespace orvena::render {

// One spooler write of `size` bytes on the device's printer handle; TRUE when all were
// written.
BOOL write_job(PDEV* pdev, const void* bytes, DWORD size);
// The panel framing's writer on the device's job.
PanelWriter job_writer(PDEV* pdev);

// The commands. Those with a check refuse (FALSE, nothing written) what the printer
// would not take: a side above 1, luminosity or contrast above 20, overlay code above
// 2, polish sensibility above 10. Black sensibility is capped at 15.
BOOL write_mag_head_type(PDEV* pdev, int type);
BOOL write_ribbon_type(PDEV* pdev, WORD ribbon);
BOOL write_luminosity_contrast(PDEV* pdev, int side, int luminosity, int contrast);
BOOL write_black_sensibility(PDEV* pdev, int side, int value);
BOOL write_overlay_type(PDEV* pdev, int side, int code);
BOOL write_polish_sensibility(PDEV* pdev, int side, int value);
BOOL write_card_move(PDEV* pdev, int from, int to);

// The job is double-sided and the current page is its back side.
bool is_back_page(const PDEV* pdev);

// Card input/output, card move 1 2, the chip station when the card has a chip, card
// move 2 5; FALSE at the first failed write.
BOOL card_start(PDEV* pdev);
// Card moves 5 2, the turn-over and 2 5 (results not checked).
void back_side_start(PDEV* pdev);
// The track data of tracks 1-3 that have data, then the magnetic write; FALSE when a
// track-data write failed.
BOOL track_commands(PDEV* pdev);
// Card moves out to the output, or to the hopper with more cards to come.
BOOL card_end(PDEV* pdev);

}  // namespace orvena::render
