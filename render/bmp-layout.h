// The header layout shared by the bitmap files this library reads (overlay masks) and
// writes (debug dumps); its fields are little-endian (platform/base/byte-order.h).
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

inline constexpr DWORD kBmpFileHeaderSize = 14;
inline constexpr DWORD kBmpInfoHeaderSize = 40;

// Offsets from the start of the file.
enum BmpField : DWORD {
  kBmpSize = 2,
  kBmpDataOffset = 10,
  kBmpInfoSize = 14,
  kBmpWidth = 18,
  kBmpHeight = 22,
  kBmpPlanes = 26,
  kBmpBitCount = 28,
  kBmpCompression = 30,
  kBmpImageSize = 34,
};

}  // namespace orvena::render
