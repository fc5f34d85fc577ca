// The byte framing of panel downloads and panel prints, encoded by the card language.
#include "render/panel-framing.h"

#include "cardlang/command-encode.h"

namespace orvena::render {

namespace {

BOOL write_bytes(const PanelWriter& writer, const char* bytes, size_t length) {
  return writer.write(writer.context, reinterpret_cast<const BYTE*>(bytes), static_cast<DWORD>(length));
}

}  // namespace

BOOL download_panel(const PanelWriter& writer, int side, int panel, PanelKind kind, const PanelPayload& payload) {
  // The encoder gives the header with the length field; the header goes out on its
  // own, and the length field leaves with the payload from the coder's block.
  char header[64];
  const size_t length = kind == PanelKind::colour
                            ? orvena::cardlang::format_block_header(
                                  header, "bGc", {side, panel, 0, 0, kPanelLines, kPanelLineLength}, payload.count)
                            : orvena::cardlang::format_block_header(
                                  header, "bGm", {side, panel, 0, 0, kPanelLines, kPanelLineLength, 0}, payload.count);
  if (length <= kCountFieldSize || length > sizeof header) return FALSE;
  if (!write_bytes(writer, header, length - kCountFieldSize)) return FALSE;
  if (!writer.write(writer.context, payload.block.get(), payload.block_size())) return FALSE;
  return write_bytes(writer, orvena::cardlang::kBlockTrailer.data(), orvena::cardlang::kBlockTrailer.size());
}

BOOL print_panel(const PanelWriter& writer, int side, int panel) {
  if (side < 0 || side > 1 || panel < 0 || panel > 4) return FALSE;
  char command[32];
  const size_t length = orvena::cardlang::format_command(command, "Prp", {side, panel});
  return length > 0 && length <= sizeof command && write_bytes(writer, command, length);
}

}  // namespace orvena::render
