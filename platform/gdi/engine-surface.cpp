// Surfaces and palettes of the engine: EngCreateBitmap, EngAssociateSurface,
// EngDeleteSurface, EngLockSurface/EngUnlockSurface, EngCreatePalette/EngDeletePalette,
// EngCheckAbort, and the pixel run helpers shared by the renderers.
#include <memory>
#include <set>
#include <vector>

#include "platform/base/byte-order.h"
#include "platform/base/win32-errors.h"
#include "platform/gdi/engine-private.h"

namespace orvena::gdi {

namespace {

// Keeps the engine's bitmap surfaces and palettes as heap objects whose addresses serve as their
// handles. Each object is recorded in a live set under g_lock, so a handle is accepted only while
// its object exists. surface_create works out the row stride, takes pixel memory from caller bits,
// a kept buffer or a fresh allocation, and sets pvScan0 for the row order. surface_destroy removes
// the set entry before freeing and hands large buffers back for reuse. The run helpers move 24-bit
// triplets to and from 1, 24 and 32 bpp rows.
std::mutex g_lock;
std::set<const Surface*>& live_surfaces() {
  static std::set<const Surface*> surfaces;
  return surfaces;
}

struct Palette {
  ULONG mode;
  std::vector<ULONG> colours;
};
std::set<const Palette*>& live_palettes() {
  static std::set<const Palette*> palettes;
  return palettes;
}

constexpr LONG kMaxSide = 1 << 15;

// The bits of a few deleted large surfaces, kept for the next surface of the same size:
// a printing process creates and deletes the same card rasters for every document, and
// fresh memory costs a page fault for every page of it when it is first touched.
constexpr std::size_t kKeptStorageMinimum = 256 * 1024;
constexpr std::size_t kKeptStorageCount = 4;
struct KeptStorage {
  std::size_t size;
  std::unique_ptr<BYTE[]> bytes;
};
std::vector<KeptStorage>& kept_storage() {
  static std::vector<KeptStorage> kept;
  return kept;
}

// Reuses a kept buffer only on an exact size match: a 1000 x 800 32 bpp surface (3,200,000 bytes)
// takes back only a 3,200,000-byte buffer. Otherwise it allocates without throwing, so a failure
// reaches surface_create as nullptr.
std::unique_ptr<BYTE[]> take_storage(std::size_t size) {
  {
    std::lock_guard guard(g_lock);
    auto& kept = kept_storage();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->size == size) {
        std::unique_ptr<BYTE[]> bytes = std::move(it->bytes);
        kept.erase(it);
        return bytes;
      }
  }
  return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]);
}

void keep_storage(std::size_t size, std::unique_ptr<BYTE[]> bytes) {
  // Null buffers (surfaces over caller bits) and buffers under 256 KiB are just freed by the
  // unique_ptr.
  if (!bytes || size < kKeptStorageMinimum) return;
  std::lock_guard guard(g_lock);
  auto& kept = kept_storage();
  if (kept.size() == kKeptStorageCount) kept.erase(kept.begin());  // the oldest goes
  kept.push_back({size, std::move(bytes)});
}

}  // namespace

Surface* surface_create(LONG width, LONG height, ULONG format, FLONG flags, PVOID bits) {
  // A side of zero or less, or over 32768, fails, as do other formats and failed allocations. 1
  // bpp rows are padded to 32-bit words and the others are packed: width 10 gives strides of 4, 30
  // and 40 bytes.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  std::size_t stride;
  switch (format) {
    case BMF_1BPP: stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4; break;
    case BMF_24BPP: stride = static_cast<std::size_t>(width) * 3; break;
    case BMF_32BPP: stride = static_cast<std::size_t>(width) * 4; break;
    default: return nullptr;
  }
  auto surface = std::make_unique<Surface>();
  SURFOBJ& so = *surface;
  so = SURFOBJ{};
  std::size_t size = stride * static_cast<std::size_t>(height);
  if (bits) {
    so.pvBits = bits;
  } else {
    surface->storage = take_storage(size);
    if (!surface->storage) return nullptr;
    // The zeroing matters because a reused buffer still holds an earlier surface's pixels.
    if (!(flags & BMF_NOZEROINIT)) std::memset(surface->storage.get(), 0, size);
    so.pvBits = surface->storage.get();
  }
  so.sizlBitmap = SIZEL{width, height};
  so.cjBits = static_cast<ULONG>(size);
  so.iBitmapFormat = format;
  so.iType = STYPE_BITMAP;
  if (flags & BMF_TOPDOWN) {
    so.fjBitmap = BMF_TOPDOWN;
    so.pvScan0 = so.pvBits;
    so.lDelta = static_cast<LONG>(stride);
  } else {
    // Bottom-up by default: pvScan0 is the last row in memory and lDelta is negative. For height 3
    // and stride 30, pvScan0 is pvBits + 60.
    so.pvScan0 = static_cast<BYTE*>(so.pvBits) + (static_cast<std::size_t>(height) - 1) * stride;
    so.lDelta = -static_cast<LONG>(stride);
  }
  surface->mark = kSurfaceMark;
  so.hsurf = reinterpret_cast<HSURF>(surface.get());
  std::lock_guard guard(g_lock);
  live_surfaces().insert(surface.get());
  return surface.release();
}

Surface* surface_from_handle(HSURF hsurf) {
  auto* candidate = reinterpret_cast<const Surface*>(hsurf);
  std::lock_guard guard(g_lock);
  if (!candidate || !live_surfaces().count(candidate)) return nullptr;
  return const_cast<Surface*>(candidate);
}

Surface* surface_from(SURFOBJ* pso) { return pso ? surface_from_handle(pso->hsurf) : nullptr; }

// Leaving the live set before the delete makes later lookups of this handle fail. cjBits is the
// size computed at creation, which is the reuse key.
void surface_destroy(Surface* surface) {
  if (!surface) return;
  {
    std::lock_guard guard(g_lock);
    live_surfaces().erase(surface);
  }
  surface->mark = 0;
  keep_storage(surface->cjBits, std::move(surface->storage));
  delete surface;
}

// Bytes are combined with the first stored byte lowest. A 1 bpp pixel (bit 7 leftmost) becomes
// opaque white when set and opaque black when clear.
DWORD read_pixel(const SURFOBJ* s, LONG x, LONG y) {
  const BYTE* row = row_of(s, y);
  switch (s->iBitmapFormat) {
    case BMF_24BPP: {
      const BYTE* p = row + 3 * x;
      return 0xFF000000u | p[0] | p[1] << 8 | p[2] << 16;
    }
    case BMF_32BPP: {
      const BYTE* p = row + 4 * x;
      return load_le32(p);
    }
    case BMF_1BPP: return (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFFFu : 0xFF000000u;
    default: return 0xFF000000u;
  }
}

// Other formats go through read_pixel one pixel at a time, keeping its low three bytes.
void read_rgb_run(const SURFOBJ* s, LONG x, LONG y, LONG n, BYTE* out) {
  if (s->iBitmapFormat == BMF_24BPP) {
    std::memcpy(out, row_of(s, y) + 3 * x, 3 * static_cast<std::size_t>(n));
    return;
  }
  for (LONG i = 0; i < n; ++i) {
    DWORD v = read_pixel(s, x + i, y);
    out[3 * i] = static_cast<BYTE>(v);
    out[3 * i + 1] = static_cast<BYTE>(v >> 8);
    out[3 * i + 2] = static_cast<BYTE>(v >> 16);
  }
}

void write_rgb_run(SURFOBJ* s, LONG x, LONG y, LONG n, const BYTE* in) {
  BYTE* row = row_of(s, y);
  if (s->iBitmapFormat == BMF_24BPP) {
    std::memcpy(row + 3 * x, in, 3 * static_cast<std::size_t>(n));
  } else if (s->iBitmapFormat == BMF_32BPP) {
    // Only three bytes of each 32 bpp pixel are written; the fourth keeps its value.
    for (LONG i = 0; i < n; ++i) std::memcpy(row + 4 * (x + i), in + 3 * i, 3);
  } else if (s->iBitmapFormat == BMF_1BPP) {
    // Masks: white (any component set) is 1, black 0.
    for (LONG i = 0; i < n; ++i) {
      BYTE bit = static_cast<BYTE>(0x80 >> ((x + i) & 7));
      bool set = in[3 * i] | in[3 * i + 1] | in[3 * i + 2];
      BYTE& byte = row[(x + i) >> 3];
      byte = static_cast<BYTE>(set ? byte | bit : byte & ~bit);
    }
  }
}

// Only the clip's bounding rectangle is applied, never its region. Example: {-5, 8, 20, 2} on a 10
// x 10 surface becomes {0, 2, 10, 8} and returns true.
bool clip_rect(const SURFOBJ* s, const CLIPOBJ* pco, const RECTL& in, RECTL& out) {
  out = in;
  if (out.left > out.right) std::swap(out.left, out.right);
  if (out.top > out.bottom) std::swap(out.top, out.bottom);
  out.left = std::max<LONG>(out.left, 0);
  out.top = std::max<LONG>(out.top, 0);
  out.right = std::min<LONG>(out.right, s->sizlBitmap.cx);
  out.bottom = std::min<LONG>(out.bottom, s->sizlBitmap.cy);
  if (pco && pco->iDComplexity != DC_TRIVIAL) {
    out.left = std::max(out.left, pco->rclBounds.left);
    out.top = std::max(out.top, pco->rclBounds.top);
    out.right = std::min(out.right, pco->rclBounds.right);
    out.bottom = std::min(out.bottom, pco->rclBounds.bottom);
  }
  return out.left < out.right && out.top < out.bottom;
}

}  // namespace orvena::gdi

using namespace orvena::gdi;

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  // Rows are packed: a 24-bit row is exactly 3 x width bytes, whatever lWidth says
  // beyond that (callers pass exactly that or 0).
  if (iFormat == BMF_24BPP && lWidth != 0 && lWidth != 3 * sizl.cx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // pvBits is used only with BMF_USERMEM. The HBITMAP returned is the surface's hsurf.
  Surface* surface = surface_create(sizl.cx, sizl.cy, iFormat, fl, (fl & BMF_USERMEM) ? pvBits : nullptr);
  if (!surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HBITMAP>(surface->hsurf);
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface* surface = surface_from_handle(hsurf);
  if (!surface || !hdev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // hdev is taken as the Device pointer itself. A second call replaces the earlier device and
  // hooks.
  surface->device = reinterpret_cast<Device*>(hdev);
  surface->hdev = hdev;
  surface->dhpdev = device_pdev(surface->device);
  surface->hooks = flHooks;
  return TRUE;
}

BOOL EngDeleteSurface(HSURF hsurf) {
  Surface* surface = surface_from_handle(hsurf);
  if (!surface) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  surface_destroy(surface);
  return TRUE;
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
  Surface* surface = surface_from_handle(hsurf);
  if (!surface) SetLastError(ERROR_INVALID_HANDLE);
  return surface;
}

// EngLockSurface only validates the handle, so there is nothing to release.
void EngUnlockSurface(SURFOBJ*) {}

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
  if (iMode != PAL_RGB && iMode != PAL_BGR && iMode != PAL_BITFIELDS && iMode != PAL_INDEXED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* palette = new Palette{iMode, {}};
  // cColors entries are copied only for PAL_INDEXED with an array; the flag arguments are ignored.
  if (iMode == PAL_INDEXED && pulColors) palette->colours.assign(pulColors, pulColors + cColors);
  std::lock_guard guard(g_lock);
  live_palettes().insert(palette);
  return reinterpret_cast<HPALETTE>(palette);
}

BOOL EngDeletePalette(HPALETTE hpal) {
  auto* palette = reinterpret_cast<const Palette*>(hpal);
  {
    std::lock_guard guard(g_lock);
    // The erase doubles as the validity check, so a second delete of one handle fails.
    if (!palette || !live_palettes().erase(palette)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete palette;
  return TRUE;
}

BOOL EngCheckAbort(SURFOBJ* pso) {
  Surface* surface = surface_from(pso);
  return surface && surface->device && device_aborted(surface->device) ? TRUE : FALSE;
}
