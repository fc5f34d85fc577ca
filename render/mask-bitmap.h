// Reader of overlay mask bitmaps: 1004 x 640, 1 bit per pixel, uncompressed BMP files.
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/base/win32-types.h"

namespace orvena::render {

inline constexpr int kMaskWidth = 1004;
inline constexpr int kMaskHeight = 640;
inline constexpr DWORD kMaskPlaneSize = kMaskWidth * kMaskHeight;
inline constexpr size_t kMaskFileLimit = 1048576;

// Decodes a mask file image into plane (kMaskPlaneSize bytes, rows in file order,
// bottom row first): a 0 bit gives 255 (varnish), a 1 bit gives 0. FALSE, with the
// plane untouched, for anything but a "BM" file whose size field equals `size`, of
// at most kMaskFileLimit bytes, 1004 x 640 pixels, 1 bit per pixel, uncompressed,
// with all its pixel rows inside the file.
BOOL decode_mask_bitmap(const BYTE* file, size_t size, BYTE* plane);

// Reads and decodes the mask file at path; FALSE when it cannot be read or is no mask.
BOOL read_mask_bitmap(const std::filesystem::path& path, BYTE* plane);

}  // namespace orvena::render
