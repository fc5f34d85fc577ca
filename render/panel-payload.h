// The geometry of a panel and the buffer a coder fills: a 4-byte big-endian count
// field followed by the coded payload, i.e. exactly the data block of a download.
#pragma once

#include <memory>

#include "platform/base/win32-types.h"

namespace orvena::render {

inline constexpr int kPanelLines = 1004;        // scan lines of a panel
inline constexpr int kPanelLineLength = 640;    // pixels per scan line
inline constexpr DWORD kPanelPixels = 642560;   // kPanelLines * kPanelLineLength
inline constexpr DWORD kBitPlaneBytes = kPanelPixels / 8;  // 80,320
inline constexpr DWORD kCountFieldSize = 4;

// Worst cases of the coders. Colour: every pixel at most one byte, plus the count byte
// the first element always carries. Bits: every record has one header byte and at
// least one byte of data, so it never more than doubles its input.
inline constexpr DWORD kColourPayloadCapacity = kPanelPixels + 1;
inline constexpr DWORD kBitPayloadCapacity = 2 * kBitPlaneBytes;

// Owns the block [count field][payload]. Allocation never throws: a failed allocate()
// leaves the payload empty and returns FALSE.
struct PanelPayload {
  std::unique_ptr<BYTE[]> block;
  DWORD capacity = 0;  // payload bytes the block can hold after the count field
  DWORD count = 0;     // payload bytes coded so far (valid after the coder finished)

  BOOL allocate(DWORD payload_capacity);
  BYTE* payload() { return block.get() + kCountFieldSize; }
  const BYTE* payload() const { return block.get() + kCountFieldSize; }
  DWORD block_size() const { return kCountFieldSize + count; }
};

}  // namespace orvena::render
