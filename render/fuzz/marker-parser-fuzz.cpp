// Fuzz target of the marker parsers over application text: the first two bytes are the
// start and end markers, then calls of one length byte and that many UTF-16 units each,
// fed to both parsers as one page's text calls. Checks what job framing relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/byte-order.h"
#include "render/marker-parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto pdev = std::make_unique<orvena::render::PDEV>();
  pdev->TrackMarks[0][0] = data[0];
  pdev->TrackMarks[3][0] = data[1];
  std::vector<WCHAR> text;
  for (size_t at = 2; at < size;) {
    const size_t length = data[at++];
    const size_t units = std::min(length, (size - at) / 2);
    text.resize(units);
    for (size_t i = 0; i < units; ++i, at += 2) text[i] = orvena::load_le16(data + at);
    orvena::render::parse_magnetic_text(pdev.get(), text.data(), static_cast<ULONG>(units));
    orvena::render::parse_chip_text(pdev.get(), text.data(), static_cast<ULONG>(units));
    // Every track stays a terminated string of at most 127 characters; the states stay in range.
    for (const char* track : pdev->TrackData)
      if (std::memchr(track, 0, 128) == nullptr) std::abort();
    if (pdev->MagTrack > 2 || pdev->MagParse > 2 || pdev->MagCount > 127) std::abort();
    if (pdev->ChipParse > 2 || pdev->ChipKind > 2) std::abort();
  }
  return 0;
}
