// The byte framing of panel downloads and panel prints.
#include "render/panel-framing.h"

#include <cstdio>

namespace render {

namespace {

BOOL write_text(const PanelWriter& writer, const char* text, int length) {
  return length > 0 && writer.write(writer.context, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(length));
}

}  // namespace

BOOL download_panel(const PanelWriter& writer, int side, int panel, PanelKind kind, const PanelPayload& payload) {
  char header[64];
  const int length =
      kind == PanelKind::colour
          ? std::snprintf(header, sizeof header, "%cbGc %d %d %d %d %d %d ", 0x1B, side, panel, 0, 0, kPanelLines,
                          kPanelLineLength)
          : std::snprintf(header, sizeof header, "%cbGm %d %d %d %d %d %d 0 ", 0x1B, side, panel, 0, 0, kPanelLines,
                          kPanelLineLength);
  if (!write_text(writer, header, length)) return FALSE;
  if (!writer.write(writer.context, payload.block.get(), payload.block_size())) return FALSE;
  return write_text(writer, "\r", 1);
}

BOOL print_panel(const PanelWriter& writer, int side, int panel) {
  if (side < 0 || side > 1 || panel < 0 || panel > 4) return FALSE;
  char command[32];
  const int length = std::snprintf(command, sizeof command, "%cPrp %d %d%c", 0x1B, side, panel, 0x0D);
  return write_text(writer, command, length);
}

}  // namespace render
