// A panel in the job stream: the download (header, data block, CR as three writes)
// and the print command.
#pragma once

#include "platform/base/win32-types.h"
#include "render/panel-payload.h"

namespace orvena::render {

// Where the framing goes: one call per write, TRUE when all bytes were written. The
// driver passes its spooler write; tools pass a file or memory writer.
struct PanelWriter {
  BOOL (*write)(void* context, const BYTE* bytes, DWORD size);
  void* context;
};

enum class PanelKind {
  colour,  // bGc, panel 0 Y, 1 M, 2 C
  bit,     // bGm, panel 0 K, 1 O
};

// Print panel numbers of Prp.
enum PrintPanel : int { kPrintY = 0, kPrintM = 1, kPrintC = 2, kPrintK = 3, kPrintO = 4 };

// Writes the download header ("\ebGc s p 0 0 1004 640 " or "\ebGm s p 0 0 1004 640 0 "),
// then the payload's block (4-byte big-endian count and the payload) in one write,
// then "\r". TRUE only when all three writes succeed; stops at the first failure.
BOOL download_panel(const PanelWriter& writer, int side, int panel, PanelKind kind, const PanelPayload& payload);

// Writes "\ePrp side panel\r". A side outside 0-1 or a panel outside 0-4 is refused
// (FALSE) without writing.
BOOL print_panel(const PanelWriter& writer, int side, int panel);

}  // namespace orvena::render
