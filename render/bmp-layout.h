// Little-endian field access and the header layout shared by the bitmap files this
// library reads (overlay masks) and writes (debug dumps).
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

inline DWORD load_le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

inline WORD load_le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

inline void store_le32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

inline void store_le16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

}  // namespace orvena::render
